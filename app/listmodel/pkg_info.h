// CPkgInfo: one package of the upgrade list model, filled from the sections of a machine
// version file that share its package key (foo, foo.update and foo.html; see package_key.h).
//
// A full read takes the package's keys, tests whether it applies to this machine's operating
// system and, when it does and has a version specification, evaluates it: the verdict says
// whether the package is installed, and the package's existing state key (package_state.h)
// records it. The dependency flags are set by the model once the whole file is read.
// Every value is read with a 255-byte buffer, so a value longer than 254 characters is cut.
//
// Owned by its CMachVer and used on that model's thread; the fields are the model's reading
// and are not changed by users of the model.
#pragma once

#include <string>

#include "app/listmodel/operating_system_test.h"

namespace listmodel {

// The key of a package to which no section has been bound yet.
inline constexpr char kUnboundPackageKey[] = "cpkginfo_test_section_title";
// The version specification of a package before its sections are read.
inline constexpr char kInitialVersionSpecification[] =
    "-reg == 1 'HKLM\\Software\\QUORVEL\\Freshtest\\cpkginfo\\version'";

class CPkgInfo {
 public:
  // Takes the section `sectionName` of the machine version file `filePath` into this package:
  // - the first section binds the package key (the name without ".update" or ".html"); a
  //   section of another key is refused (false);
  // - a ".html" section gives `sHtmlURL` from its "sURL";
  // - a ".update" section, a section with any other extension, or a section whose name is
  //   neither "weblinks" nor "errors" is read in full (see the class comment);
  // - "weblinks" gives `sClass`, `sName`, `sDesc`, and "sVer" as `sVersion`;
  // - "errors" sets `sName` and `sDesc` to "Errors" and empties `sClass` and `sVersion`.
  // The model passes lower-cased names; the name is used as given.
  bool LoadSection(const std::string& sectionName, const std::string& filePath);

  std::string sKey = kUnboundPackageKey;
  std::string sClass;     // "sClass": "upgrades", "weblinks", ...
  std::string sHtmlURL;   // "sURL" of the ".html" section: the description page
  std::string sName;      // "sName": also names the package's state key
  std::string sDesc;      // "sDesc": the title shown to the user
  std::string sURL;       // "sURL": the download
  std::string sLocalURL;  // "sLocalURL"
  std::string sVersion = kInitialVersionSpecification;  // "sVersion" ("sVer" for weblinks)
  OperatingSystemSlots sOperatingSystems;  // "sOperatingSystem0" to "sOperatingSystem9"
  std::string sDependsShow;                // "sDependsShow", lower-cased
  std::string sDependsDownload;            // "sDependsDownload", lower-cased
  std::string sVersionDetail;              // the fact the version evaluation read ("" when none)
  bool fEnabled = true;                    // "Enabled" of the state key: the user wants to see it
  bool fOSApplies = true;                  // it applies to this operating system
  bool fInstalled = false;                 // its version specification holds on this machine
  bool fShowDepsMet = true;                // every package of `sDependsShow` is installed
  bool fDownloadDepsMet = true;            // every package of `sDependsDownload` is installed

 private:
  void ReadFull(const std::string& sectionName, const std::string& filePath);
  void EvaluateVersion();
};

}  // namespace listmodel
