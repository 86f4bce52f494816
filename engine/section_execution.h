// The execution of a section of the machine version file: which address the section names
// (a single "sURL", or the first numbered "sURL%02d" whose "sVER%02d" holds), its transfer,
// and the automatic start of a downloaded file once its signature verifies. Runs on the
// execution task's thread; every value is read from the machine version file.
#pragma once

#include <optional>
#include <string>

#include "engine/transfer/task_notify.h"
#include "platform/msgloop/msgloop.h"

namespace engine {

class CE7View;

// The address to execute: the numbered ones when "sURL00" is set (none when no "sVER%02d"
// holds up to the first empty "sURL%02d"), else "sURL" (possibly empty).
std::optional<std::string> ChooseSectionAddress(const std::string& verFilePath,
                                                const std::string& section);

// "%s\%s" of "sDirLocal" and "sFile" (also when either is empty).
std::string SectionLocalFile(const std::string& verFilePath, const std::string& section);

// After a successful single-file download to `localFile`: when "fAutoRun" reads as a
// non-zero number and the file's signature verifies, opens "sCmd" (or the file itself) with
// "sParams" in the Windows directory, owned by `owner`. True when a program was started.
bool AutoRunSection(const std::string& verFilePath, const std::string& section,
                    const std::string& localFile, platform::HWND owner);

// Executes a section: the address chosen, its transfer (a wildcard ftp address downloads
// every match into "sDirLocal" with the task's hook; a single file goes without hook), then
// the automatic start. Non-zero when an address was chosen and its transfer succeeded.
int32_t ExecSect(CE7View& view, const std::string& section, PFN_NOTIFY hook,
                 CTaskNotifyTarget* task);
// The transfer and automatic start of one address; non-zero when the transfer succeeded.
// Nothing is started for a task that was cancelled meanwhile.
int32_t ExecSectURL(CE7View& view, const std::string& section, const std::string& address,
                    PFN_NOTIFY hook, CTaskNotifyTarget* task);

}  // namespace engine
