/*
 * Decides who may use a class server. ClassAccessDescriptor reads the SDDL stored for a class,
 * falls back to a built-in default when none is stored, and uses an empty DACL when the stored
 * text does not parse. PeerIdentity builds the connecting process's identity from the socket's
 * kernel credentials. AccessAllowed then tests that identity against the descriptor for the
 * execute bit.
 */
#include "platform/automation/class_access.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/registry/registry.h"

namespace platform {
namespace {

// A registered descriptor is read into a buffer of this size.
constexpr uint32_t kDescriptorBufferSize = 4096;
// A process holds at most this many supplementary groups (NGROUPS_MAX of Linux).
constexpr size_t kMaxPeerGroups = 65536;

// Example: for server uid 1000, a third entry for UserSid(1000) is added. For uid 0, the text
// keeps its two entries.
std::string DefaultSddl(uint32_t serverUid) {
  const std::string rights = "0x1";
  std::string sddl = "D:(A;;" + rights + ";;;SY)(A;;" + rights + ";;;BA)";
  if (serverUid != 0) sddl += "(A;;" + rights + ";;;" + UserSid(serverUid) + ")";
  return sddl;
}

// The first call has room for 64 groups. On ERANGE, the kernel reports the bytes it needs, so the
// buffer grows once and the call repeats. Any other failure, or a count above kMaxPeerGroups,
// leaves the primary group alone. The primary group is appended because SO_PEERGROUPS returns the
// supplementary groups.
std::vector<uint32_t> PeerGroups(int fd, gid_t primary) {
  std::vector<gid_t> groups(64);
  socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) {
    if (errno != ERANGE || size / sizeof(gid_t) > kMaxPeerGroups) return {primary};
    groups.resize(size / sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) return {primary};
  }
  groups.resize(size / sizeof(gid_t));
  groups.push_back(primary);
  return std::vector<uint32_t>(groups.begin(), groups.end());
}

}  // namespace

SecurityDescriptor ClassAccessDescriptor(const std::string& clsid, uint32_t serverUid) {
  RegistryKey key;
  std::string sddl;
  const bool registered =
      key.Open(HKEY_CLASSES_ROOT, "CLSID\\" + clsid, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
      key.QueryString(kAccessPermissionValue, &sddl, kDescriptorBufferSize) == ERROR_SUCCESS;
  // A missing key or a missing value both lead to the default.
  if (!registered) return ParseSddl(DefaultSddl(serverUid)).value_or(SecurityDescriptor{});
  std::optional<SecurityDescriptor> descriptor = ParseSddl(sddl);
  if (!descriptor) {
    SecurityDescriptor nobody;
    nobody.hasDacl = true;  // an empty list grants nothing
    return nobody;
  }
  return *descriptor;
}

std::optional<Identity> PeerIdentity(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return IdentityWithGroups(credentials.uid, PeerGroups(fd, credentials.gid));
}

bool AccessAllowed(const SecurityDescriptor& descriptor, const Identity& peer) {
  // Generic rights arrive mapped; every mapping that includes use sets this bit.
  return (GrantedAccess(descriptor, SidsOf(peer)) & kComRightsExecute) != 0;
}

}  // namespace platform
