// URL text helpers of the transfer layer, beside InternetCrackUrl (inet.h): the one place
// where URLs from callers are split, decoded and encoded for the wire.
#pragma once

#include <string>
#include <string_view>

#include "platform/inet/inet.h"

namespace platform {

// Where a URL given to InternetOpenUrl leads, ready for the transfer.
struct RequestTarget {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  // http, https, ftp: "scheme://host:port/path?query" without user information or fragment;
  // blanks, quotes, angle brackets, backslashes and bytes above 0x7e escaped, existing
  // escapes kept.
  std::string wireUrl;
  std::string userName;   // decoded
  std::string password;   // decoded
  std::string localPath;  // file: the decoded path
  std::string hostName;   // file: the host, empty for local paths
};

// Cracks `url` and builds its target; `secure` turns an http URL into https (port 80 into
// 443). False with the last error set (see InternetCrackUrl).
bool MakeRequestTarget(const char* url, bool secure, RequestTarget* target);

// "ftp://host:port/path" for a path on an FTP connection. Every byte of the path except
// letters, digits, "-._~" and "/" is escaped, so any file name travels unchanged; a leading
// "/" becomes "%2F", which makes the path absolute on the server instead of relative to the
// login directory.
std::string MakeFtpUrl(std::string_view host, uint16_t port, std::string_view path);

}  // namespace platform
