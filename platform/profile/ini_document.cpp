/*
 * Implements IniDocument. Parse cuts the text into line spans, then walks them once to record
 * sections and entries as views into the owned text. It also builds a case-insensitive index from
 * each section name to its first occurrence. Look-ups go through that index and through each
 * section's contiguous run of entries. Every edit is expressed as splices over whole original
 * lines, and Apply rebuilds the text by copying untouched line spans byte for byte around the
 * spliced-in text.
 */
#include "platform/profile/ini_document.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kLineEnd = "\r\n";

// Empty or all-blank input gives an empty view; e.g. "  k = v \r\n" gives "k = v".
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string_view Unquote(std::string_view value) {
  // At least two characters are needed, so a lone quote stays; "\"a\"" gives a, while "'a\"" is
  // kept whole because the ends differ.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Section and key names compare ignoring ASCII case only, the same way in the hash and in
// the comparison, whatever the locale.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string EntryLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key).append("=").append(value).append(kLineEnd);
  return line;
}

}  // namespace

size_t IniDocument::NameHash::operator()(std::string_view name) const {
  // FNV-1a over the case-folded bytes, so names equal ignoring case hash alike.
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(FoldCase(c));
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool IniDocument::NameEquals::operator()(std::string_view a, std::string_view b) const {
  return NamesEqual(a, b);
}

std::shared_ptr<const IniDocument> IniDocument::Parse(std::string text) {
  // The constructor is private so that every document lives behind a shared_ptr.
  std::shared_ptr<IniDocument> document(new IniDocument(std::move(text)));
  // Lines must be split before parsing, since ParseLine and LineText index m_lines.
  document->SplitLines();
  document->ParseLines();
  return document;
}

IniDocument::IniDocument(std::string text) : m_text(std::move(text)) {}

void IniDocument::SplitLines() {
  // Counting LF only sizes the reservations; texts with lone CRs just grow the vectors. Example:
  // "a\r\nb\rc" gives the spans "a\r\n" and "b\r" (terminated) and "c" (not terminated); CRLF is
  // one terminator, but "\n\r" makes two line ends. Empty text gives no lines.
  const size_t lineEnds = static_cast<size_t>(std::count(m_text.begin(), m_text.end(), '\n'));
  m_lines.reserve(lineEnds + 1);
  m_entries.reserve(lineEnds);
  const size_t size = m_text.size();
  size_t offset = 0;
  while (offset < size) {
    size_t end = offset;
    while (end < size && m_text[end] != '\n' && m_text[end] != '\r') ++end;
    const bool terminated = end < size;
    size_t next = end;
    if (terminated) next += m_text.compare(end, 2, kLineEnd) == 0 ? 2 : 1;
    m_lines.push_back(LineSpan{offset, next - offset, terminated});
    offset = next;
  }
}

void IniDocument::ParseLines() {
  // Most files hold no NUL; then no line needs looking for one.
  m_mayHoldNul = m_text.find('\0') != std::string::npos;
  for (size_t i = 0; i < m_lines.size(); ++i) ParseLine(i);
  // Closes the last section at the line count, so its end reaches the end of the text.
  CloseSection(m_lines.size());
}

std::string_view IniDocument::LineText(size_t lineIndex) const {
  const LineSpan& span = m_lines[lineIndex];
  std::string_view text(m_text.data() + span.offset, span.length);
  // A NUL cuts the line before trimming, so "k=v\0junk" reads as "k=v".
  if (m_mayHoldNul) text = text.substr(0, text.find('\0'));
  return Trim(text);  // also drops the line end
}

IniLine IniDocument::SplitLine(std::string_view text) {
  const size_t equals = text.find('=');
  // Without "=" the whole trimmed text goes into key; only the first "=" splits, so "a=b=c" gives
  // key a and value b=c.
  if (equals == std::string_view::npos) return IniLine{text, {}, false};
  return IniLine{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)), true};
}

void IniDocument::ParseLine(size_t lineIndex) {
  const std::string_view text = LineText(lineIndex);
  if (text.empty()) return;

  // A header closes the previous section at its own line, which becomes that section's end.
  if (text.front() == '[') {
    CloseSection(lineIndex);
    const size_t close = text.find(']');
    IniSection section;
    // The name runs to the first "]" and anything after it is ignored: "[ a ]x" names section a,
    // "[]" gives an empty name, and "[abc" takes the rest of the line.
    section.name = Trim(text.substr(1, close == std::string_view::npos ? text.npos : close - 1));
    section.headerLine = lineIndex;
    section.contentEnd = lineIndex + 1;
    section.firstEntry = m_entries.size();
    // try_emplace keeps the first index for a name, so later duplicates stay in m_sections but are
    // never found by name; the keys are views into m_text, which never moves.
    m_sectionIndex.try_emplace(section.name, m_sections.size());
    m_sections.push_back(section);
    return;
  }
  // Lines before the first header belong to no section.
  if (m_sections.empty()) return;
  IniSection& current = m_sections.back();
  // Every non-blank line extends contentEnd, comments and lines that are not entries included, so
  // an added key goes after a trailing comment but before trailing blank lines.
  current.contentEnd = lineIndex + 1;
  if (text.front() == ';') return;
  const IniLine line = SplitLine(text);
  if (!line.hasEquals || line.key.empty()) return;
  // Entries are appended only while their section is last in m_sections, which keeps each
  // section's entries contiguous from firstEntry.
  m_entries.push_back(IniEntry{line.key, Unquote(line.storedValue), line.storedValue, lineIndex});
  ++current.entryCount;
}

void IniDocument::CloseSection(size_t lineIndex) {
  // An end of 0 marks a section not yet closed: a closing index is always past its header line, so
  // once set it is never 0.
  if (!m_sections.empty() && m_sections.back().end == 0) m_sections.back().end = lineIndex;
}

void IniDocument::VisitSectionLines(std::string_view section,
                                    const std::function<void(const IniLine&)>& visit) const {
  const IniSection* found = FindSection(section);
  if (!found) return;
  // Runs from the line after the header up to contentEnd, so blank lines before the next header
  // are never visited.
  for (size_t i = found->headerLine + 1; i < found->contentEnd; ++i) {
    const std::string_view text = LineText(i);
    if (!text.empty() && text.front() != ';') visit(SplitLine(text));
  }
}

const IniSection* IniDocument::FindSection(std::string_view name) const {
  const auto found = m_sectionIndex.find(name);
  return found == m_sectionIndex.end() ? nullptr : &m_sections[found->second];
}

const IniEntry* IniDocument::FindEntry(std::string_view section, std::string_view key) const {
  const IniSection* found = FindSection(section);
  if (!found) return nullptr;
  // Scans only the section's own run of entries; the first key match wins.
  for (size_t i = found->firstEntry; i < found->firstEntry + found->entryCount; ++i) {
    if (NamesEqual(m_entries[i].key, key)) return &m_entries[i];
  }
  return nullptr;
}

std::string IniDocument::WithValue(std::string_view section, std::string_view key,
                                   std::string_view value) const {
  const IniSection* found = FindSection(section);
  // A missing section is appended at the end as its header plus the entry; a missing key goes
  // right after the section's last non-blank line.
  if (!found) return WithNewSection(section, EntryLine(key, value));
  if (const IniEntry* entry = FindEntry(section, key)) {
    // The key keeps the spelling the file gave it.
    return Apply({Splice{entry->line, entry->line + 1, EntryLine(entry->key, value)}});
  }
  return Apply({Splice{found->contentEnd, found->contentEnd, EntryLine(key, value)}});
}

std::string IniDocument::WithoutKey(std::string_view section, std::string_view key) const {
  const IniSection* found = FindSection(section);
  if (!found) return m_text;
  std::vector<Splice> splices;
  for (size_t i = found->firstEntry; i < found->firstEntry + found->entryCount; ++i) {
    const IniEntry& entry = m_entries[i];
    // Each matching line becomes an empty splice, so every duplicate of the key in that section
    // goes, while other sections of the same name are left alone; with no match Apply returns the
    // text unchanged.
    if (NamesEqual(entry.key, key)) splices.push_back({entry.line, entry.line + 1, {}});
  }
  return Apply(std::move(splices));
}

std::string IniDocument::WithoutSection(std::string_view section) const {
  std::vector<Splice> splices;
  for (const IniSection& candidate : m_sections) {
    if (NamesEqual(candidate.name, section)) {
      // Removes from the header through end, which takes the section's trailing blank lines with
      // it.
      splices.push_back({candidate.headerLine, candidate.end, {}});
    }
  }
  return Apply(std::move(splices));
}

std::string IniDocument::WithSectionContent(std::string_view section,
                                            const std::vector<std::string_view>& lines) const {
  std::string content;
  for (std::string_view line : lines) content.append(line).append(kLineEnd);
  const IniSection* found = FindSection(section);
  if (!found) return WithNewSection(section, content);
  // Replaces the lines from after the header to contentEnd: the header and trailing blank lines
  // stay, comments inside the section go, and an empty list leaves just the header.
  return Apply({Splice{found->headerLine + 1, found->contentEnd, std::move(content)}});
}

std::string IniDocument::WithNewSection(std::string_view section,
                                        const std::string& content) const {
  std::string text;
  text.reserve(section.size() + content.size() + 4);
  text.append("[").append(section).append("]").append(kLineEnd).append(content);
  // Inserting at m_lines.size() puts the section after every line; Apply adds a CRLF first when
  // the last line has none.
  return Apply({Splice{m_lines.size(), m_lines.size(), std::move(text)}});
}

std::string IniDocument::Apply(std::vector<Splice> splices) const {
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
  std::string result;
  result.reserve(m_text.size() + 64);
  size_t copiedLines = 0;
  auto copyLines = [&](size_t end) {
    if (end <= copiedLines) return;
    const size_t from = m_lines[copiedLines].offset;
    const size_t to = m_lines[end - 1].offset + m_lines[end - 1].length;
    result.append(m_text, from, to - from);
    copiedLines = end;
  };
  for (Splice& splice : splices) {
    copyLines(splice.begin);
    // New lines after a last line that has no line end of its own start on a line of their own.
    if (!splice.text.empty() && splice.begin > 0 && !m_lines[splice.begin - 1].terminated) {
      result.append(kLineEnd);
    }
    result.append(splice.text);
    // Jumping past the splice's end skips the replaced lines; max keeps an earlier, farther jump
    // from being undone.
    copiedLines = std::max(copiedLines, splice.end);
  }
  copyLines(m_lines.size());
  return result;
}

}  // namespace platform
