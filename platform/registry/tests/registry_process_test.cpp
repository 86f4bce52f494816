// Several processes on one hive: concurrent writers and a writer killed mid-stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/host_root_fixture.h"

namespace platform {
namespace {

std::string WriterPath() { return testing::TestBinaryDirectory() + "/registry_test_writer"; }

// PRAGMA integrity_check of a hive file, read through a separate connection.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  // Returned unchanged when the file cannot be opened or the statement yields no row, so any
  // failure compares unequal to "ok".
  std::string answer = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      // SQLite returns "ok" for a sound file; otherwise the first row describes the first problem
      // found.
      answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    }
    sqlite3_finalize(check);
  }
  // Runs even when the open failed, because sqlite3_open_v2 can still hand back a handle that must
  // be released; closing null does nothing.
  sqlite3_close(db);
  return answer;
}

class RegistryProcessTest : public testing::HostRootTest {
 protected:
  // The machine hive's SQLite file under the test's host root.
  std::string MachineHive() const { return Root() + "/registry/machine.db"; }

  // Every value "TAG-i" = "TAG:i" for i in `indices` is in the key it was written to.
  void ExpectWrites(const std::string& tag, const std::set<long>& indices,
                    const std::vector<std::string>& keyPaths) {
    // Each key is opened once, before any value is read.
    std::vector<RegistryKey> keys(keyPaths.size());
    for (size_t k = 0; k < keys.size(); ++k) {
      ASSERT_EQ(keys[k].Open(HKEY_LOCAL_MACHINE, keyPaths[k]), ERROR_SUCCESS) << keyPaths[k];
    }
    for (long i : indices) {
      std::string text;
      const std::string name = tag + "-" + std::to_string(i);
      // Index i is read from key i modulo the key count; with two keys, index 7 comes from keys[1]
      // and index 8 from keys[0].
      ASSERT_EQ(keys[static_cast<size_t>(i) % keys.size()].QueryString(name, &text), ERROR_SUCCESS)
          << name;
      ASSERT_EQ(text, tag + ":" + std::to_string(i));
    }
  }
};

TEST_F(RegistryProcessTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr long kValuesEach = 2000;
  const std::string shared = "Software\\Load\\Shared";
  std::vector<std::unique_ptr<testing::ChildProcess>> writers;
  // The arguments are the tag, the count, "-" where the other test passes the acknowledgement
  // FIFO, then the shared key and this writer's own key.
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<testing::ChildProcess>(
        WriterPath(),
        std::vector<std::string>{"write", "p" + std::to_string(w), std::to_string(kValuesEach), "-",
                                 shared, "Software\\Load\\Own" + std::to_string(w)}));
    ASSERT_TRUE(writers.back()->Started());
  }
  // All four run at once; each must exit 0 before anything is checked.
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);

  std::set<long> all;
  for (long i = 0; i < kValuesEach; ++i) all.insert(i);
  for (int w = 0; w < kWriters; ++w) {
    ExpectWrites("p" + std::to_string(w), all, {shared, "Software\\Load\\Own" + std::to_string(w)});
  }
  RegistryKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, shared), ERROR_SUCCESS);
  uint32_t values = 0;
  ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            &values, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Each writer puts its even indices in the shared key, so it holds 4 × 2000 / 2 = 4000 values.
  // The tags differ, so a lost write lowers the count.
  EXPECT_EQ(values, uint32_t(kWriters * kValuesEach / 2));
  EXPECT_EQ(IntegrityCheck(MachineHive()), "ok");
}

TEST_F(RegistryProcessTest, KilledWriterLeavesEveryAcknowledgedWrite) {
  // The writer reports each index it wrote as one line on this FIFO.
  const std::string acks = Root() + "/acks";
  ASSERT_EQ(::mkfifo(acks.c_str(), 0600), 0);
  const std::string keyPath = "Software\\Killed";
  // A count of 100000000 keeps the writer busy long past the kill.
  testing::ChildProcess writer(WriterPath(), {"write", "k", "100000000", acks, keyPath});
  ASSERT_TRUE(writer.Started());
  // Opening a FIFO for reading blocks until the writer opens it for writing.
  const int fd = ::open(acks.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  // Reads acknowledgements as the writer sends them; kills it in the middle of the stream,
  // then collects what it acknowledged before it died.
  std::set<long> acknowledged;
  std::string pending;
  char buffer[4096];
  bool killed = false;
  // Reads until end of file, which comes after the writer dies and its end of the FIFO closes. A
  // line can span two reads, so the unfinished tail waits in pending.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;) {
    pending.append(buffer, static_cast<size_t>(got));
    // Takes each complete line; for example, "12\n13\n1" yields 12 and 13 and keeps "1" for the
    // next read.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      acknowledged.insert(std::stol(pending.substr(0, end)));
    }
    // The kill comes after 500 acknowledgements. Reading continues, so lines already in the pipe
    // are still counted.
    if (!killed && acknowledged.size() >= 500) {
      writer.Kill(SIGKILL);
      killed = true;
    }
  }
  ::close(fd);
  // The test expects Wait to report death by SIGKILL as 128 plus the signal number.
  EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
  ASSERT_GE(acknowledged.size(), 500u);

  // The hive file must still be sound although its writer died without closing it.
  EXPECT_EQ(IntegrityCheck(MachineHive()), "ok");
  ExpectWrites("k", acknowledged, {keyPath});
  // The store takes writes again.
  RegistryKey key;
  // Opened for all access, so a write can show the store still accepts writes.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_ALL_ACCESS), ERROR_SUCCESS);
  EXPECT_EQ(key.SetString("after", "kill"), ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
