// WMI queries for the firmware facts, in the shape of WMI's COM interfaces: connect to a
// namespace, run a WQL query, take objects from the enumerator, get properties as text.
//
// Three classes exist, read from the kernel's SMBIOS export (platform::DmiDirectory(): the
// root's dmi/ when present, else /sys/class/dmi/id), each file's first line being a value:
//   Win32_ComputerSystemProduct  UUID (product_uuid), IdentifyingNumber (product_serial),
//                                Name (product_name), Vendor (sys_vendor), Version
//                                (product_version), Caption and Description ("Computer
//                                System Product")
//   Win32_BIOS                   SMBIOSBIOSVersion (bios_version), Manufacturer
//                                (bios_vendor), ReleaseDate (bios_date "MM/DD/YYYY" as
//                                "yyyymmdd000000.000000+000")
//   Win32_BaseBoard              Product (board_name)
// A query answers one object, read when the query runs. A property whose file is missing
// fails; a class none of whose files exists fails the query. A file that exists but that
// the caller may not read (the kernel keeps the serial number and UUID from plain users)
// gives an empty value, because the firmware has the fact and WMI would give it to anyone.
// Class and property names ignore case, as WMI's do. Objects of these classes belong to the
// thread that made them; the functions are thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// One object of a query's result.
class WmiObject {
 public:
  // The property's value: WBEM_E_NOT_FOUND for a property the class does not have,
  // WBEM_E_NOT_AVAILABLE for one the firmware does not give.
  Result<std::string> Get(std::string_view property) const;

 private:
  friend class WmiConnection;
  std::string m_className;
  std::vector<std::pair<std::string, Result<std::string>>> m_properties;
};

// The objects a query found, taken one by one.
class WmiEnumerator {
 public:
  // The next object, or WBEM_S_FALSE when none is left.
  Result<WmiObject> Next();
  // Starts again at the first object.
  void Reset() { m_next = 0; }

 private:
  friend class WmiConnection;
  std::vector<WmiObject> m_objects;
  size_t m_next = 0;
};

class WmiConnection {
 public:
  // Connects to a namespace: "root\cimv2" (any letter case, "\" or "/", optionally after
  // "\\.\"); any other fails with WBEM_E_INVALID_NAMESPACE.
  static Result<WmiConnection> Connect(std::string_view wmiNamespace);

  // Runs "Select * from <class>" (keywords in any case) in language "WQL". Fails with
  // WBEM_E_INVALID_QUERY_TYPE for another language, WBEM_E_INVALID_QUERY for any other
  // query text, WBEM_E_INVALID_CLASS for an unknown class and WBEM_E_NOT_FOUND when the
  // firmware gives nothing for the class.
  Result<WmiEnumerator> ExecQuery(std::string_view language, std::string_view query) const;

 private:
  WmiConnection() = default;
};

}  // namespace platform
