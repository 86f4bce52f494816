// Who may use a class's running server: the access descriptor of its registration, checked
// with the credentials of every peer that connects (user and the groups its process holds,
// not those of the user database).
//
// The descriptor is SDDL text in the value "AccessPermission" of HKCR CLSID\{...}, the way an
// application's access permission is kept; an entry grants the right to use the server with
// COM_RIGHTS_EXECUTE (or a generic right that includes it). A class without the value admits
// the system, the administrators and the server's own user. A value that is not valid SDDL
// admits nobody (a broken descriptor closes the door, as an unreadable one would).
// Free functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/identity/identity.h"
#include "platform/registry/sddl.h"

namespace platform {

inline constexpr uint32_t kComRightsExecute = 0x1;
inline constexpr const char* kAccessPermissionValue = "AccessPermission";

// The descriptor a class registration gives; the default for `serverUid` when it gives none.
SecurityDescriptor ClassAccessDescriptor(const std::string& clsid, uint32_t serverUid);

// The identity of the process at the other end of a connected stream socket, from the
// kernel's record of its credentials; none when they cannot be read.
std::optional<Identity> PeerIdentity(int fd);

// True when `peer` holds the right to use a server with `descriptor`.
bool AccessAllowed(const SecurityDescriptor& descriptor, const Identity& peer);

}  // namespace platform
