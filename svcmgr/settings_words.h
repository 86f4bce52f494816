// The words stored in a client key and the numbers they stand for. Words compare exactly and
// case-sensitively: "daily" is not a schedule.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace svcmgr {

// "Update Mode": checked on schedule and the user notified ("Auto"), checked on schedule and
// the client's background download started ("Full"), or checked only when the client asks
// ("Demand").
enum class UpdateMode : int32_t { kAuto = 0, kFull = 1, kDemand = 2 };

// "Update Schedule": the time from one update to the next poll, 1, 7 or 30 days.
enum class UpdateSchedule : int32_t { kDaily = 0, kWeekly = 1, kMonthly = 2 };

// "Notify Method" and "Remind Method": notification through the icon, or none.
inline constexpr char kSystemTrayWord[] = "SystemTray";
inline constexpr char kNoneWord[] = "None";

// The number of a stored word; nullopt for any other word.
std::optional<UpdateMode> ParseUpdateMode(std::string_view word);
std::optional<UpdateSchedule> ParseUpdateSchedule(std::string_view word);

}  // namespace svcmgr
