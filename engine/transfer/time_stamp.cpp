/*
 * Converts between moments and "YYYY/MM/DD HH:MM:SS" local-time texts, and sets files' last-write
 * times from such texts. FormatTimeStamp formats a moment. ParseTimeStamp reads six numbers at
 * fixed positions through NumberAt, checks them with MakeLocalDateTime and converts the result to
 * a time_t. StampFile joins the two halves: it parses the text and hands the moment to
 * SetLastWriteTime, skipping empty texts and invalid times and ignoring whether the stamp was set.
 */
#include "engine/transfer/time_stamp.h"

#include "platform/clock/clock.h"
#include "platform/clock/date_text.h"
#include "platform/files/files.h"
#include "platform/trace/trace.h"

namespace engine {
namespace {

// Used in place of any text shorter than kTimeStampLength, so a non-empty short text such as "x"
// still stamps a file with this moment.
constexpr std::string_view kDefaultTimeStamp = "1999/01/01 00:00:00";
// The length of "YYYY/MM/DD HH:MM:SS"; the seconds sit at positions 17 and 18, so anything after
// position 18 is ignored.
constexpr size_t kTimeStampLength = 19;

// The number at `position` the way atoi reads it: blanks, a sign, digits up to the first
// other character. Large values saturate, so they stay out of range instead of wrapping.
int NumberAt(std::string_view text, size_t position) {
  size_t i = position;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the value passes 100000, further digits are dropped; "9999999999" gives 999999, which
    // MakeLocalDateTime then refuses, and int never overflows.
    value = value > 100000 ? value : value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::string FormatTimeStamp(std::time_t moment) {
  const platform::SYSTEMTIME local = platform::ToLocalSystemTime(moment);
  return platform::FormatBounded(64, "%04u/%02u/%02u %02u:%02u:%02u", local.wYear, local.wMonth,
                                 local.wDay, local.wHour, local.wMinute, local.wSecond);
}

std::optional<std::time_t> ParseTimeStamp(std::string_view text) {
  // Only positions are read, not separators: "2024-01-02T03:04:05" parses like "2024/01/02
  // 03:04:05", because each NumberAt stops at the first non-digit.
  if (text.size() < kTimeStampLength) text = kDefaultTimeStamp;
  const int year = NumberAt(text, 0), month = NumberAt(text, 5), day = NumberAt(text, 8);
  const int hour = NumberAt(text, 11), minute = NumberAt(text, 14), second = NumberAt(text, 17);
  const std::optional<platform::LocalDateTime> valid =
      platform::MakeLocalDateTime(year, month, day, hour, minute, second);
  if (!valid) return std::nullopt;
  const std::time_t moment = platform::FromLocalSystemTime(platform::ToSystemTime(*valid));
  // A conversion result of -1 is taken as no representable moment.
  if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
  return moment;
}

bool SetLastWriteTime(const std::string& path, std::time_t moment) {
  // Opens for attribute writes only, sharing read and write, so a file another handle holds open
  // for reading or writing can still be stamped.
  platform::FileHandle file = platform::CreateFile(
      path, platform::FILE_WRITE_ATTRIBUTES, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
      platform::OPEN_EXISTING);
  return file.IsValid() && platform::SetFileTime(file, nullptr, &moment);
}

void StampFile(const std::string& path, std::string_view timeStamp) {
  // Without this check an empty text would reach ParseTimeStamp and be stamped with
  // kDefaultTimeStamp.
  if (timeStamp.empty()) return;
  if (const std::optional<std::time_t> moment = ParseTimeStamp(timeStamp)) {
    SetLastWriteTime(path, *moment);
  }
}

}  // namespace engine
