#pragma once
// The transfer engine: on every card interrupt it moves the audio of every open
// wave device between the queued client buffers and the device's ring in card
// memory, converting on the way, and meters the inputs nobody records.
//
// Runs at dispatch level in the card's DPC, at most one pass per card at a time.
// It allocates nothing and waits for nothing. Locks, always in this order: a
// group's lock, a device's transfer lock, its pending-queue lock, its
// played-queue lock. The play side takes no group lock; the record side holds
// the group lock around all its inputs, also when it only meters an idle
// group (the requests that stop and restart the meters' recording move the
// same record position and base).
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

// The whole work of the card's DPC, at dispatch level.
void DataTransfer(CardStruc* card);

// Runs the device's transfer routine; its result. In the pass, and once
// outside it for the playback prefill; the caller holds the device's transfer
// lock (for an input also its group's lock).
std::int32_t TransferChannel(DevStruc* device);

// True while nothing was written into the output's ring since its open or
// reset: its data, when it comes, goes in where the hardware stands. The
// caller holds the output's transfer lock.
bool nothing_written(const DevStruc* output);

// Writes `frames` frames of silence at *ring_cell with the group's silence
// writer, advancing the cell with wrap. The caller holds the device's
// transfer lock.
void TransferSilence(DevStruc* device, std::uint8_t** ring_cell, std::int32_t frames);

// Silence into every output of the group not yet filled since its open or
// reset: a running output's ring behind its data, every other whole. A
// request's; it takes each output's transfer lock.
void FillUpGroupSilence(GroupStruc* group);

// Output transfer routine: converts queued audio into the ring as far as the
// transfer count allows; underrun silence when nothing is queued. Frames taken
// from client buffers. Holding the output's transfer lock.
std::int32_t TransToCard(DevStruc* output);

// Input transfer routine: moves the recorded frames at the write pointer into
// the queued buffers, completing each that fills. 0. Holding the group lock
// and the input's transfer lock.
std::int32_t TransFromCard(DevStruc* input);

// Completes the input's current buffer; true when another one is queued.
// Holding the group lock and the input's transfer lock.
bool inpNextBlock(DevStruc* input);

// The steps of the pass, each under its own name, at dispatch level: the
// output steps hold the output's transfer lock, MeterIdleInput the group lock.
void AdvancePlayed(DevStruc* output, std::int32_t frames);
void MeterPlayed(DevStruc* output, QueuedBuffer* block, std::int32_t frames);
bool MoveToPlayedQueue(DevStruc* output);
void UnderrunSilence(DevStruc* output);
void MeterIdleInput(DevStruc* input, std::uint32_t frames);

}  // namespace zel44::core
