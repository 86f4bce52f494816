// CVer's registry, OLE, DLL and machine readers and its comparisons; the file readers are in
// ver_file.cpp.
#include "machver/ver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "machver/machine_identity.h"
#include "machver/registry_read.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace machver {
namespace {

// A registry value larger than this cannot be read, so GetVerReg fails for it.
constexpr uint32_t kRegistryValueBuffer = 2046;
constexpr uint32_t kClassKeyBuffer = 260;
constexpr int32_t kDllTextBuffer = 256;

// The exported function a "-dll" fact comes from.
using VersionTextFunction = void (*)(char* buffer, int32_t size);

// The argument must include the trailing backslash and be upper-cased already, as GetVerReg passes
// it: "hklm\" becomes "HKLM\" and matches, while "HKLM" without the backslash matches nothing.
std::optional<platform::HKEY> RootKey(const std::string& root) {
  struct Root {
    const char* name;
    platform::HKEY key;
  };
  const Root roots[] = {
      {"HKLM\\", platform::HKEY_LOCAL_MACHINE},  {"HKCR\\", platform::HKEY_CLASSES_ROOT},
      {"HKCU\\", platform::HKEY_CURRENT_USER},   {"HKU\\", platform::HKEY_USERS},
      {"HKCC\\", platform::HKEY_CURRENT_CONFIG}, {"HKDD\\", platform::HKEY_DYN_DATA},
  };
  for (const Root& candidate : roots) {
    if (root == candidate.name) return candidate.key;
  }
  return std::nullopt;
}

// The text of a registry value by its type; nothing for a type that has no text.
std::optional<std::string> RegistryText(const RegistryData& data) {
  switch (data.type) {
    case platform::REG_SZ:
    case platform::REG_EXPAND_SZ:
      return BufferText(data.bytes, kRegistryValueBuffer);
    case platform::REG_DWORD: {
      uint32_t number = 0;
      // A value shorter than four bytes fills only the low bytes of the zeroed number. The number
      // prints signed and zero-padded to ten places, so 1 gives "0000000001" and 0xFFFFFFFF gives
      // "-000000001".
      std::memcpy(&number, data.bytes.data(), std::min(data.bytes.size(), sizeof number));
      char text[16];
      std::snprintf(text, sizeof text, "%010d", static_cast<int32_t>(number));
      return std::string(text);
    }
    case platform::REG_BINARY: {
      static constexpr char kHexDigits[] = "0123456789abcdef";
      std::string text;
      for (uint8_t byte : data.bytes) {
        // High nibble first, so the byte 0x3A gives "3a".
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0F]);
      }
      return text;
    }
    default:
      return std::nullopt;
  }
}

// The default value of an HKEY_CLASSES_ROOT key; nothing when it is missing or not a text.
std::optional<std::string> ClassKeyDefault(const std::string& subKey) {
  const std::optional<RegistryData> data =
      ReadRegistryValue(platform::HKEY_CLASSES_ROOT, subKey, "", kClassKeyBuffer);
  if (!data || !IsStringType(data->type)) return std::nullopt;
  return BufferText(data->bytes, kClassKeyBuffer);
}

// A registered server path without the pair of quotes that a path with a blank is
// registered in.
std::string WithoutEnclosingQuotes(const std::string& path) {
  // Both ends must be quotes, so a lone quote character or a path quoted on one side only stays as
  // it is.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    return path.substr(1, path.size() - 2);
  }
  return path;
}

}  // namespace

bool CVer::GetVerReg(const std::string& target, uint32_t* type) {
  // The root is three or four letters before the first backslash ("HKU" or "HKLM").
  // "HKLM\Software\X\Val" gives the key "Software\X" and the value "Val", while "HKLM\Software"
  // gives the key "Software" and the default value.
  const size_t rootEnd = target.find('\\');
  if (target.size() < 5 || (rootEnd != 3 && rootEnd != 4)) return false;
  const std::optional<platform::HKEY> root =
      RootKey(platform::ToUpperAscii(target.substr(0, rootEnd + 1)));
  if (!root) return false;
  const std::string path = target.substr(rootEnd + 1);
  const size_t nameStart = path.rfind('\\');
  const std::string keyPath = nameStart == std::string::npos ? path : path.substr(0, nameStart);
  const std::string valueName =
      nameStart == std::string::npos ? std::string() : path.substr(nameStart + 1);

  const std::optional<RegistryData> data =
      ReadRegistryValue(*root, keyPath, valueName, kRegistryValueBuffer);
  if (!data) return false;
  const std::optional<std::string> text = RegistryText(*data);
  if (!text) return false;
  // The fact is lower-cased so that it compares with expected values, which are lower-cased too.
  m_versionText = platform::ToLowerAscii(*text);
  if (type) *type = data->type;
  return true;
}

bool CVer::GetVerOle(const std::string& progId) {
  // Set first so that an unregistered ProgID or CLSID leaves "unknown_ver". Once a server path is
  // found, GetVerFileVersion's own text replaces it, which is "0.0" when that read fails.
  m_versionText = "unknown_ver";
  const std::optional<std::string> classId = ClassKeyDefault(progId + "\\CLSID");
  if (!classId) return false;
  const std::optional<std::string> inproc =
      ClassKeyDefault("CLSID\\" + *classId + "\\InprocServer32");
  // The check is made in lower case, so "OLE32.DLL" is also passed over in favour of the local
  // server.
  if (inproc && platform::ToLowerAscii(*inproc) != "ole32.dll") {
    return GetVerFileVersion(platform::ToLowerAscii(*inproc));
  }
  const std::optional<std::string> local =
      ClassKeyDefault("CLSID\\" + *classId + "\\LocalServer32");
  if (!local) return false;
  // Only the enclosing quotes are removed, so any arguments after the path stay part of the name
  // that is looked up.
  return GetVerFileVersion(platform::ToLowerAscii(WithoutEnclosingQuotes(*local)));
}

bool CVer::GetVerDll(const std::string& target) {
  // The closing bracket is searched after the opening one. For "lib.so(GetVer)", open is 6 and
  // close is 13, giving the library "lib.so" and the function "GetVer" (13 - 6 - 1 = 6
  // characters).
  const size_t open = target.find('(');
  const size_t close = open == std::string::npos ? open : target.find(')', open + 1);
  if (close == std::string::npos) return false;
  platform::Result<platform::HMODULE> module = platform::LoadLibrary(target.substr(0, open));
  if (!module) return false;
  platform::LoadedModule loaded(*module);
  const platform::Result<platform::FARPROC> function =
      platform::GetProcAddress(*module, target.substr(open + 1, close - open - 1));
  if (!function) return false;
  // Zero-filled, so a function that writes nothing gives an empty text.
  char buffer[kDllTextBuffer] = {};
  reinterpret_cast<VersionTextFunction> (*function)(buffer, kDllTextBuffer);
  // A function that fills every byte leaves no terminator of its own.
  buffer[kDllTextBuffer - 1] = '\0';
  m_versionText = buffer;
  return true;
}

bool CVer::GetVerMach(const std::string& name, bool applyOverrides) {
  return GetMachineValue(name, applyOverrides, &m_versionText);
}

bool CVer::Compare(std::string_view operatorText, const CVer& other) const {
  // The comparison is bytewise, so "1.10" against "1.9" gives a negative order: '1' sorts before
  // '9'.
  const int order = m_versionText.compare(other.m_versionText);
  if (operatorText == "==") return order == 0;
  if (operatorText == "!=") return order != 0;
  if (operatorText == ">") return order > 0;
  if (operatorText == "<") return order < 0;
  if (operatorText == ">=") return order >= 0;
  if (operatorText == "<=") return order <= 0;
  return false;
}

bool CVer::Match(const CVer& patterns) {
  // Only this text is lower-cased, and the change persists in the object. The patterns are used as
  // given, so an upper-case letter in a pattern matches no letter of the text.
  m_versionText = platform::ToLowerAscii(m_versionText);
  std::string_view rest = patterns.m_versionText;
  while (true) {
    const size_t caret = rest.find('^');
    const std::string_view alternative = rest.substr(0, caret);
    bool matches = alternative.size() <= m_versionText.size();
    for (size_t i = 0; matches && i < alternative.size(); ++i) {
      matches = alternative[i] == '?' || alternative[i] == m_versionText[i];
    }
    if (matches) return true;
    // The last alternative has failed.
    if (caret == std::string_view::npos) return false;
    rest.remove_prefix(caret + 1);
  }
}

}  // namespace machver
