// The registration of local automation servers under HKEY_CLASSES_ROOT, written and read
// the way the suite's servers and clients expect it:
//   <ProgID>                   default value: the description
//   <ProgID>\CLSID             default value: the class identifier "{...}"
//   CLSID\{...}                default value: the description
//   CLSID\{...}\ProgID         default value: the ProgID
//   CLSID\{...}\LocalServer32  default value: the server program's path (quoted when it
//                              holds a blank), the command line that activation starts
//   CLSID\{...}                "AccessPermission": who may use the running server, as SDDL
//                              (class_access.h); written only when the registration names one
// Free functions, thread-safe (each call opens and closes its keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct ServerRegistration {
  std::string progId;       // "VELTRA"
  std::string clsid;        // "{AA804D23-EBA5-11CF-ADDC-0020AFD48852}", any letter case
  std::string description;  // "VELTRA Document"
  std::string serverPath;   // the program that serves the class
  std::string accessSddl;   // empty: the default (system, administrators, the server's user)
};

// A class identifier in its canonical form, braces and upper-case hexadecimal digits; none
// when the text is not "{8-4-4-4-12 hexadecimal digits}".
std::optional<std::string> CanonicalClsid(std::string_view text);

// Writes the keys above. ERROR_SUCCESS, ERROR_INVALID_PARAMETER for an empty ProgID or one
// holding a backslash, a malformed class identifier or an empty path,
// ERROR_INVALID_SECURITY_DESCR for an access descriptor that is not SDDL, else the registry's
// error.
int32_t RegisterLocalServer(const ServerRegistration& registration);

// Removes the registration of a ProgID: reads the class identifier C from <ProgID>\CLSID
// (when it cannot be read, nothing is removed and the answer is ERROR_FILE_NOT_FOUND), then
// deletes, each only if it exists, CLSID\C\LocalServer32, CLSID\C\InprocHandler32,
// CLSID\C\ProgID, CLSID\C, <ProgID>\CLSID and <ProgID>. A key that still has other sub-keys
// stays; the answer is then the first deletion's error, else ERROR_SUCCESS.
int32_t UnregisterProgId(std::string_view progId);

// The canonical class identifier registered for a ProgID; REGDB_E_CLASSNOTREG when there is
// none (or it is malformed).
Result<std::string> ClsidFromProgId(std::string_view progId);

// The command line registered as LocalServer32 of a class; REGDB_E_CLASSNOTREG when there
// is none.
Result<std::string> LocalServerCommand(const std::string& clsid);

}  // namespace platform
