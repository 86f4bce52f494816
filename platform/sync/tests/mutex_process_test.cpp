// Named mutexes between processes: the test and the mutex_helper program it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

// A running mutex_helper and the pipe on which it reports.
class MutexHelper {
 public:
  // Runs the helper as the account `asLogin` when one is given.
  explicit MutexHelper(std::vector<std::string> arguments, const std::string& asLogin = "") {
    int fds[2];
    // If the pipe cannot be made, no helper starts and m_reports stays -1.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[1], F_SETFD, 0);  // only the write end goes to the helper
    // The helper takes its first argument as the descriptor number to report on.
    arguments.insert(arguments.begin(), std::to_string(fds[1]));
    m_process = std::make_unique<testing::ChildProcess>(
        testing::TestBinaryDirectory() + "/mutex_helper", arguments, asLogin);
    ::close(fds[1]);
    m_reports = fds[0];
  }
  ~MutexHelper() {
    if (m_reports >= 0) ::close(m_reports);
  }

  // The next report line; "" when the helper ended without one. The long limit only keeps
  // a broken helper from hanging the test.
  std::string NextReport() {
    std::string line;
    char c = 0;
    pollfd ready{m_reports, POLLIN, 0};
    // Reading one byte at a time never consumes past the newline. If the helper wrote "existed
    // 1\nwaited ..." the first call returns "existed 1" and leaves the rest for the next call. The
    // loop stops on a poll timeout, a read error or end of file.
    while (::poll(&ready, 1, 30000) == 1 && ::read(m_reports, &c, 1) == 1 && c != '\n') {
      line.push_back(c);
    }
    return line;
  }
  testing::ChildProcess& Process() { return *m_process; }

 private:
  // Owning the ChildProcess means destroying the helper kills and reaps a helper that is still
  // running.
  std::unique_ptr<testing::ChildProcess> m_process;
  int m_reports = -1;
};

class MutexProcessTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    testing::HostRootTest::SetUp();
    m_name = "Global\\Test." + testing::RandomName();
  }

  // Opens the gate, so the helper that holds the mutex releases it and ends; then takes the
  // mutex here and closes both.
  static void ReleaseThroughGate(MutexHelper& helper, SyncHandle mutex, SyncHandle gate) {
    // The helper created with a gate is blocked waiting for the gate, which this process owns.
    // Releasing the gate lets the helper release the tested mutex and exit.
    ASSERT_TRUE(ReleaseMutex(gate).ok());
    EXPECT_EQ(helper.NextReport(), "released 0");
    // The wait follows the "released" report, so taking the mutex here proves the other process's
    // release took effect.
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(helper.Process().Wait(), 0);
    EXPECT_TRUE(ReleaseMutex(mutex).ok());
    EXPECT_TRUE(CloseHandle(mutex).ok());
    EXPECT_TRUE(CloseHandle(gate).ok());
  }

  std::string m_name;
};

// The report of a hold helper that got the mutex with a plain WAIT_OBJECT_0, not abandoned.
const std::string kOwnedCleanly = "owned " + std::to_string(WAIT_OBJECT_0);

TEST_F(MutexProcessTest, AnotherProcessSeesAnExistingHandleOwnedOrNot) {
  MutexHelper first({"open", m_name});
  EXPECT_EQ(first.NextReport(), "existed 0");
  MutexHelper second({"open", m_name});
  // The second helper finds the mutex the first created, even though neither owns it.
  EXPECT_EQ(second.NextReport(), "existed 1");

  bool existed = false;
  // Asking for ownership here does not change the answer: existed is still reported as true.
  Result<SyncHandle> mine = CreateMutex(true, m_name.c_str(), &existed);
  ASSERT_TRUE(mine.ok());
  EXPECT_TRUE(existed);
  EXPECT_TRUE(CloseHandle(*mine).ok());
}

TEST_F(MutexProcessTest, ExistenceEndsWithTheLastProcessHoldingAHandle) {
  bool existed = true;
  Result<SyncHandle> mine = CreateMutex(true, m_name.c_str(), &existed);
  ASSERT_TRUE(mine.ok());
  EXPECT_FALSE(existed);
  {
    MutexHelper helper({"open", m_name});
    EXPECT_EQ(helper.NextReport(), "existed 1");
    // After this process closes its own handle, only the helper's handle keeps the name alive.
    EXPECT_TRUE(CloseHandle(*mine).ok());
    Result<SyncHandle> opened = OpenMutex(m_name.c_str());
    ASSERT_TRUE(opened.ok()) << "the helper keeps the mutex in existence";
    EXPECT_TRUE(CloseHandle(*opened).ok());
    helper.Process().Kill(SIGKILL);
    helper.Process().Wait();
  }
  // Once the killed helper's last handle is gone, the name no longer exists and a new create
  // starts afresh.
  EXPECT_EQ(OpenMutex(m_name.c_str()).code(), ERROR_FILE_NOT_FOUND);
  Result<SyncHandle> again = CreateMutex(false, m_name.c_str(), &existed);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(existed);
  EXPECT_TRUE(CloseHandle(*again).ok());
}

TEST_F(MutexProcessTest, OwnerInAnotherProcessBlocksUntilItReleases) {
  const std::string gateName = "Gate." + testing::RandomName();
  // The test owns the gate from the start, so the helper blocks on it after taking the tested
  // mutex.
  Result<SyncHandle> gate = CreateMutex(true, gateName.c_str(), nullptr);
  ASSERT_TRUE(gate.ok());
  MutexHelper helper({"hold", m_name, gateName});
  ASSERT_EQ(helper.NextReport(), kOwnedCleanly);

  Result<SyncHandle> mutex = CreateMutex(false, m_name.c_str(), nullptr);
  ASSERT_TRUE(mutex.ok());
  EXPECT_EQ(WaitForSingleObject(*mutex, 0), WAIT_TIMEOUT);
  // The owner is another process, so both the zero and the 30 ms waits time out.
  EXPECT_EQ(WaitForSingleObject(*mutex, 30), WAIT_TIMEOUT);
  ReleaseThroughGate(helper, *mutex, *gate);
}

TEST_F(MutexProcessTest, MutexOfRootThatEveryUserMayUseIsWaitedOnAndReleasedByAUser) {
  const std::string unavailable = testing::CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // Created unowned, letting every user wait on it and release it (SYNCHRONIZE and
  // MUTEX_MODIFY_STATE for everyone), the way a service shares one with user programs.
  constexpr const char* kEveryUser = "D:(A;;0x00100001;;;WD)";
  Result<SyncHandle> mutex = CreateMutex(false, m_name.c_str(), nullptr, kEveryUser);
  const std::string gateName = "Gate." + testing::RandomName();
  Result<SyncHandle> gate = CreateMutex(true, gateName.c_str(), nullptr, kEveryUser);
  ASSERT_TRUE(mutex.ok() && gate.ok());
  // Root owns the mutex before the user starts. The user's hold then finds the mutex already
  // existing and waits for it instead of owning it at once.
  ASSERT_EQ(WaitForSingleObject(*mutex, INFINITE), WAIT_OBJECT_0);

  MutexHelper user({"hold", m_name, gateName}, testing::kTestPlainUser);
  EXPECT_TRUE(ReleaseMutex(*mutex).ok());  // the user's wait ends now
  EXPECT_EQ(user.NextReport(), kOwnedCleanly);
  // Ownership passed to the user process, so root cannot take the mutex without waiting.
  EXPECT_EQ(WaitForSingleObject(*mutex, 0), WAIT_TIMEOUT);
  ReleaseThroughGate(user, *mutex, *gate);  // the user releases it, root takes it again
}

TEST_F(MutexProcessTest, DescriptorDecidesWhichAccountsMayOpenTheMutex) {
  const std::string unavailable = testing::CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The report Main writes when CreateMutex fails with access denied for that account.
  const std::string refused = "error " + std::to_string(ERROR_ACCESS_DENIED);
  const struct {
    const char* descriptor;  // null: the default (creator, system, administrators)
    const char* login;
    std::string report;
  } cases[] = {
      {nullptr, testing::kTestPlainUser, refused},
      {nullptr, testing::kTestAdministrator, "existed 1"},
      {"D:(A;;GA;;;BA)", testing::kTestAdministrator, "existed 1"},
      {"D:(A;;GA;;;BA)", testing::kTestPlainUser, refused},
      {"D:(A;;GX;;;BU)", testing::kTestPlainUser, "existed 1"},
      {"D:", testing::kTestAdministrator, refused},
  };
  for (const auto& c : cases) {
    // Each case gets its own name, so no case opens a mutex created with another case's
    // descriptor.
    const std::string name = m_name + testing::RandomName();
    Result<SyncHandle> mutex = CreateMutex(false, name.c_str(), nullptr, c.descriptor);
    ASSERT_TRUE(mutex.ok());
    // The helper's "open" creates unowned under the given account. Its first report is either
    // "existed 1" or an error code.
    MutexHelper helper({"open", name}, c.login);
    EXPECT_EQ(helper.NextReport(), c.report)
        << (c.descriptor ? c.descriptor : "default") << " for " << c.login;
    EXPECT_TRUE(CloseHandle(*mutex).ok());
  }
  // A malformed descriptor is expected to be refused with the invalid-descriptor error rather than
  // yielding a mutex.
  EXPECT_EQ(CreateMutex(false, m_name.c_str(), nullptr, "D:(A;").code(),
            ERROR_INVALID_SECURITY_DESCR);
}

TEST_F(MutexProcessTest, KilledOwnerReleasesTheMutexAsAbandoned) {
  MutexHelper helper({"hold", m_name});
  ASSERT_EQ(helper.NextReport(), kOwnedCleanly);
  Result<SyncHandle> mutex = CreateMutex(false, m_name.c_str(), nullptr);
  ASSERT_TRUE(mutex.ok());
  ASSERT_EQ(WaitForSingleObject(*mutex, 0), WAIT_TIMEOUT);

  // The waiter thread blocks, because the helper owns the mutex. Once the mutex is abandoned the
  // thread becomes its owner and must be able to release it.
  auto waiter = std::async(std::launch::async, [&] {
    const uint32_t result = WaitForSingleObject(*mutex, INFINITE);
    return std::make_pair(result, ReleaseMutex(*mutex).ok());
  });
  helper.Process().Kill(SIGKILL);
  // ChildProcess::ExitCode reports a signal death as 128 plus the signal number.
  EXPECT_EQ(helper.Process().Wait(), 128 + SIGKILL);
  EXPECT_EQ(waiter.get(), std::make_pair(WAIT_ABANDONED, true));
  // A clean release leaves nothing abandoned for the next owner.
  EXPECT_EQ(WaitForSingleObject(*mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(*mutex).ok());
  EXPECT_TRUE(CloseHandle(*mutex).ok());
}

TEST_F(MutexProcessTest, AbandonmentDoesNotOutliveTheMutex) {
  {
    MutexHelper helper({"hold", m_name});
    ASSERT_EQ(helper.NextReport(), kOwnedCleanly);
    // Killing the owner leaves no handle open anywhere, so the abandoned mutex ceases to exist.
    helper.Process().Kill(SIGKILL);
    helper.Process().Wait();
  }
  bool existed = true;
  Result<SyncHandle> mutex = CreateMutex(false, m_name.c_str(), &existed);
  ASSERT_TRUE(mutex.ok());
  // The name is gone, so this create makes a new mutex and reports that it did not exist.
  EXPECT_FALSE(existed);
  EXPECT_EQ(WaitForSingleObject(*mutex, 0), WAIT_OBJECT_0) << "a new mutex, not an abandoned one";
  EXPECT_TRUE(ReleaseMutex(*mutex).ok());
  EXPECT_TRUE(CloseHandle(*mutex).ok());
}

TEST_F(MutexProcessTest, ExactlyOneOfManyConcurrentCreatorsCreatesTheMutex) {
  std::vector<std::unique_ptr<MutexHelper>> helpers;
  // All eight helpers are started before any report is read, so their creates can race with one
  // another.
  for (int i = 0; i < 8; ++i) {
    helpers.push_back(std::make_unique<MutexHelper>(std::vector<std::string>{"open", m_name}));
  }
  int created = 0;
  for (auto& helper : helpers) {
    const std::string report = helper->NextReport();
    EXPECT_TRUE(report == "existed 0" || report == "existed 1") << report;
    created += report == "existed 0" ? 1 : 0;
  }
  // Every helper must report; exactly one may have created the mutex and all others must have
  // found it.
  EXPECT_EQ(created, 1);
}

TEST_F(MutexProcessTest, WaiterInAnotherProcessTimesOut) {
  Result<SyncHandle> mutex = CreateMutex(true, m_name.c_str(), nullptr);
  ASSERT_TRUE(mutex.ok());
  // This process owns the mutex, so the helper's 40 ms wait must time out. Main then returns 0.
  MutexHelper helper({"wait", m_name, "40"});
  EXPECT_EQ(helper.NextReport(), "existed 1");
  EXPECT_EQ(helper.NextReport(), "waited " + std::to_string(WAIT_TIMEOUT));
  EXPECT_EQ(helper.Process().Wait(), 0);
  EXPECT_TRUE(CloseHandle(*mutex).ok());
}

TEST_F(MutexProcessTest, ClosingTheLastHandleWhileOwningAbandonsTheMutex) {
  Result<SyncHandle> mutex = CreateMutex(true, m_name.c_str(), nullptr);
  ASSERT_TRUE(mutex.ok());
  MutexHelper helper({"wait", m_name, std::to_string(INFINITE)});
  ASSERT_EQ(helper.NextReport(), "existed 1");  // the helper's handle keeps the mutex
  // The handle closed here is the owner's only handle, so the helper's INFINITE wait ends with
  // WAIT_ABANDONED.
  EXPECT_TRUE(CloseHandle(*mutex).ok());
  EXPECT_EQ(helper.NextReport(), "waited " + std::to_string(WAIT_ABANDONED));
}

TEST_F(MutexProcessTest, ReleaseByAnotherProcessFails) {
  Result<SyncHandle> mutex = CreateMutex(true, m_name.c_str(), nullptr);
  ASSERT_TRUE(mutex.ok());
  MutexHelper helper({"release", m_name});
  // The helper never owned the mutex, so its release is expected to fail with ERROR_NOT_OWNER.
  EXPECT_EQ(helper.NextReport(), "release " + std::to_string(ERROR_NOT_OWNER));
  MutexHelper waiter({"wait", m_name, "0"});
  EXPECT_EQ(waiter.NextReport(), "existed 1");
  // The failed release did not free the mutex, so a second process's zero wait times out.
  EXPECT_EQ(waiter.NextReport(), "waited " + std::to_string(WAIT_TIMEOUT)) << "still owned";
  EXPECT_TRUE(ReleaseMutex(*mutex).ok());
  EXPECT_TRUE(CloseHandle(*mutex).ok());
}

}  // namespace
}  // namespace platform
