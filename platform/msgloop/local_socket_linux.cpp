#include <sys/socket.h>

#include "platform/msgloop/local_socket.h"

namespace platform {
namespace {

// "/proc/self/fd/" and a descriptor number leave this much of the address for the name.
constexpr size_t kDescriptorPrefixRoom = 40;

}  // namespace

bool LocalSocketNameFits(std::string_view name) {
  return !name.empty() && name.size() + kDescriptorPrefixRoom < sizeof(sockaddr_un::sun_path) &&
         name.find('/') == std::string_view::npos && name != "." && name != "..";
}

sockaddr_un LocalSocketAddress(int directoryFd, std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/proc/self/fd/" + std::to_string(directoryFd) + "/";
  path.append(name);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

}  // namespace platform
