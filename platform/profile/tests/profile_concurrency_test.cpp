// The profile cache against other writers: a change made by another process of the suite is
// seen by the next read, a change made by hand after the recheck period, readers never see a
// torn file while a thread or another process rewrites it, and concurrent writers lose
// nothing. The writer processes are this binary running one of the disabled ProfileChild
// cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

constexpr const char* kFileVariable = "FRESHLINE_PROFILE_TEST_FILE";
constexpr const char* kSignalVariable = "FRESHLINE_PROFILE_TEST_SIGNAL";
constexpr int kReads = 20000;
constexpr int kKeysPerWriter = 50;

// Values of different and of equal lengths, one quoted, so rewrites change the size or not.
const char* const kWrittenValues[] = {"a", "bbbbbbbb", "cccccccc", "dd dd", "\"quoted value\""};
const std::set<std::string> kReadableValues = {"initial",  "a",     "bbbbbbbb",
                                               "cccccccc", "dd dd", "quoted value"};

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Rewrites the value until the signal file exists.
void WriteAlternatingValues(const std::string& file, const std::string& stopFile) {
  for (size_t i = 0; !PathExists(stopFile); ++i) {
    ASSERT_TRUE(WritePrivateProfileString("s", "k", kWrittenValues[i % 5], file.c_str()));
  }
}

// Waits for the signal file, then writes its own keys.
void WriteOwnKeys(const std::string& file, const std::string& startFile,
                  const std::string& prefix) {
  while (!PathExists(startFile)) std::this_thread::yield();
  for (int i = 0; i < kKeysPerWriter; ++i) {
    const std::string key = prefix + std::to_string(i);
    ASSERT_TRUE(WritePrivateProfileString("shared", key.c_str(), key.c_str(), file.c_str()));
  }
}

TEST(ProfileChild, DISABLED_WriteAlternatingValues) {
  WriteAlternatingValues(Variable(kFileVariable), Variable(kSignalVariable));
}

TEST(ProfileChild, DISABLED_WriteOwnKeys) {
  WriteOwnKeys(Variable(kFileVariable), Variable(kSignalVariable), "child");
}

TEST(ProfileChild, DISABLED_WriteValueOnce) {
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "after", Variable(kFileVariable).c_str()));
}

// Rewrites the file the way a download does, then announces it as the suite's programs do.
TEST(ProfileChild, DISABLED_RewriteByOtherMeansAndAnnounce) {
  {
    std::ofstream rewrite(Variable(kFileVariable), std::ios::binary | std::ios::trunc);
    rewrite << "[s]\r\nk=after\r\n[tail]\r\nstable=yes\r\n";
  }
  ASSERT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr));
}

testing::ChildProcess StartChild(const std::string& name, const std::string& file,
                                 const std::string& signalFile) {
  ::setenv(kFileVariable, file.c_str(), 1);
  ::setenv(kSignalVariable, signalFile.c_str(), 1);
  return testing::ChildProcess(ProgramPath(), {"--gtest_also_run_disabled_tests",
                                               "--gtest_filter=ProfileChild.DISABLED_" + name});
}

class ProfileConcurrencyTest : public testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // Sections around the written one, so that a torn file would lose some of them.
    std::string text = "[s]\r\nk=initial\r\n";
    for (int i = 0; i < 200; ++i) text += "[item" + std::to_string(i) + "]\r\nsClass=x\r\n";
    text += "[tail]\r\nstable=yes\r\n";
    WriteRootFile("windows/machine.ver", text);
  }

  // Reads until a writer has written once, then kReads times more; every read must answer
  // a written value and the file's last section must always be there.
  void ReadWhileAnotherWrites() {
    bool writerStarted = false;
    for (int reads = 0; reads < kReads;) {
      char value[64];
      GetPrivateProfileString("S", "K", "missing", value, sizeof value, "machine.ver");
      ASSERT_EQ(kReadableValues.count(value), 1u) << value;
      ASSERT_EQ(ReadProfileString("tail", "stable", "torn", "machine.ver"), "yes");
      writerStarted = writerStarted || std::string(value) != "initial";
      if (writerStarted) ++reads;
    }
  }

  std::string File() const { return Root() + "/windows/machine.ver"; }
  std::string SignalFile() const { return Root() + "/signal"; }
};

TEST_F(ProfileConcurrencyTest, ChangeByAnotherProcessIsSeenByTheNextRead) {
  for (const char* change : {"WriteValueOnce", "RewriteByOtherMeansAndAnnounce"}) {
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "before", "machine.ver"));
    ASSERT_EQ(ReadProfileString("s", "k", "", "machine.ver"), "before") << change;
    testing::ChildProcess child = StartChild(change, File(), SignalFile());
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0) << change;
    EXPECT_EQ(ReadProfileString("s", "k", "", "machine.ver"), "after") << change;
  }
}

struct HandChange {
  const char* file;
  const char* before;  // nullptr: the file is missing
  std::function<void(const std::string& path)> change;
  const char* after;  // nullptr: the file is gone
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The same inode and size; only the file's times tell the versions apart.
void RewriteInPlaceKeepingSize(const std::string& path) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  WriteFile(path, "[s]\nk=bbbb\n");
  const timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 1, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
}

std::optional<std::string> ReadValue(const char* file) {
  const std::string value = ReadProfileString("s", "k", "<missing>", file);
  if (value == "<missing>") return std::nullopt;
  return value;
}

std::optional<std::string> Optional(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

TEST_F(ProfileConcurrencyTest, FileChangedByHandIsSeenAfterTheRecheckPeriod) {
  const HandChange changes[] = {
      {"inplace.ini", "aaaa", RewriteInPlaceKeepingSize, "bbbb"},
      {"replaced.ini", "old",
       [](const std::string& path) {
         WriteFile(path + ".new", "[s]\nk=new\n");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       "new"},
      {"created.ini", nullptr, [](const std::string& path) { WriteFile(path, "[s]\nk=made\n"); },
       "made"},
      {"deleted.ini", "gone", [](const std::string& path) { ::unlink(path.c_str()); }, nullptr},
  };
  for (const HandChange& c : changes) {
    if (c.before)
      WriteRootFile(std::string("windows/") + c.file, "[s]\nk=" + std::string(c.before) + "\n");
    ASSERT_EQ(ReadValue(c.file), Optional(c.before)) << c.file;
    c.change(WindowsDirectory() + "/" + c.file);
  }
  Sleep(2 * kProfileRecheckMilliseconds);
  for (const HandChange& c : changes) EXPECT_EQ(ReadValue(c.file), Optional(c.after)) << c.file;
}

// Without a run directory there is no counter to trust, and every read looks at the file.
TEST_F(ProfileConcurrencyTest, WithoutARunDirectoryEveryReadLooksAtTheFile) {
  ASSERT_EQ(::rmdir((Root() + "/run").c_str()), 0);
  WriteRootFile("windows/plain.ini", "[s]\nk=first\n");
  ASSERT_EQ(ReadValue("plain.ini"), "first");
  WriteFile(Root() + "/windows/plain.ini", "[s]\nk=second\n");
  EXPECT_EQ(ReadValue("plain.ini"), "second");
}

TEST_F(ProfileConcurrencyTest, CounterIsReadableByAllAndWritableByTheRunDirectorysWriters) {
  const struct {
    mode_t runDirectory;
    mode_t counter;
  } cases[] = {{0755, 0644}, {0700, 0644}, {0775, 0664}, {0777, 0664}};
  for (const auto& c : cases) {
    const std::string root = Root() + "/root-" + std::to_string(c.runDirectory);
    ::setenv("FRESHLINE_ROOT", root.c_str(), 1);
    ASSERT_TRUE(EnsureHostLayout());
    ASSERT_EQ(::chmod((root + "/run").c_str(), c.runDirectory), 0);
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "counted.ini"));
    struct stat info;
    ASSERT_EQ(::stat((root + "/run/profile-generation").c_str(), &info), 0) << c.runDirectory;
    EXPECT_EQ(info.st_mode & 07777, c.counter) << std::oct << c.runDirectory;
  }
}

TEST_F(ProfileConcurrencyTest, ReaderNeverSeesATornFileWhileAThreadWrites) {
  std::thread writer(WriteAlternatingValues, File(), SignalFile());
  ReadWhileAnotherWrites();
  WriteRootFile("signal", "");
  writer.join();
}

TEST_F(ProfileConcurrencyTest, ReaderNeverSeesATornFileWhileAProcessWrites) {
  testing::ChildProcess child = StartChild("WriteAlternatingValues", File(), SignalFile());
  ASSERT_TRUE(child.Started());
  ReadWhileAnotherWrites();
  WriteRootFile("signal", "");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ProfileConcurrencyTest, ConcurrentWritersLoseNoUpdate) {
  testing::ChildProcess child = StartChild("WriteOwnKeys", File(), SignalFile());
  ASSERT_TRUE(child.Started());
  std::thread writer(WriteOwnKeys, File(), SignalFile(), "thread");
  WriteRootFile("signal", "");
  WriteOwnKeys(File(), SignalFile(), "main");
  writer.join();
  ASSERT_EQ(child.Wait(), 0);
  for (const char* prefix : {"child", "thread", "main"}) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const std::string key = prefix + std::to_string(i);
      EXPECT_EQ(ReadProfileString("shared", key, "lost", "machine.ver"), key);
    }
  }
  EXPECT_EQ(ReadProfileString("tail", "stable", "", "machine.ver"), "yes");
}

}  // namespace
}  // namespace platform
