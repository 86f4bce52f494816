// Who the calling process is, in the terms the suite's access checks use: the local system
// (root), a member of the Administrators group (root, or a member of sudo, wheel or admin),
// and everyone else as a plain user. Thread-safe; read from the process's credentials on
// every call, so a process that changes its user sees the change.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Identity {
  uint32_t uid = 0;
  std::string login;             // the user's login name, or the uid as text when it has none
  bool isSystem = false;         // root
  bool isAdministrator = false;  // root or a member of an administrators' group
};

// The effective user of the calling process.
Identity CurrentIdentity();

// The identity of another user, by uid (groups read from the user database).
Identity IdentityOfUser(uint32_t uid);

}  // namespace platform
