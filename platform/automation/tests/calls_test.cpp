// Calls on a real server process: values and out parameters crossing intact, automation
// errors, object lifetimes, order against window messages, and broken or hostile peers.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/automation/automation_wire.h"
#include "platform/automation/class_socket.h"
#include "platform/automation/com_registration.h"
#include "platform/automation/tests/automation_fixture.h"
#include "platform/msgloop/msgloop.h"
#include "platform/paths/paths.h"
#include "platform/testing/child_process.h"

namespace platform::testing {
namespace {

// Each test starts with one top object created by ProgID, which also starts the server. TearDown
// drops that proxy before the base TearDown kills the servers.
class CallsTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    m_top = CreateTop();
    ASSERT_TRUE(m_top);
  }
  void TearDown() override {
    m_top.reset();
    AutomationTest::TearDown();
  }

  std::pair<int32_t, int32_t> Counts() {
    // The server's Counts method fills two out parameters: the objects it holds and the locks
    // taken on it. m_top itself counts as one object.
    std::vector<Variant> counts{Variant::Out(), Variant::Out()};
    EXPECT_TRUE(m_top->Invoke(kCounts, counts).ok());
    return {counts[0].I4(), counts[1].I4()};
  }

  RemoteObjectPtr m_top;
};

// A connection that speaks the wire format by hand, for frames no proxy would send.
class RawConnection {
 public:
  RawConnection() {
    // Connects straight to the class socket of the server running under the host root. On failure
    // the descriptor stays -1, so every later send and receive fails.
    Result<int> fd = ConnectClassSocket(HostRoot(), *CanonicalClsid(kTestClsid));
    m_fd = fd ? *fd : -1;
  }
  ~RawConnection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, which would end the test
    // process; a partial send counts as failure.
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next frame; none at the end of the stream.
  std::optional<Frame> Receive() {
    // Frames already buffered are handed out before reading more. A read of zero, meaning the peer
    // closed, or a read error ends the stream.
    for (;;) {
      Frame frame;
      if (m_reader.Next(&frame) == FrameReader::Status::kFrame) return frame;
      uint8_t buffer[4096];
      const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      m_reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
    }
  }
  // Sends a bare create frame and returns the object id from a reply with exactly one value. It
  // returns 0 when there is no reply or the reply has another shape.
  uint32_t Create() {
    Frame create;
    create.kind = FrameKind::kCreate;
    Send(EncodeFrame(create));
    std::optional<Frame> reply = Receive();
    return reply && reply->values.size() == 1 ? reply->values[0].Object() : 0;
  }
  // Sends a Mark call without waiting for its reply; the caller must Receive that reply later to
  // keep the stream in step.
  void SendMark(uint32_t objectId, int32_t n) {
    Frame call;
    call.kind = FrameKind::kInvoke;
    call.objectId = objectId;
    call.dispatchId = kMark;
    call.values = {WireVariant(n)};
    Send(EncodeFrame(call));
  }

 private:
  int m_fd = -1;
  FrameReader m_reader;
};

TEST_F(CallsTest, ValuesCrossIntact) {
  // -7 plus 3 gives -4 through the server's unsigned addition, so negative values survive the
  // wire.
  EXPECT_EQ(CallInt(m_top, kAdd, {-7, 3}), -4);
  EXPECT_EQ(m_top->Invoke(kNegate, {true}).value, Variant(false));
  // An integer 0 is taken for a boolean parameter and negated to true.
  EXPECT_EQ(m_top->Invoke(kNegate, {0}).value, Variant(true));
  // StringKind answers 0 for a null string, 1 for an empty one and 2 otherwise, so each pair holds
  // a string and the kind it must keep after crossing. The embedded NUL and the bytes above 0x7F
  // check that length and bytes are kept, and Echo must return each string unchanged.
  const std::vector<std::pair<BStr, int32_t>> strings = {{BStr(), 0},
                                                         {BStr(""), 1},
                                                         {BStr("text"), 2},
                                                         {BStr(std::string("a\0b", 3)), 2},
                                                         {BStr("\xc3\xa9t\xc3\xa9"), 2}};
  for (const auto& [text, kind] : strings) {
    EXPECT_EQ(CallInt(m_top, kStringKind, {text}), kind) << text.Text();
    const InvokeResult echoed = m_top->Invoke(kEcho, {text});
    EXPECT_EQ(echoed.value.Type(), VT_BSTR);
    EXPECT_EQ(echoed.value.String(), text) << text.Text();
  }
  // A one-mebibyte string result must come back whole.
  const InvokeResult big = m_top->Invoke(kBig, {1 << 20});
  EXPECT_EQ(big.value.String().Text(), std::string(1 << 20, 'x'));
}

TEST_F(CallsTest, OutParametersComeBackInTheirOrder) {
  // Swap exchanges two in/out strings: a text and a null string come back reversed, and both
  // arguments stay by-reference.
  std::vector<Variant> swapped{Variant::Out("left"), Variant::Out(BStr())};
  ASSERT_TRUE(m_top->Invoke(kSwap, swapped).ok());
  EXPECT_TRUE(swapped[0].String().IsNull());
  EXPECT_EQ(swapped[1].String(), BStr("left"));
  EXPECT_TRUE(swapped[0].IsByRef());

  struct Case {
    FillMode mode;
    std::vector<Variant> before;
    Variant text, number, flag;
  };
  // kFill writes fixed values, kFillEmpty writes an empty string, -1 and false, and kKeep writes
  // nothing. So with kKeep the sent values come back unchanged, and empty Out() parameters come
  // back as the typed defaults: a null string, 0 and false.
  const std::vector<Case> cases = {
      {kFill, {Variant::Out(), Variant::Out(), Variant::Out()}, "filled", 42, true},
      {kKeep, {Variant::Out("kept"), Variant::Out(5), Variant::Out(true)}, "kept", 5, true},
      {kKeep, {Variant::Out(), Variant::Out(), Variant::Out()}, BStr(), 0, false},
      {kFillEmpty, {Variant::Out("x"), Variant::Out(5), Variant::Out(true)}, "", -1, false},
  };
  for (const Case& c : cases) {
    std::vector<Variant> arguments = c.before;
    // The mode goes last as a by-value argument, matching FillOut's fourth parameter.
    arguments.push_back(static_cast<int32_t>(c.mode));
    const InvokeResult result = m_top->Invoke(kFillOut, arguments);
    ASSERT_TRUE(result.ok()) << AutomationErrorName(result.hresult);
    EXPECT_EQ(result.value, Variant(static_cast<int32_t>(c.mode)));
    EXPECT_EQ(arguments[0], Variant::Out(c.text)) << c.mode;
    EXPECT_EQ(arguments[1], Variant::Out(c.number)) << c.mode;
    EXPECT_EQ(arguments[2], Variant::Out(c.flag)) << c.mode;
    EXPECT_EQ(arguments[3], Variant(static_cast<int32_t>(c.mode)));  // by value: untouched
  }
}

TEST_F(CallsTest, AutomationErrorsAreValuesDistinctFromResults) {
  struct Case {
    const char* what;
    int32_t id;
    std::vector<Variant> arguments;
    int32_t hresult;
    uint32_t argumentError;
  };
  // Each case is a call the dispatcher must refuse with an automation error and an empty value.
  // argumentError is the position of the faulty argument: for example 1 for the text in {1, "2"},
  // and 0 for the integer passed to Echo. The table has 19 entries, so ids 0, 20 and -1 all miss.
  const std::vector<Case> cases = {
      {"id 0", 0, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"id past the table", 20, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"negative id", -1, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"too few", kAdd, {1}, DISP_E_BADPARAMCOUNT, 0},
      {"too many", kAdd, {1, 2, 3}, DISP_E_BADPARAMCOUNT, 0},
      {"text for an integer", kAdd, {1, "2"}, DISP_E_TYPEMISMATCH, 1},
      {"integer for a string", kEcho, {5}, DISP_E_TYPEMISMATCH, 0},
      {"by value for an out parameter", kSwap, {Variant::Out(), "b"}, DISP_E_TYPEMISMATCH, 1},
      {"exception", kThrow, {}, DISP_E_EXCEPTION, 0},
  };
  for (const Case& c : cases) {
    std::vector<Variant> arguments = c.arguments;
    const InvokeResult result = m_top->Invoke(c.id, arguments);
    EXPECT_EQ(result.hresult, c.hresult) << c.what << ": " << AutomationErrorName(result.hresult);
    EXPECT_EQ(result.argumentError, c.argumentError) << c.what;
    EXPECT_TRUE(result.value.IsEmpty()) << c.what;
  }
  // Name lookup ignores case: "add" and "BIG" resolve to the ids of Add and Big.
  EXPECT_EQ(*m_top->GetIDOfName("add"), kAdd);
  EXPECT_EQ(*m_top->GetIDOfName("BIG"), kBig);
  EXPECT_EQ(m_top->GetIDOfName("Nothing").code(), DISP_E_UNKNOWNNAME);
  // A method may well answer an error code as its result: that is a result, not an error.
  EXPECT_EQ(CallInt(m_top, kAdd, {static_cast<int32_t>(0x80020000), 3}), DISP_E_MEMBERNOTFOUND);
  // The sum above, 0x80020000 + 3, equals DISP_E_MEMBERNOTFOUND, yet it arrives as a successful
  // VT_I4 result.
  EXPECT_EQ(CallInt(m_top, kAdd, {1, 1}), 2);  // the object works on after errors
}

TEST_F(CallsTest, ValuesBeyondTheFrameCapsAreRefusedWithoutHarm) {
  const std::string tooLong(kMaxFrameSize, 'x');
  // kMaxFrameSize bytes of text cannot fit in one frame together with its header, so the call is
  // refused with E_INVALIDARG; one value past kMaxFrameValues is refused the same way.
  EXPECT_EQ(m_top->Invoke(kEcho, {tooLong}).hresult, E_INVALIDARG);  // never sent
  std::vector<Variant> many(kMaxFrameValues + 1, Variant(1));
  EXPECT_EQ(m_top->Invoke(kAdd, many).hresult, E_INVALIDARG);
  // A result of kMaxFrameSize bytes is answered with E_OUTOFMEMORY instead of a value, and a
  // 300-character name is simply not found.
  EXPECT_EQ(m_top->Invoke(kBig, {static_cast<int32_t>(kMaxFrameSize)}).hresult, E_OUTOFMEMORY);
  EXPECT_EQ(m_top->GetIDOfName(std::string(300, 'a')).code(), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(CallInt(m_top, kAdd, {2, 2}), 4);  // the connection is whole
}

TEST_F(CallsTest, AServerThatEndsIsNoticedAtOnce) {
  const InvokeResult child = m_top->Invoke(kNewChild, {"c"});
  ASSERT_TRUE(child.value.Object());
  // The call that ends the server reports RPC_E_SERVER_DIED. Every later call on the connection,
  // including calls on the child and name lookups, reports RPC_E_DISCONNECTED.
  EXPECT_EQ(m_top->Invoke(kDie).hresult, RPC_E_SERVER_DIED);
  EXPECT_EQ(m_top->Invoke(kAdd, {1, 1}).hresult, RPC_E_DISCONNECTED);
  EXPECT_EQ(child.value.Object()->Invoke(kName).hresult, RPC_E_DISCONNECTED);
  EXPECT_EQ(m_top->GetIDOfName("Add").code(), RPC_E_DISCONNECTED);
}

TEST_F(CallsTest, ReturnedObjectsLiveWhileTheirProxiesDo) {
  InvokeResult made = m_top->Invoke(kNewChild, {"first"});
  ASSERT_TRUE(made.ok());
  RemoteObjectPtr child = made.value.Object();
  ASSERT_TRUE(child);
  // Two objects: the top and the new child.
  EXPECT_EQ(Counts().first, 2);
  EXPECT_EQ(child->Invoke(kName).value.String(), BStr("first"));
  const InvokeResult renamed = child->Invoke(kRename, {"second"});
  EXPECT_TRUE(renamed.ok());
  EXPECT_TRUE(renamed.value.IsEmpty());  // a method without a result
  EXPECT_EQ(m_top->Invoke(kChildName, {Variant::FromObject(child)}).value.String(), BStr("second"));
  // A null object argument reaches ChildName as a null reference, which answers a null string.
  EXPECT_TRUE(m_top->Invoke(kChildName, {Variant::FromObject(nullptr)}).value.String().IsNull());

  // NewChild answers a null object for a null name. It still comes back as a VT_DISPATCH value
  // holding null, not as an empty value.
  const InvokeResult none = m_top->Invoke(kNewChild, {BStr()});
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.value.Type(), VT_DISPATCH);
  EXPECT_EQ(none.value.Object(), nullptr);

  // The InvokeResult's value also holds the child proxy, so both it and child must be dropped
  // before the server releases the object.
  made = InvokeResult{};
  child.reset();
  EXPECT_EQ(Counts().first, 1);  // the release went before the next call on the connection
}

TEST_F(CallsTest, AnObjectOfAnotherConnectionIsNoArgument) {
  // A second top opens a second connection. Its child's id means nothing on m_top's connection, so
  // passing that child as argument 0 is a type mismatch.
  RemoteObjectPtr other = CreateTop();
  ASSERT_TRUE(other);
  const RemoteObjectPtr foreign = other->Invoke(kNewChild, {"x"}).value.Object();
  const InvokeResult result = m_top->Invoke(kChildName, {Variant::FromObject(foreign)});
  EXPECT_EQ(result.hresult, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(result.argumentError, 0u);
}

TEST_F(CallsTest, AKilledClientLetsGoOfItsObjectsAndLocks) {
  const std::string ready = Root() + "/ready";
  // The holder client creates a top, takes a server lock and makes a child, then writes the ready
  // file and waits to be killed.
  ChildProcess holder(ClientProgram(), {"hold", ready});
  ASSERT_TRUE(WaitUntil([&] { return PathExists(ready); }));
  EXPECT_EQ(Counts(), std::make_pair(3, 1));  // ours, the holder's top and its child

  // SIGKILL gives the client no chance to release anything. The server must notice the closed
  // connection and drop its two objects and its lock on its own, and its unlock callback records
  // "unlocked".
  holder.Kill(SIGKILL);
  holder.Wait();
  ASSERT_TRUE(WaitUntil([&] { return Counts() == std::make_pair(1, 0); }));
  EXPECT_NE(Events(m_top).find("unlocked"), std::string::npos);

  // With the last object gone the server ends.
  const uint32_t server = static_cast<uint32_t>(CallInt(m_top, kPid));
  // With no lock and no object left, the server's idle timer ends it after the scaled grace time.
  m_top.reset();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRuns(server); }));
}

TEST_F(CallsTest, CallsAndWindowMessagesAreHandledInArrivalOrder) {
  // Messages posted straight to the server's window and calls over the connection go into one
  // list, as "m<n>" and "c<n>". Each Mark waits for its reply and each PostMessage has returned
  // before the next step, so the order here is fixed.
  const HWND server = static_cast<HWND>(CallInt(m_top, kWindow));
  auto post = [server](uintptr_t n) { return PostMessage(server, kRecordedMessage, n, 0); };
  auto mark = [this](int32_t n) { EXPECT_TRUE(m_top->Invoke(kMark, {n}).ok()); };
  ASSERT_TRUE(post(1));
  mark(2);
  ASSERT_TRUE(post(3));
  ASSERT_TRUE(post(4));
  mark(5);
  EXPECT_EQ(Events(m_top), "m1 c2 m3 m4 c5");

  // While the server is busy, a message and a call pile up in either order.
  std::atomic<bool> slowStarted = false;
  // The server posts kSlowStarted to this watcher when Slow begins, so the test acts only once the
  // server's main thread is surely busy.
  const HWND watcher = CreateWindow("AutomationOrderWatcher" + RandomName(), "", false,
                                    [&](HWND hwnd, uint32_t message, uintptr_t w, intptr_t l) {
                                      if (message == kSlowStarted) slowStarted = true;
                                      return DefWindowProc(hwnd, message, w, l);
                                    });
  ASSERT_NE(watcher, 0u);
  // busy makes the slow call on its own connection, and raw sends Mark without waiting. Both the
  // posted message and the raw call therefore queue up while Slow sleeps.
  RemoteObjectPtr busy = CreateTop();
  RawConnection raw;
  const uint32_t rawTop = raw.Create();
  ASSERT_NE(rawTop, 0u);
  auto whileBusy = [&](const std::function<void()>& act) {
    slowStarted = false;
    std::thread slow([&] {
      // 2000 suite milliseconds, which the fixture's time scale of 0.25 turns into 500 ms of real
      // time.
      EXPECT_TRUE(busy->Invoke(kSlow, {2000, static_cast<int32_t>(watcher)}).ok());
    });
    // This thread's messages must be dispatched here for the watcher's procedure to run and see
    // kSlowStarted.
    EXPECT_TRUE(WaitUntil([&] {
      MSG msg;
      while (PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
      return slowStarted.load();
    }));
    act();
    slow.join();
    EXPECT_TRUE(raw.Receive().has_value());  // the reply of the raw call
  };
  whileBusy([&] {
    post(6);
    raw.SendMark(rawTop, 7);
  });
  whileBusy([&] {
    raw.SendMark(rawTop, 8);
    post(9);
  });
  // After each Slow, the queued message and call are handled in the order they arrived, whichever
  // of them came first.
  EXPECT_EQ(Events(m_top), "m1 c2 m3 m4 c5 slow m6 c7 slow c8 m9");
  DestroyWindow(watcher);
}

TEST_F(CallsTest, AMalformedFrameEndsOnlyThatConnection) {
  // Each hostile body must end its connection without any reply; the last one is a well-formed
  // reply frame, a kind only a server sends.
  const std::vector<std::vector<uint8_t>> hostile = {
      {5, 0, 0, 0, 99, 1, 2, 3, 4},                                  // unknown kind
      {0xFF, 0xFF, 0xFF, 0xFF},                                      // a length beyond the cap
      {0, 0, 0, 0},                                                  // an empty body
      EncodeFrame(Frame{FrameKind::kReply, 1, 0, 0, "", 0, 0, {}}),  // a server's frame
  };
  for (const std::vector<uint8_t>& bytes : hostile) {
    RawConnection raw;
    ASSERT_TRUE(raw.Send(bytes));
    EXPECT_FALSE(raw.Receive().has_value());  // closed without an answer
  }
  // A call on an object the connection does not hold is refused, the connection lives on.
  RawConnection raw;
  // A call on an object id this connection never received is answered with RPC_E_DISCONNECTED, yet
  // the connection stays open. A create still works on it afterwards, and m_top's connection is
  // untouched.
  Frame stranger;
  stranger.kind = FrameKind::kInvoke;
  stranger.objectId = 12345;
  stranger.dispatchId = kAdd;
  ASSERT_TRUE(raw.Send(EncodeFrame(stranger)));
  std::optional<Frame> reply = raw.Receive();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->hresult, RPC_E_DISCONNECTED);
  EXPECT_NE(raw.Create(), 0u);
  EXPECT_EQ(CallInt(m_top, kAdd, {2, 2}), 4);
}

TEST_F(CallsTest, ThreadsCallAtOnceOnTheirOwnAndOnSharedObjects) {
  // Four threads each make 200 additions, alternating between their own object and the shared
  // m_top, so several threads call one proxy at the same time. Every failed call or wrong sum is
  // counted.
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Result<RemoteObjectPtr> own = CreateObject(kTestProgId);
      if (!own) {
        // A failed create counts every call of that thread as wrong.
        wrong += kCalls;
        return;
      }
      for (int i = 0; i < kCalls; ++i) {
        // Even calls on this thread's own object, odd ones on the object all threads share.
        const RemoteObjectPtr& target = i % 2 == 0 ? *own : m_top;
        const InvokeResult sum = target->Invoke(kAdd, {t, i});
        if (!sum || sum.value.I4() != t + i) wrong += 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace platform::testing
