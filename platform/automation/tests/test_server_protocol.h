// What the automation tests, the test server, the test client and the dispcall tests agree
// on: the test class, its dispatch ids, the message the server records, and the files and
// settings of the test server under the host root.
#pragma once

#include <cstdint>

#include "platform/win_codes.h"

namespace platform::testing {

inline constexpr char kTestProgId[] = "Freshline.AutomationTest";
inline constexpr char kTestClsid[] = "{5C0D4E7A-91B3-4F2C-8E6D-2A7B9C1F3E58}";
inline constexpr char kTestServerMutex[] = "Freshline.AutomationTest.Mutex";

// The message whose arrivals the server records as "m<wParam>".
constexpr uint32_t kRecordedMessage = WM_APP + 7;
// What Slow posts to the window it is given when it starts (wParam: its milliseconds).
constexpr uint32_t kSlowStarted = WM_APP + 8;

// Files under the host root: the ids of every server started (one per line), and of the
// servers that ended at once because another one ran.
inline constexpr char kServerPidsFile[] = "run/test-server-pids";
inline constexpr char kLoserPidsFile[] = "run/test-server-losers";
// When set (to anything), a server that wins the single-instance race waits (a bounded
// while) until a losing server has recorded itself before it listens.
inline constexpr char kHoldForLoserVariable[] = "FRESHLINE_TEST_SERVER_HOLD_FOR_LOSER";

// Dispatch ids of the top object.
enum TopMethod : int32_t {
  kAdd = 1,         // (int a, int b) -> int
  kNegate = 2,      // (bool) -> bool
  kEcho = 3,        // (string) -> string, null stays null
  kStringKind = 4,  // (string) -> 0 null, 1 empty, 2 text
  kSwap = 5,        // (string* a, string* b) -> nothing
  kFillOut = 6,     // (string* text, int* number, bool* flag, int mode) -> mode
  kNewChild = 7,    // (string name) -> a new child object, none for a null name
  kChildName = 8,   // (object child) -> its name, null for no object
  kLockServer = 9,  // () -> the lock count: this object holds one more lock
  kPostTo = 10,     // (int window, int message, int wParam, int lParam) -> 1 posted, 0 not
  kSlow = 11,       // (int ms, int window) -> ms: posts kSlowStarted to the window (when not
                    // 0), records "slow", sleeps that long (suite time) on the main thread
  kPid = 12,        // () -> the server's process id
  kWindow = 13,     // () -> the server's window, which records kRecordedMessage
  kMark = 14,       // (int n) -> nothing; records "c<n>"
  kEvents = 15,     // (string* text) -> the number of events; text: the events, blank-separated
  kCounts = 16,     // (int* objects, int* locks) -> nothing
  kThrow = 17,      // () -> never returns normally: throws
  kDie = 18,        // () -> never returns: the server ends at once
  kBig = 19,        // (int size) -> a text of that many "x"
};

// Dispatch ids of a child object.
enum ChildMethod : int32_t {
  kName = 1,    // () -> its name
  kRename = 2,  // (string) -> nothing
};

// FillOut modes.
enum FillMode : int32_t {
  kFill = 0,       // text "filled", number 42, flag true
  kKeep = 1,       // everything unchanged
  kFillEmpty = 2,  // text "", number -1, flag false
};

// Exit codes of automation_test_client connect-as.
enum ConnectOutcome : int {
  kConnectCreated = 0,
  kConnectRefusedByServer = 11,     // the server turned the client away
  kConnectDeniedBeforeServer = 12,  // the socket could not be reached
  kConnectOtherFailure = 13,
};

}  // namespace platform::testing
