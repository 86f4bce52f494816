// The FTP wildcard tasks through the real engine: the directory listing of "Sys.File" GetDir
// and the wildcard download of "Sys.Files", whose Get and Cancel answer 1 for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/sys_file_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;
using platform::testing::SortedLines;

constexpr size_t kFtpBlock = 4097;

// The events of a wildcard task up to its last entry's: its start, the session, and per entry
// its number followed by `entryEvents`.
std::vector<Event> WildcardEvents(int32_t entries, const std::vector<Event>& entryEvents) {
  std::vector<Event> events = {{VRE_notifyGetFilesStart},
                               {VRE_notifyStart},
                               {VRE_notifyStartSession},
                               {VRE_notifyConnected}};
  for (int32_t index = 0; index < entries; ++index) {
    events.push_back({VRE_notifyDirItem, index});
    events.insert(events.end(), entryEvents.begin(), entryEvents.end());
  }
  return events;
}

const std::vector<Event> kSucceeded = {
    {VRE_notifyEndSession}, {VRE_notifyEnd}, {VRE_notifyGetFilesSuccess}};

TEST_F(SysFileTest, GetDirListsTheFtpDirectoryIntoTheLocalFile) {
  WriteServedFile("pub/a.txt", "0123456789");
  WriteServedFile("pub/b.bin", PatternBody(5000), kOtherTime);
  std::filesystem::create_directories(PathOf("ftp/pub/sub"));
  StartFtpServer(kUser, kPassword);
  // The listing file is made in a directory that exists; its parents are not created.
  std::filesystem::create_directories(PathOf("dl"));
  const std::string url = FtpUrl("pub/*");
  EXPECT_EQ(CallInt(m_file, kFileGetDir, {PathOf("dl/list.txt"), url, kUser, kPassword}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  EXPECT_EQ(EventsUntil(VRE_notifyGetFilesSuccess),
            Concat({WildcardEvents(2, {{VRE_notifyCheck}}), kSucceeded}));
  // One line per file, the directory left out: size, last-write time, URL.
  EXPECT_EQ(
      SortedLines(ReadRootFile("dl/list.txt")),
      (std::vector<std::string>{"10      \t2024/01/02 03:04:05\t" + FtpUrl("pub/a.txt") + "\n",
                                "5000    \t2023/11/14 22:13:20\t" + FtpUrl("pub/b.bin") + "\n"}));
}

TEST_F(SysFileTest, SysFilesGetFetchesTheMatchingFilesIntoTheDirectory) {
  // Both of one size, so the events are the same in whatever order the server lists them.
  WriteServedFile("pub/a.txt", PatternBody(5000));
  WriteServedFile("pub/b.txt", std::string(5000, 'b'), kOtherTime);
  WriteServedFile("pub/c.bin", "not matched");
  StartFtpServer(kUser, kPassword);
  const std::string url = FtpUrl("pub/*.txt");
  EXPECT_EQ(CallInt(m_files, kFilesGet, {PathOf("dl"), url, kUser, kPassword}), 1);
  EXPECT_EQ(CallInt(m_files, kFilesNotify, {url, Window(), kClientMessage}), 0);
  const std::vector<Event> fetched =
      Concat({{{VRE_notifyDirGet}},
              SingleFileEvents(Direction::kDownload, Pieces(5000, kFtpBlock)),
              {{VRE_notifyCheck}}});
  EXPECT_EQ(EventsUntil(VRE_notifyGetFilesSuccess),
            Concat({WildcardEvents(2, fetched), kSucceeded}));
  EXPECT_EQ(EntriesOf("dl"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadRootFile("dl/a.txt"), PatternBody(5000));
  EXPECT_EQ(ReadRootFile("dl/b.txt"), std::string(5000, 'b'));
  EXPECT_EQ(LastWriteTime("dl/a.txt"), kServedTime);
  EXPECT_EQ(LastWriteTime("dl/b.txt"), kOtherTime);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(Status(m_files, kFilesGetStatus, url), std::make_pair(1, std::string("Unknown")));
}

// Cancel answers 1 when it found the task and 0 when not, the other way round from "Sys.File";
// Notify and GetStatus answer as there. The task is cancelled before its first event, so its
// first fetch stops at its first piece and nothing reaches the directory.
TEST_F(SysFileTest, SysFilesCancelFindsItsTaskByItsOwnConventionAndStopsIt) {
  WriteServedFile("pub/a.txt", PatternBody(5000));
  WriteServedFile("pub/b.txt", PatternBody(5000));
  StartFtpServer(kUser, kPassword);
  const std::string url = FtpUrl("pub/*.txt");
  EXPECT_EQ(CallInt(m_files, kFilesGet, {PathOf("dl"), url, kUser, kPassword}), 1);
  EXPECT_EQ(CallInt(m_files, kFilesNotify, {url, Window(), kClientMessage}), 0);
  EXPECT_EQ(Status(m_files, kFilesGetStatus, url),
            std::make_pair(0, std::string("0 bytes / 0 files")));
  EXPECT_EQ(CallInt(m_files, kFilesCancel, {url}), 1);
  const std::vector<Event> stoppedFetch =
      Concat({{{VRE_notifyDirGet}},
              OpeningEvents(Direction::kDownload),
              PieceEvents(Direction::kDownload, {static_cast<int32_t>(kFtpBlock)}),
              ClosingEvents(false),
              {{VRE_notifyCheck}}});
  EXPECT_EQ(EventsUntil(VRE_notifyGetFilesError),
            Concat({WildcardEvents(1, stoppedFetch),
                    {{VRE_notifyEndError}, {VRE_notifyEnd}, {VRE_notifyGetFilesError, 2}}}));
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(CallInt(m_files, kFilesCancel, {url}), 0);
  EXPECT_EQ(CallInt(m_files, kFilesNotify, {url, Window(), kClientMessage}), 1);
  EXPECT_EQ(Status(m_files, kFilesGetStatus, url), std::make_pair(1, std::string("Unknown")));
  // A failed wildcard download leaves its staging directory, without the stopped file.
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"vretmp"});
  EXPECT_EQ(EntriesOf("dl/vretmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace engine::testing
