/*
 * Maps section names and dependency words to package keys by cutting a ".update" or ".html" suffix
 * after the last point.
 */
#include "app/listmodel/package_key.h"

#include "platform/paths/paths.h"

namespace listmodel {

SectionNameParts SplitSectionName(std::string_view sectionName) {
  // Only the last point counts: "a.b.update" gives base "a.b", while "a.b" keeps its whole name.
  const size_t point = sectionName.rfind('.');
  if (point == std::string_view::npos) return {std::string(sectionName), std::string()};
  std::string extension(sectionName.substr(point));
  if (extension == ".update" || extension == ".html") {
    return {std::string(sectionName.substr(0, point)), std::move(extension)};
  }
  return {std::string(sectionName), std::move(extension)};
}

std::string PackageKey(std::string_view sectionName) {
  return SplitSectionName(platform::ToLowerAscii(sectionName)).base;
}

}  // namespace listmodel
