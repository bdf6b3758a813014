#pragma once
// Building and freeing the record tree of one card.
//
// PasInit builds a card from the constant tables when the driver loads, before
// any hardware is touched; PasDone saves its configuration and frees it when the
// driver unloads. Construction runs through two layers of hooks: the oss_ hooks
// give a record what the operating-system side needs (locks, lists, pairing with
// its device object), the hws_ hooks what the hardware side needs (ring
// addresses, names, bitstream names, the mixer block).
//
// The device objects and the records are paired by one running counter, so the
// frame must create a card's device objects in the order in which PasInit
// registers its records: the card, analog inputs 0-3, analog outputs 0-3, the
// S/PDIF input, the S/PDIF output.
#include <cstdint>

#include "kernel/core/card_model.h"

namespace zel44::core {

// What the frame found for the card. The core uses the window addresses and
// lengths; the frame connects the interrupt itself.
struct CardResources {
  std::uint32_t interrupt_vector;
  std::uint8_t* window_addresses[kCardWindows];  // mapped: bridge, card memory, parameter port, FPGA
  std::uint32_t window_lengths[kCardWindows];
};

// Cards built so far: the number of the next card.
extern std::uint32_t NumCards;

// Builds the next card's tree into *card_cell (null when the first allocation
// fails; after a later failure the cell holds what was built so far, with every
// missing record null). 1 on success, 0 on failure; NumCards rises only on
// success. Passive level, in the driver's load path.
std::uint32_t PasInit(CardStruc** card_cell, CardStruc* previous, const CardResources* resources, void* os_context);

// Saves the card's configuration and frees whatever of its tree exists, also a
// partial one; the cell is null afterwards. Nothing for a null cell.
void PasDone(CardStruc** card_cell);

// The hooks. Init hooks return 1 to go on and 0 to make PasInit fail.
std::uint32_t oss_InitCardStruc(CardStruc* card, void* os_context);
std::uint32_t oss_InitGroupStruc(GroupStruc* group);
std::uint32_t oss_InitDevStruc(DevStruc* device);
std::uint32_t hws_InitCardStruc(CardStruc* card);
std::uint32_t hws_InitGroupStruc(GroupStruc* group);
std::uint32_t hws_InitDevStruc(DevStruc* device);
void oss_ReleaseCardStruc(CardStruc* card);
void oss_ReleaseGroupStruc(GroupStruc* group);
void oss_ReleaseDevStruc(DevStruc* device);
void hws_ReleaseCardStruc(CardStruc* card);
void hws_ReleaseGroupStruc(GroupStruc* group);
void hws_ReleaseDevStruc(DevStruc* device);

// Start of every transfer pass; nothing to do on this card.
void hws_OnInterrupt(CardStruc* card);

}  // namespace zel44::core
