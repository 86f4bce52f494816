// What a request to the upgrade site asks for, read from its raw request target.
//
// Clients send query values as they are, without percent-encoding ("Model=Quorvel_Aero_14",
// "URL=http://host/files/a.exe"), so the query is split here and never decoded: pairs are
// separated by "&", a key from its value by the first "=". Keys compare ignoring ASCII case
// and the first of duplicate keys wins. Values name directories of the catalog tree only
// after CheckPathComponent has accepted them. All functions are pure and thread-safe.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace freshsite {

class RawQuery {
 public:
  // Splits `query` (the text after "?"). A key named in `restKeys` takes everything after
  // its "=" up to the end of the query, "&" included: its value is an address that may carry
  // a query of its own, and clients put such a key last.
  static RawQuery Parse(std::string_view query,
                        std::initializer_list<std::string_view> restKeys = {});

  // The value of `key`, or nullopt when the key is absent.
  std::optional<std::string> Find(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return m_pairs; }

 private:
  std::vector<std::pair<std::string, std::string>> m_pairs;
};

// The text after the first "?" of a request target, "" when it has none.
std::string_view QueryOfTarget(std::string_view target);

enum class ComponentCheck : int { kFine = 0, kEmpty = 1, kHostile = 2 };

// Whether a value may name one directory of the catalog tree: an empty value is kEmpty;
// ".", any text holding "..", "/", "\", NUL or another control character is kHostile.
ComponentCheck CheckPathComponent(std::string_view value);

// The major version of an OS version text: the text before its first "." unless that "."
// is the first character, else the whole text ("5.1.2600" gives "5").
std::string MajorVersionOf(std::string_view osVersion);

// The answer to a request before any file is read: an HTTP status with a short text, and
// for 200 the catalog file the request names, relative to the tree root with "/".
struct RequestVerdict {
  int status = 200;
  std::string message;
  std::string relativePath;
};

// A machine version request ("[CompanyID=...&]VREver=2.0&Model=...&OS=...&OSVER=..."). The
// file lies at "MachineVer/<Model>/<OS>/<major of OSVER>/machine.ver", below "<CompanyID>/"
// when a company is named. Hostile values answer 400; a missing or empty key, or a protocol
// version other than "2.0", 404. `companyRequired` is set for the company page.
RequestVerdict ReadMachineVersionRequest(const RawQuery& query, bool companyRequired);

// The company download request ("CompanyID=...&URL=..."): the verdict carries the address in
// `relativePath` when both keys are there (404 otherwise); the caller decides whether the
// address belongs to the site.
RequestVerdict ReadDownloadRequest(const RawQuery& query);

// The keys of the download request whose value runs to the end of the query.
inline constexpr std::string_view kDownloadAddressKey = "URL";

}  // namespace freshsite
