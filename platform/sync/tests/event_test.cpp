// Events: automatic and manual reset, waits for one and for several.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/sync/sync.h"

namespace platform {
namespace {

// Each event made through Make is recorded here so that TearDown can close it. A failed create is
// recorded as an empty handle, and the EXPECT inside Make reports that failure.
class EventTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Each close is checked, so a test that already closed a recorded handle, or an empty one
    // recorded after a failed create, shows up as a failure here.
    for (SyncHandle event : m_events) EXPECT_TRUE(CloseHandle(event).ok());
  }

  SyncHandle Make(bool manualReset, bool initialState) {
    Result<SyncHandle> event = CreateEvent(manualReset, initialState);
    EXPECT_TRUE(event.ok());
    // Pushing on failure as well keeps back() valid, so Make always has a handle to return.
    m_events.push_back(event.ok() ? *event : SyncHandle{});
    return m_events.back();
  }

  std::vector<SyncHandle> m_events;
};

TEST_F(EventTest, AutomaticResetReleasesOneWaitPerSignal) {
  SyncHandle event = Make(false, true);
  // The initial signal satisfies this zero-timeout wait and is cleared by it, so the next wait
  // times out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event).ok());
  ASSERT_TRUE(SetEvent(event).ok());  // signals do not add up
  // Two sets left one signal, so after this wait consumes it the 10 ms wait finds nothing.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
}

TEST_F(EventTest, ManualResetStaysSignalledUntilReset) {
  SyncHandle event = Make(true, false);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event).ok());
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A manual-reset event is not cleared by waits, so even an INFINITE wait returns at once.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event).ok());
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST_F(EventTest, SetEventWakesAWaitingThread) {
  // start is automatic reset, so the worker's wait consumes its signal. done is manual reset, so
  // it stays set for the checks below.
  SyncHandle start = Make(false, false);
  SyncHandle done = Make(true, false);
  auto worker = std::async(std::launch::async, [&] {
    const uint32_t result = WaitForSingleObject(start, INFINITE);
    EXPECT_TRUE(SetEvent(done).ok());
    return result;
  });
  // The worker cannot set done before start is signalled, so done must still be unsignalled here.
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(start).ok());
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(worker.get(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_TIMEOUT) << "the worker consumed the signal";
}

TEST_F(EventTest, WaitForAnyAnswersTheLowestSignalledIndex) {
  const SyncHandle events[] = {Make(false, false), Make(false, true), Make(true, true)};
  // Event 0 is unsignalled and event 1 is the lowest signalled, so the answer is index 1. Because
  // event 1 resets automatically, the next call reports index 2.
  EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_OBJECT_0 + 2);
  // Event 2 is manual reset, so repeated waits keep answering 2 until it is reset.
  EXPECT_EQ(WaitForMultipleObjects(3, events, false, 0), WAIT_OBJECT_0 + 2) << "manual reset";
  ASSERT_TRUE(ResetEvent(events[2]).ok());
  EXPECT_EQ(WaitForMultipleObjects(3, events, false, 10), WAIT_TIMEOUT);
}

TEST_F(EventTest, WaitForAllNeedsEveryEventAtOnce) {
  const SyncHandle events[] = {Make(false, true), Make(true, false)};
  // Only event 0 is signalled, so waiting for all of them times out. A wait that fails must leave
  // event 0 signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, events, true, 10), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0) << "a failed wait consumes nothing";
  // The check above consumed event 0's signal, so it is set again before the wait for all.
  ASSERT_TRUE(SetEvent(events[0]).ok());
  auto waiter = std::async(std::launch::async,
                           [&] { return WaitForMultipleObjects(2, events, true, INFINITE); });
  ASSERT_TRUE(SetEvent(events[1]).ok());
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  // The successful wait for all consumed the automatic-reset event 0, but the manual-reset event 1
  // stays signalled.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);
}

TEST_F(EventTest, WaitForMultipleRefusesWhatItCannotWaitFor) {
  const SyncHandle event = Make(true, true);
  Result<SyncHandle> mutex = CreateMutex(false, nullptr, nullptr);
  ASSERT_TRUE(mutex.ok());
  const SyncHandle mixed[] = {event, *mutex};
  // An event and a mutex in one wait, a count of 0, and one handle more than MAXIMUM_WAIT_OBJECTS
  // are each expected to fail at once.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, mixed, false, 0), WAIT_FAILED);
  const std::vector<SyncHandle> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), false, 0),
            WAIT_FAILED);
  // The mutex did not come from Make, so TearDown does not close it and the test closes it itself.
  EXPECT_TRUE(CloseHandle(*mutex).ok());
}

TEST_F(EventTest, NamedEventsAreRefused) {
  EXPECT_EQ(CreateEvent(true, false, "Shared").code(), ERROR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace platform
