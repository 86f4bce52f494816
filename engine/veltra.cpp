/*
 * Implements the automation methods of CVeltra, each published to clients under its name through
 * the dispatch table that Table() builds once. Most methods need a current CE7View and answer 1, 0
 * or null without one. Commands go to the view's DoCmd, "Sys." names make fresh objects, and the
 * rest answer queries of their own: a version by ProgID, the view's window handle, posting a
 * window message, logging, an ICMP ping, the task list's state and two machine values. Apart from
 * getWndHandle and IsIdle, an int32_t answer is 0 on success and 1 on failure.
 */
#include "engine/veltra.h"

#include <memory>
#include <string>

#include "engine/e7_view.h"
#include "engine/engine_trace.h"
#include "engine/methodless_objects.h"
#include "engine/sys_cls.h"
#include "engine/sys_file.h"
#include "engine/sys_info.h"
#include "engine/sys_item.h"
#include "engine/sys_mach.h"
#include "engine/task_list.h"
#include "machver/machine_identity.h"
#include "machver/ver.h"
#include "platform/icmp/icmp.h"
#include "platform/paths/paths.h"

namespace engine {
namespace {

// Ping timeout in milliseconds, used when the caller passes 0.
constexpr uint32_t kDefaultPingTimeout = 2000;
// Sent as the echo payload without its terminating NUL, so the payload length is sizeof minus 1.
const char kPingPayload[] = "Hello, world...";

// Names must match exactly, case included. Each call makes a new object, and an unknown name gives
// null.
platform::ObjectRef MakeSysObject(const std::string& name) {
  if (name == "Sys.Cls") return std::make_shared<CSysCls>();
  if (name == "Sys.File") return std::make_shared<CSysFile>();
  if (name == "Sys.Files") return std::make_shared<CSysFiles>();
  if (name == "Sys.Info") return std::make_shared<CSysInfo>();
  if (name == "Sys.Item") return std::make_shared<CSysItem>();
  if (name == "Sys.Mach") return std::make_shared<CSysMach>();
  if (name == "Sys.Reg") return std::make_shared<CSysReg>();
  return nullptr;
}

}  // namespace

int32_t CVeltra::SetPricePoint(const platform::BStr&, const platform::BStr&, const platform::BStr&,
                               const platform::BStr&, const platform::BStr&) {
  // The price-point watch is not part of this engine.
  return 0;
}

int32_t CVeltra::Cmd(const platform::BStr& command, const platform::BStr& parameter) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // A null parameter answers 1 without running anything. Otherwise the view's own answer is
  // returned unchanged.
  if (!view || parameter.IsNull()) return 1;
  return view->DoCmd(command.Text(), parameter.Text());
}

platform::ObjectRef CVeltra::GetObject(const platform::BStr& name) {
  // The view only has to exist; it plays no part in making the object.
  if (!CE7View::Current() || name.IsNull()) return nullptr;
  return MakeSysObject(name.Text());
}

int32_t CVeltra::ShowXfer(int32_t) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  if (!view) return 1;
  view->ShowXfer();
  return 0;
}

platform::BStr CVeltra::getReg(const platform::BStr& progId) {
  machver::CVer version;
  // A null ProgID and a failed lookup both give the fixed text, so the caller always gets a string
  // back.
  if (!progId.IsNull() && version.GetVerOle(progId.Text())) return version.GetVer();
  return platform::BStr("0 - CVeltra::getReg() not available!");
}

int32_t CVeltra::getWndHandle(const platform::BStr& name) {
  std::shared_ptr<CE7View> view = CE7View::Current();
  // Only the name "view", in any ASCII case, is answered; every other name and a missing view give
  // 0. The handle is cast down to 32 bits.
  if (!view || platform::ToLowerAscii(name.Text()) != "view") return 0;
  return static_cast<int32_t>(view->ViewWindow());
}

int32_t CVeltra::PostMsg(int32_t window, int32_t message, int32_t wParam, int32_t lParam) {
  // The result of posting is not looked at, so this always answers 0. wParam is cast to unsigned
  // and lParam is passed as given.
  platform::PostMessage(static_cast<platform::HWND>(window), static_cast<uint32_t>(message),
                        static_cast<uint32_t>(wParam), lParam);
  return 0;
}

int32_t CVeltra::Log(const platform::BStr& text) {
  EngineTrace().Write(platform::TraceLevel::kVerbose, "%s", text.Text().c_str());
  return 0;
}

int32_t CVeltra::PingAddr(const platform::BStr& address, int32_t timeoutMs) {
  uint32_t target = 0;
  // Only dotted IPv4 text is accepted; host names and IPv6 addresses answer 1.
  if (!platform::ParseDottedIpv4(address.Text(), &target)) return 1;
  const uint32_t timeout = timeoutMs == 0 ? kDefaultPingTimeout : static_cast<uint32_t>(timeoutMs);
  std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(kPingPayload),
                                   sizeof kPingPayload - 1);
  platform::Result<platform::IcmpEchoReply> reply =
      platform::IcmpSendEcho(target, payload, timeout);
  // Success needs a reply that comes from the very address that was pinged; a reply from any other
  // address counts as failure.
  return reply && reply->address == target ? 0 : 1;
}

int32_t CVeltra::IsIdle() {
  if (!CE7View::Current()) return 1;
  // Answers 1 when there is no view or when the task list holds any task. It answers 0 only with a
  // view and an empty task list.
  return CTaskList::Instance().Count() > 0 ? 1 : 0;
}

int32_t CVeltra::IsSMBIOS() {
  std::string version;
  // Only whether the "ver" value can be read matters; the value itself is thrown away.
  return machver::GetMachineValue("ver", true, &version) ? 0 : 1;
}

int32_t CVeltra::GetBiosMachineModel(platform::BStr* model) {
  std::string text;
  // On failure `model` is left untouched.
  if (!machver::GetMachineValue("model", true, &text)) return 1;
  *model = platform::BStr(text);
  return 0;
}

const platform::DispatchTableBase& CVeltra::Table() const {
  // Built on the first call and shared by every CVeltra object; the numbered comments give each
  // entry's position.
  static const platform::DispatchTable<CVeltra> kTable{
      {"SetPricePoint", &CVeltra::SetPricePoint},              // 1
      {"Cmd", &CVeltra::Cmd},                                  // 2
      {"GetObject", &CVeltra::GetObject},                      // 3
      {"ShowXfer", &CVeltra::ShowXfer},                        // 4
      {"getReg", &CVeltra::getReg},                            // 5
      {"getWndHandle", &CVeltra::getWndHandle},                // 6
      {"PostMsg", &CVeltra::PostMsg},                          // 7
      {"Log", &CVeltra::Log},                                  // 8
      {"PingAddr", &CVeltra::PingAddr},                        // 9
      {"IsIdle", &CVeltra::IsIdle},                            // 10
      {"IsSMBIOS", &CVeltra::IsSMBIOS},                        // 11
      {"GetBiosMachineModel", &CVeltra::GetBiosMachineModel},  // 12
  };
  return kTable;
}

}  // namespace engine
