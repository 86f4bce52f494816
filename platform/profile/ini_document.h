// IniDocument: one INI file's text, parsed the way the profile functions read it, and the
// edits the profile writes make to it.
//
// Reading rules: a line whose first non-blank character is "[" opens a section named by the
// text up to the first "]" (or up to the line end when there is none), blanks trimmed; a line
// whose first non-blank character is ";" is a comment; any other line with an "=" is an entry
// whose key is the text before the first "=" and whose value is the text after it, both with
// surrounding blanks trimmed, the value then losing one pair of matching surrounding quotes
// (single or double). Lines without "=" and lines with an empty key are lines of their section
// (VisitSectionLines) but take no part in look-ups; lines before the first section are kept
// and read by nothing. Names compare ignoring ASCII case; the first section and the first
// entry of a name win. A line ends with CR, LF, CRLF or the end of the text; a NUL byte ends
// the readable text of its line. Any bytes are accepted.
//
// Edits never change a line they do not name: the text is kept byte for byte and only the
// edited lines are replaced, written with CRLF line ends.
//
// A document is immutable once parsed and may be shared between threads; its views point
// into its own text, so it lives behind a shared_ptr and is neither copied nor moved.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

struct IniEntry {
  std::string_view key;
  std::string_view value;        // trimmed, one pair of surrounding quotes removed
  std::string_view storedValue;  // trimmed, quotes kept: the text as the file holds it
  size_t line = 0;
};

// A line of a section as it stands: an entry split at its first "=" (key and stored value
// trimmed, the key possibly empty), or the trimmed text of a line without "=" in `key`.
struct IniLine {
  std::string_view key;
  std::string_view storedValue;
  bool hasEquals = false;
};

struct IniSection {
  std::string_view name;
  size_t headerLine = 0;
  size_t contentEnd = 0;  // one past the last non-blank line of the section
  size_t end = 0;         // one past the last line before the next section or the file end
  size_t firstEntry = 0;  // index into Entries()
  size_t entryCount = 0;
};

class IniDocument {
 public:
  static std::shared_ptr<const IniDocument> Parse(std::string text);

  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  const std::string& Text() const { return m_text; }
  // Every section in file order, duplicates included.
  const std::vector<IniSection>& Sections() const { return m_sections; }
  const std::vector<IniEntry>& Entries() const { return m_entries; }

  // The first section of that name, or nullptr.
  const IniSection* FindSection(std::string_view name) const;
  // The first entry of that key in the first section of that name, or nullptr.
  const IniEntry* FindEntry(std::string_view section, std::string_view key) const;
  // Every line of the first section of that name that is neither blank nor a comment, in
  // file order, entries without a key and lines without "=" included.
  void VisitSectionLines(std::string_view section,
                         const std::function<void(const IniLine&)>& visit) const;

  // The text after an edit. `key`, `value` and `lines` must hold no line break (the callers
  // check); sections and keys are matched as FindSection and FindEntry do.
  // Sets the first entry of the key, or adds it at the end of the section's content, or adds
  // the section at the end of the text.
  std::string WithValue(std::string_view section, std::string_view key,
                        std::string_view value) const;
  // Removes every entry of the key from the first section of that name.
  std::string WithoutKey(std::string_view section, std::string_view key) const;
  // Removes every section of that name with all its lines.
  std::string WithoutSection(std::string_view section) const;
  // Replaces the content of the first section of that name by `lines` (one line each), or
  // adds the section with them at the end of the text.
  std::string WithSectionContent(std::string_view section,
                                 const std::vector<std::string_view>& lines) const;

 private:
  struct LineSpan {
    size_t offset = 0;
    size_t length = 0;  // the terminator included
    bool terminated = false;
  };
  // Replaces lines [begin, end) by `text` (whole lines, each ending in CRLF).
  struct Splice {
    size_t begin = 0;
    size_t end = 0;
    std::string text;
  };
  struct NameHash {
    size_t operator()(std::string_view name) const;
  };
  struct NameEquals {
    bool operator()(std::string_view a, std::string_view b) const;
  };

  explicit IniDocument(std::string text);
  void SplitLines();
  void ParseLines();
  // A line's readable text: up to a NUL, blanks and the line end trimmed.
  std::string_view LineText(size_t lineIndex) const;
  static IniLine SplitLine(std::string_view text);
  void ParseLine(size_t lineIndex);
  void CloseSection(size_t lineIndex);
  std::string Apply(std::vector<Splice> splices) const;
  std::string WithNewSection(std::string_view section, const std::string& content) const;

  std::string m_text;
  bool m_mayHoldNul = false;
  std::vector<LineSpan> m_lines;
  std::vector<IniSection> m_sections;
  std::vector<IniEntry> m_entries;
  std::unordered_map<std::string_view, size_t, NameHash, NameEquals> m_sectionIndex;
};

}  // namespace platform
