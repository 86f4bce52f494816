/*
 * Fills a DMI record from three WMI classes over one connection: the product first, then the BIOS,
 * then a check of the base board, and a failing step ends the chain. FirstObject and
 * RequiredProperty show the failed step's message and return nothing, while OptionalProperty turns
 * a failure into an empty text.
 */
#include "machver/dmi_wmi.h"

#include <optional>
#include <string>
#include <string_view>

#include "machver/dmi_message.h"
#include "platform/wmi/wmi.h"

namespace machver {
namespace {

// The first object of "Select * from <className>", or nothing after showing the message of
// the step that failed.
std::optional<platform::WmiObject> FirstObject(const platform::WmiConnection& connection,
                                               const std::string& className,
                                               const std::string& queryFailure) {
  platform::Result<platform::WmiEnumerator> objects =
      connection.ExecQuery("WQL", "Select * from " + className);
  if (!objects) {
    ShowDmiMessage(queryFailure);
    return std::nullopt;
  }
  // Reset puts the enumerator before its first object, so Next returns that one; a query with no
  // objects fails here with "Could not Enumerate".
  objects->Reset();
  platform::Result<platform::WmiObject> first = objects->Next();
  if (!first) {
    ShowDmiMessage("Could not Enumerate");
    return std::nullopt;
  }
  return *std::move(first);
}

// The property's text, or nothing after showing `failure`.
std::optional<std::string> RequiredProperty(const platform::WmiObject& object,
                                            const std::string& property,
                                            const std::string& failure) {
  platform::Result<std::string> value = object.Get(property);
  if (!value) {
    ShowDmiMessage(failure);
    return std::nullopt;
  }
  return *std::move(value);
}

// A property whose failure is not checked: empty when the firmware does not give it.
std::string OptionalProperty(const platform::WmiObject& object, const std::string& property) {
  platform::Result<std::string> value = object.Get(property);
  return value ? *std::move(value) : std::string();
}

// "yyyymmdd..." as "mm/dd/yyyy"; a shorter text gives what it has of each part.
std::string MonthDayYear(std::string_view releaseDate) {
  const auto part = [releaseDate](size_t at, size_t length) {
    return std::string(at < releaseDate.size() ? releaseDate.substr(at, length) : "");
  };
  // "20030415" gives "04/15/2003"; "2003" gives "//2003", since a part starting past the end is
  // empty.
  return part(4, 2) + "/" + part(6, 2) + "/" + part(0, 4);
}

bool ReadProduct(const platform::WmiConnection& connection, DmiRecord* record) {
  const std::optional<platform::WmiObject> product =
      FirstObject(connection, "Win32_ComputerSystemProduct", "Could not execute Query");
  // UUID must be readable, though its value is not stored.
  if (!product || !RequiredProperty(*product, "UUID", "Could not Get Value")) return false;
  // IdentifyingNumber fills both the identifying and serial number fields, and Version both the
  // part number and product version fields.
  const std::string identifyingNumber = OptionalProperty(*product, "IdentifyingNumber");
  const std::string version = OptionalProperty(*product, "Version");
  SetDmiField(record->identifyingNumber, identifyingNumber);
  SetDmiField(record->serialNumber, identifyingNumber);
  SetDmiField(record->model, OptionalProperty(*product, "Name"));
  SetDmiField(record->manufacturer, OptionalProperty(*product, "Vendor"));
  SetDmiField(record->partNumber, version);
  SetDmiField(record->productVersion, version);
  return true;
}

bool ReadBios(const platform::WmiConnection& connection, DmiRecord* record) {
  const std::optional<platform::WmiObject> bios =
      FirstObject(connection, "Win32_BIOS", "Could not execute Query to get type 0 of DMI String");
  if (!bios) return false;
  const std::optional<std::string> version =
      RequiredProperty(*bios, "SMBIOSBIOSVersion", "Could not get Bios Version");
  if (!version) return false;
  SetDmiField(record->biosVersion, *version);
  // A failure from here on leaves the BIOS version already set in the record.
  const std::optional<std::string> vendor =
      RequiredProperty(*bios, "Manufacturer", "Could not get Bios Manufacturer");
  if (!vendor) return false;
  SetDmiField(record->biosVendor, *vendor);
  const std::optional<std::string> date =
      RequiredProperty(*bios, "ReleaseDate", "Could not get Bios Date");
  if (!date) return false;
  SetDmiField(record->biosDate, MonthDayYear(*date));
  return true;
}

bool ReadBaseBoard(const platform::WmiConnection& connection) {
  const std::optional<platform::WmiObject> board = FirstObject(
      connection, "Win32_BaseBoard", "Could not execute Query to get type 2 of DMI String");
  // Writes nothing to the record; it only checks that the first board has a readable Product.
  return board &&
         RequiredProperty(*board, "Product", "Could not get Product info from type 2").has_value();
}

}  // namespace

bool ReadDmiFromWmi(DmiRecord* record) {
  *record = DmiRecord{};
  // The record was cleared just before, so any failure leaves it holding only the fields read
  // before that failure.
  platform::Result<platform::WmiConnection> connection =
      platform::WmiConnection::Connect("root\\cimv2");
  // A failed connection returns false without a message box.
  if (!connection) return false;
  // && stops at the first failing step, so a later class is not queried.
  return ReadProduct(*connection, record) && ReadBios(*connection, record) &&
         ReadBaseBoard(*connection);
}

}  // namespace machver
