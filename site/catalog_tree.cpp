/*
 * Maps request paths onto a host directory and serves or copies its files, filling the site
 * address into catalog files. Find builds the host path one component at a time, then
 * canonicalises it and checks that it still lies under the canonical root. Content reads a found
 * file and fills in the placeholders, and Publish walks the tree and writes a filled copy
 * elsewhere. The root and the site address are fixed at construction.
 */
#include "site/catalog_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths/paths.h"
#include "site/site_request.h"

namespace freshsite {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(content).str();
}

std::string FillPlaceholder(std::string text, const std::string& siteUrl) {
  for (size_t at = text.find(kSitePlaceholder); at != std::string::npos;
       at = text.find(kSitePlaceholder, at + siteUrl.size())) {
    text.replace(at, kSitePlaceholder.size(), siteUrl);
  }
  return text;
}

bool IsInside(const fs::path& path, const fs::path& root) {
  // Compares whole path components, so /srv/tree2 is not inside /srv/tree even though it shares
  // that text prefix.
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

bool IsCatalogFile(std::string_view path) {
  return path.size() >= 4 && platform::EqualsIgnoreCase(path.substr(path.size() - 4), ".ver");
}

CatalogTree::CatalogTree(std::string root, std::string siteUrl) : m_siteUrl(std::move(siteUrl)) {
  std::error_code error;
  const fs::path canonical = fs::canonical(root, error);
  // When the root cannot be canonicalised, for example because it does not exist, it is kept as
  // given.
  m_root = error ? std::move(root) : canonical.string();
}

CatalogTree::Lookup CatalogTree::Find(std::string_view relativePath, std::string* hostPath) const {
  std::string joined = m_root;
  while (!relativePath.empty()) {
    const size_t slash = relativePath.find('/');
    const std::string_view component = relativePath.substr(0, slash);
    // Empty components from a leading, trailing or doubled "/" are skipped rather than refused.
    if (!component.empty()) {
      if (CheckPathComponent(component) != ComponentCheck::kFine) return Lookup::kRefused;
      joined += "/";
      joined += component;
    }
    if (slash == std::string_view::npos) break;
    relativePath.remove_prefix(slash + 1);
  }
  const std::string resolved = platform::ResolvePath(joined);
  std::error_code error;
  if (!fs::is_regular_file(resolved, error)) return Lookup::kMissing;
  const fs::path canonical = fs::canonical(resolved, error);
  if (error) return Lookup::kMissing;
  // The check comes after canonicalising, so a symbolic link inside the tree that points outside
  // it is refused.
  if (!IsInside(canonical, m_root)) return Lookup::kRefused;
  *hostPath = canonical.string();
  return Lookup::kFound;
}

std::optional<std::string> CatalogTree::Content(const std::string& hostPath) const {
  std::optional<std::string> content = ReadWholeFile(hostPath);
  if (content && IsCatalogFile(hostPath)) {
    *content = FillPlaceholder(std::move(*content), m_siteUrl);
  }
  return content;
}

std::optional<std::string> CatalogTree::PathOfSiteAddress(std::string_view address) const {
  if (address.size() <= m_siteUrl.size() || address[m_siteUrl.size()] != '/' ||
      !platform::EqualsIgnoreCase(address.substr(0, m_siteUrl.size()), m_siteUrl)) {
    return std::nullopt;
  }
  const std::string_view path = address.substr(m_siteUrl.size());
  return std::string(path.substr(0, path.find_first_of("?#")));
}

bool CatalogTree::Publish(const std::string& directory, std::string* error) const {
  std::error_code failure;
  fs::create_directories(directory, failure);
  const fs::path target = fs::weakly_canonical(directory, failure);
  // Publishing into the tree itself would make the walk copy its own output, so any target inside
  // the root is refused.
  if (failure || IsInside(target, m_root)) {
    *error = "cannot publish into " + directory;
    return false;
  }
  for (auto entry = fs::recursive_directory_iterator(m_root, failure);
       !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
    const fs::path copy = target / fs::relative(entry->path(), m_root, failure);
    if (failure) break;
    if (entry->is_directory(failure)) {
      fs::create_directories(copy, failure);
    } else if (IsCatalogFile(entry->path().string())) {
      const std::optional<std::string> content = Content(entry->path().string());
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      if (!content || !(out << *content) || !out.flush()) {
        *error = "cannot write " + copy.string();
        return false;
      }
    } else {
      fs::copy_file(entry->path(), copy, fs::copy_options::overwrite_existing, failure);
    }
  }
  if (failure) *error = "cannot copy " + m_root + " to " + directory + ": " + failure.message();
  return !failure;
}

}  // namespace freshsite
