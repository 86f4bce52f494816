// Windows, posted messages, timers and the message loop of the suite's programs.
//
// A window is a handle unique on the host root, with a class name, a title, a show state
// (visible, minimised), an owner thread (the thread that created it) and a procedure. Every
// process of the root sees every window, whatever its account: FindWindow, the title
// searches, IsWindow, GetWindowText and the show state read the listing, where the windows
// of a process that has ended count as absent. Each account lists its own windows in its
// account directory (window_registry.h), so none can list or change a window in another's
// name.
//
// PostMessage queues a message for the window's owner thread; a window of another process
// gets it through the owner thread's datagram socket in the owner's account directory
// (message_socket.h). Posts are accepted from the superuser and from the window owner's own
// user only: PostMessage to a window of another account answers false unless the caller is
// the superuser, and the receiver drops what another account sends regardless, by the
// sender's credentials, so a service running as root reaches the user's windows while users
// cannot reach each other's or the service's. A post to a receiver that has not read the
// previous datagram yet waits at the sender and leaves with the others posted meanwhile, in
// one datagram, as soon as the receiver reads (message_outbox.h). Posting never blocks: when
// the receiver's queue is full the message is dropped and PostMessage answers false.
// Messages posted by one thread to the windows of one owner thread arrive in the order
// posted.
//
// What acts on a window of another thread or process (ShowWindow, SetForegroundWindow, a
// posted WM_CLOSE) travels as a posted message and takes effect when the owner's loop
// dispatches it. Each thread's loop is a MessageLoop (message_loop.h); the functions below
// that read or dispatch messages work on the calling thread's loop. When the session ends
// (SIGTERM), the windows of the process get WM_QUERYENDSESSION and WM_ENDSESSION
// (end_session.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_codes.h"

namespace platform {

using HWND = uint32_t;

struct MSG {
  HWND hwnd = 0;  // 0 for a thread message
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;  // GetTickCount() when the message was queued on this thread
};

// A window procedure; messages it does not handle go to DefWindowProc.
using WindowProcedure =
    std::function<intptr_t(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam)>;
// A timer callback: (window, WM_TIMER, timer id, GetTickCount()).
using TimerProc =
    std::function<void(HWND hwnd, uint32_t message, uintptr_t timerId, uint32_t tickCount)>;

// Requests to the owner of a window, acted on by DispatchMessage on the owner thread.
constexpr uint32_t kShowWindowRequest = 0x03F0;  // wParam: the SW_ command
constexpr uint32_t kForegroundRequest = 0x03F1;

// A thread's queue holds at most this many posted messages; then PostMessage fails. Posts
// to a window of another process wait at the sender while the receiver is behind, at most
// this many per sending process and receiving thread; then PostMessage fails.
constexpr size_t kPostedMessageLimit = 10000;

// What the listing says about a window.
struct WindowInfo {
  HWND hwnd = 0;
  uint32_t processId = 0;
  uint32_t threadId = 0;
  std::string className;
  std::string title;
  bool visible = false;
  bool minimized = false;
};

enum class TitleMatch : int32_t { kBeginsWith = 0, kContains = 1 };

// ---- Windows. Any thread unless said otherwise.

// Creates a window owned by the calling thread and lists it; the procedure receives
// WM_CREATE first (returning -1 from it refuses the window). An empty procedure behaves
// as DefWindowProc. Answers 0 on failure (empty or over-long class name, no host root).
HWND CreateWindow(std::string_view className, std::string_view title, bool visible,
                  WindowProcedure procedure);
// Owner thread only: sends WM_DESTROY, then removes the window and its timers.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// Windows of the calling process; other processes see the new title at once.
bool SetWindowText(HWND hwnd, std::string_view title);
// Copies at most maxCount - 1 bytes and a terminating NUL; answers the bytes copied
// (0 for an unknown window).
int GetWindowText(HWND hwnd, char* buffer, int maxCount);
int GetClassName(HWND hwnd, char* buffer, int maxCount);
std::optional<WindowInfo> DescribeWindow(HWND hwnd);

// On the owner thread the state changes at once and the procedure receives WM_SHOWWINDOW
// (wParam: visible afterwards, lParam: the command); from elsewhere the command is posted
// to the owner (kShowWindowRequest). Answers whether the window was visible before.
bool ShowWindow(HWND hwnd, int32_t command);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
// Makes the window the root's foreground window; its procedure receives WM_ACTIVATE
// (WA_ACTIVE). From another thread or process the request is posted (kForegroundRequest).
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// The owner thread's id, and its process id through `processId` when not null; 0 for an
// unknown window.
uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId);

// The newest window whose class and title equal the given ones ignoring ASCII case; a null
// class or title matches any. 0 when none does.
HWND FindWindow(const char* className, const char* title);
// The newest window whose title begins with or contains `text`, ignoring ASCII case.
HWND FindWindowByTitle(std::string_view text, TitleMatch match);
// Every live window of the root, newest first.
std::vector<WindowInfo> ListWindows();
// Calls `callback` for every live window, newest first, until it answers false; answers
// false when it was stopped.
bool EnumWindows(const std::function<bool(HWND)>& callback);

// ---- Messages.

// Queues a message for the window's owner thread (window 0: the calling thread, as a
// thread message). False when the window does not exist or its queue is full.
bool PostMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Sends the messages this process's posts left waiting in batches now, unread datagrams or
// not, as far as the receivers' sockets take them. An automation call does this first, so a
// message posted before a call reaches its window before the call reaches the server.
void FlushPostedMessages();
// A thread message for a thread of this process that has a message loop.
bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the procedure directly when the calling thread owns the window; answers 0 and does
// nothing for a window of another thread (those take PostMessage).
intptr_t SendMessage(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The default handling: WM_CLOSE destroys the window; everything else answers 0.
intptr_t DefWindowProc(HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- The calling thread's loop.

// Waits for the next message; false for WM_QUIT (the exit code in wParam) and when the
// loop cannot run. Tasks and watch callbacks run while it waits.
bool GetMessage(MSG* msg);
// The next message without waiting; PM_NOREMOVE leaves it queued.
bool PeekMessage(MSG* msg, uint32_t removeFlag);
// Nothing to translate: keyboard input does not exist here. Answers false.
bool TranslateMessage(const MSG* msg);
// Hands a message to its window's procedure (or the timer's callback) on the owner thread;
// acts on kShowWindowRequest and kForegroundRequest. Messages for windows that no longer
// exist are dropped.
intptr_t DispatchMessage(const MSG* msg);
// WM_QUIT with the exit code comes once the messages queued before it are taken.
void PostQuitMessage(int exitCode);
// Waits up to `timeoutMilliseconds` of the suite's time (INFINITE: no limit) until a message
// is available without taking it: WAIT_OBJECT_0, or WAIT_TIMEOUT.
uint32_t WaitMessage(uint32_t timeoutMilliseconds);

// Starts or restarts timer `timerId` (not 0) of a window owned by the calling thread
// (window 0: a thread timer, whose id is chosen unless `timerId` names one of this thread's
// timers).
// WM_TIMER comes every `milliseconds` of the suite's time (at least 10), when no other
// message waits; with a callback, DispatchMessage calls it instead of the procedure and
// the message's lParam is non-zero. Answers the timer id, 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t timerId, uint32_t milliseconds, TimerProc callback = {});
bool KillTimer(HWND hwnd, uintptr_t timerId);

}  // namespace platform
