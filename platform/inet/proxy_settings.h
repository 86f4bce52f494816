// Proxy settings of the transfer layer: the system's choice (the user's Internet Settings in
// the registry, then the environment) and the proxy that a list in WinINet's form gives for
// one scheme.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct ProxySettings {
  bool useProxy = false;
  std::string servers;  // "host:port", or "http=host:port https=host:port ftp=host:port"
  std::string bypass;   // host patterns separated by ";", "," or blanks; "<local>" for plain names
};

// HKEY_CURRENT_USER Internet Settings "ProxyEnable" (non-zero DWORD) with "ProxyServer" and
// "ProxyOverride"; else http_proxy, https_proxy (or HTTPS_PROXY), ftp_proxy and no_proxy (or
// NO_PROXY); else direct. Read at every call.
ProxySettings SystemProxySettings();

// The proxy for a scheme ("http", "https", "ftp"): its "scheme=" entry, else an entry without
// a scheme; "" when the list names none (the scheme goes direct).
std::string ProxyForScheme(std::string_view servers, std::string_view scheme);

// The bypass list as libcurl's comma-separated host list ("*.example.com" and ".example.com"
// become "example.com", "<local>" becomes the loopback names).
std::string BypassAsHostList(std::string_view bypass);

}  // namespace platform
