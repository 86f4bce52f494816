/*
 * Runs parsed dispcall statements one at a time against automation objects and hidden windows,
 * writing one JSON line to the output per statement and one per window message. Run picks a
 * handler by the statement's kind and drains the message queue before and after it, so message
 * lines fall between statement lines. Names live in two maps, values and windows; Bind, MakeWindow
 * and Release each forget the name first, so a name is in at most one map. Resolve turns a name
 * back into a call argument. Handlers return kExitSuccess to go on; CannotRun and a timed-out Wait
 * return the code that ends the run.
 */
#include "tools/dispcall/interpreter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/ui/json_lines.h"

namespace dispcall {
namespace {

constexpr char kWindowClass[] = "DispcallWindow";

// Builds {"call": CALL, "error": {...}}: the inner object is written first and embedded as raw
// JSON, and "argument" is added only when one is given.
std::string ErrorLine(const std::string& call, uint32_t code, const std::string& text,
                      std::optional<uint32_t> argument = std::nullopt) {
  platform::JsonObjectWriter error;
  error.AddNumber("code", code).AddString("text", text);
  if (argument) error.AddNumber("argument", *argument);
  return platform::JsonObjectWriter().AddString("call", call).AddJson("error", error.Text()).Line();
}

// An automation error; a type mismatch names the argument.
std::string ErrorLine(const std::string& call, int32_t hresult, uint32_t argumentError = 0) {
  // The HRESULT is cast to uint32_t, so a code with the high bit set prints as a large unsigned
  // number; argumentError is dropped for every error except a type mismatch.
  return ErrorLine(
      call, static_cast<uint32_t>(hresult), platform::AutomationErrorName(hresult),
      hresult == platform::DISP_E_TYPEMISMATCH ? std::optional(argumentError) : std::nullopt);
}

std::string ResultLine(const std::string& call, const std::string& resultJson) {
  return platform::JsonObjectWriter().AddString("call", call).AddJson("result", resultJson).Line();
}

}  // namespace

Interpreter::Interpreter(std::FILE* output) : m_output(output) {}

// Values are cleared first, letting go of the objects they hold, and then each window still bound
// is destroyed; released or rebound windows were already destroyed by Forget.
Interpreter::~Interpreter() {
  m_values.clear();
  for (const auto& [name, window] : m_windows) platform::DestroyWindow(window.hwnd);
}

int Interpreter::Run(const Statement& statement) {
  // Draining on both sides of a statement reports a message posted during a call right after that
  // call's line, not at the next wait or sleep.
  DispatchArrived();
  int code = kExitSuccess;
  switch (statement.kind) {
    case Statement::Kind::kCreate:
      code = Create(statement);
      break;
    case Statement::Kind::kCall:
      code = Call(statement);
      break;
    case Statement::Kind::kWindow:
      code = MakeWindow(statement);
      break;
    case Statement::Kind::kWait:
      code = Wait(statement);
      break;
    case Statement::Kind::kRelease:
      code = Release(statement);
      break;
    case Statement::Kind::kSleep:
      code = Sleep(statement);
      break;
  }
  DispatchArrived();
  return code;
}

void Interpreter::DispatchArrived() {
  platform::MSG msg;
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) {
    for (auto& [name, window] : m_windows) {
      // A message for no window of this interpreter is not recorded but is still dispatched below;
      // a matching one is queued for Wait and printed at once.
      if (window.hwnd != msg.hwnd || msg.hwnd == 0) continue;
      window.received.emplace_back(msg.message, msg.wParam);
      Print(platform::JsonObjectWriter()
                .AddString("window", name)
                .AddNumber("msg", msg.message)
                .AddNumber("wParam", static_cast<int64_t>(msg.wParam))
                .AddNumber("lParam", msg.lParam)
                .Line());
    }
    platform::DispatchMessage(&msg);
  }
}

int Interpreter::Create(const Statement& statement) {
  platform::Result<platform::RemoteObjectPtr> object =
      platform::CreateObject(statement.arguments[0].text);
  // A failed creation is an automation result, not a stop: the error line is printed and the
  // script goes on.
  if (!object) {
    Print(ErrorLine("create", object.code()));
    return kExitSuccess;
  }
  // Describe binds the new object to the target, or to an auto name such as "_1" when the
  // statement assigns none.
  Print(ResultLine("create", Describe(platform::Variant::FromObject(*object), statement.target)));
  return kExitSuccess;
}

int Interpreter::Call(const Statement& statement) {
  const std::string call = CallName(statement);
  auto found = m_values.find(statement.object);
  // A name bound to a value that holds no object, such as an integer result, ends the run like an
  // unknown name.
  if (found == m_values.end() || !found->second.Object()) {
    return CannotRun("\"" + statement.object + "\" is no object");
  }
  const platform::RemoteObjectPtr object = found->second.Object();
  int32_t dispatchId = statement.dispatchId;
  // A call by name asks the object for the dispatch id first, and an unknown name is an error
  // line, not a stop; with "#ID" the parsed id is used as is.
  if (!statement.method.empty()) {
    platform::Result<int32_t> id = object->GetIDOfName(statement.method);
    if (!id) {
      Print(ErrorLine(call, id.code()));
      return kExitSuccess;
    }
    dispatchId = *id;
  }
  std::vector<platform::Variant> arguments(statement.arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Arguments resolve left to right; the first unbound name stops the statement before anything
    // is invoked.
    if (!Resolve(statement.arguments[i], &arguments[i])) {
      return CannotRun("\"" + statement.arguments[i].text + "\" names nothing");
    }
  }
  // Invoke may write new values into by-ref entries of arguments; the out list below reads them
  // from the same vector.
  const platform::InvokeResult result = object->Invoke(dispatchId, arguments);
  if (!result) {
    Print(ErrorLine(call, result.hresult, result.argumentError));
    return kExitSuccess;
  }
  platform::JsonObjectWriter line;
  line.AddString("call", call);
  // An empty result leaves "result" out. Describe runs before Bind and binds an object result
  // itself, so Bind below handles only non-object results.
  if (!result.value.IsEmpty()) line.AddJson("result", Describe(result.value, statement.target));
  if (!statement.target.empty() && result.value.Type() != platform::VT_DISPATCH) {
    Bind(statement.target, result.value);
  }
  // Only by-ref entries are listed, in argument order; outs.size() > 1 means something already
  // follows "[", so two outs give "[A, B]". An object written to an out gets an auto name.
  std::string outs = "[";
  for (const platform::Variant& argument : arguments) {
    if (!argument.IsByRef()) continue;
    outs += (outs.size() > 1 ? ", " : "") + Describe(argument, "");
  }
  Print(line.AddJson("out", outs + "]").Line());
  return kExitSuccess;
}

int Interpreter::MakeWindow(const Statement& statement) {
  // Messages are recorded as they are taken from the queue; the procedure only keeps a
  // posted WM_CLOSE from ending the window.
  const platform::HWND hwnd = platform::CreateWindow(
      kWindowClass, "dispcall", false,
      [](platform::HWND, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
  if (hwnd == 0) return CannotRun("cannot make a window (is the host root usable?)");
  // An unnamed window takes the next auto name from the same counter as unnamed object results.
  const std::string name = statement.target.empty() ? NextAutoName() : statement.target;
  // Any value or window already bound to this name is let go first, so one name never refers to
  // two things.
  Forget(name);
  m_windows[name] = Window{hwnd, {}};
  Print(ResultLine("window", std::to_string(hwnd)));
  return kExitSuccess;
}

int Interpreter::Wait(const Statement& statement) {
  const std::string& name = statement.arguments[0].text;
  auto window = m_windows.find(name);
  if (window == m_windows.end()) return CannotRun("\"" + name + "\" is no window");
  // CheckShape guarantees four arguments here: a name, an integer, an integer or "*", and a
  // non-negative time-out.
  const uint32_t message = static_cast<uint32_t>(statement.arguments[1].integer);
  const bool anyWParam = statement.arguments[2].kind == Argument::Kind::kAny;
  const uintptr_t wParam = static_cast<uint32_t>(statement.arguments[2].integer);
  // The time-out is added as uint32_t to a 64-bit tick count, so the deadline cannot wrap.
  const uint64_t deadline =
      platform::GetTickCount64() + static_cast<uint32_t>(statement.arguments[3].integer);
  for (;;) {
    DispatchArrived();
    std::deque<std::pair<uint32_t, uintptr_t>>& received = window->second.received;
    // Messages recorded before the wait began count too. The first match is erased, so a second
    // wait for the same message needs a second arrival.
    auto match = std::find_if(received.begin(), received.end(), [&](const auto& item) {
      return item.first == message && (anyWParam || item.second == wParam);
    });
    if (match != received.end()) {
      received.erase(match);
      Print(ResultLine("wait", "0"));
      return kExitSuccess;
    }
    const uint64_t now = platform::GetTickCount64();
    if (now >= deadline) {
      Print(ErrorLine("wait", platform::WAIT_TIMEOUT, "WAIT_TIMEOUT"));
      std::fprintf(stderr, "dispcall: wait for message %u on %s timed out\n", message,
                   name.c_str());
      return kExitTimeout;
    }
    // Blocks until a message arrives or the rest of the time-out passes; the loop then drains and
    // checks again.
    platform::WaitMessage(static_cast<uint32_t>(deadline - now));
  }
}

int Interpreter::Release(const Statement& statement) {
  const std::string& name = statement.arguments[0].text;
  // A window name and a value name both qualify; Forget destroys the window or drops the value.
  if (!m_values.contains(name) && !m_windows.contains(name)) {
    return CannotRun("\"" + name + "\" names nothing");
  }
  Forget(name);
  Print(ResultLine("release", "0"));
  return kExitSuccess;
}

int Interpreter::Sleep(const Statement& statement) {
  const uint64_t deadline =
      platform::GetTickCount64() + static_cast<uint32_t>(statement.arguments[0].integer);
  // With sleep(0) the loop body never runs; Run still drains messages around the statement.
  for (uint64_t now = platform::GetTickCount64(); now < deadline;
       now = platform::GetTickCount64()) {
    platform::WaitMessage(static_cast<uint32_t>(deadline - now));
    DispatchArrived();
  }
  Print(ResultLine("sleep", "0"));
  return kExitSuccess;
}

bool Interpreter::Resolve(const Argument& argument, platform::Variant* value) {
  switch (argument.kind) {
    case Argument::Kind::kInteger:
      *value = platform::Variant(argument.integer);
      return true;
    case Argument::Kind::kString:
      *value = platform::Variant(platform::BStr(argument.text));
      return true;
    case Argument::Kind::kNull:
      *value = platform::Variant(platform::BStr());
      return true;
    case Argument::Kind::kOut:
      *value = platform::Variant::Out();
      return true;
    case Argument::Kind::kTrue:
    case Argument::Kind::kFalse:
      *value = platform::Variant(argument.kind == Argument::Kind::kTrue);
      return true;
    case Argument::Kind::kAny:
      return false;  // the parser keeps "*" out of calls
    case Argument::Kind::kName:
      break;
  }
  // Values are searched before windows, but since every binding forgets the name first, at most
  // one map holds it.
  if (auto found = m_values.find(argument.text); found != m_values.end()) {
    *value = found->second;
    return true;
  }
  // A window is passed as its handle converted to a 32-bit integer.
  if (auto window = m_windows.find(argument.text); window != m_windows.end()) {
    *value = platform::Variant(static_cast<int32_t>(window->second.hwnd));
    return true;
  }
  return false;
}

std::string Interpreter::Describe(const platform::Variant& value, const std::string& target) {
  switch (value.Type()) {
    case platform::VT_EMPTY:
      return "null";
    case platform::VT_I4:
      return std::to_string(value.I4());
    case platform::VT_BOOL:
      return value.Bool() ? "true" : "false";
    case platform::VT_BSTR:
      // A null string prints as null and an empty one as "", so Echo(null) and Echo("") stay
      // distinguishable.
      return value.String().IsNull() ? "null" : platform::JsonQuote(value.String().Text());
    case platform::VT_DISPATCH:
      break;
  }
  // A null object prints null and uses no auto name.
  if (!value.Object()) return "null";
  const std::string name = target.empty() ? NextAutoName() : target;
  Bind(name, platform::Variant::FromObject(value.Object()));
  return platform::JsonObjectWriter().AddString("object", name).Text();
}

void Interpreter::Bind(const std::string& name, const platform::Variant& value) {
  Forget(name);
  m_values[name] = value;
}

// The counter only grows, so names freed by release are never handed out again.
std::string Interpreter::NextAutoName() { return "_" + std::to_string(m_nextAutoName++); }

void Interpreter::Forget(const std::string& name) {
  m_values.erase(name);
  if (auto window = m_windows.find(name); window != m_windows.end()) {
    platform::DestroyWindow(window->second.hwnd);
    m_windows.erase(window);
  }
}

// Flushed after every line, so a reader on a pipe sees each line as it is written.
void Interpreter::Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), m_output);
  std::fflush(m_output);
}

int Interpreter::CannotRun(const std::string& what) {
  std::fprintf(stderr, "dispcall: %s\n", what.c_str());
  return kExitCannotRun;
}

}  // namespace dispcall
