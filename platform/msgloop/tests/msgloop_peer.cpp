// The peer program of the msgloop tests: a second process with windows that answers the
// test's messages (peer_protocol.h describes the commands).
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/peer_protocol.h"
#include "platform/msgloop/window_registry.h"
#include "platform/paths/paths.h"

namespace platform::testing {
namespace {

// The parsed command line. report is the window that receives every report, and extra is the
// optional mode-specific last argument.
struct Arguments {
  std::string mode;
  HWND report = 0;
  std::string className;
  std::string title;
  std::string extra;
};

// Parses leading decimal digits and ignores any trailing text. from_chars leaves value untouched
// when there are no digits or the number is out of range, so such text gives 0.
uint64_t Number(std::string_view text) {
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Posts until the message is taken: the sequence must arrive complete.
uint32_t PostPatiently(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Yields and retries without limit, so this never returns while the target keeps refusing.
  uint32_t refused = 0;
  while (!PostMessage(hwnd, message, wParam, lParam)) {
    ++refused;
    ::sched_yield();
  }
  return refused;
}

// Posts kPeerSequence 0 .. count-1; answers how many posts were refused and tried again.
uint64_t PostSequence(HWND report, uintptr_t count) {
  uint64_t refused = 0;
  // Adds up the refusals of all posts in the sequence.
  for (uintptr_t i = 0; i < count; ++i) refused += PostPatiently(report, kPeerSequence, i, 0);
  return refused;
}

// The procedure of the windows made by window, stall and many. Every report goes to
// arguments.report, not to the window itself.
intptr_t PeerProcedure(const Arguments& arguments, HWND hwnd, uint32_t message, uintptr_t wParam,
                       intptr_t lParam) {
  const HWND report = arguments.report;
  switch (message) {
    case kPeerEcho:
      // A plain post: an echo that is refused is simply dropped.
      PostMessage(report, kPeerEcho, wParam, lParam);
      return 0;
    case kPeerSendSequence:
      // PostSequence runs while the arguments are evaluated, so the whole sequence is posted
      // before the done message, whose lParam carries the total refusals.
      PostPatiently(report, kPeerSequenceDone, wParam,
                    static_cast<intptr_t>(PostSequence(report, wParam)));
      return 0;
    case kPeerSendSequenceAndStop:
      PostSequence(report, wParam);
      ::raise(SIGSTOP);
      return 0;
    case kPeerCreateOther:
      // The new window has no procedure. Its handle, or 0 if creation failed, goes back in wParam.
      PostMessage(report, kPeerHandle, CreateWindow(arguments.className, "other", false, {}), 0);
      return 0;
    case kPeerDestroyOther:
      PostMessage(report, kPeerDestroyedOther,
                  DestroyWindow(static_cast<HWND>(wParam)) ? wParam : 0, 0);
      return 0;
    case kPeerRetitle:
      SetWindowText(hwnd, arguments.extra);
      PostMessage(report, kPeerRetitled, hwnd, 0);
      return 0;
    case WM_SHOWWINDOW:
      PostMessage(report, kPeerShown, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      PostMessage(report, kPeerActivated, wParam, 0);
      return 0;
    case WM_CLOSE:
      PostMessage(report, kPeerClosing, hwnd, 0);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      PostPatiently(report, kPeerSessionMessage, hwnd,
                    SessionMessageReport(message, wParam, lParam));
      // Answers 1 to WM_QUERYENDSESSION and 0 to WM_ENDSESSION. The report is posted patiently, so
      // the test sees every session message.
      return message == WM_QUERYENDSESSION;
    case WM_DESTROY:
      PostMessage(report, kPeerDestroyed, hwnd, 0);
      // Ending the loop lets Run return, so the peer exits once its window is destroyed.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

HWND CreatePeerWindow(const Arguments& arguments) {
  // The procedure holds arguments by reference, which works because main's Arguments lives until
  // Run returns.
  return CreateWindow(arguments.className, arguments.title, true,
                      [&arguments](HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                        return PeerProcedure(arguments, hwnd, message, wParam, lParam);
                      });
}

int RunWindow(const Arguments& arguments) {
  const HWND hwnd = CreatePeerWindow(arguments);
  // Exit code 3 means either the window could not be made or the ready message could not be
  // posted.
  if (hwnd == 0 || !PostMessage(arguments.report, kPeerReady, hwnd, 0)) return 3;
  return MessageLoop::Current().Run();
}

int RunStalled(const Arguments& arguments) {
  const HWND hwnd = CreatePeerWindow(arguments);
  if (hwnd == 0 || !PostMessage(arguments.report, kPeerReady, hwnd, 0)) return 3;
  // Keeps its queue unread, so posts to it pile up.
  for (;;) ::pause();  // never reads its queue; the test kills it
}

int RunMany(const Arguments& arguments) {
  // extra is the window count. Text that does not parse gives 0 windows and just the ready
  // message.
  const uint64_t count = Number(arguments.extra);
  for (uint64_t i = 0; i < count; ++i) {
    const HWND hwnd = CreatePeerWindow(arguments);
    if (hwnd == 0) return 3;
    PostPatiently(arguments.report, kPeerHandle, hwnd, 0);
  }
  // Sent after every handle, with wParam 0, so the test knows the handle list is complete.
  PostPatiently(arguments.report, kPeerReady, 0, 0);
  return MessageLoop::Current().Run();
}

int RunPost(const Arguments& arguments, uintptr_t wParam) {
  // Checking the window first lets the exit code tell a missing window apart from a refused post.
  if (!IsWindow(arguments.report)) return kWindowNotFound;
  return PostMessage(arguments.report, kPeerEcho, wParam, 0) ? kPostAccepted : kPostRefused;
}

int RunPostAs(const Arguments& arguments) {
  const uid_t uid = static_cast<uid_t>(Number(arguments.extra));
  // The same number serves as both uid and gid. The group is changed first, because once setuid
  // gives up root, setgid is no longer permitted.
  if (::setgid(uid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid) return kIdentityUnchanged;
  return RunPost(arguments, 1);
}

int RunPostRaw(const Arguments& arguments) {
  // Finds the report window's entry in the registry and connects straight to the socket of its
  // owning thread, bypassing PostMessage.
  const std::optional<WindowEntry> entry = WindowRegistry(HostRoot()).ReadLive(arguments.report);
  if (!entry) return kWindowNotFound;
  const int fd = ConnectMessageSocket(MessageSocketDirectory(HostRoot(), entry->accountId),
                                      MessageSocketName(entry->processId, entry->threadId));
  std::vector<uint8_t> datagram;
  const MSG message{arguments.report, kPeerEcho, 1, 0, 0};
  EncodeDatagram(std::span<const MSG>(&message, 1), &datagram);
  // Counts as accepted only when the socket opened and the whole datagram went out in one send.
  const bool sent = fd >= 0 && ::send(fd, datagram.data(), datagram.size(), 0) ==
                                   static_cast<ssize_t>(datagram.size());
  return sent ? kPostAccepted : kPostRefused;
}

int RunEchoExit(const Arguments& arguments) {
  const HWND hwnd =
      CreateWindow(arguments.className, arguments.title, true,
                   [](HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                     if (message != kPeerEcho) {
                       return DefWindowProc(window, message, wParam, lParam);
                     }
                     // Quits with the echo's wParam, so the process exit code carries that value
                     // back to the test.
                     PostQuitMessage(static_cast<int>(wParam));
                     return intptr_t{0};
                   });
  return hwnd == 0 ? 3 : MessageLoop::Current().Run();
}

}  // namespace
}  // namespace platform::testing

int main(int argc, char** argv) {
  using namespace platform::testing;
  // Fewer than four arguments after the program name gives 64, the same as an unknown mode.
  if (argc < 5) return 64;
  Arguments arguments{argv[1], static_cast<platform::HWND>(Number(argv[2])), argv[3], argv[4],
                      argc > 5 ? argv[5] : ""};
  if (arguments.mode == "window") return RunWindow(arguments);
  if (arguments.mode == "stall") return RunStalled(arguments);
  if (arguments.mode == "many") return RunMany(arguments);
  if (arguments.mode == "post-as") return RunPostAs(arguments);
  if (arguments.mode == "post") return RunPost(arguments, Number(arguments.extra));
  if (arguments.mode == "post-raw") return RunPostRaw(arguments);
  if (arguments.mode == "echo-exit") return RunEchoExit(arguments);
  return 64;
}
