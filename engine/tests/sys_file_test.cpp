// "Sys.File" downloads and uploads through the real engine: the events a client receives, the
// files that arrive, GetStatus while a download runs, Cancel, and how the URL names a task.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/tests/paced_http_server.h"
#include "engine/tests/sys_file_fixture.h"
#include "platform/clock/clock.h"

namespace engine::testing {
namespace {

using platform::testing::PatternBody;

// Block sizes the expected byte events are split by: an HTTP download reports 512-byte pieces, an
// FTP download 4097-byte ones, an upload 4096-byte ones.
constexpr size_t kHttpBlock = 512;
constexpr size_t kFtpBlock = 4097;
constexpr size_t kUploadBlock = 4096;

TEST_F(SysFileTest, GetThenNotifyReportsEveryEventAndReplacesTheTarget) {
  const std::string body = PatternBody(9000);
  platform::testing::TestHttpServer http;
  http.Routes().Get("/pkg/file.bin", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());
  // The FTP server serves the root's ftp directory, so the same body is written there before it
  // starts and both cases fetch identical bytes.
  WriteServedFile("pkg/file.bin", body);
  StartFtpServer();
  struct Case {
    std::string name;
    std::string url;
    size_t blockSize;
  };
  const Case cases[] = {{"http", http.Url("/pkg/file.bin"), kHttpBlock},
                        {"ftp", FtpUrl("pkg/file.bin"), kFtpBlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "dl/" + c.name + "/file.bin";
    // A target that already holds other content shows that a finished download replaces it.
    WriteRootFile(target, "an older file");
    // Get answers 0 once the task runs; Notify has to follow within the tasks' 500 ms for the
    // first events to reach the window.
    EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf(target), c.url, "", ""}), 0);
    EXPECT_EQ(CallInt(m_file, kFileNotify, {c.url, Window(), kClientMessage}), 0);
    // The Get's own start and success events wrap the transfer; at 512-byte blocks the 9000 bytes
    // are 17 pieces of 512 and one of 296.
    EXPECT_EQ(EventsUntil(VRE_notifyGetFileSuccess),
              Concat({{{VRE_notifyGetFileStart}},
                      SingleFileEvents(Direction::kDownload, Pieces(body.size(), c.blockSize)),
                      {{VRE_notifyGetFileSuccess}}}));
    EXPECT_EQ(ReadRootFile(target), body);
    // EntriesOf lists every name in the directory, so any leftover staging file would show up
    // here.
    EXPECT_EQ(EntriesOf("dl/" + c.name), std::vector<std::string>{"file.bin"})
        << "no temporary file stays beside the target";
  }
}

// Transfers that cannot be done start all the same and end with their kind's error event; its
// value is the stage at which the transfer failed (3: connecting), or 0 when no transfer began.
TEST_F(SysFileTest, TransfersThatCannotBeDoneEndWithTheirErrorEvent) {
  platform::testing::TestHttpServer http;
  http.Routes().Get("/missing.bin", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
  });
  ASSERT_TRUE(http.Start());
  StartFtpServer();
  // Both missing-file cases open a session before failing, so they share this sequence and its
  // value 3.
  const std::vector<Event> getFailedConnecting = {
      {VRE_notifyGetFileStart},   {VRE_notifyStart},    {VRE_notifyFileGet},
      {VRE_notifyStartSession},   {VRE_notifyEndError}, {VRE_notifyEnd},
      {VRE_notifyGetFileError, 3}};
  // A refused start sends only its kind's start and error events.
  const std::vector<Event> getRefused = {{VRE_notifyGetFileStart}, {VRE_notifyGetFileError, 0}};
  const std::vector<Event> putRefused = {{VRE_notifyPutFileStart}, {VRE_notifyPutFileError, 0}};
  const std::vector<Event> wildcardRefused = {{VRE_notifyGetFilesStart},
                                              {VRE_notifyGetFilesError, 0}};
  struct Case {
    std::string name;
    bool wildcard;  // "Sys.Files" rather than "Sys.File"
    int32_t startId;
    int32_t startResult;
    std::string url;
    std::vector<Event> events;
  };
  // Only Sys.Files Get answers 1 on a start; every refused start here still answers its kind's
  // success value.
  const Case cases[] = {
      {"missing http file", false, kFileGet, 0, http.Url("/missing.bin"), getFailedConnecting},
      {"missing ftp file", false, kFileGet, 0, FtpUrl("missing.bin"), getFailedConnecting},
      {"unknown service", false, kFileGet, 0, "gopher://127.0.0.1/file.bin", getRefused},
      {"put to http", false, kFilePut, 0, http.Url("/upload.bin"), putRefused},
      {"listing over http", false, kFileGetDir, 0, http.Url("/*"), wildcardRefused},
      {"wildcard over http", true, kFilesGet, 1, http.Url("/*.bin"), wildcardRefused},
  };
  // The put case gets an existing source, so its refusal can only come from the http URL.
  WriteRootFile("up/source.bin", "upload");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::RemoteObjectPtr& object = c.wildcard ? m_files : m_file;
    // Only a Get creates a target under dl, so only downloads have a directory to check; EntriesOf
    // answers none when it was never made.
    const bool download = !c.wildcard && c.startId == kFileGet;
    const bool upload = !c.wildcard && c.startId == kFilePut;
    const std::string local =
        upload ? PathOf("up/source.bin") : PathOf("dl/" + c.name + "/file.bin");
    EXPECT_EQ(CallInt(object, c.startId, {local, c.url, "", ""}), c.startResult);
    // Both branches are wrapped so the conditional has one type whatever type the two dispatch
    // constants have.
    const int32_t notifyId = c.wildcard ? int32_t{kFilesNotify} : int32_t{kFileNotify};
    EXPECT_EQ(CallInt(object, notifyId, {c.url, Window(), kClientMessage}), 0);
    // Every expected sequence ends with its error event, whose code ends the wait.
    EXPECT_EQ(EventsUntil(c.events.back().code), c.events);
    if (download) {
      EXPECT_EQ(EntriesOf("dl/" + c.name), std::vector<std::string>{})
          << "neither the target nor a temporary file is left";
    }
  }
}

TEST_F(SysFileTest, GetStatusCountsTheBytesReceivedWhileTheDownloadRuns) {
  const std::string body = PatternBody(3000);
  // The server holds request 0 after 1024 bytes until the test allows more.
  PacedHttpServer server("/held.bin", body, {1024});
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url();
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/held.bin"), url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  std::vector<int64_t> counts;
  // Each round lets request 0 have 1024, then 2048 bytes in all, and polls GetStatus until it
  // reports that count.
  for (int64_t sent : {1024, 2048}) {
    server.Allow(0, sent);
    const std::vector<int64_t> seen = WaitForReceivedBytes(url, sent);
    counts.insert(counts.end(), seen.begin(), seen.end());
    ASSERT_EQ(counts.back(), sent) << "the status counts every byte sent so far";
  }
  // Never more than was sent, never fewer than before, and whole blocks while the body flows.
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  // HTTP bodies are read 512 bytes at a time, so each count is whole blocks: 1024 is two, 2048
  // four.
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end(),
                          [](int64_t count) { return count >= 0 && count % kHttpBlock == 0; }));
  // Releasing lets the last 952 bytes through; 3000 is five pieces of 512 and one of 440.
  server.Release(0);
  EXPECT_EQ(EventsUntil(VRE_notifyGetFileSuccess),
            Concat({{{VRE_notifyGetFileStart}},
                    SingleFileEvents(Direction::kDownload, Pieces(body.size(), kHttpBlock)),
                    {{VRE_notifyGetFileSuccess}}}));
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  // Once the task has left the list its URL names nothing, so GetStatus answers 1 and Unknown.
  EXPECT_EQ(Status(m_file, kFileGetStatus, url), std::make_pair(1, std::string("Unknown")));
  EXPECT_EQ(ReadRootFile("dl/held.bin"), body);
}

TEST_F(SysFileTest, CancelStopsTheDownloadAtItsNextPieceWithErrorTwoAndLeavesNoFile) {
  PacedHttpServer server("/held.bin", PatternBody(3000), {1024});
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url();
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/held.bin"), url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  // The Cancel is sent while the download is held at 1024 bytes.
  ASSERT_EQ(WaitForReceivedBytes(url, 1024).back(), 1024);
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 0);
  // A URL that names no task answers 1; Sys.File Cancel answers 0 only when it found one.
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url + ".other"}), 1);
  // Two pieces were read before the Cancel; release lets the third through, so 1536 bytes are
  // reported before the closing events and value 2.
  server.Release(0);
  // The piece read after the Cancel is still reported, then the transfer closes as stopped.
  EXPECT_EQ(EventsUntil(VRE_notifyGetFileError),
            Concat({{{VRE_notifyGetFileStart}},
                    OpeningEvents(Direction::kDownload),
                    PieceEvents(Direction::kDownload, {512, 512, 512}),
                    ClosingEvents(false),
                    {{VRE_notifyGetFileError, 2}}}));
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  // After WaitIdle the URL no longer finds its task.
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 1) << "the task has ended";
  // The cancelled download leaves neither its target nor a temporary file.
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{});
}

TEST_F(SysFileTest, AddressesInAnotherLetterCaseReachNoTask) {
  const std::string body = PatternBody(1500);
  // The served path has a capital letter so that a lowercase address differs from it only in case.
  PacedHttpServer server("/Held.bin", body, {512});
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url();
  // No Notify is made for the real URL, so no event may reach the window; the last check relies on
  // that.
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/held.bin"), url, "", ""}), 0);
  ASSERT_EQ(WaitForReceivedBytes(url, 512).back(), 512) << "the download is held running";
  std::string lowerPath = url;
  // Replaces the nine characters of the served path at the end of the URL with its lowercase form,
  // keeping scheme and host.
  lowerPath.replace(lowerPath.rfind("/Held.bin"), 9, "/held.bin");
  // substr(4) drops the scheme's four letters, so the first address differs only in the scheme's
  // case.
  for (const std::string& other : {"HTTP" + url.substr(4), lowerPath}) {
    SCOPED_TRACE(other);
    // Each address in another case answers as if no task existed.
    EXPECT_EQ(CallInt(m_file, kFileNotify, {other, Window(), kClientMessage}), 1);
    EXPECT_EQ(CallInt(m_file, kFileCancel, {other}), 1);
    EXPECT_EQ(Status(m_file, kFileGetStatus, other), std::make_pair(1, std::string("Unknown")));
  }
  server.Release(0);
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_EQ(ReadRootFile("dl/held.bin"), body) << "nothing cancelled the download";
  EXPECT_TRUE(NoFurtherEvents());
}

// Each event goes to the target registered when it happens: after a second Notify the first
// message number receives nothing more.
TEST_F(SysFileTest, ALaterNotifyReplacesTheTarget) {
  PacedHttpServer server("/held.bin", PatternBody(1500), {512});
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url();
  // A second message number lets the split below tell the two targets apart by message alone.
  const int32_t firstMessage = kClientMessage + 1;
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/held.bin"), url, "", ""}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), firstMessage}), 0);
  // Waiting for 512 bytes ensures the first piece's events went to the first target before it is
  // replaced.
  ASSERT_EQ(WaitForReceivedBytes(url, 512).back(), 512);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  server.Release(0);
  std::vector<Event> toFirst, toSecond;
  // Messages are sorted by their message number, keeping their order within each target.
  for (const PostedMessage& message : WaitForEvent(VRE_notifyGetFileSuccess, kWait)) {
    const Event event{static_cast<uint32_t>(message.wParam), message.lParam};
    (message.message == static_cast<uint32_t>(firstMessage) ? toFirst : toSecond).push_back(event);
  }
  EXPECT_EQ(toFirst, Concat({{{VRE_notifyGetFileStart}},
                             OpeningEvents(Direction::kDownload),
                             PieceEvents(Direction::kDownload, {512})}));
  // The remaining 988 bytes arrive as 512 and 476, their totals counting on from 512: 1024, then
  // 1500.
  EXPECT_EQ(toSecond, Concat({PieceEvents(Direction::kDownload, {512, 476}, 512),
                              ClosingEvents(true),
                              {{VRE_notifyGetFileSuccess}}}));
}

TEST_F(SysFileTest, PutSendsTheFileToTheFtpServerByteForByte) {
  // With a user the server accepts only that user and lets them write; an anonymous server is
  // read-only.
  StartFtpServer(kUser, kPassword);
  const std::string body = PatternBody(10000);
  WriteRootFile("up/source.bin", body);
  const std::string url = FtpUrl("received.bin");
  EXPECT_EQ(CallInt(m_file, kFilePut, {PathOf("up/source.bin"), url, kUser, kPassword}), 0);
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  // 10000 bytes upload as 4096, 4096 and 1808.
  EXPECT_EQ(EventsUntil(VRE_notifyPutFileSuccess),
            Concat({{{VRE_notifyPutFileStart}},
                    SingleFileEvents(Direction::kUpload, Pieces(body.size(), kUploadBlock)),
                    {{VRE_notifyPutFileSuccess}}}));
  // The server stores uploads in the root's ftp directory, where the received file is read back.
  EXPECT_EQ(ReadRootFile("ftp/received.bin"), body);
}

// Two downloads of one URL, both held running: the first started answers GetStatus, takes the
// Notify and the Cancel, while the second ends on its own.
TEST_F(SysFileTest, TwoTransfersOfOneUrlAreReachedInStartOrder) {
  const std::string body = PatternBody(3000);
  // Request 0 is held after 1024 bytes and request 1 after 512.
  PacedHttpServer server("/same.bin", body, {1024, 512});
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url();
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/first.bin"), url, "", ""}), 0);
  // Waiting for 1024 bytes fixes which download started first before the second is begun.
  ASSERT_EQ(WaitForReceivedBytes(url, 1024).back(), 1024);
  EXPECT_EQ(CallInt(m_file, kFileGet, {PathOf("dl/second.bin"), url, "", ""}), 0);
  // The second Get answers before its request reaches the server, so the request count is polled
  // every 10 ms until kWait runs out.
  const uint64_t deadline = platform::GetTickCount64() + kWait;
  while (server.Requests() < 2 && platform::GetTickCount64() < deadline) platform::Sleep(10);
  ASSERT_EQ(server.Requests(), 2u);
  // The second download has at most 512 bytes: this answer is the first's.
  EXPECT_EQ(Status(m_file, kFileGetStatus, url),
            std::make_pair(0, std::string("task.file.status 1024")));
  // Notify and Cancel both reach the first-started task, the one holding 1024 bytes.
  EXPECT_EQ(CallInt(m_file, kFileNotify, {url, Window(), kClientMessage}), 0);
  EXPECT_EQ(CallInt(m_file, kFileCancel, {url}), 0);
  server.Release(0);
  server.Release(1);
  // Only the first has a target: one more 512-byte piece at total 1536, then the stopped close
  // with value 2.
  EXPECT_EQ(EventsUntil(VRE_notifyGetFileError),
            Concat({PieceEvents(Direction::kDownload, {512}, 1024),
                    ClosingEvents(false),
                    {{VRE_notifyGetFileError, 2}}}));
  EXPECT_TRUE(WaitIdle(m_engine, kWait));
  EXPECT_TRUE(NoFurtherEvents()) << "the second download has no target";
  // The cancelled first download leaves nothing; the second runs to the end with the whole body.
  EXPECT_EQ(EntriesOf("dl"), std::vector<std::string>{"second.bin"});
  EXPECT_EQ(ReadRootFile("dl/second.bin"), body);
}

}  // namespace
}  // namespace engine::testing
