// CFakeSMBIOS: the accessor of the firmware facts. It owns one DMI record, filled from the
// process DMI record, and reads the four facts the suite decides upgrades by. Lives on the
// thread that made it (machine value queries make one on the stack and drop it).
#pragma once

#include <string>

#include "machver/dmi_record.h"

namespace machver {

class CFakeSMBIOS {
 public:
  // Clears the record and sets its length word; always succeeds.
  bool Open();
  // Copies the process DMI record into this one.
  void Load();

  // The BIOS version: a text that starts with "ver" in any letter case and has a blank after
  // its first character ("Version 1.07") reads as what follows its first blank ("1.07");
  // any other text is kept whole.
  std::string GetBiosVersion() const;
  std::string GetModel() const;
  std::string GetPartNumber() const;
  std::string GetSoftwareNumber() const;

 private:
  DmiRecord m_record{};
};

}  // namespace machver
