#include "platform/inet/url_crack.h"

#include <cstring>
#include <optional>

#include "platform/inet/inet.h"
#include "platform/last_error.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

struct KnownScheme {
  const char* name;
  INTERNET_SCHEME scheme;
  uint16_t port;
  bool needsHost;
};

constexpr KnownScheme kKnownSchemes[] = {
    {"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT, true},
    {"gopher", INTERNET_SCHEME_GOPHER, 70, true},
    {"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT, true},
    {"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT, true},
    {"file", INTERNET_SCHEME_FILE, 0, false},
};

// Characters that may not stand in a URL as they are.
constexpr std::string_view kUnsafeInUrl = " \"<>\\^`{|}";

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

void AppendEscape(unsigned char byte, std::string* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text->push_back('%');
  text->push_back(kHex[byte >> 4]);
  text->push_back(kHex[byte & 0x0f]);
}

// Appends URL text, escaping what may not stand in a request line; escapes stay as they are.
// Control characters never get here: cracking refuses them.
void AppendForWire(std::string_view text, std::string* url) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x7e || kUnsafeInUrl.find(c) != std::string_view::npos) {
      AppendEscape(byte, url);
    } else {
      url->push_back(c);
    }
  }
}

int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is. Nothing when an
// escape names NUL, which no later C string could carry.
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = (text[i] == '%' && i + 2 < text.size()) ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      decoded.push_back(text[i]);
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    i += 2;
  }
  return decoded;
}

// The scheme's length, when the text begins with a scheme of two or more characters and
// "://" (one letter is a drive, as in "c://x").
size_t SchemeLength(std::string_view url) {
  size_t length = 0;
  while (length < url.size() && (IsAsciiAlpha(url[length]) ||
                                 (length > 0 && (IsAsciiDigit(url[length]) || url[length] == '+' ||
                                                 url[length] == '-' || url[length] == '.')))) {
    ++length;
  }
  if (length < 2 || url.substr(length, 3) != "://") return 0;
  return length;
}

// Host names are plain ASCII without the characters that no URL may carry.
bool IsPlainHost(std::string_view host) {
  for (char c : host) {
    if (static_cast<unsigned char>(c) > 0x7e || kUnsafeInUrl.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Splits "host:port" (or "[v6]:port"); false for a port that is not 1..65535 in digits.
bool SplitHostPort(std::string_view hostPort, std::string* host, std::optional<uint16_t>* port) {
  size_t colon = std::string_view::npos;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else {
    colon = hostPort.rfind(':');
  }
  *host = std::string(hostPort.substr(0, colon));
  if (colon == std::string_view::npos) return true;
  const std::string_view digits = hostPort.substr(colon + 1);
  if (digits.empty()) return true;  // "host:" keeps the default port
  uint32_t value = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c) || digits.size() > 5) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// A file URL names a local path: "/c:/dir" is the drive path "c:/dir".
std::string LocalFilePath(std::string path) {
  if (path.size() >= 3 && IsPathSeparator(path[0]) && IsAsciiAlpha(path[1]) &&
      (path[2] == ':' || path[2] == '|')) {
    path.erase(0, 1);
    path[1] = ':';
  }
  return path;
}

uint32_t Crack(std::string_view url, bool decode, URL_COMPONENTS* parts) {
  for (char c : url) {
    if (IsControl(c)) return ERROR_INTERNET_INVALID_URL;
  }
  const size_t schemeLength = SchemeLength(url);
  if (schemeLength == 0) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  parts->scheme = std::string(url.substr(0, schemeLength));
  const KnownScheme* known = nullptr;
  for (const KnownScheme& candidate : kKnownSchemes) {
    if (EqualsIgnoreCase(parts->scheme, candidate.name)) known = &candidate;
  }
  parts->nScheme = known ? known->scheme : INTERNET_SCHEME_UNKNOWN;

  const std::string_view rest = url.substr(schemeLength + 3);
  const size_t authorityEnd = std::min(rest.find_first_of("/\\?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  const size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  std::string_view user, password;
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    const size_t colon = userInfo.find(':');
    user = userInfo.substr(0, colon);
    if (colon != std::string_view::npos) password = userInfo.substr(colon + 1);
    hostPort = authority.substr(at + 1);
  }
  std::optional<uint16_t> port;
  if (!SplitHostPort(hostPort, &parts->hostName, &port) || !IsPlainHost(parts->hostName)) {
    return ERROR_INTERNET_INVALID_URL;
  }
  if (parts->hostName.empty() && known && known->needsHost) return ERROR_INTERNET_INVALID_URL;
  parts->nPort = port.value_or(known ? known->port : 0);

  const std::string_view pathAndExtra = rest.substr(authorityEnd);
  const size_t extraStart = std::min(pathAndExtra.find_first_of("?#"), pathAndExtra.size());
  std::string_view fields[] = {user, password, pathAndExtra.substr(0, extraStart),
                               pathAndExtra.substr(extraStart)};
  std::string* targets[] = {&parts->userName, &parts->password, &parts->urlPath, &parts->extraInfo};
  for (size_t i = 0; i < 4; ++i) {
    std::optional<std::string> text =
        decode ? PercentDecode(fields[i]) : std::optional<std::string>(std::string(fields[i]));
    if (!text) return ERROR_INTERNET_INVALID_URL;
    *targets[i] = std::move(*text);
  }
  if (parts->nScheme == INTERNET_SCHEME_FILE) parts->urlPath = LocalFilePath(parts->urlPath);
  return ERROR_SUCCESS;
}

}  // namespace

bool InternetCrackUrl(const char* url, uint32_t urlLength, uint32_t flags,
                      URL_COMPONENTS* components) {
  if (!url || !components) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string_view text(url, urlLength ? urlLength : std::strlen(url));
  URL_COMPONENTS parts;
  const uint32_t error = Crack(text, (flags & ICU_DECODE) != 0, &parts);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  *components = std::move(parts);
  return true;
}

bool MakeRequestTarget(const char* url, bool secure, RequestTarget* target) {
  URL_COMPONENTS decoded, raw;
  if (!InternetCrackUrl(url, 0, ICU_DECODE, &decoded) || !InternetCrackUrl(url, 0, 0, &raw)) {
    return false;
  }
  target->scheme = decoded.nScheme;
  target->userName = decoded.userName;
  target->password = decoded.password;
  target->hostName = decoded.hostName;
  target->localPath = decoded.urlPath;
  const char* scheme = nullptr;
  uint16_t port = raw.nPort;
  switch (raw.nScheme) {
    case INTERNET_SCHEME_HTTP:
      scheme = secure ? "https" : "http";
      if (secure && port == INTERNET_DEFAULT_HTTP_PORT) port = INTERNET_DEFAULT_HTTPS_PORT;
      break;
    case INTERNET_SCHEME_HTTPS:
      scheme = "https";
      break;
    case INTERNET_SCHEME_FTP:
      scheme = "ftp";
      break;
    case INTERNET_SCHEME_FILE:
      return true;
    default:
      SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
      return false;
  }
  const std::string_view query =
      std::string_view(raw.extraInfo)
          .substr(0, std::min(raw.extraInfo.find('#'), raw.extraInfo.size()));
  std::string path = raw.urlPath;
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  target->wireUrl = std::string(scheme) + "://" + raw.hostName + ":" + std::to_string(port);
  AppendForWire(path, &target->wireUrl);
  AppendForWire(query, &target->wireUrl);
  return true;
}

std::string MakeFtpUrl(std::string_view host, uint16_t port, std::string_view path) {
  std::string url = "ftp://";
  const bool bareIpv6 = host.find(':') != std::string_view::npos && host.front() != '[';
  url.append(bareIpv6 ? "[" : "").append(host).append(bareIpv6 ? "]" : "");
  url.append(":").append(std::to_string(port)).append("/");
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool plain = IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' ||
                       c == '~' || (c == '/' && i > 0);
    if (plain) {
      url.push_back(c);
    } else {
      AppendEscape(static_cast<unsigned char>(c), &url);
    }
  }
  return url;
}

}  // namespace platform
