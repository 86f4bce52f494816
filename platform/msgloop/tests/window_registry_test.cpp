// The root's listing of windows: its entry format, look-ups across processes, the windows
// of ended processes, unique handles, and roots too deep for a socket address.
#include "platform/msgloop/window_registry.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/tests/msgloop_fixture.h"
#include "platform/msgloop/tests/peer_protocol.h"
#include "platform/msgloop/window_entry.h"
#include "platform/paths/paths.h"

namespace platform::testing {
namespace {

class WindowRegistryTest : public MsgLoopTest {};

// The class name ends in a newline, and the title holds newlines plus an embedded NUL. The
// 29-length constructor keeps the NUL and the text after it, so the body has to survive on its
// announced length rather than on delimiters.
TEST(WindowEntryFormat, RoundTripsAnyBytes) {
  WindowEntry entry;
  entry.processId = 4242;
  entry.processStart = 123456789012345;
  entry.threadId = 4243;
  entry.visible = true;
  entry.minimized = true;
  entry.className = "Class With Blanks\n";
  entry.title = std::string("line one\nline two \0 and a NUL", 29);
  std::optional<WindowEntry> parsed = ParseWindowEntry(FormatWindowEntry(entry));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->processId, entry.processId);
  EXPECT_EQ(parsed->processStart, entry.processStart);
  EXPECT_EQ(parsed->threadId, entry.threadId);
  EXPECT_TRUE(parsed->visible);
  EXPECT_TRUE(parsed->minimized);
  EXPECT_EQ(parsed->className, entry.className);
  EXPECT_EQ(parsed->title, entry.title);
}

TEST(WindowEntryFormat, RejectsMalformedEntries) {
  const char* const cases[] = {
      "",
      "FLW1 1 2 3 1 0 1 1\n",             // body shorter than announced
      "FLW1 1 2 3 1 0 1 1\nabc",          // body longer than announced
      "FLW2 1 2 3 1 0 1 1\nab",           // unknown format
      "FLW1 1 2 3 2 0 1 1\nab",           // visibility other than 0 or 1
      "FLW1 0 2 3 1 0 1 1\nab",           // no process
      "FLW1 1 2 0 1 0 1 1\nab",           // no thread
      "FLW1 1 2 3 1 0 1\nab",             // a field missing
      "FLW1 1 2 3 1 0 1 1 9\nab",         // a field too many
      "FLW1 1 2 3 1 0 +1 1\nab",          // signs are not numbers here
      "FLW1 01 2 3 1 0 1 1\nab",          // nor are leading zeros
      "FLW1 1 2 3 1 0 1  1\nab",          // empty field
      "FLW1 4294967296 2 3 1 0 1 1\nab",  // process number beyond 32 bits
      "FLW1 1 2 3 1 0 99999999999999999999999 1\nab",
      "FLW1 1 2 3 1 0 1 1ab",  // no end of line
  };
  // Each string must be rejected; the comment beside it names the rule it breaks.
  for (const char* text : cases) EXPECT_FALSE(ParseWindowEntry(text)) << text;
}

TEST_F(WindowRegistryTest, FindsWindowsOfAnotherProcessByClassAndTitleIgnoringCase) {
  std::unique_ptr<ChildProcess> peer;
  const std::string className = "PeerClass" + RandomName();
  const std::string title = "Quorvel Glint " + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, className, title);
  ASSERT_NE(peerWindow, 0u);

  EXPECT_EQ(FindWindow(className.c_str(), nullptr), peerWindow);
  EXPECT_EQ(FindWindow(nullptr, title.c_str()), peerWindow);
  // A class in upper case with a title in lower case still matches, so ASCII case is ignored in
  // both.
  EXPECT_EQ(FindWindow(ToUpperAscii(className).c_str(), ToLowerAscii(title).c_str()), peerWindow);
  EXPECT_EQ(FindWindow(className.c_str(), "recorder"), 0u);
  EXPECT_EQ(FindWindow((className + "x").c_str(), nullptr), 0u);
  // A plain title lookup compares whole titles, so dropping the first character misses.
  EXPECT_EQ(FindWindow(nullptr, title.substr(1).c_str()), 0u);

  // "Quorvel Glint " is 14 characters long, so substr(14, 4) is the first four characters of the
  // random suffix; the begins-with search therefore uses an 18-character prefix in upper case.
  EXPECT_EQ(FindWindowByTitle("QUORVEL GLINT " + ToUpperAscii(title.substr(14, 4)),
                              TitleMatch::kBeginsWith),
            peerWindow);
  // "vel glint" starts at offset 4 of the title, so contains finds it but begins-with does not.
  EXPECT_EQ(FindWindowByTitle("vel glint", TitleMatch::kContains), peerWindow);
  EXPECT_EQ(FindWindowByTitle("vel glint", TitleMatch::kBeginsWith), 0u);
  EXPECT_EQ(FindWindowByTitle(title + "!", TitleMatch::kContains), 0u);

  uint32_t processId = 0;
  EXPECT_NE(GetWindowThreadProcessId(peerWindow, &processId), 0u);
  EXPECT_EQ(processId, static_cast<uint32_t>(peer->Pid()));
  char buffer[256];
  // The count returned excludes the terminator.
  EXPECT_EQ(GetClassName(peerWindow, buffer, sizeof buffer), static_cast<int>(className.size()));
  EXPECT_EQ(buffer, className);

  std::set<HWND> listed;
  // The callback returns false for a repeated handle. The equality below shows the fresh root
  // lists exactly the peer's window and the recorder.
  EXPECT_TRUE(EnumWindows([&](HWND hwnd) { return listed.insert(hwnd).second; }));
  EXPECT_EQ(listed, (std::set<HWND>{peerWindow, Recorder()}));
}

TEST_F(WindowRegistryTest, WindowsOfAKilledProcessAreAbsent) {
  std::unique_ptr<ChildProcess> peer;
  const std::string className = "Doomed" + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, className, "doomed");
  ASSERT_NE(peerWindow, 0u);
  // The entry path is taken while the peer is alive, so the file can be checked after the kill.
  const std::string entryPath =
      WindowRegistry(Root()).Directory() + "/" + WindowRegistry::EntryName(peerWindow);
  ASSERT_TRUE(std::filesystem::exists(entryPath));

  peer->Kill(SIGKILL);
  peer->Wait();
  EXPECT_FALSE(IsWindow(peerWindow));
  EXPECT_EQ(FindWindow(className.c_str(), nullptr), 0u);
  EXPECT_EQ(FindWindow(nullptr, "doomed"), 0u);
  for (const WindowInfo& window : ListWindows()) EXPECT_NE(window.hwnd, peerWindow);
  EXPECT_FALSE(std::filesystem::exists(entryPath));  // removed on the way
}

TEST_F(WindowRegistryTest, EntriesOfEndedOrDifferentProcessesAreAbsent) {
  // Yields the number of a process that has already ended.
  ChildProcess ended("/bin/true", {});
  ASSERT_TRUE(ended.Started());
  ended.Wait();
  const struct {
    const char* what;
    uint32_t processId;
    uint64_t processStart;
  } cases[] = {
      {"ended process", static_cast<uint32_t>(ended.Pid()), OwnProcessStartTime()},
      {"same number, other start", OwnProcessId(), OwnProcessStartTime() + 1},
  };
  // Each case writes its own handle: 0x7FFF0001 first, then 0x7FFF0002.
  HWND hwnd = 0x7FFF0000;
  for (const auto& forged : cases) {
    WindowEntry entry;
    entry.processId = forged.processId;
    entry.processStart = forged.processStart;
    // A non-zero thread, since an entry with thread 0 does not parse.
    entry.threadId = forged.processId;
    entry.className = std::string("Forged") + forged.what;
    // WriteRootFile takes a path relative to the root, so the root and its slash are stripped.
    const std::string listing = WindowRegistry(Root()).Directory().substr(Root().size() + 1);
    WriteRootFile(listing + "/" + WindowRegistry::EntryName(++hwnd), FormatWindowEntry(entry));
    EXPECT_FALSE(IsWindow(hwnd)) << forged.what;
    EXPECT_EQ(FindWindow(entry.className.c_str(), nullptr), 0u) << forged.what;
    EXPECT_FALSE(PostMessage(hwnd, WM_APP, 0, 0)) << forged.what;
  }
}

TEST_F(WindowRegistryTest, HandlesAreUniqueAcrossProcesses) {
  constexpr int kPeers = 3;
  // Three peers with 200 windows each, plus 200 of the test's own, make 800 handles.
  constexpr int kWindowsEach = 200;
  std::vector<std::unique_ptr<ChildProcess>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(StartPeer("many", "Many" + RandomName(), "many", std::to_string(kWindowsEach)));
  }
  std::vector<HWND> handles;
  for (int i = 0; i < kWindowsEach; ++i) {
    handles.push_back(CreateWindow("Mine", "mine", false, {}));
    ASSERT_NE(handles.back(), 0u);
  }
  // Each many peer sends ready once, after all its handles, so three ready messages mean all 600
  // peer handles have been recorded.
  ASSERT_TRUE(PumpUntil([&] { return Received(kPeerReady).size() == kPeers; }));
  for (const MSG& msg : Received(kPeerHandle)) handles.push_back(static_cast<HWND>(msg.wParam));

  ASSERT_EQ(handles.size(), static_cast<size_t>((kPeers + 1) * kWindowsEach));
  EXPECT_EQ(std::set<HWND>(handles.begin(), handles.end()).size(), handles.size());
  EXPECT_EQ(ListWindows().size(), handles.size() + 1);  // and the recorder
  // Only windows of this thread are destroyed here; the peers' windows belong to their own
  // processes.
  for (HWND hwnd : handles) {
    if (IsWindow(hwnd) &&
        GetWindowThreadProcessId(hwnd, nullptr) == MessageLoop::CurrentThreadId()) {
      DestroyWindow(hwnd);
    }
  }
}

TEST_F(WindowRegistryTest, NewTitleIsSeenByAnotherProcess) {
  std::unique_ptr<ChildProcess> peer;
  const std::string oldTitle = "Old " + RandomName();
  const std::string newTitle = "New " + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, "Titled" + RandomName(), oldTitle, newTitle);
  ASSERT_NE(peerWindow, 0u);
  // The peer takes the new title from its command line and answers with its own handle.
  ASSERT_TRUE(PostMessage(peerWindow, kPeerRetitle, 0, 0));
  ASSERT_EQ(WaitFor(kPeerRetitled).wParam, peerWindow);

  char buffer[64];
  EXPECT_EQ(GetWindowText(peerWindow, buffer, sizeof buffer), static_cast<int>(newTitle.size()));
  EXPECT_EQ(buffer, newTitle);
  EXPECT_EQ(FindWindow(nullptr, newTitle.c_str()), peerWindow);
  EXPECT_EQ(FindWindow(nullptr, oldTitle.c_str()), 0u);
  // Renaming from another process is refused.
  EXPECT_FALSE(SetWindowText(peerWindow, "not ours"));  // only the owner process renames
}

// maxCount includes the terminator, so 4 copies "abc" and returns 3; 1 leaves only the terminator.
TEST_F(WindowRegistryTest, GetWindowTextCutsToTheBuffer) {
  ASSERT_TRUE(SetWindowText(Recorder(), "abcdef"));
  const struct {
    int maxCount;
    int copied;
    const char* text;
  } cases[] = {{1, 0, ""}, {2, 1, "a"}, {4, 3, "abc"}, {7, 6, "abcdef"}, {64, 6, "abcdef"}};
  for (const auto& c : cases) {
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(GetWindowText(Recorder(), buffer, c.maxCount), c.copied);
    EXPECT_STREQ(buffer, c.text);
  }
  char untouched = 'x';
  // A maxCount of 0 writes nothing at all.
  EXPECT_EQ(GetWindowText(Recorder(), &untouched, 0), 0);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(WindowRegistryTest, RootTooDeepForASocketAddressWorks) {
  std::string deep = Root();
  while (deep.size() < 160) deep += "/deeper-and-deeper-directory";
  UseRoot(deep);
  // The socket path under this root would exceed 108 bytes, the size of a Linux sockaddr_un path.
  ASSERT_GT(deep.size() + std::string("/run/msg/").size(), 108u);

  std::unique_ptr<ChildProcess> peer;
  const std::string className = "Deep" + RandomName();
  const HWND peerWindow = StartWindowPeer(&peer, className, "deep");
  ASSERT_NE(peerWindow, 0u);
  EXPECT_EQ(FindWindow(className.c_str(), nullptr), peerWindow);
  // A thousand posts have to cross the socket and arrive complete.
  ASSERT_TRUE(PostMessage(peerWindow, kPeerSendSequence, 1000, 0));
  ASSERT_EQ(WaitFor(kPeerSequenceDone).wParam, 1000u);
  EXPECT_EQ(Received(kPeerSequence).size(), 1000u);
}

TEST_F(WindowRegistryTest, WindowsOfEveryAccountAreListedAndPostsGoFromRootOrTheOwnUser) {
  const std::string unavailable = CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const std::string className = "Plain" + RandomName();
  // echo-exit sends nothing to the recorder, so the test polls the registry instead of waiting for
  // a ready message.
  std::unique_ptr<ChildProcess> owner =
      StartPeer("echo-exit", className, "plain", "", kTestPlainUser);
  HWND window = 0;
  ASSERT_TRUE(PumpUntil([&] { return (window = FindWindow(className.c_str(), nullptr)) != 0; }));
  uint32_t processId = 0;
  GetWindowThreadProcessId(window, &processId);
  EXPECT_EQ(processId, static_cast<uint32_t>(owner->Pid()));

  // Each account sees the other's window; only root and the owner's own user may post.
  const struct {
    const char* login;
    HWND target;
    int outcome;
  } posts[] = {
      {kTestPlainUser, Recorder(), kPostRefused},
      {kTestAdministrator, window, kPostRefused},
      {kTestAdministrator, Recorder(), kPostRefused},
  };
  for (const auto& post : posts) {
    std::unique_ptr<ChildProcess> poster =
        StartPeer("post", "Poster", "poster", "7", post.login, post.target);
    // The outcome is the post peer's exit code.
    EXPECT_EQ(poster->Wait(), post.outcome) << post.login << " to " << post.target;
  }
  // The refused posts reached nobody, and the owner still takes the superuser's.
  ASSERT_TRUE(PostMessage(window, kPeerEcho, 5, 0));
  // The owner exits with the wParam 5 sent by the superuser's post.
  EXPECT_EQ(owner->Wait(), 5);
  EXPECT_TRUE(Received(kPeerEcho).empty());

  std::unique_ptr<ChildProcess> sameUser =
      StartPeer("echo-exit", className, "plain", "", kTestPlainUser);
  // The first owner has exited, so this lookup waits for the second peer's window.
  ASSERT_TRUE(PumpUntil([&] { return (window = FindWindow(className.c_str(), nullptr)) != 0; }));
  EXPECT_EQ(StartPeer("post", "Poster", "poster", "9", kTestPlainUser, window)->Wait(),
            kPostAccepted);
  EXPECT_EQ(sameUser->Wait(), 9);
}

TEST_F(WindowRegistryTest, DatagramsFromAnotherAccountAreDroppedByTheReceiver) {
  const std::string unavailable = CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // Sent past the sender's own check: the receiver's check of the credentials drops it.
  std::unique_ptr<ChildProcess> intruder =
      StartPeer("post-raw", "Intruder", "intruder", "", kTestAdministrator);
  // This only shows that the send succeeded. Whether the message was delivered is checked below.
  ASSERT_EQ(intruder->Wait(), kPostAccepted);

  // A later datagram on the same socket arrives after the intruder's, so once the peer's
  // ready message is here, the intruder's has been read.
  std::unique_ptr<ChildProcess> peer;
  ASSERT_NE(StartWindowPeer(&peer, "Honest" + RandomName(), "honest"), 0u);
  EXPECT_TRUE(Received(kPeerEcho).empty());
}

TEST_F(WindowRegistryTest, AccountListingsAreTheirOwnAndOnlyReadByOthers) {
  const std::string unavailable = CrossAccountTestsUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  for (const char* login : {kTestPlainUser, kTestAdministrator}) {
    // Each account's directory must belong to its own uid; the dereference assumes both test
    // logins exist.
    const std::string account = AccountDirectory(Root(), *UidOf(login));
    EXPECT_TRUE(AccountOwnsDirectory(account, *UidOf(login))) << login;
  }
  for (const std::string& directory :
       {WindowRegistry(Root()).Directory(), MessageSocketDirectory(Root(), ::geteuid())}) {
    struct stat info;
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    // Mode 0755 lets other accounts read and traverse these directories but not write to them.
    EXPECT_EQ(info.st_mode & 0777, 0755u) << directory;
  }
}

}  // namespace
}  // namespace platform::testing
