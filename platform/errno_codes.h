// The Windows code for a failed open of a file the layer reads: the one mapping from errno
// that the facilities share for file sources.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/win_codes.h"

namespace platform {

inline int32_t WinErrorFromOpenErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_READ_FAULT;
  }
}

}  // namespace platform
