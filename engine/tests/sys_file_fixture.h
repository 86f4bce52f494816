// SysFileTest: whole-program tests of the engine's "Sys.File" and "Sys.Files" objects, which
// a client drives as the upgrades application does: start a transfer, register its window
// with Notify, follow the events, poll GetStatus, cancel. The peers are real servers on
// loopback; the engine sees no proxy and a connected network. The clock runs at its real
// pace, so a client has the tasks' 500 ms to register, as it has in use.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/tests/engine_fixture.h"
#include "engine/transfer/notify_codes.h"
#include "platform/testing/test_servers.h"

namespace engine::testing {

// One event as a client receives it: the code in wParam, the value in lParam.
struct Event {
  uint32_t code = 0;
  intptr_t value = 0;
  bool operator==(const Event&) const = default;
};
// Prints the event by its name, so a wrong order reads plainly.
void PrintTo(const Event& event, std::ostream* out);

std::vector<Event> Concat(std::initializer_list<std::vector<Event>> parts);

// The byte events of a single-file transfer: a download reports VRE_notifyBytesReadTotal and
// VRE_notifyBytesRead per piece, an upload VRE_notifyBytesWrittenTotal and
// VRE_notifyBytesWritten.
enum class Direction { kDownload, kUpload };

// The pieces in which `size` bytes travel when they are read `blockSize` at a time.
std::vector<int32_t> Pieces(size_t size, size_t blockSize);
// The two byte events of each piece, the totals counting on from `before`.
std::vector<Event> PieceEvents(Direction direction, const std::vector<int32_t>& pieces,
                               int32_t before = 0);
// The events of a single-file transfer up to its first piece, from VRE_notifyStart to
// VRE_notifyConnected.
std::vector<Event> OpeningEvents(Direction direction);
// The events after the last piece, from VRE_notifyEndTransfer to VRE_notifyEnd.
std::vector<Event> ClosingEvents(bool succeeded);
// The events of a single-file transfer that succeeds, from VRE_notifyStart to VRE_notifyEnd.
std::vector<Event> SingleFileEvents(Direction direction, const std::vector<int32_t>& pieces);

class SysFileTest : public EngineTest {
 protected:
  static constexpr int32_t kClientMessage = 0x8300;
  static constexpr uint32_t kWait = 10000;
  static constexpr const char* kUser = "fresh";
  static constexpr const char* kPassword = "line pass";
  static constexpr std::time_t kServedTime = 1704164645;  // 2024-01-02 03:04:05 UTC
  static constexpr std::time_t kOtherTime = 1700000000;   // 2023-11-14 22:13:20 UTC

  void SetUp() override;
  void TearDown() override;

  // Names in a directory under the root, sorted; none when it does not exist.
  std::time_t LastWriteTime(const std::string& relative) const;

  int32_t Window() { return static_cast<int32_t>(ClientWindow()); }
  // GetStatus (dispatch id `id`) of `object` for `url`: its result and text.
  std::pair<int32_t, std::string> Status(const platform::RemoteObjectPtr& object, int32_t id,
                                         const std::string& url);
  // Polls "Sys.File" GetStatus of `url` until it answers `bytes` bytes received or the wait
  // ends; every count it answered, in order (-1 for a text that is no download's status).
  std::vector<int64_t> WaitForReceivedBytes(const std::string& url, int64_t bytes);
  // The events that arrived after those already taken, up to the first `endEvent`.
  std::vector<Event> EventsUntil(uint32_t endEvent);
  // True when no event beyond those already taken has arrived.
  bool NoFurtherEvents();

  // Serves the root's "ftp" directory: anonymous and read-only without a user; with one, only
  // that user, who may write.
  void StartFtpServer(const std::string& user = "", const std::string& password = "");
  std::string FtpUrl(const std::string& path) const;
  void WriteServedFile(const std::string& path, const std::string& content,
                       std::time_t lastWrite = kServedTime);

  platform::RemoteObjectPtr m_engine;
  platform::RemoteObjectPtr m_file;
  platform::RemoteObjectPtr m_files;

 private:
  std::unique_ptr<platform::testing::TestFtpServer> m_ftpServer;
  size_t m_eventsTaken = 0;
};

}  // namespace engine::testing
