// The wildcard FTP operations against a real pyftpdlib server: listings, wildcard downloads
// through the staging directory, events in their order, refused names and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transfer/tests/transfer_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;
using platform::testing::SortedLines;

constexpr std::time_t kOtherTime = 1700000000;  // 2023-11-14 22:13:20 UTC

// Matches the text anywhere in a line, so the check does not depend on what the tracer writes
// around the message.
bool HasLineContaining(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

// Writes the listing into "listing.txt" under the test root, logging in anonymously, with the
// recording task as both the hook's context and the task.
class WildcardListingTest : public FtpTest {
 protected:
  bool List(const std::string& url) {
    return m_layer->GetFilesDir(PathOf("listing.txt"), url, "", "", &CRecordingTask::Hook, &m_task);
  }
};

// Only a.txt and b.txt are listed: c.dat does not match the pattern, and dir.txt matches it but is
// a directory. Each line is the size padded to eight characters ("10" and six spaces), a tab, the
// time text, a tab and the URL. The lines are sorted before comparing because the server's order
// is not fixed.
TEST_F(WildcardListingTest, WritesOneLinePerMatchingFile) {
  WriteServedFile("a.txt", "0123456789");
  WriteServedFile("b.txt", PatternBody(5000), kOtherTime);
  WriteServedFile("c.dat", "not matched");
  std::filesystem::create_directories(PathOf("ftp/dir.txt"));
  StartServer();
  ASSERT_TRUE(List(Url("*.txt"))) << DescribeCodes(m_task.Codes());
  const std::vector<std::string> expected = {
      "10      \t2024/01/02 03:04:05\tftp://" + Server() + "/a.txt\n",
      "5000    \t2023/11/14 22:13:20\tftp://" + Server() + "/b.txt\n"};
  EXPECT_EQ(SortedLines(ReadRootFile("listing.txt")), expected);
  // A listing fetches nothing: each file gives one VRE_notifyDirItem followed by its
  // VRE_notifyCheck, between the session events of the one connection.
  const std::vector<uint32_t> events = {
      VRE_notifyStart,   VRE_notifyStartSession, VRE_notifyConnected,
      VRE_notifyDirItem, VRE_notifyCheck,        VRE_notifyDirItem,
      VRE_notifyCheck,   VRE_notifyEndSession,   VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), events) << DescribeCodes(m_task.Codes());
  // The item values are the running index of the files, 0 then 1.
  EXPECT_EQ(m_task.ValuesOf(VRE_notifyDirItem), (std::vector<int32_t>{0, 1}));
}

TEST_F(WildcardListingTest, EmptyMatchGivesAnEmptyListing) {
  WriteServedFile("a.txt", "x");
  StartServer();
  // Written only after the server starts; the empty result proves that an existing listing is
  // truncated even when nothing matches.
  WriteRootFile("listing.txt", "an older listing");
  ASSERT_TRUE(List(Url("*.none")));
  EXPECT_TRUE(Exists("listing.txt"));
  EXPECT_EQ(ReadRootFile("listing.txt"), "");
  const std::vector<uint32_t> events = {VRE_notifyStart, VRE_notifyStartSession,
                                        VRE_notifyConnected, VRE_notifyEndSession, VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), events) << DescribeCodes(m_task.Codes());
}

TEST_F(WildcardListingTest, StopAnsweredToTheCheckEndsTheListingAsAFailure) {
  WriteServedFile("a.txt", "x");
  WriteServedFile("b.txt", "y");
  StartServer();
  // Answers "continue" to every event except the check, so the first file's check stops the
  // iteration: one item, then error 5 and VRE_notifyEndError.
  m_task.AnswerWith([](uint32_t code, int32_t) { return code != VRE_notifyCheck; });
  EXPECT_FALSE(List(Url("*.txt")));
  const std::vector<uint32_t> events = {
      VRE_notifyStart, VRE_notifyStartSession, VRE_notifyConnected, VRE_notifyDirItem,
      VRE_notifyCheck, VRE_notifyEndError,     VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), events) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_TRUE(HasLineContaining(TraceLines(), "CE7View::GetFilesIterator(): callback failed!"));
}

// No server is running. The scheme check comes before any event or connection, and GetFiles fails
// through the same check as GetFilesDir, as the shared trace line shows.
TEST_F(WildcardListingTest, OnlyFtpUrlsAreListedAndOthersFailWithoutEvents) {
  EXPECT_FALSE(List("http://127.0.0.1/*.txt"));
  EXPECT_FALSE(m_layer->GetFiles(PathOf("dir"), "file:///c:/x/*.txt", "", "", &CRecordingTask::Hook,
                                 &m_task));
  EXPECT_FALSE(List("not a url"));
  EXPECT_TRUE(m_task.Events().empty());
  EXPECT_TRUE(m_task.Errors().empty());
  EXPECT_TRUE(HasLineContaining(
      TraceLines(), "CE7View::GetFilesIterator() - Bad Service specified - FTP only!!!"));
}

TEST_F(WildcardListingTest, ListingFileThatCannotBeCreatedFails) {
  StartServer();
  // A regular file named "blocked" stands where the listing's directory would be, so opening the
  // listing fails before the first event.
  WriteRootFile("blocked", "a file where the directory should be");
  EXPECT_FALSE(m_layer->GetFilesDir(PathOf("blocked/listing.txt"), Url("*.txt"), "", "",
                                    &CRecordingTask::Hook, &m_task));
  EXPECT_TRUE(HasLineContaining(TraceLines(), "CE7View::GetFilesDir() - failed open on file"));
  EXPECT_TRUE(m_task.Events().empty());
}

class WildcardDownloadTest : public FtpTest {
 protected:
  // Downloads into "dir" under the test root; an empty user means an anonymous login.
  bool GetAll(const std::string& pattern, const std::string& user = "",
              const std::string& password = "") {
    return m_layer->GetFiles(PathOf("dir"), Url(pattern), user, password, &CRecordingTask::Hook,
                             &m_task);
  }
};

// a.txt and c.txt are absent locally and are fetched; b.txt matches in size and time, so only two
// VRE_notifyDirGet events occur. After success "dir" holds just the three files, with no staging
// directory left, and fetched files carry the server's times.
TEST_F(WildcardDownloadTest, FetchesOnlyWhatTheDirectoryLacksAndMovesEverythingIn) {
  WriteServedFile("a.txt", "file a");
  WriteServedFile("b.txt", "file b");
  WriteServedFile("c.txt", PatternBody(9000), kOtherTime);
  StartServer();
  WriteRootFile("dir/b.txt", "FILE B");  // same size and time: kept
  // kServedTime is the time WriteServedFile gives when none is passed, as the expected time of
  // a.txt shows.
  SetFileTime("dir/b.txt", kServedTime);
  ASSERT_TRUE(GetAll("*.txt")) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(m_task.Count(VRE_notifyDirItem), 3u);
  EXPECT_EQ(m_task.Count(VRE_notifyDirGet), 2u);
  EXPECT_EQ(EntriesOf("dir"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(ReadRootFile("dir/a.txt"), "file a");
  EXPECT_EQ(ReadRootFile("dir/b.txt"), "FILE B");
  EXPECT_EQ(ReadRootFile("dir/c.txt"), PatternBody(9000));
  EXPECT_EQ(FileTime("dir/a.txt"), kServedTime);
  EXPECT_EQ(FileTime("dir/c.txt"), kOtherTime);
}

// "FILE B" and "file b" are both six bytes, so only the differing time causes the fetch; the
// content and time then both come from the server.
TEST_F(WildcardDownloadTest, SameSizeAtAnotherTimeIsFetchedAgain) {
  WriteServedFile("b.txt", "file b");
  StartServer();
  WriteRootFile("dir/b.txt", "FILE B");
  SetFileTime("dir/b.txt", kOtherTime);
  ASSERT_TRUE(GetAll("b.*"));
  EXPECT_EQ(ReadRootFile("dir/b.txt"), "file b");
  EXPECT_EQ(FileTime("dir/b.txt"), kServedTime);
}

// Each fetch nests a whole single-file download (Start through End) between the item's
// VRE_notifyDirGet and its VRE_notifyCheck. The nine-byte body fits in one block, so one pair of
// byte events appears. The listing's own session and end events close the sequence.
TEST_F(WildcardDownloadTest, EachFetchedFileRunsTheWholeSingleFileSequence) {
  WriteServedFile("only.txt", "one block");
  StartServer();
  ASSERT_TRUE(GetAll("*.txt"));
  const std::vector<uint32_t> expected = {
      VRE_notifyStart,          VRE_notifyStartSession, VRE_notifyConnected,
      VRE_notifyDirItem,        VRE_notifyDirGet,       VRE_notifyStart,
      VRE_notifyFileGet,        VRE_notifyStartSession, VRE_notifyConnected,
      VRE_notifyBytesReadTotal, VRE_notifyBytesRead,    VRE_notifyEndTransfer,
      VRE_notifyEndSession,     VRE_notifyEndSuccess,   VRE_notifyEnd,
      VRE_notifyCheck,          VRE_notifyEndSession,   VRE_notifyEnd};
  EXPECT_EQ(m_task.Codes(), expected) << DescribeCodes(m_task.Codes());
}

TEST_F(WildcardDownloadTest, NamesThatURLsWouldReadOtherwiseArriveUnchanged) {
  // Holds a percent sign, a space, a hash and a semicolon, which a URL would read as an escape, a
  // fragment or a parameter.
  const std::string odd = "100%41 #1;type=a.txt";
  WriteServedFile(odd, "odd name");
  StartServer();
  ASSERT_TRUE(GetAll("*.txt")) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(EntriesOf("dir"), std::vector<std::string>{odd});
  EXPECT_EQ(ReadRootFile("dir/" + odd), "odd name");
}

TEST_F(WildcardDownloadTest, NameLeavingTheDirectoryIsRefusedAndTheOthersGoOn) {
  // An empty local directory is the current one, where a listed name with a drive would
  // turn into a path under the root's drives instead: the file there must stay untouched.
  WriteServedFile("c:escaped.txt", "must stay on the server");
  WriteServedFile("good.txt", "good");
  StartServer();
  WriteRootFile("drives/c/escaped.txt", "outside the directory");
  std::filesystem::create_directories(PathOf("work"));
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory is restored right after the call, before any check, so a failing
  // expectation cannot leave it changed for later tests.
  std::filesystem::current_path(PathOf("work"));
  // An empty local directory means the current one, here "work".
  const bool fetched = m_layer->GetFiles("", Url("*.txt"), "", "", &CRecordingTask::Hook, &m_task);
  std::filesystem::current_path(previous);

  EXPECT_FALSE(fetched);
  // The refused name fails its entry but still gets its check, so two items and two checks appear
  // but only one fetch. The whole operation then ends with error 5.
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{5});
  EXPECT_EQ(m_task.Count(VRE_notifyDirItem), 2u);
  EXPECT_EQ(m_task.Count(VRE_notifyCheck), 2u);
  EXPECT_EQ(m_task.Count(VRE_notifyDirGet), 1u);
  const std::vector<uint32_t> codes = m_task.Codes();
  EXPECT_EQ(std::vector<uint32_t>(codes.end() - 2, codes.end()),
            (std::vector<uint32_t>{VRE_notifyEndError, VRE_notifyEnd}));
  // Nothing lands outside; the good file waits in the staging directory.
  EXPECT_EQ(ReadRootFile("drives/c/escaped.txt"), "outside the directory");
  // The operation failed, so good.txt is left staged and never moved into "work".
  EXPECT_EQ(EntriesOf("work"), std::vector<std::string>{"vretmp"});
  EXPECT_EQ(EntriesOf("work/vretmp"), std::vector<std::string>{"good.txt"});
  EXPECT_TRUE(HasLineContaining(TraceLines(), "refused file name"));
}

TEST_F(WildcardDownloadTest, LoggedInUserListsAndFetches) {
  WriteServedFile("a.txt", "for the user");
  StartServer(kUser, kPassword);
  ASSERT_TRUE(GetAll("*.txt", kUser, kPassword)) << DescribeCodes(m_task.Codes());
  EXPECT_EQ(ReadRootFile("dir/a.txt"), "for the user");
  // A fresh task, so the second run's events and errors are not added to the first's.
  m_task = CRecordingTask();
  EXPECT_FALSE(GetAll("*.txt"));
  // An anonymous login is refused by a server with a user, which is a connecting-stage failure,
  // error 3.
  EXPECT_EQ(m_task.Errors(), std::vector<int32_t>{3});
}

TEST_F(WildcardDownloadTest, StoppedFileFailsTheDownloadAndLeavesTheStagingDirectory) {
  WriteServedFile("a.txt", PatternBody(10000));
  WriteServedFile("b.txt", "b");
  StartServer();
  // Stops at the first block event of a.txt, whose 10000 bytes take several blocks. Only one item
  // is reached, so b.txt is never handed over.
  m_task.AnswerWith([](uint32_t code, int32_t) { return code != VRE_notifyBytesRead; });
  EXPECT_FALSE(GetAll("*.txt"));
  EXPECT_EQ(m_task.Count(VRE_notifyDirItem), 1u);
  EXPECT_EQ(m_task.Errors(), (std::vector<int32_t>{5, 5}));  // the file's, then the listing's
  EXPECT_TRUE(HasLineContaining(TraceLines(), "__GetFilesLocal() - failed!!!"));
  // The staging directory stays after the failure but holds nothing, since the stopped download
  // never completed its file.
  EXPECT_EQ(EntriesOf("dir"), std::vector<std::string>{"vretmp"});
  EXPECT_TRUE(EntriesOf("dir/vretmp").empty());
}

TEST_F(WildcardDownloadTest, FileThatCannotBeReplacedFailsTheDownload) {
  WriteServedFile("a.txt", "file a");
  StartServer();
  // The staged a.txt cannot replace a directory, so it stays in "vretmp" and the directory
  // survives.
  std::filesystem::create_directories(PathOf("dir/a.txt"));  // a directory in the way
  EXPECT_FALSE(GetAll("*.txt"));
  EXPECT_EQ(EntriesOf("dir/vretmp"), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("dir/a.txt")));
}

}  // namespace
}  // namespace engine::testing
