// The connected state: the user's offline switch, the network interfaces that are up and the
// configured proxy.
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "platform/inet/inet.h"
#include "platform/inet/proxy_settings.h"
#include "platform/last_error.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

bool UserIsOffline() {
  RegistryKey key;
  uint32_t offline = 0;
  return key.Open(HKEY_CURRENT_USER,
                  "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                  KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         key.QueryDword("GlobalUserOffline", &offline) == ERROR_SUCCESS && offline != 0;
}

// INTERNET_CONNECTION_LAN or INTERNET_CONNECTION_MODEM for the first interface other than
// loopback that is up and has an address; 0 when there is none.
uint32_t InterfaceConnection() {
  if (const char* forced = std::getenv("FRESHLINE_CONNECTED")) {
    if (std::strcmp(forced, "1") == 0) return INTERNET_CONNECTION_LAN;
    if (std::strcmp(forced, "0") == 0) return 0;
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return 0;
  uint32_t kind = 0;
  for (const ifaddrs* entry = interfaces; entry && kind == 0; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (!entry->ifa_addr || (flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) {
      continue;
    }
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    kind = (flags & IFF_POINTOPOINT) ? INTERNET_CONNECTION_MODEM : INTERNET_CONNECTION_LAN;
  }
  ::freeifaddrs(interfaces);
  return kind;
}

}  // namespace

bool InternetGetConnectedState(uint32_t* flags, uint32_t) {
  uint32_t state = 0;
  bool connected = false;
  if (UserIsOffline()) {
    state = INTERNET_CONNECTION_OFFLINE;
  } else {
    state = InterfaceConnection();
    connected = state != 0;
    if (connected && SystemProxySettings().useProxy) state |= INTERNET_CONNECTION_PROXY;
  }
  if (flags) *flags = state;
  SetLastError(ERROR_SUCCESS);
  return connected;
}

}  // namespace platform
