// The INI parser of the profile functions on arbitrary bytes: parsing, look-ups of every name
// it found, and edits that must read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/paths/paths.h"
#include "platform/profile/ini_document.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The section FindSection answers for a section's name must match it ignoring case and stand at or
// before it, so with repeated names the first one answers; look-ups of keys are required only in
// that answering section.
void CheckLookups(const platform::IniDocument& document) {
  for (const platform::IniSection& section : document.Sections()) {
    const platform::IniSection* found = document.FindSection(section.name);
    Require(found != nullptr && platform::EqualsIgnoreCase(found->name, section.name));
    Require(found <= &section);
    for (size_t i = 0; i < section.entryCount; ++i) {
      const platform::IniEntry& entry = document.Entries()[section.firstEntry + i];
      Require(!entry.key.empty() && entry.value.size() <= entry.storedValue.size());
      if (found == &section) Require(document.FindEntry(section.name, entry.key) != nullptr);
    }
    // Every line a section lists is an entry or the text of a line without "=".
    document.VisitSectionLines(section.name, [](const platform::IniLine& line) {
      Require(line.hasEquals || (!line.key.empty() && line.storedValue.empty()));
    });
  }
}

void CheckEdits(const platform::IniDocument& document) {
  // The section and key are looked up below in other case, so the look-ups must ignore case.
  auto added = platform::IniDocument::Parse(document.WithValue("Fuzz Section", "fuzzKey", "v"));
  const platform::IniEntry* entry = added->FindEntry("fuzz section", "FUZZKEY");
  Require(entry != nullptr && entry->value == "v");

  // A document without sections, or whose first section has no entries, has no key to change, so
  // the change and removal checks are skipped.
  if (document.Sections().empty() || document.Sections()[0].entryCount == 0) return;
  const platform::IniSection& first = document.Sections()[0];
  // The key views text of the original document, which stays alive while the edited texts are
  // parsed.
  const std::string_view key = document.Entries()[first.firstEntry].key;
  auto changed = platform::IniDocument::Parse(document.WithValue(first.name, key, "new"));
  entry = changed->FindEntry(first.name, key);
  Require(entry != nullptr && entry->value == "new");
  // Removal must take every section of that name, repeats included, since FindSection would
  // otherwise answer a later one.
  auto removed = platform::IniDocument::Parse(document.WithoutSection(first.name));
  Require(removed->FindSection(first.name) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto document =
      platform::IniDocument::Parse(std::string(reinterpret_cast<const char*>(data), size));
  CheckLookups(*document);
  CheckEdits(*document);
  return 0;
}
