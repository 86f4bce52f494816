// The engine's one URL parser: every address the engine handles (the machine version
// address, section addresses, task URLs, listed files) is split here.
//
// A parsed address keeps the text as passed in, its service (the platform cracker's scheme),
// server, object and port. The object is the decoded path, followed by "?" and the query as
// written when the address has one; a user name and password written in the address are
// parsed and dropped (credentials come from separate fields). Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/inet/inet.h"

namespace engine {

struct CParsedUrl {
  std::string address;  // the address text as passed in
  platform::INTERNET_SCHEME service = platform::INTERNET_SCHEME_UNKNOWN;
  std::string scheme;  // the service as written ("ftp", "HTTP")
  // The host name (empty for a local file URL), followed by ":" and the port when the address
  // names a port other than its service's default, so that a transfer given the server alone
  // still reaches that port.
  std::string server;
  std::string object;  // the decoded path from its first "/", then "?query" as written
  uint16_t port = 0;   // the port written, else the service's default (0 for file)
};

// Splits `address`: an address with a "?" is cut at the first one, the part before it cracked
// (escapes decoded, nothing encoded) and "?" and the rest appended to the object; any other
// address is cracked whole. False when the platform's cracker refuses the address, for a
// query holding a control character, and for a host name holding a ":" outside brackets (it
// could not be told from the port).
bool ParseUrl(std::string_view address, CParsedUrl* parsed);

// True when the object holds "*" or "?"; every address with a query is therefore a wildcard.
bool IsWildcard(const CParsedUrl& parsed);

}  // namespace engine
