// The names and descriptions of automation results, for logs and for the user's error boxes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/automation/automation_client.h"
#include "platform/testing/host_root_fixture.h"

namespace platform::testing {
namespace {

// Every failure the automation client answers (automation_client.h) and the codes the
// programs pass on from it.
constexpr int32_t kLayerErrors[] = {E_FAIL,
                                    E_INVALIDARG,
                                    E_ACCESSDENIED,
                                    E_OUTOFMEMORY,
                                    REGDB_E_CLASSNOTREG,
                                    CO_E_SERVER_EXEC_FAILURE,
                                    RPC_E_DISCONNECTED,
                                    RPC_E_SERVER_DIED,
                                    DISP_E_MEMBERNOTFOUND,
                                    DISP_E_TYPEMISMATCH,
                                    DISP_E_UNKNOWNNAME,
                                    DISP_E_EXCEPTION,
                                    DISP_E_BADPARAMCOUNT,
                                    DISP_E_PARAMNOTFOUND,
                                    DISP_E_OVERFLOW,
                                    E_UNEXPECTED};

// A description counts as a sentence when it is longer than two characters, starts with an ASCII
// capital, ends with a period and stays on one line. For example "Access is denied." passes, while
// "access denied" fails on both the capital and the period.
bool IsSentence(const std::string& text) {
  return text.size() > 2 && text.front() >= 'A' && text.front() <= 'Z' && text.back() == '.' &&
         text.find('\n') == std::string::npos;
}

TEST(AutomationErrorTextTest, EveryErrorOfTheLayerHasItsOwnSentence) {
  std::set<std::string> descriptions;
  // For each listed code the name must not be the hex fallback, and the description must be a
  // one-line sentence without a hex number. No two codes may share a description: the set catches
  // a repeat because insert reports false for text it already holds.
  for (const int32_t code : kLayerErrors) {
    const std::string name = AutomationErrorName(code);
    const std::string description = AutomationErrorDescription(code);
    // rfind with position 0 looks only for a "0x" prefix, so a name starting with "0x" means the
    // code fell back to its number.
    EXPECT_NE(name.rfind("0x", 0), 0u) << name;
    EXPECT_TRUE(IsSentence(description)) << name << ": " << description;
    EXPECT_EQ(description.find("0x"), std::string::npos) << name << ": " << description;
    EXPECT_TRUE(descriptions.insert(description).second) << name << " repeats " << description;
  }
}

TEST(AutomationErrorTextTest, AnUnknownCodeIsDescribedByItsNumber) {
  // A code outside the known list falls back to its number, written in hex with uppercase digits
  // and a 0x prefix. That number appears as the whole name and somewhere inside a description that
  // must still read as a sentence.
  constexpr int32_t kUnknown = static_cast<int32_t>(0x8004D00A);
  EXPECT_EQ(AutomationErrorName(kUnknown), "0x8004D00A");
  const std::string description = AutomationErrorDescription(kUnknown);
  EXPECT_TRUE(IsSentence(description)) << description;
  EXPECT_NE(description.find("0x8004D00A"), std::string::npos) << description;
}

using AutomationErrorOfACallTest = HostRootTest;

TEST_F(AutomationErrorOfACallTest, AClassNobodyRegisteredIsSaidToBeUnregistered) {
  // A ProgID with a random suffix is never registered in the fresh host root, so creation must
  // fail with REGDB_E_CLASSNOTREG and the description must say the class is not registered.
  Result<RemoteObjectPtr> object = CreateObject("Nobody." + RandomName());
  ASSERT_FALSE(object);
  EXPECT_EQ(object.code(), REGDB_E_CLASSNOTREG);
  EXPECT_NE(AutomationErrorDescription(object.code()).find("not registered"), std::string::npos)
      << AutomationErrorDescription(object.code());
}

}  // namespace
}  // namespace platform::testing
