// Messages between the msgloop tests and their peer program (msgloop_peer), and the peer's
// command line:
//   msgloop_peer window  <report hwnd> <class> <title> [new title]
//   msgloop_peer stall   <report hwnd> <class> <title>
//   msgloop_peer many    <report hwnd> <class> <title> <window count>
//   msgloop_peer post-as <report hwnd> <class> <title> <uid>   becomes the user, then "post"
//   msgloop_peer post    <report hwnd> <class> <title> <wParam>
//                        posts kPeerEcho (wParam, 0) to the report window as whoever runs it
//   msgloop_peer post-raw <report hwnd> <class> <title>
//                        sends kPeerEcho straight to the report window's socket, past the
//                        sender's own check, as whoever runs it
//   msgloop_peer echo-exit <report hwnd> <class> <title>
//                        a window that reports nothing and ends at the first kPeerEcho with
//                        its wParam as the exit code (for peers that may not post to the test)
#pragma once

#include <cstdint>

#include "platform/msgloop/end_session.h"
#include "platform/win_codes.h"

namespace platform::testing {

// Peer to test: its window is ready (wParam: the window).
constexpr uint32_t kPeerReady = WM_APP + 1;
// Test to peer and back: the peer answers with the same parameters.
constexpr uint32_t kPeerEcho = WM_APP + 2;
// Test to peer: post kPeerSequence with wParam 0 .. wParam-1, then kPeerSequenceDone with
// the count and, in lParam, how many posts were refused and tried again.
constexpr uint32_t kPeerSendSequence = WM_APP + 3;
constexpr uint32_t kPeerSequence = WM_APP + 4;
constexpr uint32_t kPeerSequenceDone = WM_APP + 5;
// Test to peer: take the new title from the command line; the peer answers kPeerRetitled.
constexpr uint32_t kPeerRetitle = WM_APP + 6;
constexpr uint32_t kPeerRetitled = WM_APP + 7;
// Peer to test: its procedure saw WM_SHOWWINDOW (same parameters), WM_ACTIVATE, WM_CLOSE,
// WM_DESTROY.
constexpr uint32_t kPeerShown = WM_APP + 8;
constexpr uint32_t kPeerActivated = WM_APP + 9;
constexpr uint32_t kPeerClosing = WM_APP + 10;
constexpr uint32_t kPeerDestroyed = WM_APP + 11;
// Peer to test: one of its windows (wParam): each window of "many", then kPeerReady after
// the last; or the window made for kPeerCreateOther.
constexpr uint32_t kPeerHandle = WM_APP + 12;
// Test to peer: post kPeerSequence with wParam 0 .. wParam-1 (each one until it is taken),
// then stop the whole peer process (SIGSTOP) until the test lets it continue.
constexpr uint32_t kPeerSendSequenceAndStop = WM_APP + 13;
// Test to peer: make another window (no procedure of its own) and answer kPeerHandle with
// it; destroy that window (wParam) and answer kPeerDestroyedOther with it.
constexpr uint32_t kPeerCreateOther = WM_APP + 14;
constexpr uint32_t kPeerDestroyOther = WM_APP + 15;
constexpr uint32_t kPeerDestroyedOther = WM_APP + 16;
// Peer to test: one of its windows (wParam) received WM_QUERYENDSESSION or WM_ENDSESSION;
// lParam is SessionMessageReport of what it received.
constexpr uint32_t kPeerSessionMessage = WM_APP + 17;

constexpr intptr_t SessionMessageReport(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return static_cast<intptr_t>(message | (wParam & 0xFF) << 8) |
         (lParam == ENDSESSION_LOGOFF ? 0x10000 : 0);
}

// Exit codes of "post-as", "post" and "post-raw".
constexpr int kPostRefused = 0;
constexpr int kPostAccepted = 1;
constexpr int kIdentityUnchanged = 2;
constexpr int kWindowNotFound = 4;

}  // namespace platform::testing
