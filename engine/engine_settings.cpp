/*
 * Maps CEngineSettings to profile section "Sys". Load starts from the struct's member initializers
 * and replaces each one the registry holds. WriteBack stores a subset of the fields plus the
 * active-class map, and does so only while fDebug is non-zero. ReadShowSetting reads its key on
 * its own, with no settings object.
 */
#include "engine/engine_settings.h"

#include "engine/engine_profile.h"

namespace engine {
namespace {

// Section for every key in this file; only the active map goes elsewhere, to "Active".
constexpr const char* kSys = "Sys";

}  // namespace

CEngineSettings CEngineSettings::Load() {
  // Default-constructed first, so each member initializer becomes the fallback passed to the
  // reader; e.g. a missing "nSecUpdate" leaves 10.
  CEngineSettings s;
  s.nSecUpdate = GetProfileInt(kSys, "nSecUpdate", s.nSecUpdate);
  s.nOpt = GetProfileInt(kSys, "nOpt", s.nOpt);
  // The value read here decides, at the end of the run, whether WriteBack writes anything.
  s.fDebug = GetProfileInt(kSys, "fDebug", s.fDebug);
  s.fDebugNotify = GetProfileInt(kSys, "fDebugNotify", s.fDebugNotify);
  s.nLogLevel = GetProfileInt(kSys, "nLogLevel", s.nLogLevel);
  s.fEnableTracePost = GetProfileInt(kSys, "fEnableTracePost", s.fEnableTracePost);
  s.nExtentListLog = GetProfileInt(kSys, "nExtentListLog", s.nExtentListLog);
  s.sComboClass = GetProfileString(kSys, "sComboClass", s.sComboClass);
  s.sName = GetProfileString(kSys, "sName", s.sName);
  s.sPasswd = GetProfileString(kSys, "sPasswd", s.sPasswd);
  s.fEnableAuto = GetProfileInt(kSys, "fEnableAuto", s.fEnableAuto);
  s.fEnableSync = GetProfileInt(kSys, "fEnableSync", s.fEnableSync);
  s.fEnableUpdate = GetProfileInt(kSys, "fEnableUpdate", s.fEnableUpdate);
  s.fEnableScan = GetProfileInt(kSys, "fEnableScan", s.fEnableScan);
  s.sFileVer = GetProfileString(kSys, "sFileVer", s.sFileVer);
  s.sFileVerURL = GetProfileString(kSys, "sFileVerURL", s.sFileVerURL);
  return s;
}

void CEngineSettings::WriteBack(const std::map<std::string, std::string>& activeMap) const {
  // Returns before any write, so with fDebug at 0 the registry keeps every value it had, the
  // active map included.
  if (fDebug == 0) return;
  // Ten keys are written; nOpt, fDebug, fDebugNotify, nExtentListLog, sFileVer and sFileVerURL are
  // not written by this method.
  WriteProfileInt(kSys, "nSecUpdate", nSecUpdate);
  WriteProfileInt(kSys, "nLogLevel", nLogLevel);
  WriteProfileInt(kSys, "fEnableTracePost", fEnableTracePost);
  WriteProfileString(kSys, "sComboClass", sComboClass);
  WriteProfileString(kSys, "sName", sName);
  WriteProfileString(kSys, "sPasswd", sPasswd);
  WriteProfileInt(kSys, "fEnableAuto", fEnableAuto);
  WriteProfileInt(kSys, "fEnableSync", fEnableSync);
  WriteProfileInt(kSys, "fEnableUpdate", fEnableUpdate);
  WriteProfileInt(kSys, "fEnableScan", fEnableScan);
  // Each entry becomes one REG_SZ named after its class; class names absent from the map keep
  // their stored values.
  for (const auto& [className, flag] : activeMap) WriteProfileString("Active", className, flag);
}

int ReadShowSetting() { return GetProfileInt(kSys, "fShow", 0); }

}  // namespace engine
