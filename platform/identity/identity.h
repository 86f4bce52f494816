// Who the calling process is, in the terms the suite's access checks use: the local system
// (root), a member of the Administrators group (root, or a member of sudo, wheel or admin),
// and everyone else as a plain user. Thread-safe; read from the process's credentials on
// every call, so a process that changes its user sees the change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The identity of a process of user `uid` with the groups it holds (a peer's credentials).
Identity IdentityWithGroups(uint32_t uid, const std::vector<uint32_t>& groups);

// The group that stands for the administrators on this machine: the first of sudo, wheel and
// admin that exists; none when the machine has none of them. Machine state belongs to it.
std::optional<uint32_t> AdministratorsGroupId();

}  // namespace platform
