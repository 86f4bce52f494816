// Version specifications: one-line texts that name a fact of this machine, an operator and
// an expected value, separated by single blanks ("-file.version >= 1.2.0.0 %windir%\a.exe",
// "-reg == 1 'HKLM\Software\QUORVEL\AZU\Installed'", "-partnum == PA3??U^PA4"), how they
// are cut into fields and the two tests the suite asks of them.
//
// Kinds: "-reg", "-file.size", "-file.date", "-file.version", "-ole.version", "-dll",
// "-bios", "-partnum", "-swnum"; an empty specification or "n/a" always holds. Facts and
// expected values compare as texts, byte by byte (see CVer). A fact that cannot be read, an
// unknown kind or an unknown operator makes a test false and leaves the caller's text as it
// was. Thread-safe: engine task threads evaluate specifications at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machver {

// The fields of a specification.
struct VerSpec {
  std::string kind;          // lower-cased
  std::string operatorText;  // as written
  std::string value;
  std::string target;  // quotes removed; path macros expanded for the "-file." kinds
  std::string extra;   // a fifth field, never used
};

// Cuts a specification into its fields. "-reg": the value runs up to the last " 'HK" (so it
// may hold blanks) and the target is the quoted text after it (without " 'HK" both stay
// empty). "-bios": the value is the rest after the operator. Other kinds: the third, fourth
// and fifth blank-separated fields. A target of more than one character that starts with a
// single quote becomes the text up to the last single quote of the whole text, when
// anything lies between the two. Targets of kinds containing "-file." have their path macros
// expanded.
VerSpec ParseVerSpec(std::string_view specification);

// Brings the expected value of a "-reg" specification into the form of a fact of `type`:
// trimmed and lower-cased; a REG_DWORD value shorter than 10 characters gets leading zeros
// up to 10, and a REG_BINARY value loses every blank.
void NormalizeRegValue(uint32_t type, std::string* value);

// The up-to-date test: the fact, compared with the expected value by the operator, holds.
// "-partnum" and "-swnum" match the value as a pattern list and ignore the operator;
// "-dll" compares exactly, every other kind in lower case. `fact` (may be null) receives the
// text that was read, before lower-casing, when the fact could be read.
bool CheckUpToDate(std::string_view specification, std::string* fact = nullptr);

// The at-least test, a fixed comparison per kind whatever the operator: "-reg" holds when the
// fact is the value or sorts after it, "-file.size" and "-file.date" when the fact equals
// the value, "-file.version" and "-ole.version" when the fact is the value or sorts before
// it; "-dll", "-bios", "-partnum", "-swnum" and unknown kinds never hold.
bool CheckAtLeast(std::string_view specification);

}  // namespace machver
