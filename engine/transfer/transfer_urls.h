// The URLs the transfers build from a server and an object, and the URL of a listed file.
//
// Objects come from the URL parser, decoded: when one becomes part of a URL again, the
// characters that URL text would read as an escape or a delimiter ("%", "#", and for FTP "?"
// and ";", which would begin a ";type=" transfer mode) and control characters are escaped,
// so the transfer asks for the very path the object names. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct CParsedUrl;

// "http://" (or "https://" when `secure`) + server + object; the object's query, from its
// first "?", stays as written.
std::string BuildHttpUrl(bool secure, std::string_view server, std::string_view object);

// The URL of an FTP download: the server text without one trailing "\" or "/", with "ftp://"
// in front unless "://" stands at its position 3; a "/" unless the object begins with "\" or
// "/"; the object. A non-empty user (and password) goes into the URL, escaped, so the
// download logs in as that user; else it logs in anonymously.
std::string BuildFtpUrl(std::string_view server, std::string_view object, std::string_view user,
                        std::string_view password);

// The URL of the file `name` listed by a wildcard search: "ftp://", the server, the object's
// text up to its last "/", and the name, escaped so that parsing the URL gives the name back
// byte for byte and the URL holds no blank or control character.
std::string BuildListedFileUrl(const CParsedUrl& search, std::string_view name);

// Splits a server text "host", "host:port" or "[v6]:port"; the port is `defaultPort` when
// none is written. False for a port that is not 1..65535.
bool SplitServer(std::string_view server, uint16_t defaultPort, std::string* host, uint16_t* port);

}  // namespace engine
