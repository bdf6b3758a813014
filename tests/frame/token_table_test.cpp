// Handle tokens: a token names its object only for the owner it was issued
// for, and only while it lives; a retired token is never honoured again by a
// new object of its slot.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/frame/token_table.h"
#include "kernel/frame/user_instance.h"
#include "platform/nt/pool.h"
#include "tests/frame/notify_fixture.h"

namespace zel44::frame::testing {
namespace {

class TokenTableTest : public ::testing::Test {
 protected:
  FrameMachine machine{NotifyFixture::no_cards()};
  TokenTable table{};
  int objects[4] = {};
  const int owner_a = 0;
  const int owner_b = 0;
};

TEST_F(TokenTableTest, ATokenIsHonouredOnlyForItsOwnerAndOnlyWhileItLives) {
  const Token32 t = issue_token(&table, &objects[0], &owner_a);
  ASSERT_NE(t, kNoToken);
  EXPECT_EQ(look_up_token(&table, t, &owner_a), &objects[0]);
  EXPECT_EQ(look_up_token(&table, t, &owner_b), nullptr);
  EXPECT_EQ(token_owner(&table, t), &owner_a);
  EXPECT_FALSE(retire_token(&table, t, &owner_b));
  EXPECT_EQ(look_up_token(&table, t, &owner_a), &objects[0]);
  EXPECT_TRUE(retire_token(&table, t, &owner_a));
  EXPECT_EQ(look_up_token(&table, t, &owner_a), nullptr);
  EXPECT_FALSE(retire_token(&table, t, &owner_a));
  // Made-up tokens name nothing.
  for (Token32 guess : {kNoToken, Token32{1}, Token32{0xFFFF}, Token32{0x10000}, t + 1, ~Token32{0}}) {
    EXPECT_EQ(look_up_token(&table, guess, &owner_a), nullptr) << guess;
  }
}

TEST_F(TokenTableTest, LiveTokensAreDistinctAndASlotUsedAgainGivesANewToken) {
  std::set<Token32> seen;
  std::vector<Token32> live;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) {
      const Token32 t = issue_token(&table, &objects[i % 4], &owner_a);
      ASSERT_NE(t, kNoToken);
      EXPECT_TRUE(seen.insert(t).second) << "token " << t << " handed out twice";
      live.push_back(t);
    }
    // Retire every other one; the survivors keep their objects.
    for (std::size_t i = 0; i < live.size(); i += 2) EXPECT_TRUE(retire_token(&table, live[i], &owner_a));
    for (std::size_t i = 1; i < live.size(); i += 2) EXPECT_NE(look_up_token(&table, live[i], &owner_a), nullptr);
    std::vector<Token32> kept;
    for (std::size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
    live = kept;
  }
  EXPECT_EQ(retire_owner_tokens(&table, &owner_a, nullptr), live.size());
  // An empty table holds no pool.
  EXPECT_EQ(table.entries, nullptr);
}

TEST_F(TokenTableTest, RetiringAnOwnerEndsOnlyItsTokens) {
  const Token32 a1 = issue_token(&table, &objects[0], &owner_a);
  const Token32 b1 = issue_token(&table, &objects[1], &owner_b);
  const Token32 a2 = issue_token(&table, &objects[2], &owner_a);
  std::vector<PVOID> released;
  static std::vector<PVOID>* sink;
  sink = &released;
  EXPECT_EQ(retire_owner_tokens(&table, &owner_a, [](PVOID o) { sink->push_back(o); }), 2u);
  EXPECT_EQ(released.size(), 2u);
  EXPECT_EQ(look_up_token(&table, a1, &owner_a), nullptr);
  EXPECT_EQ(look_up_token(&table, a2, &owner_a), nullptr);
  EXPECT_EQ(look_up_token(&table, b1, &owner_b), &objects[1]);
  EXPECT_TRUE(retire_token(&table, b1, &owner_b));
}

TEST_F(TokenTableTest, NoPoolForTheTableGivesNoToken) {
  machine.kernel().pool().fail_type(NonPagedPool, 1);
  EXPECT_EQ(issue_token(&table, &objects[0], &owner_a), kNoToken);
}

TEST(InstanceTokenTest, InstanceAndBlockHandlesAreValidatedAgainstDeviceAndInstance) {
  NotifyFixture f;
  ASSERT_EQ(f.open(), STATUS_OK);
  DriverContext* context = f.machine().context();
  core::DevStruc other_device{};
  const Token32 token = f.instance()->token;
  EXPECT_EQ(look_up_user_instance(context, token, f.device()), f.instance());
  EXPECT_EQ(look_up_user_instance(context, token, &other_device), nullptr);

  UserInstance* second = allocate_user_instance(f.instance()->device_info, f.device());
  ASSERT_NE(second, nullptr);
  Token32 block_token = kNoToken;
  core::QueuedBuffer* block = create_instance_block(second, 0xABCD, &block_token);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->header_value, 0xABCDu);
  EXPECT_EQ(block->notification.instance, second);
  UserInstance* owner = nullptr;
  EXPECT_EQ(look_up_block(context, block_token, &owner), block);
  EXPECT_EQ(owner, second);
  EXPECT_EQ(look_up_instance_block(second, block_token), block);
  EXPECT_EQ(look_up_instance_block(f.instance(), block_token), nullptr);
  EXPECT_FALSE(free_instance_block(f.instance(), block_token));
  // The instance and the token of a block that was never unprepared end with
  // the instance; neither names anything afterwards.
  const Token32 second_token = second->token;
  EXPECT_TRUE(FreeUserInstance(second));
  EXPECT_EQ(look_up_block(context, block_token, &owner), nullptr);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(look_up_user_instance(context, second_token, f.device()), nullptr);
}

}  // namespace
}  // namespace zel44::frame::testing
