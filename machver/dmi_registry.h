// The published copy of the firmware facts: the DMI values under HKEY_LOCAL_MACHINE
// "Software\Quorvel\KELPA", written by the programs that read WMI and loaded by the engine,
// which may run without them. Failures show their message box and block the calling thread
// until it is answered.
#pragma once

#include "machver/dmi_record.h"

namespace machver {

// Creates or opens the key and writes, as REG_SZ with their NUL, "BVndr", "BV", "BD", "MN",
// "PN", "VN", "SN" and "PNum" from the record's BIOS vendor, BIOS version, BIOS date,
// manufacturer, model, part number, serial number and part number. False, after the message
// "Fail to create DMI value in the registry key", when the key cannot be created or opened or
// a value cannot be written (the values before it stay written).
bool PublishDmiRecord(const DmiRecord& record);

// ReadDmiFromWmi into `record`; on success the record becomes the process DMI record and the
// answer is PublishDmiRecord's. On failure false, and the process DMI record stays as it was.
bool ReadAndPublishDmi(DmiRecord* record);

// Loads the published values into a cleared record (each read with a 260-byte buffer; a
// value that is missing or does not fit leaves its field as it is, and "PNum" replaces "VN")
// and makes it the process DMI record. False, after the message "Fail to read registry key",
// when the key cannot be opened for reading.
bool LoadDmiFromRegistry();

}  // namespace machver
