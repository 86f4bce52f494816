#include "engine/transfer/url_parser.h"

namespace engine {
namespace {

uint16_t DefaultPort(platform::INTERNET_SCHEME service) {
  switch (service) {
    case platform::INTERNET_SCHEME_FTP:
      return platform::INTERNET_DEFAULT_FTP_PORT;
    case platform::INTERNET_SCHEME_HTTP:
      return platform::INTERNET_DEFAULT_HTTP_PORT;
    case platform::INTERNET_SCHEME_HTTPS:
      return platform::INTERNET_DEFAULT_HTTPS_PORT;
    case platform::INTERNET_SCHEME_GOPHER:
      return 70;
    default:
      return 0;
  }
}

}  // namespace

bool ParseUrl(std::string_view address, CParsedUrl* parsed) {
  const size_t question = address.find('?');
  // The query is kept as written: like the rest of an address it may hold no control
  // character, which no request could carry.
  if (question != std::string_view::npos) {
    for (char c : address.substr(question)) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
  }
  const std::string base(address.substr(0, question));
  platform::URL_COMPONENTS parts;
  if (!platform::InternetCrackUrl(base.c_str(), static_cast<uint32_t>(base.size()),
                                  platform::ICU_DECODE, &parts)) {
    return false;
  }
  // The server text carries the port after a ":", so a host must hold none of its own
  // (an IPv6 address keeps its brackets).
  if (parts.hostName.find(':') != std::string::npos && parts.hostName.front() != '[') {
    return false;
  }
  CParsedUrl result;
  result.address = std::string(address);
  result.service = parts.nScheme;
  result.scheme = std::move(parts.scheme);
  result.port = parts.nPort;
  result.server = std::move(parts.hostName);
  if (parts.nPort != DefaultPort(parts.nScheme)) {
    result.server += ':' + std::to_string(parts.nPort);
  }
  result.object = std::move(parts.urlPath);
  if (question != std::string_view::npos) result.object += address.substr(question);
  *parsed = std::move(result);
  return true;
}

bool IsWildcard(const CParsedUrl& parsed) {
  return parsed.object.find_first_of("*?") != std::string::npos;
}

}  // namespace engine
