// The engine's settings of profile section "Sys", read once when the core is made and written
// back when it ends and "fDebug" is set. Plain data: the core owns it on the main thread;
// "nLogLevel" is the only field that changes while the engine runs.
#pragma once

#include <map>
#include <string>

namespace engine {

struct CEngineSettings {
  int nSecUpdate = 10;
  int nOpt = 0;
  int fDebug = 0;
  int fDebugNotify = 0;
  int nLogLevel = 0;
  int fEnableTracePost = 0;
  int nExtentListLog = 1000;
  std::string sComboClass = "price";
  std::string sName = "ftp";
  std::string sPasswd = "visitor@";
  int fEnableAuto = 0;
  int fEnableSync = 0;
  int fEnableUpdate = 0;
  int fEnableScan = 1;
  std::string sFileVer = "machine.ver";
  std::string sFileVerURL;

  // Every key of section "Sys", each with its default when missing.
  static CEngineSettings Load();
  // The keys that survive a run, to "Sys", and the active map (class name, "0" or "1") to
  // section "Active". Nothing when fDebug is 0.
  void WriteBack(const std::map<std::string, std::string>& activeMap) const;
};

// "fShow" of section "Sys" (default 0); the application reads it before the core exists.
int ReadShowSetting();

}  // namespace engine
