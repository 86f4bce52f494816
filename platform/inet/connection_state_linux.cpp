// The connected state: the user's offline switch (read and set), the network interfaces that
// are up, the configured proxy, and the connection attempt.
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "platform/inet/inet.h"
#include "platform/inet/inet_handles.h"
#include "platform/inet/proxy_settings.h"
#include "platform/last_error.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// The key is opened under HKEY_CURRENT_USER through RegistryKey; the DWORD kOfflineValue in it
// holds the user's offline switch.
constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kOfflineValue = "GlobalUserOffline";

bool UserIsOffline() {
  RegistryKey key;
  uint32_t offline = 0;
  // Any failure to open the key or read the value counts as online; only a stored nonzero value
  // means offline.
  return key.Open(HKEY_CURRENT_USER, kInternetSettings, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         key.QueryDword(kOfflineValue, &offline) == ERROR_SUCCESS && offline != 0;
}

// Writes the user's offline switch; going online needs no key where none exists.
int32_t WriteUserOffline(bool offline) {
  RegistryKey key;
  // Going offline creates the key when needed, while going online only opens it, so no key is made
  // just to store 0.
  const int32_t opened = offline ? key.Create(HKEY_CURRENT_USER, kInternetSettings, KEY_SET_VALUE)
                                 : key.Open(HKEY_CURRENT_USER, kInternetSettings, KEY_SET_VALUE);
  if (opened == ERROR_FILE_NOT_FOUND && !offline) return ERROR_SUCCESS;
  if (opened != ERROR_SUCCESS) return opened;
  return key.SetDword(kOfflineValue, offline ? 1 : 0);
}

// INTERNET_CONNECTION_LAN or INTERNET_CONNECTION_MODEM for the first interface other than
// loopback that is up and has an address; 0 when there is none.
uint32_t InterfaceConnection() {
  // FRESHLINE_CONNECTED overrides detection: "1" reports a LAN and "0" no connection; any other
  // value falls through to the real interfaces.
  if (const char* forced = std::getenv("FRESHLINE_CONNECTED")) {
    if (std::strcmp(forced, "1") == 0) return INTERNET_CONNECTION_LAN;
    if (std::strcmp(forced, "0") == 0) return 0;
  }
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return 0;
  uint32_t kind = 0;
  // The loop stops at the first qualifying interface, because kind is then nonzero.
  for (const ifaddrs* entry = interfaces; entry && kind == 0; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    // Entries without an address, loopback entries and entries not both up and running are
    // skipped.
    if (!entry->ifa_addr || (flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) {
      continue;
    }
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // A point-to-point link reports as a modem; every other qualifying interface reports as a LAN.
    kind = (flags & IFF_POINTOPOINT) ? INTERNET_CONNECTION_MODEM : INTERNET_CONNECTION_LAN;
  }
  ::freeifaddrs(interfaces);
  return kind;
}

}  // namespace

bool InternetGetConnectedState(uint32_t* flags, uint32_t) {
  uint32_t state = 0;
  bool connected = false;
  // The offline switch wins: the flags say OFFLINE and the result is false even when interfaces
  // are up.
  if (UserIsOffline()) {
    state = INTERNET_CONNECTION_OFFLINE;
  } else {
    state = InterfaceConnection();
    connected = state != 0;
    // The proxy flag is added only to a connected state, and only when the system proxy settings
    // have useProxy set.
    if (connected && SystemProxySettings().useProxy) state |= INTERNET_CONNECTION_PROXY;
  }
  if (flags) *flags = state;
  // The last error is cleared on both the true and the false result, so false alone tells the
  // caller it is not connected.
  SetLastError(ERROR_SUCCESS);
  return connected;
}

bool SetConnectedState(const void* buffer, uint32_t bufferLength) {
  INTERNET_CONNECTED_INFO info{};
  // The length must equal sizeof(INTERNET_CONNECTED_INFO) exactly. The memcpy copy puts no
  // alignment demand on the caller's buffer.
  if (!buffer || bufferLength != sizeof info) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  std::memcpy(&info, buffer, sizeof info);
  // Only CONNECTED and DISCONNECTED_BY_USER are accepted; connecting clears the offline switch and
  // the other sets it.
  if (info.dwConnectedState != INTERNET_STATE_CONNECTED &&
      info.dwConnectedState != INTERNET_STATE_DISCONNECTED_BY_USER) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const int32_t written =
      WriteUserOffline(info.dwConnectedState == INTERNET_STATE_DISCONNECTED_BY_USER);
  if (written != ERROR_SUCCESS) return Fail(static_cast<uint32_t>(written));
  SetLastError(ERROR_SUCCESS);
  return true;
}

uint32_t InternetAttemptConnect(uint32_t) {
  // This consults only the interfaces, not the user's offline switch; the argument is ignored.
  return InterfaceConnection() != 0 ? static_cast<uint32_t>(ERROR_SUCCESS)
                                    : ERROR_INTERNET_CANNOT_CONNECT;
}

}  // namespace platform
