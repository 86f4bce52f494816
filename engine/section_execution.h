// The parts of a section's execution around its transfer: which address the section names
// (a single "sURL", or the first numbered "sURL%02d" whose "sVER%02d" holds), where the file
// goes, and the automatic start of a downloaded file once its signature verifies. Runs on
// the execution task's thread; every value is read from the machine version file.
#pragma once

#include <optional>
#include <string>

#include "platform/msgloop/msgloop.h"

namespace engine {

struct SectionAddress {
  std::string url;
  // False for a numbered address: the execution then succeeds whatever its transfer does.
  bool transferDecides = true;
};

// The address to execute: the numbered ones when "sURL00" is set (none when no "sVER%02d"
// holds up to the first empty "sURL%02d"), else "sURL" (possibly empty).
std::optional<SectionAddress> ChooseSectionAddress(const std::string& verFilePath,
                                                   const std::string& section);

// "%s\%s" of "sDirLocal" and "sFile" (also when either is empty).
std::string SectionLocalFile(const std::string& verFilePath, const std::string& section);

// After a successful single-file download to `localFile`: when "fAutoRun" reads as a
// non-zero number and the file's signature verifies, opens "sCmd" (or the file itself) with
// "sParams" in the Windows directory, owned by `owner`. True when a program was started.
bool AutoRunSection(const std::string& verFilePath, const std::string& section,
                    const std::string& localFile, platform::HWND owner);

}  // namespace engine
