// CVer: one fact of this machine as text (a registry value, a file's size, date or version,
// an OLE server's version, a DLL function's answer, a machine value), with the readers that
// fill it and the comparisons of version specifications. Texts compare byte by byte, the
// first difference deciding and a proper prefix sorting first, so "1.10.0.0" sorts before
// "1.9.0.0". Owns nothing but its text; lives on the thread that made it (evaluators build
// two on the stack). The readers may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace machver {

class CVer {
 public:
  CVer() = default;
  explicit CVer(std::string versionText) : m_versionText(std::move(versionText)) {}

  // A registry value named by its root ("HKLM\", "HKCR\", "HKCU\", "HKU\", "HKCC\",
  // "HKDD\"; any letter case), key path and value name joined by backslashes; no backslash
  // after the root reads the key's default value. The value is read into a buffer of 2,046
  // bytes; REG_SZ and REG_EXPAND_SZ give their text (references not expanded), REG_DWORD
  // "%010d", REG_BINARY two lower-case hexadecimal digits per byte; then the text is
  // lower-cased. Any other type, or a value that does not fit, fails. `type` receives the
  // value's type.
  bool GetVerReg(const std::string& target, uint32_t* type = nullptr);

  // The file's size in decimal; true when its status could be read. A directory's size is 0.
  bool GetVerFileSize(const std::string& path);

  // The file's last modification in local time, "%Y/%m/%d_%H:%M:00". When the file's status
  // cannot be read, the result and text of GetVerFileVersion (which is always tried first).
  bool GetVerFileDate(const std::string& path);

  // The file version "%d.%d.%d.%d", most significant part first; "0.0" and false when the
  // path is longer than 259 characters or the file has no readable version. A bare file name
  // is searched in the program directory, the system directory, the Windows directory and
  // then the directories of PATH (ignoring case), the way the system finds a library.
  bool GetVerFileVersion(const std::string& path);

  // The file version of the server registered for the ProgID: its "InprocServer32" unless
  // that is "ole32.dll", else its "LocalServer32" taken whole as a path. "unknown_ver" and
  // false when neither is registered.
  bool GetVerOle(const std::string& progId);

  // "path(function)": loads the shared object, calls
  // extern "C" void function(char* buffer, int32_t size) with a 256-byte buffer and 256, and
  // takes the text it wrote (at most 255 characters). False for a missing bracket, object or
  // function.
  bool GetVerDll(const std::string& target);

  // The machine value `name` ("ver", "partnum", "swnum", "model"), as GetMachineValue gives it.
  bool GetVerMach(const std::string& name, bool applyOverrides);

  // This text against `other`'s by "==", "!=", ">", "<", ">=" or "<="; false for any other
  // operator.
  bool Compare(std::string_view operatorText, const CVer& other) const;

  // Lower-cases this text, then matches it against `patterns`' text: alternatives separated
  // by "^", tried in order. An alternative matches a text at least as long as itself whose
  // characters equal its own at every position where it does not hold "?"; an empty
  // alternative matches any text.
  bool Match(const CVer& patterns);

  std::string GetVer() const { return m_versionText; }

 private:
  std::string m_versionText;
};

}  // namespace machver
