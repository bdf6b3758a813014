// Building and freeing a card's record tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/core/card_init.h"
#include "kernel/core/card_tables.h"
#include "kernel/core/dc_removal.h"
#include "kernel/core/sample_converters.h"
#include "tests/core/card_fixture.h"

namespace zel44::core {
namespace {

using testing::CardFixture;
using testing::CardWindows;
using testing::FakeKernelServices;

std::string name(const DevStruc* d) { return std::string(short_string_view(d->name.bytes)); }
// Reads up to the first zero unit, so the name must be terminated.
std::u16string bitstream(const char16_t* units) { return std::u16string(units); }

// Every record of a card in the order the device objects are paired with them.
std::vector<void*> pairing_order(CardStruc* card) {
  // The card comes first, then group by group the inputs before the outputs. With four analog and
  // one S/PDIF device in each direction that is 1 + 8 + 2 = 11 records.
  std::vector<void*> order = {card};
  for (GroupStruc* g : card->groups) {
    for (std::uint32_t i = 0; i < g->input_count; ++i) order.push_back(g->inputs[i]);
    for (std::uint32_t i = 0; i < g->output_count; ++i) order.push_back(g->outputs[i]);
  }
  return order;
}

TEST(PasInit, PairsRecordsWithDeviceObjectsInCreationOrder) {
  CardFixture f(2);
  // Two cards of 11 records each. This has to be an ASSERT, because the loop below indexes
  // registrations by the expected size.
  ASSERT_EQ(f.fake.registrations.size(), 22u);
  std::vector<void*> expected = pairing_order(f.card(0));
  const std::vector<void*> second = pairing_order(f.card(1));
  expected.insert(expected.end(), second.begin(), second.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.fake.registrations[i].record, expected[i]) << "slot " << i;
    // One driver-wide counter: the second card's records follow the first's.
    EXPECT_EQ(f.fake.registrations[i].slot, i);
    // The fixture passes its own address to PasInit as the last argument, and it must arrive
    // unchanged with every record.
    EXPECT_EQ(f.fake.registrations[i].os_context, &f);
  }
}

TEST(PasInit, DeviceNamesOfFourCards) {
  CardFixture f(4);
  const char* suffix[4] = {"", "II", "III", "IV"};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      // Channel numbers run on across cards, eight to a card: card 1, device 2 gives 8 + 4 + 1 =
      // 13, so the pair is 13-14.
      const int a = 8 * c + 2 * i + 1;
      const std::string pair = std::to_string(a) + "-" + std::to_string(a + 1);
      EXPECT_EQ(name(f.input(kGroupAnalog, i, c)), "Zel44 Analog Record " + pair);
      EXPECT_EQ(name(f.output(kGroupAnalog, i, c)), "Zel44 Analog Playback " + pair);
    }
    // The first card's suffix is empty, so its expected name ends in the space before the suffix.
    EXPECT_EQ(name(f.input(kGroupSpdif, 0, c)), std::string("Zel44 S/PDIF Record ") + suffix[c]);
    EXPECT_EQ(name(f.output(kGroupSpdif, 0, c)), std::string("Zel44 S/PDIF Playback ") + suffix[c]);
  }
  // Spelled out as a literal, so that a mistake in the formula above can't hide the same mistake
  // in the driver.
  EXPECT_EQ(name(f.input(kGroupAnalog, 3, 3)), "Zel44 Analog Record 31-32");
}

TEST(PasInit, RingsPointersAndBitstreams) {
  CardFixture f;
  CardStruc* card = f.card();
  std::uint8_t* memory = f.windows[0]->card_memory;
  struct Ring {
    DevStruc* device;
    std::uint32_t offset;
  };
  // Analog rings lie 0x2000 bytes apart, which is 2048 frames of 4 bytes: playback fills the first
  // 32 KB and record the next. An S/PDIF ring also takes 0x2000 bytes, 1024 frames of 8, so the
  // last one ends at 0x1A000, inside the 128 KB window.
  const Ring rings[] = {
      {f.output(0, 0), 0x0000}, {f.output(0, 1), 0x2000}, {f.output(0, 2), 0x4000}, {f.output(0, 3), 0x6000},
      {f.input(0, 0), 0x8000},  {f.input(0, 1), 0xA000},  {f.input(0, 2), 0xC000},  {f.input(0, 3), 0xE000},
      {f.output(1, 0), 0x10000}, {f.input(1, 0), 0x18000},
  };
  for (const Ring& r : rings) {
    EXPECT_EQ(r.device->ring_base, memory + r.offset) << name(r.device);
    EXPECT_EQ(r.device->write_pointer, r.device->ring_base) << name(r.device);
    if (r.device->direction == kDirectionOutput) {
      EXPECT_EQ(r.device->silence_pointer, r.device->ring_base) << name(r.device);
    }
  }
  // A new card carries the same bitstream name as its S/PDIF output; only the input's differs.
  EXPECT_EQ(bitstream(card->bitstream_name), u"Zel44dp.rbt");
  EXPECT_EQ(bitstream(f.input(1, 0)->bitstream_name), u"Zel44dr.rbt");
  EXPECT_EQ(bitstream(f.output(1, 0)->bitstream_name), u"Zel44dp.rbt");
  // The control register is descriptor 0, at offset 4 of the FPGA window.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(card->register_descriptors[0].address),
            f.windows[0]->fpga_port.data() + 4);
}

TEST(PasInit, GroupsFromTheCapabilityTables) {
  CardFixture f;
  GroupStruc* analog = f.group(kGroupAnalog);
  GroupStruc* spdif = f.group(kGroupSpdif);
  EXPECT_EQ(analog->ring_frames, 2048u);
  // One less than a power of two, so an AND wraps a frame position: 2050 & 2047 is 2.
  EXPECT_EQ(analog->frame_mask, 2047u);
  EXPECT_EQ(analog->bytes_per_frame, 4u);
  EXPECT_EQ(spdif->ring_frames, 1024u);
  EXPECT_EQ(spdif->bytes_per_frame, 8u);
  EXPECT_EQ(analog->play_counter_desc.mask, 0xFF000000u);
  EXPECT_EQ(analog->play_counter_desc.right_shift, 21u);
  EXPECT_EQ(spdif->record_counter_desc.left_shift, 2u);
  // The converters follow the ring's frame size: 4-byte analog frames take the 16-bit pair, 8-byte
  // S/PDIF frames the 32-bit pair.
  EXPECT_EQ(analog->silence_writer, &Copy16BitStereo_To16BitStereo);
  EXPECT_EQ(spdif->silence_writer, &Copy16BitStereo_To32BitStereo);
  EXPECT_EQ(analog->meter_reader, &Copy16BitStereo_From16BitStereo);
  EXPECT_EQ(spdif->meter_reader, &Copy16BitStereo_From32BitStereo);
  EXPECT_EQ(analog->max_rate, 48000u);
  EXPECT_EQ(spdif->max_bytes_per_sample, 3u);
  // Equal to one whole ring of either group: 2048 * 4 and 1024 * 8 are both 8192.
  EXPECT_EQ(f.fake.block_size(f.card()->meter_scratch), 8192u);
  EXPECT_EQ(f.fake.block_size(f.card()->silence_scratch), 8192u);
  // Only analog inputs carry a DC state, only the analog group a mixer block.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.fake.block_size(f.input(kGroupAnalog, i)->dc_state), sizeof(DcState));
    EXPECT_EQ(f.output(kGroupAnalog, i)->dc_state, nullptr);
  }
  EXPECT_EQ(f.input(kGroupSpdif, 0)->dc_state, nullptr);
  EXPECT_NE(analog->volume_block, nullptr);
  EXPECT_EQ(spdif->volume_block, nullptr);
  EXPECT_STREQ(f.card()->clock_sources[2]->name, "Digital Input");
  EXPECT_EQ(f.card()->clock_sources[1]->rate_list[1], 44100u);
  EXPECT_EQ(f.card()->clock_sources[0]->max_rate, 58000u);
}

TEST(PasInit, ChainsCardsAndCountsThem) {
  {
    // The inner scope ends the fixture before the last check, so its destructor has freed the
    // remaining cards by the time NumCards is expected to be 0.
    CardFixture f(3);
    EXPECT_EQ(NumCards, 3u);
    EXPECT_EQ(f.card(0)->previous_card, nullptr);
    EXPECT_EQ(f.card(0)->next_card, f.card(1));
    EXPECT_EQ(f.card(2)->previous_card, f.card(1));
    EXPECT_EQ(f.card(2)->number, 2u);
    // Freed by hand while two cards live on. PasDone clears the cell, so the destructor's second
    // call for it finds null.
    PasDone(&f.cards[2]);
    EXPECT_EQ(f.cards[2], nullptr);
    EXPECT_EQ(NumCards, 2u);
    EXPECT_EQ(f.card(1)->next_card, nullptr) << "the freed card must leave the chain";
  }
  EXPECT_EQ(NumCards, 0u);
}

// Every allocation PasInit makes, failed in turn. A record's allocation fails
// the build: the card cell keeps what was built, NumCards stays, and PasDone
// frees exactly that, saving what the card has. A value name's block, made and
// freed for one registry read, only costs that value its default.
TEST(PasInit, FailingPartWayKeepsThePartialTreeForPasDone) {
  std::vector<bool> transient;
  {
    FakeKernelServices fake;
    CardWindows windows;
    CardStruc* card = nullptr;
    ASSERT_EQ(PasInit(&card, nullptr, &windows.resources, nullptr), 1u);
    // Has to be read before PasDone: at this point the released blocks are just those PasInit gave
    // back itself, which marks them as temporary.
    transient = fake.released_allocations();
    PasDone(&card);
  }
  // Keeps the loop below from passing on an empty or very short list.
  ASSERT_GT(transient.size(), 20u);
  // Counts the lasting allocations that come before number n. If 1, 2 and 4 last and 3 is
  // temporary, it is 2 when n reaches 4, because the temporary case continues without adding to
  // it.
  std::size_t records_before = 0;
  for (std::size_t n = 1; n <= transient.size(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    FakeKernelServices fake;
    CardWindows windows;
    CardStruc* first = nullptr;
    ASSERT_EQ(PasInit(&first, nullptr, &windows.resources, nullptr), 1u);
    first->operational = 1;
    CardWindows second_windows;
    CardStruc* second = nullptr;
    // Taken after the first card is built, so later differences show the second card's blocks
    // alone.
    const std::size_t before = fake.outstanding_blocks();
    // Armed only now, so that n counts the second card's allocations and the first card is
    // complete. The list from the trial build is used as the map for this one.
    fake.fail_allocation(n);
    const std::uint32_t result = PasInit(&second, first, &second_windows.resources, nullptr);
    if (transient[n - 1]) {
      EXPECT_EQ(result, 1u);
      PasDone(&second);
      PasDone(&first);
      EXPECT_EQ(fake.outstanding_blocks(), 0u);
      continue;
    }
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(NumCards, 1u);
    // The card record is the first allocation. When it fails there is no tree at all and the cell
    // stays null; from the second on, the cell holds the partial card.
    EXPECT_EQ(second == nullptr, n == 1);
    EXPECT_EQ(fake.outstanding_blocks() - before, records_before) << "the partial tree holds every record made so far";
    ++records_before;
    // Even a partial card is saved when it counts as operational.
    if (second != nullptr) {
      second->operational = 1;
    }
    const std::size_t writes_before = fake.profile_writes().size();
    PasDone(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(fake.outstanding_blocks(), before);
    // With n == 1 there was no card to save, so nothing may be written; any later failure leaves a
    // card whose settings are.
    EXPECT_EQ(fake.profile_writes().size() > writes_before, n > 1);
    // The surviving card must not keep a link to the freed one.
    EXPECT_EQ(first->next_card, nullptr);
    EXPECT_EQ(NumCards, 1u);
    // The next card built gets the number the failed one would have had.
    CardStruc* again = nullptr;
    // Succeeds on the same windows, which shows that the failure was used up and that the partial
    // build left nothing in the way.
    ASSERT_EQ(PasInit(&again, first, &second_windows.resources, nullptr), 1u);
    EXPECT_EQ(again->number, 1u);
    PasDone(&again);
    PasDone(&first);
    EXPECT_EQ(NumCards, 0u);
    EXPECT_EQ(fake.outstanding_blocks(), 0u);
    EXPECT_TRUE(fake.violations().empty());
  }
}

TEST(PasDone, NullCellDoesNothing) {
  FakeKernelServices fake;
  CardStruc* card = nullptr;
  PasDone(&card);
  EXPECT_TRUE(fake.profile_writes().empty());
  // Taking the count down for a card that never existed would show here.
  EXPECT_EQ(NumCards, 0u);
}

}  // namespace
}  // namespace zel44::core
