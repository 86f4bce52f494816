/*
 * Serves the "Sys.Cls" automation calls by fetching the current CE7View for each request. Most
 * methods answer 0 for success and 1 for failure, while the Check family passes through the view's
 * own result codes. Class and section lookups go through the view's data and item values through
 * ReadItemValue. The class name "*" switches GetItem and getItemString to listing classes by
 * index. Execution and machine-version work start as CTaskSect or CTaskMach tasks, and later
 * cancels and notify registrations reach those tasks by name through the process task list.
 */
#include "engine/sys_cls.h"

#include <cstdlib>
#include <memory>

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/task_list.h"
#include "engine/task_mach.h"
#include "engine/task_sect.h"

namespace engine {
namespace {

// Caps how many dependency words one Exec traces, so a long sDepends value gives at most ten trace
// lines.
constexpr int kMaxExecDependsWords = 10;
constexpr const char* kClassEnumeration = "*";

// The section of an execution task: index 0 to 255 and a scanned item.
std::optional<std::string> ExecSection(CE7View& view, const platform::BStr& cls, int32_t index) {
  // Indexes outside 0..255 get no section, so ExecCancel and ExecNotify answer 1 for them without
  // asking the task list.
  if (index < 0 || index > 255) return std::nullopt;
  return view.Data().FindSection(cls.Text(), index);
}

// Traces each word of the section's sDepends value, with runs of spaces as separators. For "a  b"
// the loop yields "a" (start 0, end 1), then skips to 3 and yields "b". With no later space, end
// is npos, substr takes the rest, and the next find_first_not_of from npos breaks the loop.
void TraceExecDepends(CE7View& view, const std::string& section) {
  std::string depends = view.ReadItemValue(section, "sDepends");
  if (depends.empty()) return;
  size_t start = 0;
  for (int word = 0; word < kMaxExecDependsWords; ++word) {
    start = depends.find_first_not_of(' ', start);
    if (start == std::string::npos) break;
    size_t end = depends.find(' ', start);
    EngineTrace().Write(platform::TraceLevel::kError, "CSysCls::Exec() %s depends on %s",
                        section.c_str(), depends.substr(start, end - start).c_str());
    start = end;
  }
}

}  // namespace

int32_t CSysCls::SetActive(const platform::BStr& cls, int32_t flag) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // A null class name changes nothing and answers 1; any non-zero flag activates the class.
  if (!view || cls.IsNull()) return 1;
  view->Data().SetActive(cls.Text(), flag != 0);
  return 0;
}

int32_t CSysCls::GetActive(const platform::BStr& cls) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  std::optional<std::string> flag = view->Data().GetActive(cls.Text());
  // Answers 0 only when a stored flag exists and parses to non-zero. A missing flag, "0" or
  // non-numeric text (atoi gives 0) answers 1.
  return flag && std::atoi(flag->c_str()) != 0 ? 0 : 1;
}

int32_t CSysCls::Exec(const platform::BStr& cls, int32_t index) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  // The dependency trace is only diagnostic: a missing section does not stop the task from being
  // started.
  std::optional<std::string> section = view->Data().FindSection(cls.Text(), index);
  if (section) TraceExecDepends(*view, *section);
  auto task = std::make_shared<CTaskSect>();
  task->SetClass(cls.Text());
  task->SetIndex(index);
  task->SetSection(std::nullopt);
  // The task gets class and index, not a section; the answer is 0 when Start reports that the task
  // runs.
  return task->Start() != 0 ? 0 : 1;
}

int32_t CSysCls::GetItemEx(platform::BStr* text, const platform::BStr& cls, int32_t index) {
  *text = platform::BStr("");
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  std::optional<std::string> section = view->Data().FindSection(cls.Text(), index);
  if (!section) return 1;
  *text = platform::BStr(view->ItemExText(*section));
  return 0;
}

int32_t CSysCls::GetItem(platform::BStr* name, platform::BStr* desc, platform::BStr* url,
                         const platform::BStr& cls, int32_t index) {
  *name = *desc = *url = platform::BStr("");
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  // Listing mode: the index selects a class name, and desc and url get fixed texts.
  if (cls.Text() == kClassEnumeration) {
    std::optional<std::string> className = view->Data().ClassAt(index);
    if (!className) return 1;
    *name = platform::BStr(*className);
    *desc = platform::BStr("class");
    *url = platform::BStr("n/a");
    return 0;
  }
  std::optional<std::string> section = view->Data().FindSection(cls.Text(), index);
  if (!section) return 1;
  *name = platform::BStr(view->ReadItemValue(*section, "sName"));
  *desc = platform::BStr(view->ReadItemValue(*section, "sDesc"));
  *url = platform::BStr(view->ReadItemValue(*section, "sURL"));
  return 0;
}

int32_t CSysCls::GetItemKey(platform::BStr* value, const platform::BStr& key,
                            const platform::BStr& cls, int32_t index) {
  *value = platform::BStr("");
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  std::optional<std::string> section = view->Data().FindSection(cls.Text(), index);
  if (!section || key.IsNull()) return 1;
  std::string text = view->ReadItemValue(*section, key.Text());
  *value = platform::BStr(text);
  // An empty value counts as failure, so an empty entry and a missing key both answer 1.
  return text.empty() ? 1 : 0;
}

platform::BStr CSysCls::getItemString(const platform::BStr& cls, int32_t index,
                                      const platform::BStr& key) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // Without the view the result is a default-constructed BStr, not the BStr("") returned below.
  if (!view) return platform::BStr();
  if (cls.Text() == kClassEnumeration) {
    return platform::BStr(view->Data().ClassAt(index).value_or(""));
  }
  std::optional<std::string> section = view->Data().FindSection(cls.Text(), index);
  if (!section || key.IsNull()) return platform::BStr("");
  return platform::BStr(view->ReadItemValue(*section, key.Text()));
}

// Always answers a null object reference.
platform::ObjectRef CSysCls::getItems(const platform::BStr&, int32_t) { return nullptr; }

int32_t CSysCls::Update() {
  // Starts the machine-version task and answers 0 whether or not it started; without the view
  // nothing starts and the answer is still 0.
  if (!CE7View::Current()) return 0;
  std::make_shared<CTaskMach>()->Start();
  return 0;
}

// Leaves the status text untouched and answers 0.
int32_t CSysCls::ExecGetStatus(platform::BStr*, const platform::BStr&, int32_t) { return 0; }

int32_t CSysCls::ExecCancel(const platform::BStr& cls, int32_t index) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  std::optional<std::string> section = ExecSection(*view, cls, index);
  // Answers 1 when the index is out of range, no section matches, or no listed task bears the
  // section's name.
  return section && CTaskList::Instance().Cancel(*section) ? 0 : 1;
}

int32_t CSysCls::Check(const platform::BStr& cls, int32_t index) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // Without the view the check fails, while CheckOS passes without it.
  return view ? view->Check(cls.Text(), index) : CHECK_FAIL;
}

int32_t CSysCls::ExecNotify(const platform::BStr& cls, int32_t index, int32_t window,
                            int32_t message) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  std::optional<std::string> section = ExecSection(*view, cls, index);
  return section && CTaskList::Instance().Notify(*section, static_cast<uint32_t>(window),
                                                 static_cast<uint32_t>(message))
             ? 0
             : 1;
}

int32_t CSysCls::UpdateNotify(int32_t window, int32_t message) {
  // The machine-version task is addressed by the fixed name kMachineTaskName, so this registration
  // succeeds only while that task is listed.
  return CTaskList::Instance().Notify(kMachineTaskName, static_cast<uint32_t>(window),
                                      static_cast<uint32_t>(message))
             ? 0
             : 1;
}

int32_t CSysCls::UpdateCancel() { return CTaskList::Instance().Cancel(kMachineTaskName) ? 0 : 1; }

int32_t CSysCls::CheckOS(const platform::BStr& cls, int32_t index) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  return view ? view->CheckOS(cls.Text(), index) : CHECK_OK;
}

int32_t CSysCls::CheckDepends(const platform::BStr& cls, int32_t index, const platform::BStr& key) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view || key.IsNull()) return CHECK_FAIL;
  return view->CheckDepends(cls.Text(), index, key.Text());
}

const platform::DispatchTableBase& CSysCls::Table() const {
  // Built once on the first call as a function-local static and shared by every CSysCls.
  static const platform::DispatchTable<CSysCls> kTable{
      {"SetActive", &CSysCls::SetActive},          // 1
      {"GetActive", &CSysCls::GetActive},          // 2
      {"Exec", &CSysCls::Exec},                    // 3
      {"GetItemEx", &CSysCls::GetItemEx},          // 4
      {"GetItem", &CSysCls::GetItem},              // 5
      {"GetItemKey", &CSysCls::GetItemKey},        // 6
      {"getItemString", &CSysCls::getItemString},  // 7
      {"getItems", &CSysCls::getItems},            // 8
      {"Update", &CSysCls::Update},                // 9
      {"ExecGetStatus", &CSysCls::ExecGetStatus},  // 10
      {"ExecCancel", &CSysCls::ExecCancel},        // 11
      {"Check", &CSysCls::Check},                  // 12
      {"ExecNotify", &CSysCls::ExecNotify},        // 13
      {"UpdateNotify", &CSysCls::UpdateNotify},    // 14
      {"UpdateCancel", &CSysCls::UpdateCancel},    // 15
      {"CheckOS", &CSysCls::CheckOS},              // 16
      {"CheckDepends", &CSysCls::CheckDepends},    // 17
  };
  return kTable;
}

}  // namespace engine
