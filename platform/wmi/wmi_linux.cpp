/*
 * Answers a small WMI subset on Linux from the kernel's DMI files. Connect accepts only the
 * root\cimv2 namespace. ExecQuery accepts only a WQL "select * from" query on one of the three
 * tabled classes, and builds one WmiObject whose properties come from the DMI directory or from
 * fixed texts. Each property keeps its own Result, so one unreadable file surfaces as an error
 * from Get rather than failing the whole query. The enumerator then hands out that single object
 * and signals the end with WBEM_S_FALSE.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>

#include "platform/paths/paths.h"
#include "platform/win_codes.h"
#include "platform/wmi/wmi.h"
#include "platform/wmi/wmi_formats.h"

namespace platform {
namespace {

// Where a property's value comes from: a file of the DMI directory (taken as it is or as a
// date), or a fixed text.
struct PropertySource {
  // kFile gives the file's first line, kDateFile converts that line to WMI date text, and kFixed
  // gives fileOrValue itself without reading anything.
  enum class Kind { kFile, kDateFile, kFixed };
  std::string_view name;
  Kind kind;
  std::string_view fileOrValue;
};

struct ClassSource {
  std::string_view name;
  std::span<const PropertySource> properties;
};

using Kind = PropertySource::Kind;

constexpr PropertySource kComputerSystemProduct[] = {
    {"UUID", Kind::kFile, "product_uuid"},
    {"IdentifyingNumber", Kind::kFile, "product_serial"},
    {"Name", Kind::kFile, "product_name"},
    {"Vendor", Kind::kFile, "sys_vendor"},
    {"Version", Kind::kFile, "product_version"},
    {"Caption", Kind::kFixed, "Computer System Product"},
    {"Description", Kind::kFixed, "Computer System Product"},
};

constexpr PropertySource kBios[] = {
    {"SMBIOSBIOSVersion", Kind::kFile, "bios_version"},
    {"Manufacturer", Kind::kFile, "bios_vendor"},
    {"ReleaseDate", Kind::kDateFile, "bios_date"},
};

constexpr PropertySource kBaseBoard[] = {
    {"Product", Kind::kFile, "board_name"},
};

constexpr ClassSource kClasses[] = {
    {"Win32_ComputerSystemProduct", kComputerSystemProduct},
    {"Win32_BIOS", kBios},
    {"Win32_BaseBoard", kBaseBoard},
};

// The kernel's DMI strings are at most a few hundred bytes; more is not a DMI value.
constexpr size_t kLongestValue = 4096;

Error NotAvailable(std::string_view file) {
  return MakeError(WBEM_E_NOT_AVAILABLE, "no firmware value " + std::string(file));
}

// A DMI file's first line. `exists` tells whether the file is there, readable or not.
Result<std::string> ReadDmiValue(const std::string& directory, std::string_view file,
                                 bool* exists) {
  const std::string path = directory + "/" + std::string(file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *exists = errno == EACCES || errno == EPERM;
    if (*exists) return std::string();
    return NotAvailable(file);
  }
  *exists = true;
  std::string content(kLongestValue, '\0');
  size_t filled = 0;
  ssize_t got = 0;
  // Reads until the buffer is full or the file ends, so a value longer than kLongestValue is cut
  // off rather than rejected.
  while (filled < content.size() &&
         (got = ::read(fd, content.data() + filled, content.size() - filled)) > 0) {
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  if (got < 0) return NotAvailable(file);
  content.resize(filled);
  // Only the first line counts, without its newline; when there is no newline, find gives npos and
  // the whole content is kept.
  return content.substr(0, content.find('\n'));
}

Result<std::string> ReadProperty(const std::string& directory, const PropertySource& source,
                                 bool* exists) {
  *exists = false;
  if (source.kind == Kind::kFixed) return std::string(source.fileOrValue);
  Result<std::string> value = ReadDmiValue(directory, source.fileOrValue, exists);
  if (!value || source.kind == Kind::kFile) return value;
  std::optional<std::string> date = WmiDateFromDmiDate(*value);
  if (!date) return NotAvailable(source.fileOrValue);
  return *date;
}

}  // namespace

Result<std::string> WmiObject::Get(std::string_view property) const {
  for (const auto& [name, value] : m_properties) {
    if (EqualsIgnoreCase(name, property)) return value;
  }
  return MakeError(WBEM_E_NOT_FOUND, m_className + " has no property " + std::string(property));
}

Result<WmiObject> WmiEnumerator::Next() {
  if (m_next >= m_objects.size()) return MakeError(WBEM_S_FALSE, "no more objects");
  return m_objects[m_next++];
}

Result<WmiConnection> WmiConnection::Connect(std::string_view wmiNamespace) {
  // Case and separators are normalised before comparing: "//./ROOT/CIMV2" becomes
  // "\\.\root\cimv2", and dropping the local-machine prefix then leaves "root\cimv2".
  std::string name = ToLowerAscii(wmiNamespace);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (name.starts_with("\\\\.\\")) name.erase(0, 4);
  if (name != "root\\cimv2") {
    return MakeError(WBEM_E_INVALID_NAMESPACE, "no namespace " + std::string(wmiNamespace));
  }
  return WmiConnection();
}

Result<WmiEnumerator> WmiConnection::ExecQuery(std::string_view language,
                                               std::string_view query) const {
  if (!EqualsIgnoreCase(language, "WQL")) {
    return MakeError(WBEM_E_INVALID_QUERY_TYPE, "query language " + std::string(language));
  }
  const std::optional<std::string> className = ParseWqlSelectAll(query);
  if (!className) return MakeError(WBEM_E_INVALID_QUERY, "query " + std::string(query));
  for (const ClassSource& source : kClasses) {
    if (!EqualsIgnoreCase(source.name, *className)) continue;
    const std::string directory = DmiDirectory();
    WmiObject object;
    object.m_className = source.name;
    bool anyFile = false;
    for (const PropertySource& property : source.properties) {
      bool exists = false;
      object.m_properties.emplace_back(property.name, ReadProperty(directory, property, &exists));
      anyFile = anyFile || exists;
    }
    // A class with none of its DMI files present is reported as not found, rather than as an
    // object holding only empty and fixed values.
    if (!anyFile) {
      return MakeError(WBEM_E_NOT_FOUND, "no firmware data for " + *className + " in " + directory);
    }
    WmiEnumerator result;
    result.m_objects.push_back(std::move(object));
    return result;
  }
  return MakeError(WBEM_E_INVALID_CLASS, "no class " + *className);
}

}  // namespace platform
