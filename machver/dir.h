// CDir: moving the files of one directory into another and removing a directory with its
// files, as the engine does with the staging directory of a wildcard download.
//
// Both work on the files directly in the directory (sub-directories are left alone), in name
// order ignoring case, and write their trace lines to the tracer given at construction (none:
// no lines). A failure that the caller must act on comes back as an error: the caller treats
// the operation as failed and keeps what is left where it is. Thread: any; lines of several
// threads go to the tracer whole.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/trace/trace.h"

namespace machver {

class CDir {
 public:
  explicit CDir(std::shared_ptr<platform::Tracer> tracer = nullptr) : m_tracer(std::move(tracer)) {}

  // Moves every file of `source` into `destination`, replacing a file of the same name.
  // Stops at the first file that cannot be moved, or whose old copy at the destination
  // cannot be deleted, and answers that error; the files not yet moved stay in `source`. A
  // source that cannot be listed (ERROR_PATH_NOT_FOUND when it is missing) moves nothing and
  // fails.
  platform::Status MvDir(const std::string& destination, const std::string& source);

  // Deletes every file of `directory`, then the directory when it is empty. A file that is
  // gone meanwhile ends the deletion quietly (the directory then stays); a file that exists
  // but cannot be deleted ends it with that error.
  platform::Status RmDir(const std::string& directory);

 private:
  platform::Status MoveFile(const std::string& destination, const std::string& source,
                            const std::string& name);

  const std::shared_ptr<platform::Tracer> m_tracer;
};

}  // namespace machver
