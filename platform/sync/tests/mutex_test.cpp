// Mutexes within one process: names, "already existed", ownership by threads.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// Create reports a failed create through EXPECT with the name and code, and returns an empty
// handle so the test can go on.
class MutexTest : public testing::HostRootTest {
 protected:
  // Creates a mutex that the test must get, with whether it existed.
  SyncHandle Create(const std::string& name, bool initialOwner = false, bool* existed = nullptr) {
    bool existedHere = false;
    Result<SyncHandle> mutex = CreateMutex(initialOwner, name.c_str(), &existedHere);
    EXPECT_TRUE(mutex.ok()) << name << ": " << mutex.code();
    // existed is written only when the caller passes somewhere to put it.
    if (existed) *existed = existedHere;
    return mutex.ok() ? *mutex : SyncHandle{};
  }
};

// Runs `work` on another thread and answers its result.
template <typename Work>
auto OnOtherThread(Work work) {
  // get() blocks until the work is done. The work runs on a new thread that owns no mutex, which
  // is what the ownership checks need.
  return std::async(std::launch::async, work).get();
}

TEST_F(MutexTest, SecondCreateReportsExistingHandleUntilAllAreClosed) {
  const std::string name = testing::RandomName();
  bool existed = true;
  SyncHandle first = Create(name, false, &existed);
  EXPECT_FALSE(existed);
  SyncHandle second = Create(name, true, &existed);
  EXPECT_TRUE(existed);
  // The second create found the mutex, so its request for ownership was ignored.
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(first, 0); }), WAIT_OBJECT_0);

  Result<SyncHandle> opened = OpenMutex(name.c_str());
  ASSERT_TRUE(opened.ok());
  // The name lives as long as any of its three handles. Only after all are closed does OpenMutex
  // report not found, and a new create report not existed.
  for (SyncHandle handle : {first, second, *opened}) EXPECT_TRUE(CloseHandle(handle).ok());
  EXPECT_EQ(OpenMutex(name.c_str()).code(), ERROR_FILE_NOT_FOUND);
  SyncHandle again = Create(name, false, &existed);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(CloseHandle(again).ok());
}

TEST_F(MutexTest, NamespacePrefixesAreIgnoredAndCaseCounts) {
  const std::string name = "Mx" + testing::RandomName();
  bool existed = false;
  SyncHandle plain = Create(name, false, &existed);
  ASSERT_FALSE(existed);
  struct Case {
    std::string name;
    bool existed;
  };
  for (const Case& c : {Case{"Global\\" + name, true}, Case{"Local\\" + name, true},
                        Case{ToUpperAscii(name), false}, Case{"global\\" + name, false}}) {
    SyncHandle other = Create(c.name, false, &existed);
    EXPECT_EQ(existed, c.existed) << c.name;
    EXPECT_TRUE(CloseHandle(other).ok());
  }
  EXPECT_TRUE(CloseHandle(plain).ok());
}

TEST_F(MutexTest, NamesWithSeparatorsAndEscapesStayDistinct) {
  const std::string suffix = testing::RandomName();
  std::vector<SyncHandle> handles;
  // Each of these names, with a slash, its escaped form, a backslash, a leading "..", or spaces,
  // must create its own mutex. None may collide with another.
  for (const std::string& name : {"a/b" + suffix, "a%2Fb" + suffix, "a\\b" + suffix, ".." + suffix,
                                  "QUORVEL Freshline App" + suffix}) {
    bool existed = true;
    handles.push_back(Create(name, false, &existed));
    EXPECT_FALSE(existed) << name;
  }
  for (SyncHandle handle : handles) EXPECT_TRUE(CloseHandle(handle).ok());
}

TEST_F(MutexTest, UnusableNamesAreRefused) {
  bool existed = false;
  // A prefix with nothing after it leaves no name, so it is refused.
  EXPECT_EQ(CreateMutex(false, "Global\\", &existed).code(), ERROR_INVALID_NAME);
  // 261 characters is refused outright as too long.
  const std::string tooLong(261, 'n');
  EXPECT_EQ(CreateMutex(false, tooLong.c_str(), &existed).code(), ERROR_FILENAME_EXCED_RANGE);
  // Escaping may make a name of allowed length too long for a file name.
  const std::string escapedTooLong(100, '*');
  EXPECT_EQ(CreateMutex(false, escapedTooLong.c_str(), &existed).code(),
            ERROR_FILENAME_EXCED_RANGE);
  // OpenMutex has no unnamed form, so a null name is an invalid parameter.
  EXPECT_EQ(OpenMutex(nullptr).code(), ERROR_INVALID_PARAMETER);
}

TEST_F(MutexTest, OwnerTakesItAgainAndReleasesEachLevel) {
  SyncHandle mutex = Create(testing::RandomName(), true);
  // Created owned, the mutex starts at one level. These two waits by the same thread raise it to
  // three.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  // Releasing two of the three levels still leaves the creating thread as owner, so another
  // thread's wait times out both times.
  for (int level = 0; level < 2; ++level) {
    EXPECT_TRUE(ReleaseMutex(mutex).ok());
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
  }
  EXPECT_TRUE(ReleaseMutex(mutex).ok());
  // The third release freed the mutex; a fourth finds no ownership to release.
  EXPECT_EQ(ReleaseMutex(mutex).code(), ERROR_NOT_OWNER);
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(mutex).ok());
}

TEST_F(MutexTest, OwnershipIsPerThreadAcrossHandlesOfOneName) {
  const std::string name = testing::RandomName();
  SyncHandle first = Create(name);
  SyncHandle second = Create(name);
  // first and second are two handles of one named mutex, so ownership taken through one counts for
  // both.
  ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  // The same thread through another handle takes it again; another thread cannot.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(second, 20); }), WAIT_TIMEOUT);
  // Another thread cannot release a mutex that this thread owns.
  EXPECT_EQ(OnOtherThread([&] { return ReleaseMutex(first).code(); }), ERROR_NOT_OWNER);
  EXPECT_TRUE(ReleaseMutex(second).ok());
  EXPECT_TRUE(ReleaseMutex(first).ok());
  // Two waits through two handles need two releases; a third is refused.
  EXPECT_EQ(ReleaseMutex(first).code(), ERROR_NOT_OWNER);
  for (SyncHandle handle : {first, second}) EXPECT_TRUE(CloseHandle(handle).ok());
}

TEST_F(MutexTest, WaiterGetsTheMutexWhenTheOwnerReleasesIt) {
  // The empty name gives an unnamed mutex, so both the unnamed and the named paths are checked.
  for (const std::string& name : {std::string(), testing::RandomName()}) {
    Result<SyncHandle> mutex = CreateMutex(true, name.c_str(), nullptr);
    ASSERT_TRUE(mutex.ok());
    auto waiter = std::async(std::launch::async, [&] {
      const uint32_t result = WaitForSingleObject(*mutex, INFINITE);
      return std::make_pair(result, ReleaseMutex(*mutex).ok());
    });
    // The waiter thread is blocked until this release. It must then own the mutex and be able to
    // release it itself.
    EXPECT_TRUE(ReleaseMutex(*mutex).ok());
    EXPECT_EQ(waiter.get(), std::make_pair(WAIT_OBJECT_0, true)) << "name '" << name << "'";
    EXPECT_TRUE(CloseHandle(*mutex).ok());
  }
}

TEST_F(MutexTest, UnnamedMutexesAreSeparateObjects) {
  Result<SyncHandle> first = CreateMutex(true, nullptr, nullptr);
  // A null name and an empty name each make an unnamed mutex that is a separate object.
  Result<SyncHandle> second = CreateMutex(false, "", nullptr);
  ASSERT_TRUE(first.ok() && second.ok());
  // first was created owned by this thread, so another thread times out. second was created
  // unowned, so another thread gets it.
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(*first, 0); }), WAIT_TIMEOUT);
  EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(*second, 0); }), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(*first).ok());
  EXPECT_TRUE(CloseHandle(*second).ok());
}

TEST_F(MutexTest, InvalidHandlesFail) {
  SyncHandle mutex = Create(testing::RandomName());
  Result<SyncHandle> event = CreateEvent(true, true);
  ASSERT_TRUE(event.ok());
  // Mutex calls on an event handle and event calls on a mutex handle are both refused as invalid
  // handles.
  EXPECT_EQ(ReleaseMutex(*event).code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetEvent(mutex).code(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(mutex).ok());
  // A closed handle is invalid for a second close and for waits, and so is an empty SyncHandle.
  EXPECT_EQ(CloseHandle(mutex).code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(SyncHandle{}, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(*event).ok());
}

}  // namespace
}  // namespace platform
