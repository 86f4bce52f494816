/*
 * Works out the proxy the system asks for and takes WinINet-style proxy text apart per scheme.
 * SystemProxySettings tries the user's Internet Settings key first, then the proxy environment
 * variables, and reads both afresh on every call. ProxyForScheme and BypassAsHostList split their
 * text with the same SplitList helper.
 */
#include "platform/inet/proxy_settings.h"

#include <cstdlib>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

constexpr const char* kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Cuts the text at any separator and drops empty pieces, so a run of separators counts as one:
// "a;; b" split on "; " gives "a" and "b". When no separator is left, npos becomes the rest of the
// text through min.
std::vector<std::string_view> SplitList(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const size_t end = std::min(text.find_first_of(separators), text.size());
    if (end > 0) items.push_back(text.substr(0, end));
    // end + 1 skips the separator, and min keeps remove_prefix in range for the last piece.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return items;
}

std::string Environment(const char* name, const char* alternative = nullptr) {
  const char* value = std::getenv(name);
  if ((!value || !*value) && alternative) value = std::getenv(alternative);
  return value ? value : "";
}

// Any failed step, including a zero ProxyEnable or an empty ProxyServer, means no registry proxy.
bool RegistryProxy(ProxySettings* settings) {
  RegistryKey key;
  uint32_t enabled = 0;
  if (key.Open(HKEY_CURRENT_USER, kInternetSettingsKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      key.QueryDword("ProxyEnable", &enabled) != ERROR_SUCCESS || enabled == 0 ||
      key.QueryString("ProxyServer", &settings->servers) != ERROR_SUCCESS ||
      settings->servers.empty()) {
    return false;
  }
  if (key.QueryString("ProxyOverride", &settings->bypass) != ERROR_SUCCESS) {
    settings->bypass.clear();
  }
  settings->useProxy = true;
  return true;
}

bool EnvironmentProxy(ProxySettings* settings) {
  // curl reads only the lower-case http_proxy, because a CGI program sees a request's
  // "Proxy:" header as HTTP_PROXY; the same rule holds here.
  const std::pair<const char*, std::string> entries[] = {
      {"http", Environment("http_proxy")},
      {"https", Environment("https_proxy", "HTTPS_PROXY")},
      {"ftp", Environment("ftp_proxy", "FTP_PROXY")},
  };
  std::string servers;
  for (const auto& [scheme, proxy] : entries) {
    if (proxy.empty()) continue;
    if (!servers.empty()) servers += ' ';
    servers += std::string(scheme) + "=" + proxy;
  }
  if (servers.empty()) return false;
  settings->useProxy = true;
  settings->servers = servers;
  settings->bypass = Environment("no_proxy", "NO_PROXY");
  return true;
}

}  // namespace

ProxySettings SystemProxySettings() {
  ProxySettings settings;
  if (RegistryProxy(&settings)) return settings;
  // RegistryProxy may have written servers before it failed, so the settings are cleared before
  // the environment is tried.
  settings = {};
  if (EnvironmentProxy(&settings)) return settings;
  return {};
}

// The first entry without "=" is kept as the fallback. A "scheme=" entry whose scheme matches
// without case wins wherever it stands. For "http=a:1 general:2" and the scheme "ftp", the result
// is "general:2".
std::string ProxyForScheme(std::string_view servers, std::string_view scheme) {
  std::string_view general;
  for (std::string_view entry : SplitList(servers, "; \t")) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (general.empty()) general = entry;
    } else if (EqualsIgnoreCase(entry.substr(0, equals), scheme)) {
      return std::string(entry.substr(equals + 1));
    }
  }
  return std::string(general);
}

std::string BypassAsHostList(std::string_view bypass) {
  std::string hosts;
  for (std::string_view pattern : SplitList(bypass, "; ,\t")) {
    std::string host;
    if (pattern == "<local>") {
      host = "localhost,127.0.0.1,::1";
    } else {
      // "*." and then "." are stripped, so "*.corp" gives "corp", while a bare "*" stays as it is.
      if (pattern.substr(0, 2) == "*.") pattern.remove_prefix(2);
      if (pattern.substr(0, 1) == ".") pattern.remove_prefix(1);
      host = std::string(pattern);
    }
    if (host.empty()) continue;
    if (!hosts.empty()) hosts += ',';
    hosts += host;
  }
  return hosts;
}

}  // namespace platform
