// Package keys: the sections of one package in a machine version file share a base name and
// differ by the extension ".update" (the package itself) or ".html" (its description page),
// so sections foo, foo.update and foo.html all belong to the package with key "foo". A name
// whose text after its last point is anything else is a key of its own ("foo.bar").
// Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace listmodel {

// A section name split at its last point. `extension` keeps the point and is empty when the
// name has none; `base` is the name without ".update" or ".html", and the whole name for any
// other extension.
struct SectionNameParts {
  std::string base;
  std::string extension;
};

// Splits the name as given (letter case kept).
SectionNameParts SplitSectionName(std::string_view sectionName);

// The package key of a section name or dependency word: lower-cased, then a trailing
// ".update" or ".html" removed.
std::string PackageKey(std::string_view sectionName);

}  // namespace listmodel
