/*
 * Answers the "Sys.Info" queries from fixed tables. For a lower-cased type word, Get returns the
 * DoInfo text and GetStatus the DoStat text, each answering 0 for a known word and 1 otherwise.
 */
#include "engine/sys_info.h"

#include "engine/e7_view.h"
#include "platform/paths/paths.h"

namespace engine {

bool DoInfo(const std::string& type, std::string* text) {
  const std::string word = platform::ToLowerAscii(type);
  if (word == "throughput") {
    *text = "1000bps";
  } else if (word == "version") {
    *text = "Tue Jul 27 16:23:55 2004";
  } else {
    text->clear();
    return false;
  }
  return true;
}

bool DoStat(const std::string& type, std::string* text) {
  const std::string word = platform::ToLowerAscii(type);
  // For "Scan" the lower-cased word matches and the text becomes "ok"; for "idle" it is "nak" and
  // false.
  bool known = word == "connection" || word == "poll" || word == "scan" || word == "update";
  *text = known ? "ok" : "nak";
  return known;
}

namespace {

int32_t Answer(bool (*query)(const std::string&, std::string*), platform::BStr* text,
               const platform::BStr& type) {
  // Without the view the answer is 1, no query runs, and the output text is left untouched.
  if (!CE7View::Current()) return 1;
  std::string answer;
  bool known = query(type.Text(), &answer);
  *text = platform::BStr(answer);
  return known ? 0 : 1;
}

}  // namespace

int32_t CSysInfo::Get(platform::BStr* text, const platform::BStr& type) {
  return Answer(DoInfo, text, type);
}

int32_t CSysInfo::GetStatus(platform::BStr* text, const platform::BStr& type) {
  return Answer(DoStat, text, type);
}

const platform::DispatchTableBase& CSysInfo::Table() const {
  static const platform::DispatchTable<CSysInfo> kTable{
      {"Get", &CSysInfo::Get},
      {"GetStatus", &CSysInfo::GetStatus},
  };
  return kTable;
}

}  // namespace engine
