// The URL cracker on arbitrary bytes: every split must describe the input consistently, and
// every wire URL built from it must be plain printable text that cracks back to the same
// scheme, host and port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/inet/inet.h"
#include "platform/inet/url_crack.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckParts(const platform::URL_COMPONENTS& parts, bool decoded) {
  Require(!parts.scheme.empty());
  Require(parts.extraInfo.empty() || parts.extraInfo[0] == '?' || parts.extraInfo[0] == '#');
  if (parts.nScheme == platform::INTERNET_SCHEME_HTTP ||
      parts.nScheme == platform::INTERNET_SCHEME_FTP) {
    Require(!parts.hostName.empty() && parts.nPort != 0);
  }
  // Even after ICU_DECODE turns escapes into bytes, no decoded part may hold a NUL byte.
  if (decoded) {
    for (const std::string* text :
         {&parts.userName, &parts.password, &parts.urlPath, &parts.extraInfo}) {
      Require(text->find('\0') == std::string::npos);
    }
  }
}

void CheckWireUrl(const std::string& url) {
  platform::RequestTarget target;
  // The parity of the length picks the second argument, so one corpus reaches both settings: a
  // 20-byte URL passes true, a 21-byte one false.
  if (!platform::MakeRequestTarget(url.c_str(), url.size() % 2 == 0, &target)) return;
  if (target.scheme == platform::INTERNET_SCHEME_FILE) return;
  for (char c : target.wireUrl) {
    const auto byte = static_cast<unsigned char>(c);
    // Every wire byte lies from 0x21 to 0x7E: no space, control character or byte above ASCII.
    Require(byte > 0x20 && byte < 0x7f);
  }
  platform::URL_COMPONENTS original, wire;
  Require(platform::InternetCrackUrl(url.c_str(), 0, 0, &original));
  Require(platform::InternetCrackUrl(target.wireUrl.c_str(), 0, 0, &wire));
  Require(wire.hostName == original.hostName);
  Require(wire.userName.empty() && wire.password.empty());
  Require(wire.extraInfo.find('#') == std::string::npos);
  // Scheme and port are compared except for an http URL of even length, which was built with the
  // second argument true.
  if (original.nScheme != platform::INTERNET_SCHEME_HTTP || url.size() % 2 != 0) {
    Require(wire.nScheme == original.nScheme && wire.nPort == original.nPort);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  platform::URL_COMPONENTS parts;
  // Each non-empty input is cracked twice, as given and with ICU_DECODE.
  for (uint32_t flags : {0u, platform::ICU_DECODE}) {
    if (size > 0 &&
        platform::InternetCrackUrl(url.data(), static_cast<uint32_t>(size), flags, &parts)) {
      CheckParts(parts, flags != 0);
    }
  }
  CheckWireUrl(url.substr(0, url.find('\0')));
  return 0;
}
