// The remove-buffer and clear-queue requests take the pending head away under
// the locks the transfer pass holds while it converts that head: an output's
// transfer lock, an input's group lock and then its transfer lock. Each
// removed block completes, asking for an acknowledgement, in queue order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/core/buffer_queue.h"
#include "kernel/core/sample_converters.h"
#include "kernel/frame/wave_buffers.h"
#include "tests/core/card_fixture.h"

namespace zel44::frame {
namespace {

using core::DevStruc;
using core::SpinLock;
using core::testing::CardFixture;
using core::testing::ClientBuffer;

struct Case {
  const char* name;
  bool input;
};

class RemoveBuffersTest : public ::testing::TestWithParam<Case> {
 protected:
  RemoveBuffersTest() {
    const bool input = GetParam().input;
    device_ = input ? f_.input(core::kGroupAnalog, 0) : f_.output(core::kGroupAnalog, 0);
    if (input) {
      f_.OpenInput(device_, core::Copy16BitStereo_To16BitStereo, 4);
      expected_locks_ = {&device_->group->group_lock, &device_->transfer_lock};
    } else {
      f_.OpenOutput(device_, core::Copy16BitStereo_To16BitStereo, 4);
      expected_locks_ = {&device_->transfer_lock};
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
      buffers_.push_back(std::make_unique<ClientBuffer>(64));
      buffers_.back()->block.header_value = 0x100 + i;
      f_.AddBuffer(device_, buffers_.back().get());
    }
  }

  NTSTATUS remove(bool all) { return remove_buffers(WaveRequest{nullptr, device_, nullptr, nullptr, nullptr}, all); }

  // The notifications came in queue order from `first` on, each under the
  // expected locks with an acknowledgement wanted.
  void expect_completed(std::uint32_t first, std::size_t count) {
    const auto notes = f_.notifications();
    ASSERT_EQ(notes.size(), count);
    const std::uint32_t code = GetParam().input ? WIM_DATA : WOM_DONE;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(notes[i].message.HeaderValue, first + i);
      EXPECT_EQ(notes[i].message.MessageCode, code);
      EXPECT_EQ(notes[i].message.AckWanted, 1u);
      EXPECT_EQ(notes[i].held, expected_locks_) << "block " << i;
    }
  }

  CardFixture f_;
  DevStruc* device_ = nullptr;
  std::vector<std::unique_ptr<ClientBuffer>> buffers_;
  std::vector<const SpinLock*> expected_locks_;
};

TEST_P(RemoveBuffersTest, RemoveTakesOnlyTheHeadUnderTheTransferLocks) {
  EXPECT_EQ(remove(false), STATUS_SUCCESS);
  expect_completed(0x100, 1);
  EXPECT_EQ(core::queue_head(&device_->pending_queue), &buffers_[1]->block);
  EXPECT_EQ(f_.fake.violations(), std::vector<std::string>{});
}

TEST_P(RemoveBuffersTest, ClearCompletesEveryQueuedBlockInOrderUnderTheTransferLocks) {
  EXPECT_EQ(remove(true), STATUS_SUCCESS);
  expect_completed(0x100, 3);
  EXPECT_EQ(core::queue_head(&device_->pending_queue), nullptr);
  // An empty queue has nothing to remove.
  EXPECT_EQ(remove(false), STATUS_SUCCESS);
  EXPECT_EQ(remove(true), STATUS_SUCCESS);
  EXPECT_EQ(f_.notifications().size(), 3u);
  EXPECT_EQ(f_.fake.violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothDirections, RemoveBuffersTest,
                         ::testing::Values(Case{"Output", false}, Case{"Input", true}),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace zel44::frame
