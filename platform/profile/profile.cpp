/*
 * Provides the Windows-style private profile calls on top of IniDocument. Reads load a parsed
 * document with LoadProfile and treat a null document as empty. They write into caller buffers
 * either one NUL-terminated value or, through ListWriter, a list of NUL-terminated items closed by
 * an extra NUL. Writes check their arguments first, pass UpdateProfile an edit that returns the
 * new text, and report failures through SetLastError. The std::string variants at the end use the
 * same look-ups without buffers.
 */
#include "platform/profile/profile.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "platform/last_error.h"
#include "platform/profile/profile_store.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

using NameVisitor = std::function<void(std::string_view)>;

// Names that are empty cannot appear in a NUL-separated list, so listings skip them.
void VisitSectionNames(const IniDocument* document, const NameVisitor& visit) {
  if (!document) return;
  for (const IniSection& section : document->Sections()) {
    if (!section.name.empty()) visit(section.name);
  }
}

void VisitKeyNames(const IniDocument* document, std::string_view sectionName,
                   const NameVisitor& visit) {
  // Keys come from the first section of the name only, in file order, each duplicate key listed
  // again.
  const IniSection* section = document ? document->FindSection(sectionName) : nullptr;
  if (!section) return;
  for (size_t i = 0; i < section->entryCount; ++i) {
    visit(document->Entries()[section->firstEntry + i].key);
  }
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  // Only spaces and tabs count: "abc \t" gives "abc" and an all-blank default gives an empty view.
  const size_t last = text.find_last_not_of(" \t");
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The value of the key, or the default without its trailing blanks.
std::string_view ValueOrDefault(const IniDocument* document, std::string_view section,
                                std::string_view key, std::string_view defaultValue) {
  // A key present with an empty value returns "", not the default.
  if (const IniEntry* entry = document ? document->FindEntry(section, key) : nullptr) {
    return entry->value;
  }
  return TrimTrailingBlanks(defaultValue);
}

uint32_t CopyValue(std::string_view value, char* buffer, uint32_t size) {
  // size must be at least 1, which GetPrivateProfileString checks; e.g. "hello" into size 4 gives
  // "hel" and returns 3.
  const size_t count = std::min<size_t>(value.size(), size - 1);
  std::copy_n(value.data(), count, buffer);
  buffer[count] = '\0';
  return static_cast<uint32_t>(count);
}

// How much of a caller's buffer a list may take. A list of section names that would end on
// the buffer's last byte does not fit (Windows answers it with size - 2); other lists may fill
// the whole buffer.
enum class ListRoom { kWholeBuffer, kAllButLastByte };

// Writes a list of NUL-terminated items ending with an extra NUL into a caller's buffer, with
// the rule for a list that does not fit: cut, two NULs, size - 2.
class ListWriter {
 public:
  // A list fits only while its length stays below m_room, leaving a byte for the final NUL; with
  // kAllButLastByte and size 4, the 3-byte list "ab\0" no longer fits and Finish returns 2.
  ListWriter(char* buffer, uint32_t size, ListRoom room = ListRoom::kWholeBuffer)
      : m_buffer(buffer), m_size(size), m_room(room == ListRoom::kWholeBuffer ? size : size - 1) {}

  // Adds one item made of the given pieces.
  void Add(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) Append(piece);
    Append(std::string_view("\0", 1));
  }

  // Example: size 5 with items abc and de: the full list is 7 bytes, the buffer holds "abc\0d",
  // and NULs written at 3 and 4 cut it to "abc" with a return of 3.
  uint32_t Finish() {
    if (m_length < m_room) {
      m_buffer[m_length] = '\0';
      // An empty list is written as two NULs when there is room, so it still reads as a closed
      // list.
      if (m_length == 0 && m_size >= 2) m_buffer[1] = '\0';
      return static_cast<uint32_t>(m_length);
    }
    // A one-byte buffer can hold only a single NUL.
    if (m_size == 1) {
      m_buffer[0] = '\0';
      return 0;
    }
    m_buffer[m_size - 2] = '\0';
    m_buffer[m_size - 1] = '\0';
    return m_size - 2;
  }

 private:
  void Append(std::string_view text) {
    // Bytes past the buffer are counted but not copied, so m_length reaches the full list size and
    // Finish can tell the list did not fit.
    if (m_length < m_size) {
      std::copy_n(text.data(), std::min<size_t>(text.size(), m_size - m_length),
                  m_buffer + m_length);
    }
    m_length += text.size();
  }

  char* m_buffer;
  size_t m_size;
  size_t m_room;        // the bytes the list and its final NUL may take
  size_t m_length = 0;  // of the whole list, also the part that did not fit
};

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Names that would read back differently once written are refused.
bool IsWritableSection(std::string_view name) {
  // A "]" or a line break in the name would change the header that the edits write back.
  return !HasLineBreak(name) && name.find(']') == name.npos;
}

bool IsWritableKey(std::string_view key) {
  const size_t first = key.find_first_not_of(" \t");
  // A key starting with "[" or ";" would read back as a header or a comment, and an "=" would move
  // the split point.
  const bool startsLikeMarkup = first != key.npos && (key[first] == '[' || key[first] == ';');
  return !HasLineBreak(key) && key.find('=') == key.npos && !startsLikeMarkup;
}

bool IsWritableLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  // Content lines may be comments, but a leading "[" would start a new section.
  return !HasLineBreak(line) && !(first != line.npos && line[first] == '[');
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Why a write cannot go to that section of that file, or ERROR_SUCCESS when it may.
uint32_t WriteTargetError(const char* section, const char* fileName) {
  // A null file name gives ERROR_INVALID_PARAMETER and an empty one ERROR_ACCESS_DENIED. A null
  // section is never written: it fails with ERROR_INVALID_PARAMETER when the file has text and
  // with ERROR_FILE_NOT_FOUND when it is missing or empty.
  if (!fileName) return ERROR_INVALID_PARAMETER;
  if (!*fileName) return ERROR_ACCESS_DENIED;
  if (!section) {
    const std::shared_ptr<const IniDocument> document = LoadProfile(fileName);
    const bool hasText = document && !document->Text().empty();
    return hasText ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
  }
  return IsWritableSection(section) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

bool Update(std::string_view fileName, const ProfileEdit& edit) {
  const Status updated = UpdateProfile(fileName, edit);
  // A failed update puts its code into the last error and returns false.
  return updated.ok() || Fail(static_cast<uint32_t>(updated.code()));
}

}  // namespace

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::shared_ptr<const IniDocument> document = LoadProfile(fileName ? fileName : "");
  // The arguments pick the answer: a section without a key lists its keys, no section lists the
  // section names (the key is then ignored), and both give one value.
  if (section && !key) {
    ListWriter list(buffer, size);
    VisitKeyNames(document.get(), section, [&](std::string_view name) { list.Add({name}); });
    return list.Finish();
  }
  if (!section) {
    ListWriter list(buffer, size, ListRoom::kAllButLastByte);
    VisitSectionNames(document.get(), [&](std::string_view name) { list.Add({name}); });
    return list.Finish();
  }
  return CopyValue(ValueOrDefault(document.get(), section, key, defaultValue ? defaultValue : ""),
                   buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* fileName) {
  // The default comes back as its 32-bit pattern, so -1 gives 4294967295.
  const uint32_t fallback = static_cast<uint32_t>(defaultValue);
  if (!section || !key || !fileName) return fallback;
  const std::string value = ReadProfileString(section, key, "", fileName);
  // Only an empty value, absent or present but empty, gives the default; the value is already
  // trimmed and unquoted, so "'7'" reads as 7.
  if (value.empty()) return fallback;
  size_t position = 0;
  const bool negative = value[0] == '-';
  if (value[0] == '-' || value[0] == '+') ++position;
  uint32_t number = 0;
  // After an optional sign, digits are read up to the first non-digit: "42abc" gives 42 and "abc"
  // gives 0. Digits beyond 32 bits wrap modulo 2^32, and "-12" gives 0u - 12, which is 4294967284,
  // the bit pattern of -12.
  for (; position < value.size() && value[position] >= '0' && value[position] <= '9'; ++position) {
    number = number * 10 + static_cast<uint32_t>(value[position] - '0');
  }
  return negative ? 0u - number : number;
}

uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName) {
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, fileName);
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The writer is made before the argument check, so even a refused call leaves an empty two-NUL
  // list in the buffer.
  ListWriter list(buffer, size);
  if (!section || !fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return list.Finish();
  }
  if (const std::shared_ptr<const IniDocument> document = LoadProfile(fileName)) {
    // Entries come back as key=storedValue, trimmed around "=" with quotes kept, so "a = 'x'"
    // gives "a='x'"; lines without "=" come back as their text, and blank and comment lines are
    // skipped.
    document->VisitSectionLines(section, [&](const IniLine& line) {
      if (line.hasEquals) {
        list.Add({line.key, "=", line.storedValue});
      } else {
        list.Add({line.key});
      }
    });
  }
  // A missing file or section also reports ERROR_SUCCESS, with an empty list.
  SetLastError(ERROR_SUCCESS);
  return list.Finish();
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  // All three null is a flush request, not a write.
  if (!section && !key && !value) {
    FlushProfileCache();
    return true;
  }
  if (const uint32_t error = WriteTargetError(section, fileName)) return Fail(error);
  // Every argument is checked before UpdateProfile runs, so a refused call leaves the file as it
  // was.
  if ((key && !IsWritableKey(key)) || (value && HasLineBreak(value))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return Update(fileName, [&](const IniDocument& document) {
    // No key removes every section of the name, no value removes the key from the first such
    // section, and otherwise the key is set.
    if (!key) return document.WithoutSection(section);
    if (!value) return document.WithoutKey(section, key);
    return document.WithValue(section, key, value);
  });
}

bool WritePrivateProfileSection(const char* section, const char* lines, const char* fileName) {
  if (const uint32_t error = WriteTargetError(section, fileName)) return Fail(error);
  // Null lines delete the section through the string form, whose section check has already passed
  // here.
  if (!lines) return WritePrivateProfileString(section, nullptr, nullptr, fileName);
  std::vector<std::string_view> content;
  // lines is a run of NUL-terminated strings closed by an empty one: "a=1\0b=2\0\0" gives a=1 and
  // b=2. One bad line refuses the whole call, and an empty run clears the section's content.
  for (const char* line = lines; *line != '\0'; line += content.back().size() + 1) {
    content.emplace_back(line);
    if (!IsWritableLine(content.back())) return Fail(ERROR_INVALID_PARAMETER);
  }
  return Update(fileName, [&](const IniDocument& document) {
    return document.WithSectionContent(section, content);
  });
}

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view fileName) {
  const std::shared_ptr<const IniDocument> document = LoadProfile(fileName);
  // The view points into the document or into the caller's default, and it is copied before the
  // document reference is released.
  return std::string(ValueOrDefault(document.get(), section, key, defaultValue));
}

std::vector<std::string> ReadProfileSectionNames(std::string_view fileName) {
  std::vector<std::string> names;
  VisitSectionNames(LoadProfile(fileName).get(),
                    [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

std::vector<std::string> ReadProfileKeyNames(std::string_view section, std::string_view fileName) {
  std::vector<std::string> names;
  VisitKeyNames(LoadProfile(fileName).get(), section,
                [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

}  // namespace platform
