// The top object's own queries and the small Sys objects, through the real engine.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/engine_fixture.h"
#include "engine/veltra_application.h"
#include "platform/registry/registry.h"
#include "platform/version/file_version.h"
#include "platform/win_codes.h"

namespace engine::testing {
namespace {

// Has no members of its own: every query runs against an engine made by the base fixture.
class VeltraQueriesTest : public EngineTest {};

struct FirmwareCase {
  // Written to PN, or deleted when null.
  const char* model;        // "PN" of the published key; null: missing
  // Written to BV, or deleted when null.
  const char* biosVersion;  // "BV"; null: missing
  // Written as OverrideMachineModel; null writes an empty value.
  const char* modelOverride;
  // Written as OverrideMachineBiosVersion; null writes an empty value.
  const char* biosOverride;
  // The result expected from kIsSMBIOS.
  int32_t smbios;
  // The result expected from kGetBiosMachineModel.
  int32_t modelResult;
  // The text expected in its out argument.
  const char* modelText;
};

TEST_F(VeltraQueriesTest, FirmwareQueriesReadThePublishedKeyAndTheOverrides) {
  // With nothing published and no override, the query answers 1 and leaves the out argument at
  // "before". An override wins over a published PN, as the last case shows.
  const FirmwareCase cases[] = {
      {"NX 500", "1.07", nullptr, nullptr, 0, 0, "NX 500"},
      {nullptr, nullptr, nullptr, nullptr, 1, 1, "before"},
      {nullptr, nullptr, "Test Model", "2.00", 0, 0, "Test Model"},
      {"NX 500", "1.07", "Other", nullptr, 0, 0, "Other"},
  };
  for (const FirmwareCase& c : cases) {
    SCOPED_TRACE(std::string("model ") + (c.model ? c.model : "-") + " override " +
                 (c.modelOverride ? c.modelOverride : "-"));
    platform::RegistryKey kelpa;
    ASSERT_EQ(kelpa.Create(platform::HKEY_LOCAL_MACHINE, "Software\\Quorvel\\KELPA"),
              platform::ERROR_SUCCESS);
    // Both values are removed first, so a value written by an earlier case cannot reach this one.
    platform::RegDeleteValue(kelpa.Get(), "PN");
    platform::RegDeleteValue(kelpa.Get(), "BV");
    if (c.model) kelpa.SetString("PN", c.model);
    if (c.biosVersion) kelpa.SetString("BV", c.biosVersion);
    SetAzuValue("OverrideMachineModel", c.modelOverride ? c.modelOverride : "");
    SetAzuValue("OverrideMachineBiosVersion", c.biosOverride ? c.biosOverride : "");
    platform::RemoteObjectPtr engine = CreateEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(CallInt(engine, kIsSMBIOS, {}), c.smbios);
    std::vector<platform::Variant> model{platform::Variant::Out("before")};
    platform::InvokeResult result = engine->Invoke(kGetBiosMachineModel, model);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value.I4(), c.modelResult);
    EXPECT_EQ(model[0].String().Text(), c.modelText);
    // Releasing and closing the engine makes the next case start an engine that reads the registry
    // again.
    engine.reset();
    CloseEngine();
  }
}

TEST_F(VeltraQueriesTest, GetRegAnswersTheRegisteredServersFileVersion) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::Result<platform::FileVersion> version = platform::ReadFileVersion(VELTRA_PROGRAM);
  ASSERT_TRUE(version);
  std::string text = CallText(engine, kGetReg, {"VELTRA"});
  // The answer must contain the first part of the program's file version.
  EXPECT_NE(text.find(std::to_string(version->FileVersionParts()[0])), std::string::npos);
  EXPECT_NE(text, "0 - CVeltra::getReg() not available!");
  // An unknown server gets this fixed text.
  EXPECT_EQ(CallText(engine, kGetReg, {"No.Such.Server"}), "0 - CVeltra::getReg() not available!");
}

TEST_F(VeltraQueriesTest, PingAddrAnswersLoopbackAndRefusesNames) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  // A numeric loopback address answers 0; a name and an empty address both answer 1.
  EXPECT_EQ(CallInt(engine, kPingAddr, {"127.0.0.1", 0}), 0);
  EXPECT_EQ(CallInt(engine, kPingAddr, {"localhost", 0}), 1);
  EXPECT_EQ(CallInt(engine, kPingAddr, {"", 100}), 1);
}

TEST_F(VeltraQueriesTest, PostMsgAndLogReachTheirTargets) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::HWND window = ClientWindow();
  // The call forwards the message number and both parameters as given, so -9 arrives as lParam -9.
  EXPECT_EQ(CallInt(engine, kPostMsg, {static_cast<int32_t>(window), 0x8123, 7, -9}), 0);
  const std::vector<PostedMessage>& messages = WaitForMessages(1, 5000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].message, 0x8123u);
  EXPECT_EQ(messages[0].wParam, 7u);
  EXPECT_EQ(messages[0].lParam, -9);
  EXPECT_EQ(CallInt(engine, kLog, {"a verbose line"}), 0);
  EXPECT_EQ(CallInt(engine, kGetWndHandle, {"frame"}), 0);
}

TEST_F(VeltraQueriesTest, SysItemKeepsTextPairsInTheProfile) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr item = SysObject(engine, "Sys.Item");
  ASSERT_TRUE(item);
  // Method 2 stores a key and text pair; method 1 reads a text back by its key.
  ASSERT_TRUE(item->Invoke(2, {"colour", "blue"}));
  ASSERT_TRUE(item->Invoke(2, {"size", "9"}));
  std::vector<platform::Variant> value{platform::Variant::Out(), "colour"};
  ASSERT_TRUE(item->Invoke(1, value));
  EXPECT_EQ(value[0].String().Text(), "blue");
  // A null key writes nothing and removes nothing.
  EXPECT_EQ(CallInt(item, 2, {platform::BStr(), "x"}), 0);
  std::vector<platform::Variant> size{platform::Variant::Out(), "size"};
  ASSERT_TRUE(item->Invoke(1, size));
  EXPECT_EQ(size[0].String().Text(), "9");
  std::vector<platform::Variant> missing{platform::Variant::Out(), "nothing"};
  // A missing key answers 0 with an empty text.
  EXPECT_EQ(item->Invoke(1, missing).value.I4(), 0);
  EXPECT_EQ(missing[0].String().Text(), "");
}

TEST_F(VeltraQueriesTest, SysMachAnswersTheMachineIdentifiers) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr mach = SysObject(engine, "Sys.Mach");
  ASSERT_TRUE(mach);
  // The key exists (the published DMI key lies below it) but holds no identifier yet.
  std::vector<platform::Variant> none{platform::Variant::Out()};
  // Before an identifier is set, method 1 answers 1 with an empty text.
  EXPECT_EQ(mach->Invoke(1, none).value.I4(), 1);
  EXPECT_EQ(none[0].String().Text(), "");
  // Method 2 sets the identifier, which method 5 and method 1 then return.
  EXPECT_EQ(CallInt(mach, 2, {"id-1"}), 0);
  EXPECT_EQ(CallText(mach, 5, {}), "id-1");
  std::vector<platform::Variant> id{platform::Variant::Out()};
  EXPECT_EQ(mach->Invoke(1, id).value.I4(), 0);
  EXPECT_EQ(id[0].String().Text(), "id-1");
  // Each line is a number and a name. The index counts only the lines whose number is not 0: first
  // is 0 and second is 1.
  WriteRootFile("windows/machine.ids", "1 first\r\n0 skipped\r\n1 second\r\n");
  std::vector<platform::Variant> entry{platform::Variant::Out(), 1};
  EXPECT_EQ(mach->Invoke(3, entry).value.I4(), 0);
  EXPECT_EQ(entry[0].String().Text(), "second");
  // Index 2 is past the two counted lines: the result is 1 and the text is "unknown".
  std::vector<platform::Variant> absent{platform::Variant::Out(), 2};
  EXPECT_EQ(mach->Invoke(3, absent).value.I4(), 1);
  EXPECT_EQ(absent[0].String().Text(), "unknown");
  // Method 4 answers by index too: 7 gives "unknown", while 256 gives an empty text.
  EXPECT_EQ(CallText(mach, 4, {0}), "first");
  EXPECT_EQ(CallText(mach, 4, {7}), "unknown");
  EXPECT_EQ(CallText(mach, 4, {256}), "");
}

TEST_F(VeltraQueriesTest, SysInfoAnswersItsConstantTexts) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr info = SysObject(engine, "Sys.Info");
  ASSERT_TRUE(info);
  struct Case {
    int32_t id;
    const char* type;
    int32_t result;
    const char* text;
  };
  // Each row gives a method, a type, and the result and text expected for it.
  const Case cases[] = {
      {1, "throughput", 0, "1000bps"},
      {1, "Version", 0, "Tue Jul 27 16:23:55 2004"},
      {1, "other", 1, ""},
      {2, "update", 0, "ok"},
      {2, "CONNECTION", 0, "ok"},
      {2, "ping", 1, "nak"},
  };
  for (const Case& c : cases) {
    std::vector<platform::Variant> args{platform::Variant::Out(), c.type};
    platform::InvokeResult result = info->Invoke(c.id, args);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value.I4(), c.result) << c.type;
    EXPECT_EQ(args[0].String().Text(), c.text) << c.type;
  }
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(VeltraQueriesTest, ErrorTraceIsWrittenOnlyWhileLogLevelIsAboveZero) {
  platform::RemoteObjectPtr engine = CreateEngine();
  ASSERT_TRUE(engine);
  platform::RemoteObjectPtr file = SysObject(engine, "Sys.File");
  ASSERT_TRUE(file);
  // Cancelling an address with no task fails with 1, and at log level 0 nothing is written.
  EXPECT_EQ(CallInt(file, 1, {"ftp://quiet/none"}), 1);
  // The command name is written as "Log.Level" here and "log.level" in the transfer tests; both
  // are accepted.
  EXPECT_EQ(CallInt(engine, kCmd, {"Log.Level", "1"}), 1);
  EXPECT_EQ(CallInt(file, 1, {"ftp://traced/none"}), 1);
  const std::string log = ReadRootFile("logs/VELTRA.log");
  EXPECT_EQ(log.find("quiet"), std::string::npos);
  // The same failure at level 1 writes the cancel trace with the address.
  EXPECT_NE(log.find("CTask::Cancel() bad request, name=ftp://traced/none"), std::string::npos);
}

}  // namespace
}  // namespace engine::testing
