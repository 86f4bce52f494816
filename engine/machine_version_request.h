// What the engine asks the upgrade site for when it fetches the machine version file: the
// address of the file and the query that names this machine. Free functions, any thread
// (each reads the registry anew).
#pragma once

#include <string>

namespace engine {

// The host of the production upgrade site, used when the registry names no server.
constexpr const char* kDefaultSiteServer = "freshline.quorvel.com";

// The machine version address: the setting "sFileVerURL" when not empty, else the value
// "MachineVer.URL" of HKLM "SOFTWARE\QUORVEL\AZU" when not empty, else "%s://%s/%s/%s" of
// its values "Protocol", "Server", "PathMach" and "Machine" (each defaulted when missing).
std::string MachineVersionAddress(const std::string& sFileVerURL);

struct MachineRequestFacts {
  std::string model;      // spaces replaced by "_"
  std::string platform;   // "Win9x" or "WinNT"
  std::string osVersion;  // "major.minor.build"
  std::string companyId;  // empty when none
};

// The facts of this machine as the request carries them, overrides applied.
MachineRequestFacts ReadMachineRequestFacts();

// "?[CompanyID=<id>&]VREver=2.0&Model=..&OS=..&OSVER=.." for an http address.
std::string HttpMachineQuery(const MachineRequestFacts& facts);
// "[\<id>]\MachineVer\<model>\<platform>\<major>\machine.ver" for a file address.
std::string FileMachineQuery(const MachineRequestFacts& facts);
// The object with the query appended, unless the object already carries a "?".
std::string AppendMachineQuery(const std::string& object, const std::string& query);

}  // namespace engine
