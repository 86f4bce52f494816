/*
 * Implements the single-file operations of CTransferLayer and its tracing. Each operation builds a
 * CTransferReport from the hook and task. The three downloads pick a source (HTTP, FTP or local
 * file) and hand it to RunDownload together with the target and the time stamp. PutFTP reports the
 * start itself, runs Upload and lets Finish add the closing events. Upload opens the FTP
 * connection, sets the transfer stage, opens the local and remote files and streams blocks through
 * SendBlocks before reporting the end of the transfer and the session.
 */
#include "engine/transfer/transfer_layer.h"

#include <cstdarg>
#include <vector>

#include "engine/transfer/download.h"
#include "engine/transfer/internet_session.h"
#include "engine/transfer/transfer_report.h"
#include "platform/files/files.h"

namespace engine {
namespace {

constexpr uint32_t kUploadBlockSize = 4096;

// Sends the local file in blocks; false when a block could not be read or sent or an answer
// to a byte event was "stop" (both events of a block are reported first).
bool SendBlocks(const platform::FileHandle& local, platform::HINTERNET remote,
                CTransferReport& report) {
  std::vector<char> block(kUploadBlockSize);
  uint64_t total = 0;
  for (;;) {
    uint32_t read = 0;
    // A read failure aborts; a read of zero bytes is end of file, so an empty local file sends
    // nothing and still counts as sent.
    if (!platform::ReadFile(local, block.data(), kUploadBlockSize, &read)) return false;
    if (read == 0) return true;
    uint32_t written = 0;
    if (!platform::InternetWriteFile(remote, block.data(), read, &written)) return false;
    total += written;
    // Both events are reported before either answer is checked, so a "stop" to the total still
    // produces the block event. For a 10000-byte file the blocks are 4096, 4096 and 1808, and the
    // totals are 4096, 8192 and 10000.
    const bool totalAnswer =
        report.Notify(VRE_notifyBytesWrittenTotal, static_cast<int32_t>(total));
    const bool blockAnswer = report.Notify(VRE_notifyBytesWritten, static_cast<int32_t>(written));
    if (!totalAnswer || !blockAnswer) return false;
  }
}

// The upload from the session to the closing events; false on any failure.
bool Upload(const std::string& agent, const std::string& fileLocal, const std::string& server,
            const std::string& remotePath, const std::string& user, const std::string& password,
            CTransferReport& report) {
  ScopedInternetHandle session, connection;
  // Returns without touching the stage here; the scoped handles close whatever OpenFtpConnection
  // left open.
  if (!OpenFtpConnection(report, agent, server, user, password, &session, &connection)) {
    return false;
  }
  // Set only after the connection, so failures opening the local file, opening the remote file or
  // sending blocks all end with error 5.
  report.SetStage(kEndErrorTransfer);
  platform::FileHandle local = platform::CreateFile(
      fileLocal, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
      platform::OPEN_EXISTING);
  // The early returns here skip VRE_notifyEndTransfer and VRE_notifyEndSession; the scoped
  // connection and session close on return.
  if (!local.IsValid()) return false;
  ScopedInternetHandle remote(platform::FtpOpenFile(connection.get(), remotePath.c_str(),
                                                    platform::GENERIC_WRITE,
                                                    platform::FTP_TRANSFER_TYPE_BINARY, 1));
  if (!remote) return false;

  const bool sent = SendBlocks(local, remote.get(), report);
  // Closes the local file before the remote close, which can take as long as the server takes to
  // confirm.
  local = platform::FileHandle();
  // Closing the remote file finishes the upload: only now does the server confirm it.
  const bool finished = platform::InternetCloseHandle(remote.release());
  // The end-of-transfer and end-of-session events are reported whether or not sending succeeded;
  // VRE_notifyEndSuccess comes only when both the send and the close succeeded.
  report.Notify(VRE_notifyEndTransfer);
  connection.reset();
  session.reset();
  report.Notify(VRE_notifyEndSession);
  if (!sent || !finished) return false;
  report.Notify(VRE_notifyEndSuccess);
  return true;
}

}  // namespace

CTransferLayer::CTransferLayer(std::shared_ptr<platform::Tracer> tracer,
                               std::string applicationTitle)
    : m_tracer(std::move(tracer)), m_applicationTitle(std::move(applicationTitle)) {}

// Returns before formatting anything when there is no tracer or the level is off.
void CTransferLayer::Trace(platform::TraceLevel level, const char* format, ...) {
  if (!m_tracer || !m_tracer->IsEnabled(level)) return;
  va_list arguments;
  va_start(arguments, format);
  // The line is cut at kTraceLineMaxLength and written through "%s", so a '%' in the formatted
  // text is not read as a format a second time.
  const std::string line =
      platform::FormatBoundedV(platform::kTraceLineMaxLength, format, arguments);
  va_end(arguments);
  m_tracer->Write(level, "%s", line.c_str());
}

bool CTransferLayer::GetHTTP(bool secure, const std::string& fileLocal, const std::string& server,
                             const std::string& object, const std::string& /*user*/,
                             const std::string& /*password*/, const std::string& timeDate,
                             PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  CTransferReport report(pFuncNotify, pTaskNotify);
  return RunDownload(*MakeHttpSource(secure, server, object), fileLocal, timeDate, report);
}

bool CTransferLayer::GetFTP(const std::string& fileLocal, const std::string& server,
                            const std::string& object, const std::string& user,
                            const std::string& password, const std::string& timeDate,
                            PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  CTransferReport report(pFuncNotify, pTaskNotify);
  return RunDownload(*MakeFtpSource(server, object, user, password), fileLocal, timeDate, report);
}

bool CTransferLayer::GetLocalFile(const std::string& fileLocal, const std::string& /*server*/,
                                  const std::string& sourcePath, const std::string& /*user*/,
                                  const std::string& /*password*/, const std::string& timeDate,
                                  PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  CTransferReport report(pFuncNotify, pTaskNotify);
  return RunDownload(*MakeLocalFileSource(sourcePath), fileLocal, timeDate, report);
}

bool CTransferLayer::PutFTP(const std::string& fileLocal, const std::string& server,
                            const std::string& object, const std::string& user,
                            const std::string& password, const std::string& /*timeDate*/,
                            PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  // A leading slash is dropped, "/pub/a.txt" becoming "pub/a.txt", so the path is taken relative
  // to the directory the FTP session starts in.
  const std::string remotePath =
      !object.empty() && object.front() == '/' ? object.substr(1) : object;
  CTransferReport report(pFuncNotify, pTaskNotify);
  // These two events come before any connection attempt; Finish adds VRE_notifyEndError on failure
  // and always ends with VRE_notifyEnd, whichever way Upload returned.
  report.Notify(VRE_notifyStart);
  report.Notify(VRE_notifyFilePut);
  return report.Finish(
      Upload(m_applicationTitle, fileLocal, server, remotePath, user, password, report));
}

}  // namespace engine
