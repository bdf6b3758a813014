#pragma once
// The synchronised operations of the wave devices: PlaySync (a group's
// outputs start, pause, restart and reset together), RecSync (its inputs start,
// stop and reset together), GroupSync (play and record that are both waiting
// start together on one sample, and a synchronised reset of one direction
// resets both while both are active) and CardSync (a card's CardSync joins it
// to the next card; the operations then run on the same group of every card
// of the chain).
//
// A step receives the first input or the first output of the group it acts
// on; it uses only that device's group and direction. Passive level, under the
// driver mutex; the reset and the stop run under the lock of the calling
// device's own group, also while they act on the other cards of the chain.
#include "kernel/core/card_model.h"

namespace zel44::core {

using SyncStep = void (*)(DevStruc* device);

// Applies the step to the first device of the same direction in the group of
// the same index on every card of the device's chain, first card first.
void ForEachSyncedCard(DevStruc* device, SyncStep step);

void SyncStart(DevStruc* device);
void SyncReset(DevStruc* device);
void SyncPause(DevStruc* device);
void SyncStop(DevStruc* device);

// The steps.
void MarkSyncStart(DevStruc* device);
void RunSyncStart(DevStruc* device);
void ResetGroupOnCard(DevStruc* device);
void pause_group_on_card(DevStruc* device);
void MarkOutputsPaused(DevStruc* device);
void stop_group_on_card(DevStruc* device);

}  // namespace zel44::core
