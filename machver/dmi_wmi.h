// Reading the firmware facts through WMI (namespace "root\cimv2") into a DMI record. Only the
// upgrades application at its start and the DMI registry publisher read them; each failed
// step shows its message box. Blocks the calling thread while a box is shown.
#pragma once

#include "machver/dmi_record.h"

namespace machver {

// Clears the record, then fills it from Win32_ComputerSystemProduct (Vendor, Name, Version,
// IdentifyingNumber), Win32_BIOS (Manufacturer, SMBIOSBIOSVersion, ReleaseDate as
// "mm/dd/yyyy") and checks that Win32_BaseBoard has a Product. True when all three classes
// were read; a product property the firmware does not give leaves its field empty.
bool ReadDmiFromWmi(DmiRecord* record);

}  // namespace machver
