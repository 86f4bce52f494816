// The wildcard FTP operations: the iteration over the files a search lists, the wildcard
// download through the staging directory, and the listing file.
#include <functional>
#include <string>

#include "engine/transfer/internet_session.h"
#include "engine/transfer/listed_file_name.h"
#include "engine/transfer/time_stamp.h"
#include "engine/transfer/transfer_layer.h"
#include "engine/transfer/transfer_report.h"
#include "engine/transfer/transfer_urls.h"
#include "engine/transfer/url_parser.h"
#include "machver/dir.h"
#include "machver/directory_paths.h"
#include "platform/files/files.h"
#include "platform/last_error.h"

namespace engine {
namespace {

// The subdirectory of the target directory that wildcard downloads are fetched into. Freshness is
// checked against the target directory itself, and GetFiles deals with this subdirectory only
// after the whole listing completed.
constexpr const char* kStagingDirectoryName = "vretmp";

// The context that GetFiles passes through GetFilesIterator to DownloadListedFile: the target
// directory.
struct WildcardDownload {
  std::string directory;
};

// The size joins the two 32-bit halves; for example high 1 and low 5 give 4294967301. The URL
// comes from BuildListedFileUrl, so parsing it gives back the listed name.
CFtpFoundFile MakeFoundFile(const CParsedUrl& search, const platform::WIN32_FIND_DATA& data) {
  CFtpFoundFile file;
  file.name = data.cFileName;
  file.url = BuildListedFileUrl(search, file.name);
  file.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  file.lastWriteTime = data.lastWriteTime;
  return file;
}

// True when the directory already holds the file with the listed size and last-write time,
// compared as time stamp texts.
bool IsUpToDate(const std::string& finalPath, const CFtpFoundFile& file) {
  // A missing path, or a directory at that path, counts as not up to date. Two times whose stamp
  // texts are equal count as the same time.
  platform::WIN32_FILE_ATTRIBUTE_DATA local;
  return platform::GetFileAttributesEx(finalPath, &local) &&
         (local.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         local.fileSize == file.size &&
         FormatTimeStamp(local.lastWriteTime) == FormatTimeStamp(file.lastWriteTime);
}

// kComplete means the listing was read to its end with no entry refused, or nothing matched.
// kRefused means the listing was read through but some entry answered kFileCallbackEntryFailed.
// kFailed means the search or listing could not be read, or a visit answered kFileCallbackStop.
enum class ListingOutcome { kComplete, kRefused, kFailed };

// Hands every listed file (directories are skipped) to `visit` in listing order, reporting
// VRE_notifyDirItem with its number before each. A listing that cannot be read fails; no
// match at all is an empty listing.
ListingOutcome ForEachListedFile(platform::HINTERNET connection, const CParsedUrl& search,
                                 const CTransferReport& report,
                                 const std::function<int32_t(const CFtpFoundFile&)>& visit) {
  platform::WIN32_FIND_DATA data;
  // The object text itself is the search pattern. The reload flag keeps cached listings out, and
  // the scoped handle closes the search on every return.
  ScopedInternetHandle find(platform::FtpFindFirstFile(
      connection, search.object.c_str(), &data,
      platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_EXISTING_CONNECT, 1));
  // A first search that fails with ERROR_NO_MORE_FILES found nothing to match, which is an empty,
  // complete listing. Any other error fails.
  if (!find) {
    return platform::GetLastError() == platform::ERROR_NO_MORE_FILES ? ListingOutcome::kComplete
                                                                     : ListingOutcome::kFailed;
  }
  bool refused = false;
  // Only files are numbered, so directories use no number. For example, a directory followed by
  // two files is notified as 0 and 1.
  int32_t index = 0;
  do {
    // In a do-while, continue jumps to the loop condition, so a directory still moves the search
    // on.
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const CFtpFoundFile file = MakeFoundFile(search, data);
    report.Notify(VRE_notifyDirItem, index++);
    const int32_t answer = visit(file);
    // A stop ends the listing at once, and the remaining entries are never visited.
    if (answer == kFileCallbackStop) return ListingOutcome::kFailed;
    // A refused entry is remembered but the listing goes on, so later files are still visited.
    refused = refused || answer == kFileCallbackEntryFailed;
  } while (platform::InternetFindNextFile(find.get(), &data));
  // The loop ends when the next-file call fails; only ERROR_NO_MORE_FILES means the end, and any
  // other error fails the listing even if every visit accepted its file.
  if (platform::GetLastError() != platform::ERROR_NO_MORE_FILES) return ListingOutcome::kFailed;
  return refused ? ListingOutcome::kRefused : ListingOutcome::kComplete;
}

}  // namespace

// Takes FTP URLs only. It opens a session and a connection, hands each listed file to `callback`
// with `context`, and closes both handles before the final notifications. It returns true only for
// a complete listing; a refused entry also makes it false.
bool CTransferLayer::GetFilesIterator(PFN_FILE_CALLBACK callback, const std::string& url,
                                      void* context, const std::string& user,
                                      const std::string& password, PFN_NOTIFY pFuncNotify,
                                      CTaskNotifyTarget* pTaskNotify) {
  CParsedUrl search;
  if (!ParseUrl(url, &search) || search.service != platform::INTERNET_SCHEME_FTP) {
    Trace(platform::TraceLevel::kError,
          "CE7View::GetFilesIterator() - Bad Service specified - FTP only!!!");
    return false;
  }
  CTransferReport report(pFuncNotify, pTaskNotify);
  report.Notify(VRE_notifyStart);
  ScopedInternetHandle session, connection;
  if (!OpenFtpConnection(report, m_applicationTitle, search.server, user, password, &session,
                         &connection)) {
    return report.Finish(false);
  }
  report.SetStage(kEndErrorTransfer);
  const ListingOutcome outcome =
      ForEachListedFile(connection.get(), search, report, [&](const CFtpFoundFile& file) {
        const int32_t answer =
            callback(*this, context, file, user, password, pFuncNotify, pTaskNotify);
        if (answer == kFileCallbackStop) {
          Trace(platform::TraceLevel::kError, "CE7View::GetFilesIterator(): callback failed! %s",
                file.url.c_str());
        }
        return answer;
      });
  // The connection is closed before the session it was opened from.
  connection.reset();
  session.reset();
  // VRE_notifyEndSession is sent only after a complete listing.
  if (outcome != ListingOutcome::kComplete) return report.Finish(false);
  report.Notify(VRE_notifyEndSession);
  return report.Finish(true);
}

// The per-file callback of GetFiles. A name that StaysInDirectory rejects is refused, and a file
// already in the directory with the listed size and time is not fetched again. Any other file is
// fetched into the staging path and stamped with the listed time. For example: a refused name with
// go-on answers entry-failed; a failed fetch, an unparsable URL or a stop from the check
// notification answers stop.
int32_t CTransferLayer::DownloadListedFile(CTransferLayer& core, void* context,
                                           const CFtpFoundFile& file, const std::string& user,
                                           const std::string& password, PFN_NOTIFY pFuncNotify,
                                           CTaskNotifyTarget* pTaskNotify) {
  const std::string& directory = static_cast<const WildcardDownload*>(context)->directory;
  const bool safe = StaysInDirectory(directory, file.name);
  bool fetched = false;
  CParsedUrl parsed;
  if (!safe) {
    core.Trace(platform::TraceLevel::kError, "__GetFilesLocal() - refused file name, url=%s",
               file.url.c_str());
  } else if (ParseUrl(file.url, &parsed)) {
    const std::string finalPath = machver::JoinPath(directory, file.name);
    const std::string stagingPath =
        machver::JoinPath(machver::JoinPath(directory, kStagingDirectoryName), file.name);
    // A file that is already up to date counts as fetched, so neither VRE_notifyDirGet nor a
    // download happens.
    fetched = IsUpToDate(finalPath, file);
    if (!fetched) {
      NotifyTask(pFuncNotify, pTaskNotify, VRE_notifyDirGet, 0);
      fetched = core.GetFTP(stagingPath, parsed.server, parsed.object, user, password, "",
                            pFuncNotify, pTaskNotify);
      // The staging copy gets the listed time, so IsUpToDate can match it on a later run once it
      // is in the target directory.
      if (fetched) SetLastWriteTime(stagingPath, file.lastWriteTime);
    }
  }
  // VRE_notifyCheck is sent for every entry, refused or not; a zero answer means stop.
  const bool goOn = NotifyTask(pFuncNotify, pTaskNotify, VRE_notifyCheck, 0) != 0;
  if (goOn && fetched) return kFileCallbackContinue;
  core.Trace(platform::TraceLevel::kError, "__GetFilesLocal() - failed!!! continue=%d, ok=%d", goOn,
             fetched);
  return goOn && !safe ? kFileCallbackEntryFailed : kFileCallbackStop;
}

bool CTransferLayer::GetFiles(const std::string& dirLocal, const std::string& url,
                              const std::string& user, const std::string& password,
                              PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  const std::string staging = machver::JoinPath(dirLocal, kStagingDirectoryName);
  machver::MakeDirectoryChain(staging);
  // This lives on the stack for the whole iteration; the callback reaches it through the void*
  // context.
  WildcardDownload download{dirLocal};
  // A failed or refused listing returns here, before the staging directory is touched, so files
  // fetched so far stay in it.
  if (!GetFilesIterator(&DownloadListedFile, url, &download, user, password, pFuncNotify,
                        pTaskNotify)) {
    return false;
  }
  machver::CDir dir(m_tracer);
  const platform::Status moved = dir.MvDir(dirLocal, staging);
  // The staging directory is removed only after a successful move; otherwise the move's failure
  // becomes the result. The error text of either step is traced.
  const platform::Status removed = moved ? dir.RmDir(staging) : moved;
  if (!removed) {
    Trace(platform::TraceLevel::kError, "CE7View::GetFiles() - %s", removed.error().Text().c_str());
  }
  return removed.ok();
}

// Writes one listing line per file: the size left-aligned to at least 8 columns, a tab, the time
// stamp text cut or padded to 19 characters, a tab, the URL and a newline. For example, size 1234
// gives "1234" and four blanks before the first tab.
int32_t CTransferLayer::WriteListingLine(CTransferLayer& core, void* context,
                                         const CFtpFoundFile& file, const std::string& /*user*/,
                                         const std::string& /*password*/, PFN_NOTIFY pFuncNotify,
                                         CTaskNotifyTarget* pTaskNotify) {
  // The context is the listing file that GetFilesDir opened.
  const auto& listing = *static_cast<const platform::FileHandle*>(context);
  // The size is written in full; "%-8d" of a 32-bit number would turn sizes beyond 2 GB
  // negative.
  const std::string line =
      platform::FormatBounded(64, "%-8llu\t%-19.19s\t", static_cast<unsigned long long>(file.size),
                              FormatTimeStamp(file.lastWriteTime).c_str()) +
      file.url + "\n";
  uint32_t written = 0;
  const bool wrote =
      platform::WriteFile(listing, line.data(), static_cast<uint32_t>(line.size()), &written);
  if (!wrote) core.Trace(platform::TraceLevel::kError, "__GetFilesDirLocal() - done error!!!");
  const bool goOn = NotifyTask(pFuncNotify, pTaskNotify, VRE_notifyCheck, 0) != 0;
  // A line that could not be written fails the listing: a listing with a hole would read as
  // complete.
  return wrote && goOn ? kFileCallbackContinue : kFileCallbackStop;
}

// Creates or truncates the listing file, opened for writing with no sharing. It returns true only
// when both the listing and the close succeed; after a failure the file keeps the lines written so
// far.
bool CTransferLayer::GetFilesDir(const std::string& fileLocal, const std::string& url,
                                 const std::string& user, const std::string& password,
                                 PFN_NOTIFY pFuncNotify, CTaskNotifyTarget* pTaskNotify) {
  platform::FileHandle listing =
      platform::CreateFile(fileLocal, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS);
  if (!listing.IsValid()) {
    Trace(platform::TraceLevel::kError, "CE7View::GetFilesDir() - failed open on file %s",
          fileLocal.c_str());
    return false;
  }
  const bool listed =
      GetFilesIterator(&WriteListingLine, url, &listing, user, password, pFuncNotify, pTaskNotify);
  // CloseHandle is the left operand of &&, so it always runs, even when the listing failed.
  return platform::CloseHandle(listing) && listed;
}

}  // namespace engine
