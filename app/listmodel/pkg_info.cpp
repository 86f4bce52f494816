/*
 * Fills a CPkgInfo from the sections of one package. LoadSection binds the key and picks how much
 * to read. ReadFull takes the values, the stored "Enabled" and the operating-system test, and
 * EvaluateVersion turns the version specification into the installed verdict, which it also writes
 * to the registry. A key missing from the file reads as an empty string.
 */
#include "app/listmodel/pkg_info.h"

#include "app/listmodel/package_key.h"
#include "app/listmodel/package_state.h"
#include "machver/ver_spec.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace listmodel {
namespace {

// Values of the machine version file are read into this many bytes, the NUL included.
constexpr uint32_t kValueBufferSize = 255;

std::string ReadValue(const std::string& section, const char* key, const std::string& filePath) {
  char buffer[kValueBufferSize];
  const uint32_t length = platform::GetPrivateProfileString(section.c_str(), key, "", buffer,
                                                            kValueBufferSize, filePath.c_str());
  // `length` counts the copied characters without the NUL.
  return std::string(buffer, length);
}

}  // namespace

bool CPkgInfo::LoadSection(const std::string& sectionName, const std::string& filePath) {
  const SectionNameParts parts = SplitSectionName(sectionName);
  // A later section with another base is refused, and LoadSections then erases the package.
  if (sKey == kUnboundPackageKey) {
    sKey = parts.base;
  } else if (sKey != parts.base) {
    return false;
  }

  if (parts.extension == ".html") {
    sHtmlURL = ReadValue(sectionName, "sURL", filePath);
  } else if (!parts.extension.empty() || (parts.base != "weblinks" && parts.base != "errors")) {
    ReadFull(sectionName, filePath);
  } else if (parts.base == "weblinks") {
    sClass = ReadValue(sectionName, "sClass", filePath);
    sName = ReadValue(sectionName, "sName", filePath);
    sDesc = ReadValue(sectionName, "sDesc", filePath);
    sVersion = ReadValue(sectionName, "sVer", filePath);
  } else {
    sName = "Errors";
    sDesc = "Errors";
    sClass.clear();
    sVersion.clear();
  }
  return true;
}

void CPkgInfo::ReadFull(const std::string& sectionName, const std::string& filePath) {
  sClass = ReadValue(sectionName, "sClass", filePath);
  sName = ReadValue(sectionName, "sName", filePath);
  sDesc = ReadValue(sectionName, "sDesc", filePath);
  sURL = ReadValue(sectionName, "sURL", filePath);
  sLocalURL = ReadValue(sectionName, "sLocalURL", filePath);
  sVersion = ReadValue(sectionName, "sVersion", filePath);
  for (size_t slot = 0; slot < sOperatingSystems.size(); ++slot) {
    const std::string key = "sOperatingSystem" + std::to_string(slot);
    std::string value = ReadValue(sectionName, key.c_str(), filePath);
    // An empty slot keeps what an earlier section of the package set.
    if (!value.empty()) sOperatingSystems[slot] = std::move(value);
  }
  sDependsShow = platform::ToLowerAscii(ReadValue(sectionName, "sDependsShow", filePath));
  sDependsDownload = platform::ToLowerAscii(ReadValue(sectionName, "sDependsDownload", filePath));
  // Without a stored value, including for an empty name, fEnabled keeps its value.
  if (const std::optional<bool> enabled = ReadPackageEnabled(sName)) fEnabled = *enabled;
  fOSApplies = OperatingSystemApplies(sOperatingSystems);
  // Otherwise fInstalled stays as it was (false for a new package), and the state key is not
  // written.
  if (fOSApplies && !sVersion.empty()) EvaluateVersion();
}

void CPkgInfo::EvaluateVersion() {
  std::string fact;
  fInstalled = machver::CheckUpToDate(sVersion, &fact);
  sVersionDetail = std::move(fact);
  // A false verdict is written too, setting "Downloaded" to 0.
  WriteInstalledState(sName, fInstalled);
}

}  // namespace listmodel
