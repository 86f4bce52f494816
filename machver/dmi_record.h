// The DMI record: the firmware facts of this machine in one fixed block of 652 bytes, as the
// programs of the suite hand them to each other, and the process's own copy of it.
//
// Layout: a 16-bit length word, then ten text fields of 65 bytes, each holding at most 64
// characters and a terminating NUL. The process DMI record is filled once at start (from WMI
// by the upgrades application, from the published registry copy by the engine) and read by
// every machine value query, on any thread; its accessors hold a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace machver {

constexpr size_t kDmiFieldSize = 65;
constexpr size_t kDmiFieldMaxLength = kDmiFieldSize - 1;
constexpr uint16_t kDmiRecordLength = 652;

using DmiField = char[kDmiFieldSize];

struct DmiRecord {
  uint16_t length;             // 652 once opened for reading
  DmiField manufacturer;       // 1: product vendor
  DmiField model;              // 2: product name
  DmiField productVersion;     // 3: product version, second copy
  DmiField identifyingNumber;  // 4: identifying number, second copy
  DmiField serialNumber;       // 5: identifying number
  DmiField partNumber;         // 6: product version
  DmiField softwareNumber;     // 7: no firmware source
  DmiField biosVendor;         // 8
  DmiField biosVersion;        // 9
  DmiField biosDate;           // 10: "mm/dd/yyyy"
};

static_assert(sizeof(DmiRecord) == kDmiRecordLength);
static_assert(offsetof(DmiRecord, length) == 0);
static_assert(offsetof(DmiRecord, manufacturer) == 2);
static_assert(offsetof(DmiRecord, model) == 67);
static_assert(offsetof(DmiRecord, productVersion) == 132);
static_assert(offsetof(DmiRecord, identifyingNumber) == 197);
static_assert(offsetof(DmiRecord, serialNumber) == 262);
static_assert(offsetof(DmiRecord, partNumber) == 327);
static_assert(offsetof(DmiRecord, softwareNumber) == 392);
static_assert(offsetof(DmiRecord, biosVendor) == 457);
static_assert(offsetof(DmiRecord, biosVersion) == 522);
static_assert(offsetof(DmiRecord, biosDate) == 587);

// Stores `text` cut to 64 characters, the rest of the field zero.
void SetDmiField(DmiField& field, std::string_view text);

// The text of a field: up to its first NUL, at most 64 characters.
std::string DmiFieldText(const DmiField& field);

// A copy of the process DMI record (all zero until something fills it).
DmiRecord GetProcessDmiRecord();

// Replaces the process DMI record.
void SetProcessDmiRecord(const DmiRecord& record);

}  // namespace machver
