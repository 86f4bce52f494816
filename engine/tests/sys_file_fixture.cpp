/*
 * Builds the VRE notify event sequences a transfer is expected to post, and runs the Sys.File
 * fixture that collects them. A single-file transfer posts the four opening events, then a running
 * total and a piece size per piece, then the four closing events. SetUp prepares the environment
 * before creating the engine, which inherits it. EventsUntil consumes posted messages in order
 * through m_eventsTaken, which NoFurtherEvents then uses to check nothing followed.
 */
#include "engine/tests/sys_file_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/clock/clock.h"

namespace engine::testing {

// Lets gtest show an event by its notify name, falling back to the number when NotifyCodeName has
// none.
void PrintTo(const Event& event, std::ostream* out) {
  const char* name = NotifyCodeName(event.code);
  *out << (name ? name : std::to_string(event.code)) << "(" << event.value << ")";
}

std::vector<Event> Concat(std::initializer_list<std::vector<Event>> parts) {
  std::vector<Event> events;
  for (const std::vector<Event>& part : parts) {
    events.insert(events.end(), part.begin(), part.end());
  }
  return events;
}

// Size 10 with block 4 gives {4, 4, 2}. An exact multiple gives no short tail, and size 0 gives no
// pieces.
std::vector<int32_t> Pieces(size_t size, size_t blockSize) {
  std::vector<int32_t> pieces(size / blockSize, static_cast<int32_t>(blockSize));
  if (size % blockSize != 0) pieces.push_back(static_cast<int32_t>(size % blockSize));
  return pieces;
}

// Each piece adds a running total, then its own size. For example, pieces {4, 2} with `before` 6
// give total 10, piece 4, total 12, piece 2.
std::vector<Event> PieceEvents(Direction direction, const std::vector<int32_t>& pieces,
                               int32_t before) {
  const bool download = direction == Direction::kDownload;
  const uint32_t totalEvent = download ? VRE_notifyBytesReadTotal : VRE_notifyBytesWrittenTotal;
  const uint32_t pieceEvent = download ? VRE_notifyBytesRead : VRE_notifyBytesWritten;
  std::vector<Event> events;
  int32_t total = before;
  for (int32_t piece : pieces) {
    total += piece;
    events.push_back({totalEvent, total});
    events.push_back({pieceEvent, piece});
  }
  return events;
}

std::vector<Event> OpeningEvents(Direction direction) {
  const uint32_t fileEvent =
      direction == Direction::kDownload ? VRE_notifyFileGet : VRE_notifyFilePut;
  return {{VRE_notifyStart}, {fileEvent}, {VRE_notifyStartSession}, {VRE_notifyConnected}};
}

std::vector<Event> ClosingEvents(bool succeeded) {
  return {{VRE_notifyEndTransfer},
          {VRE_notifyEndSession},
          {succeeded ? VRE_notifyEndSuccess : VRE_notifyEndError},
          {VRE_notifyEnd}};
}

std::vector<Event> SingleFileEvents(Direction direction, const std::vector<int32_t>& pieces) {
  return Concat({OpeningEvents(direction), PieceEvents(direction, pieces), ClosingEvents(true)});
}

void SysFileTest::SetUp() {
  ::setenv("FRESHLINE_TIME_SCALE", "1", 1);
  // Loopback peers only: no proxy from the environment, and the network counts as connected
  // whatever interfaces the machine has. The engine inherits both.
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  ::setenv("FRESHLINE_CONNECTED", "1", 1);
  EngineTest::SetUp();
  m_engine = CreateEngine();
  ASSERT_TRUE(m_engine);
  m_file = SysObject(m_engine, "Sys.File");
  m_files = SysObject(m_engine, "Sys.Files");
  ASSERT_TRUE(m_file && m_files);
}

void SysFileTest::TearDown() {
  m_file.reset();
  m_files.reset();
  m_engine.reset();
  // FRESHLINE_CONNECTED is removed only after the base teardown has run.
  EngineTest::TearDown();
  ::unsetenv("FRESHLINE_CONNECTED");
}

std::time_t SysFileTest::LastWriteTime(const std::string& relative) const {
  struct stat status {};
  // Returns -1 when stat fails, and whole seconds otherwise.
  if (::stat(PathOf(relative).c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec;
}

std::pair<int32_t, std::string> SysFileTest::Status(const platform::RemoteObjectPtr& object,
                                                    int32_t id, const std::string& url) {
  std::vector<platform::Variant> arguments{platform::Variant::Out(), url};
  platform::InvokeResult result = object->Invoke(id, arguments);
  EXPECT_TRUE(result) << platform::AutomationErrorName(result.hresult);
  return {result.value.I4(), arguments[0].String().Text()};
}

std::vector<int64_t> SysFileTest::WaitForReceivedBytes(const std::string& url, int64_t bytes) {
  static const std::string kPrefix = "task.file.status ";
  std::vector<int64_t> counts;
  const uint64_t deadline = platform::GetTickCount64() + kWait;
  // Polls every 10 ms until a reading equals `bytes` or kWait ms pass, taking at least one
  // reading. Any reply that is not a "task.file.status N" text is stored as -1, so the whole
  // sequence of readings can be checked.
  while (counts.empty() || (counts.back() != bytes && platform::GetTickCount64() < deadline)) {
    if (!counts.empty()) platform::Sleep(10);
    const auto [result, text] = Status(m_file, kFileGetStatus, url);
    const bool isCount = result == 0 && text.rfind(kPrefix, 0) == 0;
    counts.push_back(isCount ? std::strtoll(text.c_str() + kPrefix.size(), nullptr, 10) : -1);
  }
  return counts;
}

std::vector<Event> SysFileTest::EventsUntil(uint32_t endEvent) {
  std::vector<Event> events;
  while (events.empty() || events.back().code != endEvent) {
    // Takes messages one at a time from m_eventsTaken and stops early if none arrives within
    // kWait. Each must be kClientMessage, with the code in wParam and the value in lParam.
    const std::vector<PostedMessage>& messages = WaitForMessages(m_eventsTaken + 1, kWait);
    if (messages.size() <= m_eventsTaken) break;
    const PostedMessage& message = messages[m_eventsTaken++];
    EXPECT_EQ(message.message, static_cast<uint32_t>(kClientMessage));
    events.push_back({static_cast<uint32_t>(message.wParam), message.lParam});
  }
  return events;
}

bool SysFileTest::NoFurtherEvents() {
  // Every event was posted before its task left the list, so after WaitIdle it has arrived;
  // the short pump only lets the queue be read.
  return WaitForMessages(m_eventsTaken + 1, 100).size() == m_eventsTaken;
}

void SysFileTest::StartFtpServer(const std::string& user, const std::string& password) {
  std::filesystem::create_directories(PathOf("ftp"));
  // The server is rooted at the test root's ftp directory, and the test stops if it is not Ready.
  m_ftpServer = std::make_unique<platform::testing::TestFtpServer>(PathOf("ftp"), user, password);
  ASSERT_TRUE(m_ftpServer->Ready());
}

std::string SysFileTest::FtpUrl(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(m_ftpServer->Port()) + "/" + path;
}

void SysFileTest::WriteServedFile(const std::string& path, const std::string& content,
                                  std::time_t lastWrite) {
  WriteRootFile("ftp/" + path, content);
  // Both access and modification times become lastWrite, so the served copy reports that time when
  // listed or compared.
  const timespec times[2] = {{lastWrite, 0}, {lastWrite, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, PathOf("ftp/" + path).c_str(), times, 0), 0) << path;
}

}  // namespace engine::testing
