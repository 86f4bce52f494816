// Internet transfers with WinINet's shape: HTTP and HTTPS downloads, FTP downloads, uploads
// and listings, local file sources, URL cracking, the connected state and proxy settings.
//
// Handles: InternetOpen gives a session; InternetOpenUrl opens a source through it (http,
// https, ftp, file); InternetConnect gives an FTP connection on which FtpOpenFile,
// FtpFindFirstFile, FtpGetFile and FtpPutFile work. Every handle is closed with
// InternetCloseHandle; a child keeps what it needs of its parent, so closing a parent first
// leaves the child usable until it is closed itself. A closed or unknown handle answers
// ERROR_INVALID_HANDLE.
//
// Errors: a failing call returns false or null and sets the thread's last error
// (platform/last_error.h) to a Windows code: the ERROR_INTERNET_* values below, or a system
// code such as ERROR_INVALID_HANDLE or ERROR_INSUFFICIENT_BUFFER.
//
// Transfers:
// - HTTP(S) requests speak HTTP/1.1 and never follow redirects: the caller reads the status
//   and the raw headers ("Location: ") and decides. InternetOpenUrl returns once the response
//   headers have arrived; a status other than 200 is not a failure of the open.
// - HTTPS verifies the peer against the system's CA bundle. FRESHLINE_CA_FILE, when set, names
//   a PEM file of further trusted CAs (for tests and private sites); verification is never
//   turned off.
// - InternetReadFile hands back exactly the bytes asked for while the source lasts, then one
//   shorter block, then 0 at the end. A transfer that breaks off fails the read instead of
//   handing back a short block, so a short block always means a complete source.
// - FTP logs in anonymously unless a URL or InternetConnect names a user. Passive mode is
//   used when INTERNET_FLAG_PASSIVE is among the flags of the session or of the InternetConnect
//   or InternetOpenUrl call, else active mode. Remote paths are relative to the login
//   directory; a leading "/" makes them absolute.
// - Time limits: connecting gives up after 30 s; a transfer that hears nothing from its
//   server for 60 s (no data, header or FTP answer; an upload the server stops taking) ends
//   with ERROR_INTERNET_TIMEOUT. Time the caller spends between reads or writes does not
//   count. Both durations pass through the clock's time scale (FRESHLINE_TIME_SCALE), and a
//   session may set its own with INTERNET_OPTION_CONNECT_TIMEOUT and
//   INTERNET_OPTION_RECEIVE_TIMEOUT (milliseconds).
//
// Threads: each handle is used by one thread at a time; any number of handles may be used on
// any number of threads at once. The state and option queries are thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/win_codes.h"

namespace platform {

struct InternetHandle;
using HINTERNET = InternetHandle*;

// Access types of InternetOpen.
constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the system's settings (see below)
constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr uint32_t INTERNET_OPEN_TYPE_PROXY = 3;
constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

// Services of InternetConnect (only FTP connections are offered).
constexpr uint32_t INTERNET_SERVICE_FTP = 1;
constexpr uint32_t INTERNET_SERVICE_HTTP = 3;

constexpr uint16_t INTERNET_DEFAULT_PORT = 0;  // the scheme's own port
constexpr uint16_t INTERNET_DEFAULT_FTP_PORT = 21;
constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr uint16_t INTERNET_DEFAULT_HTTPS_PORT = 443;

// Flags of InternetOpen, InternetOpenUrl, InternetConnect and FtpOpenFile. Flags about caches,
// cookies, dialogs and keeping connections are accepted and change nothing: this layer keeps
// no cache, sends no cookies, shows nothing and reuses FTP logins within a connection.
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
constexpr uint32_t INTERNET_FLAG_RAW_DATA = 0x40000000;
constexpr uint32_t INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;  // an http URL is requested over https
constexpr uint32_t INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr uint32_t INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;  // always so here
constexpr uint32_t INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr uint32_t INTERNET_FLAG_NO_UI = 0x00000200;
constexpr uint32_t INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr uint32_t FTP_TRANSFER_TYPE_UNKNOWN = 0x00000000;
constexpr uint32_t FTP_TRANSFER_TYPE_ASCII = 0x00000001;
constexpr uint32_t FTP_TRANSFER_TYPE_BINARY = 0x00000002;
constexpr uint32_t INTERNET_FLAG_TRANSFER_ASCII = FTP_TRANSFER_TYPE_ASCII;
constexpr uint32_t INTERNET_FLAG_TRANSFER_BINARY = FTP_TRANSFER_TYPE_BINARY;

// HttpQueryInfo levels and modifiers.
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_STATUS_TEXT = 20;
constexpr uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr uint32_t HTTP_QUERY_FLAG_NUMBER = 0x20000000;
constexpr uint32_t HTTP_QUERY_MODIFIER_FLAGS_MASK = 0xF0000000;

constexpr uint32_t HTTP_STATUS_OK = 200;
constexpr uint32_t HTTP_STATUS_MOVED = 301;
constexpr uint32_t HTTP_STATUS_REDIRECT = 302;
constexpr uint32_t HTTP_STATUS_REDIRECT_METHOD = 303;
constexpr uint32_t HTTP_STATUS_NOT_FOUND = 404;

// Options.
constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr uint32_t INTERNET_OPTION_PROXY = 38;
constexpr uint32_t INTERNET_OPTION_CONNECTED_STATE = 50;

// INTERNET_OPTION_CONNECTED_STATE: the user's online or offline switch.
struct INTERNET_CONNECTED_INFO {
  uint32_t dwConnectedState;  // INTERNET_STATE_CONNECTED or INTERNET_STATE_DISCONNECTED_BY_USER
  uint32_t dwFlags;           // ISO_FORCE_DISCONNECTED is accepted and changes nothing
};
constexpr uint32_t INTERNET_STATE_CONNECTED = 0x01;
constexpr uint32_t INTERNET_STATE_DISCONNECTED_BY_USER = 0x10;
constexpr uint32_t ISO_FORCE_DISCONNECTED = 0x01;

// Connection states of InternetGetConnectedState.
constexpr uint32_t INTERNET_CONNECTION_MODEM = 0x01;
constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;
constexpr uint32_t INTERNET_CONNECTION_PROXY = 0x04;
constexpr uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;
constexpr uint32_t INTERNET_CONNECTION_CONFIGURED = 0x40;

// Errors of this facility (with the system codes of win_codes.h).
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;  // the FTP server refused a command
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr uint32_t ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr uint32_t ERROR_INTERNET_LOGIN_FAILURE = 12015;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr uint32_t ERROR_INTERNET_INVALID_CA = 12045;
constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;  // headers beyond 256 KB
constexpr uint32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// Schemes of a cracked URL.
enum INTERNET_SCHEME : int32_t {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
};

// InternetCrackUrl flags: ICU_DECODE turns %XX escapes of the user name, password, path and
// extra information into their bytes (nothing is ever encoded).
constexpr uint32_t ICU_DECODE = 0x10000000;

// The parts of a URL. Fields are whole strings rather than pointers into the URL.
struct URL_COMPONENTS {
  std::string scheme;  // as written, without "://" ("http", "FTP")
  INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
  std::string hostName;  // an IPv6 address keeps its brackets; empty for a local file URL
  uint16_t nPort = 0;    // as written, else the scheme's default (0 for unknown and file)
  std::string userName;
  std::string password;
  std::string urlPath;    // from the first "/" after the host; a file URL's "/c:/x" is "c:/x"
  std::string extraInfo;  // "?query" and "#fragment", with their leading character
};

// The proxy answer of InternetQueryOption: the structure, then the texts it points to, in the
// caller's buffer. Read it with memcpy (the buffer need not be aligned for the structure).
struct INTERNET_PROXY_INFO {
  uint32_t dwAccessType;        // INTERNET_OPEN_TYPE_DIRECT or INTERNET_OPEN_TYPE_PROXY
  const char* lpszProxy;        // "host:port", or "http=host:port https=host:port ..."
  const char* lpszProxyBypass;  // ";"-separated host patterns; "" when none
};

constexpr size_t MAX_PATH = 260;

// One entry of an FTP listing.
struct WIN32_FIND_DATA {
  uint32_t dwFileAttributes = 0;  // FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL
  std::time_t lastWriteTime = 0;  // seconds since 1970-01-01 UTC; 0 when the server gave none
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  char cFileName[MAX_PATH] = {};  // NUL-terminated; longer names are not listed
};

// Sessions and connections. `proxy` and `proxyBypass` matter only for
// INTERNET_OPEN_TYPE_PROXY; INTERNET_OPEN_TYPE_PRECONFIG takes the settings that
// InternetQueryOption(nullptr, INTERNET_OPTION_PROXY) answers, when the session opens.
HINTERNET InternetOpen(const char* agent, uint32_t accessType, const char* proxy,
                       const char* proxyBypass, uint32_t flags);
// Opens an http, https, ftp or file URL for reading. `headers` are extra request lines
// ("Name: value", CR LF between them; `headersLength` 0 or all ones: up to the NUL).
HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers,
                          uint32_t headersLength, uint32_t flags, uintptr_t context);
// An FTP connection: logs in before it returns (ERROR_INTERNET_LOGIN_FAILURE when refused).
// A null or empty user logs in anonymously.
HINTERNET InternetConnect(HINTERNET session, const char* serverName, uint16_t serverPort,
                          const char* userName, const char* password, uint32_t service,
                          uint32_t flags, uintptr_t context);
// Closes any handle. Closing a file opened for writing finishes the upload and answers its
// result: false (with the error) when the server did not take the whole file.
bool InternetCloseHandle(HINTERNET handle);

bool InternetReadFile(HINTERNET file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Hands every byte to the upload before it returns.
bool InternetWriteFile(HINTERNET file, const void* buffer, uint32_t bytesToWrite,
                       uint32_t* bytesWritten);

// The status code (as text, or as a uint32_t with HTTP_QUERY_FLAG_NUMBER), the status text,
// or the raw response headers: the status line and every header line, each ending in CR LF,
// then an empty line. Texts are NUL-terminated; *bufferLength is in bytes: on success the
// length without the NUL, on ERROR_INSUFFICIENT_BUFFER the size needed with it. `index` may
// be null.
bool HttpQueryInfo(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* bufferLength,
                   uint32_t* index);

// FTP. `access` is GENERIC_READ or GENERIC_WRITE (win_codes.h); a file opened for writing is
// created or replaced on the server and filled by InternetWriteFile.
HINTERNET FtpOpenFile(HINTERNET connection, const char* fileName, uint32_t access, uint32_t flags,
                      uintptr_t context);
// Lists the directory of `searchFile` and keeps the entries whose name matches its last part,
// in listing order ("*" any run of characters, "?" one character, case counts; "." and ".."
// never). No match: null with ERROR_NO_MORE_FILES. A null or empty search lists everything.
HINTERNET FtpFindFirstFile(HINTERNET connection, const char* searchFile, WIN32_FIND_DATA* findData,
                           uint32_t flags, uintptr_t context);
// The next entry; false with ERROR_NO_MORE_FILES after the last.
bool InternetFindNextFile(HINTERNET find, WIN32_FIND_DATA* findData);
// Whole-file copies. A download goes to a temporary file beside `newFile` and replaces it
// only when complete; with `failIfExists` an existing file is left alone (ERROR_FILE_EXISTS).
bool FtpGetFile(HINTERNET connection, const char* remoteFile, const char* newFile,
                bool failIfExists, uint32_t flagsAndAttributes, uint32_t flags, uintptr_t context);
bool FtpPutFile(HINTERNET connection, const char* localFile, const char* newRemoteFile,
                uint32_t flags, uintptr_t context);

// Splits a URL ("scheme://user:password@host:port/path?query#fragment"; `urlLength` 0 means
// up to the NUL). The host ends at "/", "\", "?" or "#"; the user information at the last
// "@" before that. Fails with ERROR_INTERNET_UNRECOGNIZED_SCHEME when the text does not begin
// with a scheme of two or more characters and "://", and with ERROR_INTERNET_INVALID_URL for
// a bad port, a missing host (file URLs may have none), a host holding a blank, a byte
// above 0x7e or one of "\"<>^`{|}", control characters or, with ICU_DECODE, an escape of NUL.
bool InternetCrackUrl(const char* url, uint32_t urlLength, uint32_t flags,
                      URL_COMPONENTS* components);

// Connected state. Offline (false with INTERNET_CONNECTION_OFFLINE) when HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings" "GlobalUserOffline" is a
// non-zero DWORD. Otherwise connected when a network interface other than loopback is up
// (INTERNET_CONNECTION_MODEM for a point-to-point link, INTERNET_CONNECTION_LAN for others),
// with INTERNET_CONNECTION_PROXY added when a proxy is configured. FRESHLINE_CONNECTED=1 or
// =0 (for tests) stands for the interfaces' answer.
bool InternetGetConnectedState(uint32_t* flags, uint32_t reserved);

// INTERNET_OPTION_PROXY: with a null handle the system's settings, with a session its own.
// The system's settings: when the Internet Settings key above has "ProxyEnable" non-zero and
// a non-empty "ProxyServer" (with "ProxyOverride" as the bypass list), that proxy; else the
// environment's http_proxy, https_proxy (or HTTPS_PROXY) and ftp_proxy, with no_proxy (or
// NO_PROXY) as the bypass list; else direct access.
// INTERNET_OPTION_CONNECT_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT: a uint32_t of
// milliseconds, on a session.
// INTERNET_OPTION_CONNECTED_STATE (set only, null handle, an INTERNET_CONNECTED_INFO): the
// user's switch that InternetGetConnectedState reads. INTERNET_STATE_CONNECTED goes online
// ("GlobalUserOffline" becomes 0; nothing is written when the key does not exist, which is
// online already), INTERNET_STATE_DISCONNECTED_BY_USER goes offline (1). Every program of the
// user sees the change at its next query. A registry failure answers false with its code.
bool InternetQueryOption(HINTERNET handle, uint32_t option, void* buffer, uint32_t* bufferLength);
bool InternetSetOption(HINTERNET handle, uint32_t option, const void* buffer,
                       uint32_t bufferLength);

// Asks for a connection to the Internet. Nothing here dials, so this answers whether one is
// there: ERROR_SUCCESS when a network interface other than loopback is up (as for
// InternetGetConnectedState, FRESHLINE_CONNECTED standing in for the interfaces), else
// ERROR_INTERNET_CANNOT_CONNECT. The user's offline switch is not consulted: a caller that
// wants to go online clears it first (InternetSetOption).
uint32_t InternetAttemptConnect(uint32_t reserved);

}  // namespace platform
