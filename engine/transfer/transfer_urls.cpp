/*
 * Builds the URLs of the transfer layer and splits server texts into host and port. Escaping comes
 * in two strengths. EscapeSome keeps every byte except control characters and a few named
 * specials, for object paths whose other characters already mean what they say. EscapeAllBut
 * escapes everything except the unreserved characters and a kept set, for user names, passwords
 * and listed file names. Both write uppercase "%XX" through AppendEscape.
 */
#include "engine/transfer/transfer_urls.h"

#include <charconv>

#include "engine/transfer/url_parser.h"
#include "platform/paths/paths.h"

namespace engine {
namespace {

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The byte is taken as unsigned so high bytes give two hex digits: a space gives "%20" and 0xE9
// gives "%E9".
void AppendEscape(char c, std::string* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  text->push_back('%');
  text->push_back(kHex[byte >> 4]);
  text->push_back(kHex[byte & 0x0f]);
}

// Bytes 0x00 to 0x1F and DEL.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Escapes control characters, which no URL may carry, and the characters of `specials`,
// keeping every other byte.
std::string EscapeSome(std::string_view text, std::string_view specials) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (IsControl(c) || specials.find(c) != std::string_view::npos) {
      AppendEscape(c, &escaped);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

// Escapes every byte except the unreserved ones and `keep`.
std::string EscapeAllBut(std::string_view text, std::string_view keep) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (IsUnreserved(c) || keep.find(c) != std::string_view::npos) {
      escaped.push_back(c);
    } else {
      AppendEscape(c, &escaped);
    }
  }
  return escaped;
}

}  // namespace

std::string BuildHttpUrl(bool secure, std::string_view server, std::string_view object) {
  // Only the part before the first '?' is escaped and the query is kept as given: "a%b#c?x=1"
  // becomes "a%25b%23c?x=1".
  const size_t query = object.find('?');
  std::string url = secure ? "https://" : "http://";
  url += server;
  url += EscapeSome(object.substr(0, query), "%#");
  if (query != std::string_view::npos) url += object.substr(query);
  return url;
}

std::string BuildFtpUrl(std::string_view server, std::string_view object, std::string_view user,
                        std::string_view password) {
  std::string text(server);
  // Drops one trailing separator so that "host/" and the '/' added below do not make "//".
  if (!text.empty() && platform::IsPathSeparator(text.back())) text.pop_back();
  const bool hasScheme = text.size() >= 6 && text.compare(3, 3, "://") == 0;
  std::string url = hasScheme ? text : "ftp://" + text;
  if (!user.empty()) {
    std::string login = EscapeAllBut(user, "");
    if (!password.empty()) login += ':' + EscapeAllBut(password, "");
    url.insert(6, login + '@');
  }
  if (object.empty() || !platform::IsPathSeparator(object.front())) url += '/';
  // Besides '%' and '#', '?' and ';' are escaped, because an FTP URL would otherwise read them as
  // a query or as a ";type=" parameter.
  url += EscapeSome(object, "%#?;");
  return url;
}

std::string BuildListedFileUrl(const CParsedUrl& search, std::string_view name) {
  const size_t lastSlash = search.object.rfind('/');
  const std::string_view directory = lastSlash == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(search.object).substr(0, lastSlash + 1);
  std::string url = "ftp://" + search.server;
  if (directory.empty() || directory.front() != '/') url += '/';
  url += EscapeSome(directory, "%#?;");
  // '/' is not kept, so a listed name cannot add path segments, and '%', '#', '?' and ';' are
  // escaped, so a name holding them comes back unchanged when the URL is read.
  url += EscapeAllBut(name, "!$&'()*+,=@");
  return url;
}

bool SplitServer(std::string_view server, uint16_t defaultPort, std::string* host, uint16_t* port) {
  // "[v6]:port" carries its port after the bracket; a bare name carries it after its only ":".
  size_t colon = std::string_view::npos;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close != std::string_view::npos && close + 1 < server.size() && server[close + 1] == ':') {
      colon = close + 1;
    }
  } else if (server.find(':') == server.rfind(':')) {
    colon = server.find(':');
  }
  *host = std::string(server.substr(0, colon));
  *port = defaultPort;
  if (colon == std::string_view::npos) return true;
  const std::string_view digits = server.substr(colon + 1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Refuses empty digits ("host:"), trailing characters ("host:80x"), port 0 and values above
  // 65535; the host is already set and the port is the default when false is returned.
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) {
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace engine
