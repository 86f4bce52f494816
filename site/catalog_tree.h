// The catalog tree that the upgrade site serves, laid out like the file share that clients
// may use instead: "MachineVer/<model>/<platform>/<major>/machine.ver" (below "<company>/"
// for a company), item files and description pages anywhere else in the tree. Names are
// looked up ignoring case, the way the share is read.
//
// Catalog files (names ending in ".ver") may hold the placeholder "@SITE@", which stands for
// the site's own address ("http://127.0.0.1:41234", no trailing "/"), so one tree works
// whatever address and port the site gets. The placeholder is filled in whenever such a file
// is served, and in the copy that Publish writes for file-share and FTP access.
//
// Immutable after construction; every method is thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace freshsite {

inline constexpr std::string_view kSitePlaceholder = "@SITE@";

class CatalogTree {
 public:
  CatalogTree(std::string root, std::string siteUrl);

  enum class Lookup : int { kFound = 0, kMissing = 1, kRefused = 2 };
  // Finds the regular file at `relativePath` ("/"-separated, a leading "/" allowed) and gives
  // its host path. kRefused for a component that is "." or holds "..", "\" or a control
  // character, and for a file that lies outside the tree through a link.
  Lookup Find(std::string_view relativePath, std::string* hostPath) const;

  // The bytes to serve for a file of the tree: catalog files with the placeholder filled in.
  std::optional<std::string> Content(const std::string& hostPath) const;

  // The tree path that an address of this site names ("<site>/files/a.exe?x" gives
  // "/files/a.exe"), or nullopt for an address of any other place.
  std::optional<std::string> PathOfSiteAddress(std::string_view address) const;

  // Writes a copy of the tree into `directory` with the placeholder filled in.
  bool Publish(const std::string& directory, std::string* error) const;

  const std::string& Root() const { return m_root; }
  const std::string& SiteUrl() const { return m_siteUrl; }

 private:
  std::string m_root;  // canonical host path
  std::string m_siteUrl;
};

// True for a catalog file name (".ver" ending, any case).
bool IsCatalogFile(std::string_view path);

}  // namespace freshsite
