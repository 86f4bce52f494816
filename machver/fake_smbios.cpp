/*
 * Reads the firmware facts from its own copy of the process DMI record; Open then Load gives that
 * copy, and each getter reads a field up to its first NUL.
 */
#include "machver/fake_smbios.h"

#include "platform/paths/paths.h"

namespace machver {

bool CFakeSMBIOS::Open() {
  m_record = DmiRecord{};
  m_record.length = kDmiRecordLength;
  return true;
}

void CFakeSMBIOS::Load() { m_record = GetProcessDmiRecord(); }

std::string CFakeSMBIOS::GetBiosVersion() const {
  const std::string text = DmiFieldText(m_record.biosVersion);
  // Searching from 1 ignores a blank in the first place; "Ver" alone has no blank and is kept
  // whole.
  const bool hasBlankAfterFirst = text.find(' ', 1) != std::string::npos;
  if (hasBlankAfterFirst && platform::EqualsIgnoreCase(text.substr(0, 3), "ver")) {
    return text.substr(text.find(' ') + 1);
  }
  return text;
}

std::string CFakeSMBIOS::GetModel() const { return DmiFieldText(m_record.model); }

std::string CFakeSMBIOS::GetPartNumber() const { return DmiFieldText(m_record.partNumber); }

std::string CFakeSMBIOS::GetSoftwareNumber() const { return DmiFieldText(m_record.softwareNumber); }

}  // namespace machver
