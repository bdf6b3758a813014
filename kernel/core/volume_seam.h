#pragma once
// Where the codec initialisation hands over to the analog mixer: the mixer
// unit provides these two routines and replaces this header's placeholder
// definitions (volume_seam.cpp), which write nothing.
#include "kernel/core/card_model.h"

namespace zel44::core {

// Loads the group's mixer values from the registry and writes them all to the
// codecs; after the codec initialisation of a card that is being enabled.
void InitVolume(GroupStruc* group);

// Writes every mixer value to the codecs again; after a codec initialisation
// of a bitstream switch.
void RefreshVolumes(GroupStruc* group);

}  // namespace zel44::core
