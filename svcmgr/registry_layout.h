// The suite's shared settings in HKEY_LOCAL_MACHINE: the services key with one client key per
// client, the notifications key, and the names of their values. Every program that reads or
// writes these settings uses these names; the words stored in them are in settings_words.h.
#pragma once

namespace svcmgr {

// Keys.
inline constexpr char kSuiteKeyPath[] = "Software\\QUORVEL\\AZU";
inline constexpr char kServicesKeyPath[] = "Software\\QUORVEL\\AZU\\Services";
inline constexpr char kNotificationsKeyPath[] = "Software\\QUORVEL\\AZU\\Notifications";
// The per-package state key belongs to the list model (app/listmodel/package_state.h).

// Values of the suite key.
inline constexpr char kMachineVerUrlValue[] = "MachineVer.URL";
inline constexpr char kDownloadAspUrlValue[] = "DownloadAsp.URL";

// Values of a client key (a sub-key of the services key named after the client).
inline constexpr char kClientDllPathValue[] = "Client Dll Path";
inline constexpr char kUpdateModeValue[] = "Update Mode";
inline constexpr char kUpdateScheduleValue[] = "Update Schedule";
inline constexpr char kRemindMethodValue[] = "Remind Method";
inline constexpr char kNotifyMethodValue[] = "Notify Method";
inline constexpr char kClassStringsValue[] = "Class Strings";
inline constexpr char kUiLaunchPathValue[] = "UI Launch Path";  // also in the services key
inline constexpr char kLaunchMethodValue[] = "Launch Method";
inline constexpr char kUiLaunchArgsValue[] = "UI Launch Args";
inline constexpr char kCompanyIdValue[] = "Company ID";
inline constexpr char kLastUpdateValue[] = "Last Update";  // date text
// Sub-key of a client key holding the auto-check launcher's state.
inline constexpr char kFreshtmrKeyName[] = "Freshtmr";

// Values of the services key, published for the poll scheduler.
inline constexpr char kNextPollDateTimeValue[] = "NextPollDateTime";  // date text
inline constexpr char kPollForUpdateValue[] = "PollForUpdate";        // REG_DWORD 0 or 1
inline constexpr char kPollForRemindValue[] = "PollForRemind";        // REG_DWORD 0 or 1
inline constexpr char kPollForRemindDtValue[] = "PollForRemindDT";    // date text
inline constexpr char kPollForRemindLdtValue[] = "PollForRemindLDT";

}  // namespace svcmgr
