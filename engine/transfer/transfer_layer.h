// CTransferLayer: the file transfers of the engine core (`CE7View`), which delegates its
// GetHTTP, GetFTP, GetLocalFile, PutFTP, GetFilesIterator, GetFiles and GetFilesDir here.
//
// Every operation is synchronous, reports each event through the notification gate (hook and
// task, either may be null; notify_codes.h names the events), stops when the hook answers
// "stop" to a byte event, and on failure hands the task the stage at which it failed (end
// error 3 connecting, 4 opening the session, 5 during the transfer) and reports
// VRE_notifyEndError; VRE_notifyEnd comes last. A download is written into a temporary file
// "vre....TMP" beside its target and replaces the target in one step only when it succeeded,
// so the target is either the old file or the whole new one.
//
// Servers: a server text may carry ":port" (the URL parser's server does when the address
// names a port other than its service's default).
//
// Thread: any. Each call opens and closes its own session, connection and files; several
// calls may run at once on different threads, sharing only the tracer.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "engine/transfer/task_notify.h"
#include "platform/trace/trace.h"

namespace engine {

class CTransferLayer;

// A file found by a wildcard search, handed to the per-file callback.
struct CFtpFoundFile {
  std::string name;  // the name as listed
  std::string url;   // the file's URL (BuildListedFileUrl)
  uint64_t size = 0;
  std::time_t lastWriteTime = 0;  // 0 when the server gave none
};

// Answers of a per-file callback.
constexpr int32_t kFileCallbackStop = 0;      // the iteration stops and fails
constexpr int32_t kFileCallbackContinue = 1;  // the iteration goes on
// The iteration goes on with the next file, and fails at its end: this file was refused.
constexpr int32_t kFileCallbackEntryFailed = 2;

using PFN_FILE_CALLBACK = int32_t (*)(CTransferLayer& core, void* context,
                                      const CFtpFoundFile& file, const std::string& user,
                                      const std::string& password, PFN_NOTIFY pFuncNotify,
                                      CTaskNotifyTarget* pTaskNotify);

class CTransferLayer {
 public:
  // `tracer` receives the trace lines (null: none); `applicationTitle` is the agent of the
  // FTP sessions of uploads and wildcard operations.
  CTransferLayer(std::shared_ptr<platform::Tracer> tracer, std::string applicationTitle);

  // Downloads "http://" server object (https when `secure`; at most one 301, 302 or 303
  // redirect to an http or https address is followed) in 512-byte blocks. `user` and
  // `password` are not used.
  bool GetHTTP(bool secure, const std::string& fileLocal, const std::string& server,
               const std::string& object, const std::string& user, const std::string& password,
               const std::string& timeDate, PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);
  // Downloads an FTP file in 4,097-byte blocks; fails when the system is offline or not
  // connected. Logs in as `user` when one is given, else anonymously.
  bool GetFTP(const std::string& fileLocal, const std::string& server, const std::string& object,
              const std::string& user, const std::string& password, const std::string& timeDate,
              PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);
  // Copies a local file in 512-byte blocks. `server`, `user` and `password` are not used.
  bool GetLocalFile(const std::string& fileLocal, const std::string& server,
                    const std::string& sourcePath, const std::string& user,
                    const std::string& password, const std::string& timeDate,
                    PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);
  // Uploads a local file to the server's `object` in 4,096-byte blocks, logged in as `user`.
  // `timeDate` is not used.
  bool PutFTP(const std::string& fileLocal, const std::string& server, const std::string& object,
              const std::string& user, const std::string& password, const std::string& timeDate,
              PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);

  // Lists the files (not directories) matching an FTP URL with a wildcard and hands each to
  // `callback`. True when every file was handed over and no answer was a refusal. A URL that
  // is not an FTP URL fails at once, without events.
  bool GetFilesIterator(PFN_FILE_CALLBACK callback, const std::string& url, void* context,
                        const std::string& user, const std::string& password,
                        PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);
  // Fetches every matching file that `dirLocal` lacks (or holds with another size or time)
  // into the staging directory "vretmp" below it, then moves all staged files in. A listed
  // name that would leave the directory is refused: that file fails, the others go on, and
  // the operation fails with the staging directory left as it is.
  bool GetFiles(const std::string& dirLocal, const std::string& url, const std::string& user,
                const std::string& password, PFN_NOTIFY pFuncNotify,
                CTaskNotifyTarget* pTaskNotify);
  // Writes one line "%-8d\t%-19.19s\t%s\n" (size, local last-write time, URL) per matching
  // file into `fileLocal`. True when the whole listing was written.
  bool GetFilesDir(const std::string& fileLocal, const std::string& url, const std::string& user,
                   const std::string& password, PFN_NOTIFY pFuncNotify,
                   CTaskNotifyTarget* pTaskNotify);

 private:
  void Trace(platform::TraceLevel level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  static int32_t DownloadListedFile(CTransferLayer& core, void* context, const CFtpFoundFile& file,
                                    const std::string& user, const std::string& password,
                                    PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);
  static int32_t WriteListingLine(CTransferLayer& core, void* context, const CFtpFoundFile& file,
                                  const std::string& user, const std::string& password,
                                  PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify);

  const std::shared_ptr<platform::Tracer> m_tracer;
  const std::string m_applicationTitle;
};

}  // namespace engine
