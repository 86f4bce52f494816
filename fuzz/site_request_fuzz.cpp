// The site's reading of request queries on arbitrary bytes: every catalog path it answers
// stays inside the tree, and the rest key keeps the whole remainder of the query.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "site/site_request.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A path the site may open below its tree: "/"-separated names, none empty, "." or holding
// "..", a backslash or a control character.
bool StaysInTree(std::string_view path) {
  while (true) {
    const size_t slash = path.find('/');
    if (freshsite::CheckPathComponent(path.substr(0, slash)) != freshsite::ComponentCheck::kFine) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const std::string_view query = freshsite::QueryOfTarget(target);
  for (const bool companyRequired : {false, true}) {
    const freshsite::RequestVerdict verdict =
        freshsite::ReadMachineVersionRequest(freshsite::RawQuery::Parse(query), companyRequired);
    Require(verdict.status == 200 || verdict.status == 400 || verdict.status == 404);
    Require((verdict.status == 200) == !verdict.relativePath.empty());
    if (verdict.status == 200) Require(StaysInTree(verdict.relativePath));
  }
  const freshsite::RawQuery download =
      freshsite::RawQuery::Parse(query, {freshsite::kDownloadAddressKey});
  const freshsite::RequestVerdict verdict = freshsite::ReadDownloadRequest(download);
  if (verdict.status == 200) {
    Require(query.size() >= verdict.relativePath.size() &&
            query.substr(query.size() - verdict.relativePath.size()) == verdict.relativePath);
  }
  return 0;
}
