// Builds the package list from the engine's class "upgrades": for each item in order, the
// engine's tests decide whether it is listed (taken), left out (skipped) or ends the list
// (stopped), and each listed package is joined with its state key.
// Runs on the caller's thread; every engine call blocks until the engine answers.
#pragma once

#include "freshdata/package.h"
#include "platform/automation/automation_client.h"

namespace freshdata {

inline constexpr char kUpgradesClass[] = "upgrades";

// Dispatch ids of the engine's top object and of its "Sys.Cls" object.
enum EngineDispatchId : int32_t { kVeltraGetObject = 3 };
enum SysClsDispatchId : int32_t {
  kSysClsSetActive = 1,
  kSysClsGetActive = 2,
  kSysClsGetItem = 5,
  kSysClsGetItemKey = 6,
  kSysClsCheck = 12,
  kSysClsCheckDepends = 17,
};

enum class BuildResult { kBuilt, kAutomationError };

// Fills `packages` (emptied first) from the items of "upgrades". An automation error of any
// engine call ends the build with kAutomationError and `packages` holds what was built so far.
BuildResult BuildPackageList(platform::RemoteObject& sysCls, CPackageArray* packages);

}  // namespace freshdata
