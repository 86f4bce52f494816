/*
 * Cuts specifications into fields and runs the two tests on them. ParseVerSpec gives the kind,
 * operator, value and target, a CVer reader chosen by the kind reads the fact, and CVer's Compare
 * or Match decides. A "-reg" value is normalized only after the read, because the value's type is
 * known only then.
 */
#include "machver/ver_spec.h"

#include <algorithm>
#include <vector>

#include "machver/blank_fields.h"
#include "machver/path_macros.h"
#include "machver/ver.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace machver {
namespace {

using platform::ToLowerAscii;

// The width of the "%010d" text that GetVerReg gives for a REG_DWORD.
constexpr size_t kDwordTextLength = 10;

using FileReader = bool (CVer::*)(const std::string&);

// The reader of a kind whose target names a file or an OLE server; null for other kinds.
FileReader FileReaderOf(std::string_view kind) {
  if (kind == "-file.size") return &CVer::GetVerFileSize;
  if (kind == "-file.date") return &CVer::GetVerFileDate;
  if (kind == "-file.version") return &CVer::GetVerFileVersion;
  if (kind == "-ole.version") return &CVer::GetVerOle;
  return nullptr;
}

// Called only after a successful read, so a failed read leaves the caller's text untouched.
void HandOver(const CVer& read, std::string* fact) {
  if (fact) *fact = read.GetVer();
}

// Reads the fact of a "-reg" specification and brings its expected value into the fact's
// form.
bool ReadRegistryFact(VerSpec* spec, CVer* read) {
  uint32_t type = 0;
  if (!read->GetVerReg(spec->target, &type)) return false;
  NormalizeRegValue(type, &spec->value);
  return true;
}

}  // namespace

VerSpec ParseVerSpec(std::string_view specification) {
  const std::vector<std::string_view> fields = SplitAtBlanks(specification);
  const auto field = [&fields](size_t index) {
    return std::string(index < fields.size() ? fields[index] : std::string_view());
  };
  VerSpec spec;
  spec.kind = ToLowerAscii(fields[0]);
  spec.operatorText = field(1);
  // What follows the kind, the operator and their two blanks.
  const size_t restStart = spec.kind.size() + spec.operatorText.size() + 2;
  const std::string_view rest =
      restStart <= specification.size() ? specification.substr(restStart) : std::string_view();

  if (spec.kind == "-reg") {
    // For "-reg == 1 'HKLM\X'", the rest is "1 'HKLM\X'", the value is "1" and the target is
    // "'HKLM\X'". The quotes are removed below.
    const size_t rootQuote = rest.rfind(" 'HK");
    if (rootQuote == std::string_view::npos) return spec;
    spec.value = rest.substr(0, rootQuote);
    spec.target = rest.substr(rootQuote + 1);
  } else if (spec.kind == "-bios") {
    spec.value = rest;
  } else {
    spec.value = field(2);
    spec.target = field(3);
    spec.extra = field(4);
  }

  if (spec.target.size() > 1 && spec.target.front() == '\'') {
    // The quoted target may hold blanks: it runs from its opening quote to the last quote.
    const size_t openingQuote = restStart + spec.value.size() + 1;
    const std::string_view quoted = specification.substr(openingQuote);
    const size_t closingQuote = quoted.rfind('\'');
    if (closingQuote != std::string_view::npos && closingQuote > 1) {
      spec.target = quoted.substr(1, closingQuote - 1);
    }
  }
  if (spec.kind.find("-file.") != std::string::npos) ExpandPathMacros(&spec.target);
  return spec;
}

void NormalizeRegValue(uint32_t type, std::string* value) {
  *value = ToLowerAscii(TrimBlanks(*value));
  if (type == platform::REG_DWORD && value->size() < kDwordTextLength) {
    value->insert(0, kDwordTextLength - value->size(), '0');
  } else if (type == platform::REG_BINARY) {
    std::erase_if(*value, IsBlank);
  }
}

bool CheckUpToDate(std::string_view specification, std::string* fact) {
  VerSpec spec = ParseVerSpec(specification);
  // An empty kind or "n/a" holds without reading anything.
  if (spec.kind.empty() || spec.kind == "n/a") return true;
  CVer read;

  if (spec.kind == "-dll") {
    // Quotes mean nothing to this kind: its value and target are the plain fields.
    if (!read.GetVerDll(std::string(BlankField(specification, 3)))) return false;
    HandOver(read, fact);
    // The fact is compared as read, without lower-casing, against the third field.
    return read.Compare(spec.operatorText, CVer(std::string(BlankField(specification, 2))));
  }
  if (spec.kind == "-reg") {
    if (!ReadRegistryFact(&spec, &read)) return false;
    HandOver(read, fact);
    return read.Compare(spec.operatorText, CVer(spec.value));
  }

  const CVer expected(ToLowerAscii(spec.value));
  if (const FileReader reader = FileReaderOf(spec.kind)) {
    // The target is lower-cased before the read, so the file or ProgID is looked up in lower case.
    if (!(read.*reader)(ToLowerAscii(spec.target))) return false;
  } else if (spec.kind == "-bios") {
    if (!read.GetVerMach("ver", true)) return false;
  } else if (spec.kind == "-partnum" || spec.kind == "-swnum") {
    // Dropping the dash gives the machine value's name: "-partnum" becomes "partnum".
    if (!read.GetVerMach(spec.kind.substr(1), true)) return false;
    HandOver(read, fact);
    return read.Match(expected);
  } else {
    return false;
  }
  HandOver(read, fact);
  // Only the copy used for the comparison is lower-cased; the fact handed over above keeps its
  // case.
  return CVer(ToLowerAscii(read.GetVer())).Compare(spec.operatorText, expected);
}

bool CheckAtLeast(std::string_view specification) {
  VerSpec spec = ParseVerSpec(specification);
  if (spec.kind.empty() || spec.kind == "n/a") return true;
  CVer read;
  if (spec.kind == "-reg") {
    // "-reg" always compares by ">=", whatever operator was written.
    return ReadRegistryFact(&spec, &read) && read.Compare(">=", CVer(spec.value));
  }
  const FileReader reader = FileReaderOf(spec.kind);
  if (!reader || !(read.*reader)(ToLowerAscii(spec.target))) return false;
  // Size and date must match exactly, while versions hold when the fact sorts at or before the
  // value.
  const bool exact = spec.kind == "-file.size" || spec.kind == "-file.date";
  return read.Compare(exact ? "==" : "<=", CVer(ToLowerAscii(spec.value)));
}

}  // namespace machver
