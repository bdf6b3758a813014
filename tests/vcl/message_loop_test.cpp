/*
 * Posts messages to forms and pumps them by hand through Application, to pin down how the loop
 * dispatches, nests, survives exceptions and treats freed forms. Handlers are lambdas installed
 * per message number; they write to locals or to the fixture's log, which the tests check after
 * pumping. Handlers run only inside HandleMessage or ProcessMessages, so the posting order and the
 * place of each pump call decide the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/forms.h"
#include "platform/winmm/mm_timer.h"
#include "tests/vcl/vcl_test_support.h"

namespace {

using namespace vcl;

// A form that runs a test's function for a message number.
struct MsgForm : TForm {
  explicit MsgForm(TComponent* owner) : TForm(owner) {}
  void on(UINT msg, std::function<void(TMessage&)> f) { set_message_handler(msg, std::move(f)); }
  int field = 42;
};

class MessageLoop : public ::testing::Test {
 protected:
  vcl_test::CleanApplication clean;
  vcl_test::RecordingBoxes boxes;
  std::vector<std::string> log;
};

TEST_F(MessageLoop, PostsFromAnotherThreadAreDispatchedOnTheUiThreadUntilTheQuitFlagIsSet) {
  auto* f = new MsgForm(Application);
  const HWND h = f->Handle();
  bool quit = false;
  std::vector<std::thread::id> threads;
  std::vector<WPARAM> order;
  f->on(WM_USER + 1, [&](TMessage& m) {
    threads.push_back(std::this_thread::get_id());
    order.push_back(m.WParam);
    if (m.WParam == 3) quit = true;
    m.Result = 1;
  });
  // The thread gets the handle by value and does nothing but post; the form itself is touched on
  // the test's thread alone. One poster gives one order, so 3 comes last and can set quit.
  std::thread poster([h] {
    for (WPARAM i = 1; i <= 3; ++i) PostMessage(h, WM_USER + 1, i, 0);
  });
  Application->Terminate();  // the platform's termination request does not end this loop
  while (!quit) Application->HandleMessage();
  poster.join();
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
  for (const auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST_F(MessageLoop, ProcessMessagesIsReentrant) {
  auto* f = new MsgForm(Application);
  // Message 1 posts 3 behind the waiting 2, then pumps: 2 and 3 run to their end inside it, and
  // "end 1" comes last. Only 1 pumps, so the nesting stops at one level.
  f->on(WM_USER, [&](TMessage& m) {
    log.push_back("begin " + std::to_string(m.WParam));
    if (m.WParam == 1) {
      PostMessage(f->Handle(), WM_USER, 3, 0);
      Application->ProcessMessages();
    }
    log.push_back("end " + std::to_string(m.WParam));
  });
  PostMessage(f->Handle(), WM_USER, 1, 0);
  PostMessage(f->Handle(), WM_USER, 2, 0);
  Application->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "begin 2", "end 2", "begin 3", "end 3", "end 1"}));
}

TEST_F(MessageLoop, EscapedErrorIsShownTitledWithTheApplicationAndTheLoopGoesOn) {
  Application->SetTitle("ZEL44 Manager");
  auto* f = new MsgForm(Application);
  f->on(WM_USER, [&](TMessage& m) {
    if (m.WParam == 0) Abort();
    if (m.WParam == 1) throw ERangeError("Wert für Position liegt außerhalb von Min und Max");
    log.push_back("after");
  });
  // 0 aborts silently, 1 throws and gives the one box, 2 logs. All three are queued before the
  // single pump, so "after" shows that neither exception ended it.
  for (WPARAM w : {0, 1, 2}) PostMessage(f->Handle(), WM_USER, w, 0);
  Application->ProcessMessages();
  ASSERT_EQ(boxes.shown.size(), 1u);  // the silent abort shows nothing
  EXPECT_EQ(boxes.shown[0].caption, "ZEL44 Manager");
  EXPECT_EQ(boxes.shown[0].text, "Wert für Position liegt außerhalb von Min und Max");
  EXPECT_EQ(log, (std::vector<std::string>{"after"}));
}

TEST_F(MessageLoop, MessagesToAFreedFormAreDroppedAndHandlesAreNotReused) {
  auto* f = new MsgForm(Application);
  const HWND old = f->Handle();
  int calls = 0;
  // The counts tell the receivers apart: 1 would mean the freed form's handler ran, 100 that the
  // message reached the new form.
  f->on(WM_USER, [&](TMessage&) { ++calls; });
  PostMessage(old, WM_USER, 0, 0);
  f->Free();
  auto* g = new MsgForm(Application);
  g->on(WM_USER, [&](TMessage&) { calls += 100; });
  EXPECT_NE(g->Handle(), old);
  EXPECT_EQ(find_form(old), nullptr);
  EXPECT_EQ(find_form(g->Handle()), g);
  Application->ProcessMessages();
  EXPECT_EQ(calls, 0);
}

TEST_F(MessageLoop, FreeingIsDeferredWhileOneOfTheFormsHandlersRuns) {
  auto* f = new MsgForm(Application);
  auto* other = new MsgForm(Application);
  TRef<MsgForm> ref(f);
  int late = 0;
  f->on(WM_USER + 1, [&](TMessage&) { ++late; });
  // Another window's message frees f while f's own handler is processing messages.
  other->on(WM_USER, [&](TMessage&) { f->Free(); });
  // This handler pumps other's message, which frees f. Since f's handler is still on the stack,
  // ref stays set and field can be read; the object goes once this handler has returned, and the
  // message posted to it last is dropped, so late stays 0.
  f->on(WM_USER, [&](TMessage&) {
    PostMessage(other->Handle(), WM_USER, 0, 0);
    Application->ProcessMessages();
    log.push_back(ref ? "alive" : "gone");
    log.push_back(std::to_string(f->field));  // still a whole object
    PostMessage(f->Handle(), WM_USER + 1, 0, 0);
  });
  PostMessage(f->Handle(), WM_USER, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"alive", "42"}));
  EXPECT_FALSE(ref);
  EXPECT_EQ(late, 0);
}

TEST_F(MessageLoop, FormFreedOutsideItsHandlersGoesAtOnceAndRunsOnDestroy) {
  auto* f = new MsgForm(Application);
  TRef<MsgForm> ref(f);
  // Reading field through the derived type needs the MsgForm part intact, so the event has to run
  // before destruction begins.
  f->OnDestroy = [&](TObject* s) { log.push_back(std::to_string(static_cast<MsgForm*>(s)->field)); };
  f->Free();
  EXPECT_FALSE(ref);
  EXPECT_EQ(log, (std::vector<std::string>{"42"}));
}

constexpr UINT WM_METER_TICK = 1025;

// Called by the timer, not by the loop, so it only posts: user carries the form's handle, given to
// timeSetEvent, and the timer's id travels as WParam.
void post_tick(UINT id, UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR, winmm::DWORD_PTR) {
  PostMessage(static_cast<HWND>(user), WM_METER_TICK, id, 0);
}

TEST_F(MessageLoop, RealMultimediaTimerPostsTicksThatTheLoopDispatches) {
  auto* f = new MsgForm(Application);
  std::vector<WPARAM> ids;
  std::vector<std::thread::id> threads;
  f->on(WM_METER_TICK, [&](TMessage& m) {
    ids.push_back(m.WParam);
    threads.push_back(std::this_thread::get_id());
    m.Result = 1;
  });
  const UINT id = winmm::timeSetEvent(5, 5, post_tick, f->Handle(), winmm::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  while (ids.size() < 3) Application->HandleMessage();
  winmm::timeKillEvent(id);
  for (WPARAM w : ids) EXPECT_EQ(w, id);
  for (const auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

}  // namespace
