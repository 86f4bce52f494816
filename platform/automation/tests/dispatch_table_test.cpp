/*
 * Tests DispatchTable, which gives each name and member-pointer pair a dispatch id equal to its
 * 1-based position and looks names up without regard to case. Its Invoke converts ServerVariant
 * arguments to the member's parameter types, writes out parameters back into the argument vector,
 * and reports the result or the failure in an InvokeOutcome. Sample has members with integer,
 * bool, BStr, out-pointer, object and void signatures, plus one member that throws. Call invokes a
 * member through the table as a client would.
 */
#include "platform/automation/dispatch_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

// A class with every parameter and result kind a table takes.
class Sample : public DispatchObject {
 public:
  int32_t Sum(int32_t a, int32_t b) { return a + b; }
  bool Flip(bool value) { return !value; }
  // Returns 0, 1 or 2, so tests can tell whether a null, an empty or a non-empty string arrived.
  int32_t Kind(const BStr& text) { return text.IsNull() ? 0 : text.Text().empty() ? 1 : 2; }
  // Each out parameter is read before it is written, and size is incremented rather than set, so
  // tests can see the starting value the table passed in.
  int32_t GetItem(BStr* name, int32_t* size, bool* found, const BStr& key) {
    *name = key.IsNull() ? BStr() : BStr("item " + key.Text());
    *size += 1;
    *found = true;
    return 0;
  }
  ObjectRef Make(const BStr& name) {
    // A null name produces no object, and the result is still VT_DISPATCH.
    return name.IsNull() ? nullptr : std::make_shared<Sample>(name.Text());
  }
  BStr NameOf(ObjectRef other) const {
    // An object that is not a Sample, or no object at all, yields a null string.
    auto* sample = dynamic_cast<Sample*>(other.get());
    return sample ? BStr(sample->m_name) : BStr();
  }
  void Remember(const BStr& text) { m_name = text.Text(); }
  // Only throws; Invoke turns the exception into DISP_E_EXCEPTION.
  int32_t Fail() { throw std::runtime_error("failed"); }

  explicit Sample(std::string name = "") : m_name(std::move(name)) {}
  const DispatchTableBase& Table() const override {
    // Built once, on the first call. The entry order fixes the ids 1 to 8 that the enum below
    // assumes, so reordering the entries changes every id.
    static const DispatchTable<Sample> kTable{
        {"Sum", &Sample::Sum},           {"Flip", &Sample::Flip}, {"Kind", &Sample::Kind},
        {"GetItem", &Sample::GetItem},   {"Make", &Sample::Make}, {"NameOf", &Sample::NameOf},
        {"Remember", &Sample::Remember}, {"Fail", &Sample::Fail},
    };
    return kTable;
  }
  std::string m_name;
};

enum : int32_t { kSum = 1, kFlip, kKind, kGetItem, kMake, kNameOf, kRemember, kFail };

// The arguments are taken by value, so any out-parameter write-back goes to this copy and never
// reaches the caller.
InvokeOutcome Call(Sample& object, int32_t id, std::vector<ServerVariant> arguments) {
  return object.Table().Invoke(object, id, arguments);
}

TEST(DispatchTableTest, DispatchIdsArePositionsAndNamesIgnoreCase) {
  Sample sample;
  const DispatchTableBase& table = sample.Table();
  EXPECT_EQ(table.Size(), 8u);
  EXPECT_EQ(table.IdOfName("Sum"), 1);
  EXPECT_EQ(table.IdOfName("getitem"), 4);
  EXPECT_EQ(table.IdOfName("FAIL"), 8);
  EXPECT_EQ(table.IdOfName("Nothing"), std::nullopt);
  EXPECT_EQ(table.IdOfName(""), std::nullopt);
  // Id 0, negative ids and ids past Size() all miss.
  for (int32_t id : {0, -1, 9, 1000}) {
    EXPECT_EQ(Call(sample, id, {}).hresult, DISP_E_MEMBERNOTFOUND) << id;
  }
}

TEST(DispatchTableTest, ArgumentsAreConvertedOrRefusedByIndex) {
  Sample sample;
  struct Case {
    const char* what;
    int32_t id;
    std::vector<ServerVariant> arguments;
    int32_t hresult;
    uint32_t argumentError;
    ServerVariant result;
  };
  // argumentError is the 0-based index of the first refused argument in list order. true converts
  // to the integer -1, so -1 + 3 = 2. In "out of another type", index 0 (an empty out) is accepted
  // for the string, and index 1, a bool out for an int*, is refused.
  const std::vector<Case> cases = {
      {"integers", kSum, {2, 3}, S_OK, 0, 5},
      {"true is -1 for an integer", kSum, {true, 3}, S_OK, 0, 2},
      {"a by-reference integer is read", kSum, {ServerVariant::Out(4), 1}, S_OK, 0, 5},
      {"non-zero integer is true", kFlip, {7}, S_OK, 0, false},
      {"zero is false", kFlip, {0}, S_OK, 0, true},
      {"null string", kKind, {BStr()}, S_OK, 0, 0},
      {"empty string", kKind, {""}, S_OK, 0, 1},
      {"text", kKind, {"x"}, S_OK, 0, 2},
      {"too few", kSum, {1}, DISP_E_BADPARAMCOUNT, 0, {}},
      {"too many", kSum, {1, 2, 3}, DISP_E_BADPARAMCOUNT, 0, {}},
      {"text for the second integer", kSum, {1, "2"}, DISP_E_TYPEMISMATCH, 1, {}},
      {"empty for an integer", kSum, {ServerVariant(), 1}, DISP_E_TYPEMISMATCH, 0, {}},
      {"integer for a string", kKind, {5}, DISP_E_TYPEMISMATCH, 0, {}},
      {"empty for a string", kKind, {ServerVariant()}, DISP_E_TYPEMISMATCH, 0, {}},
      {"object for a string",
       kKind,
       {ServerVariant::FromObject(nullptr)},
       DISP_E_TYPEMISMATCH,
       0,
       {}},
      {"text for an object", kNameOf, {"x"}, DISP_E_TYPEMISMATCH, 0, {}},
      {"by-value for an out parameter",
       kGetItem,
       {BStr(), 0, false, "k"},
       DISP_E_TYPEMISMATCH,
       0,
       {}},
      {"out of another type",
       kGetItem,
       {ServerVariant::Out(), ServerVariant::Out(true), ServerVariant::Out(), "k"},
       DISP_E_TYPEMISMATCH,
       1,
       {}},
      {"exception", kFail, {}, DISP_E_EXCEPTION, 0, {}},
      {"no result", kRemember, {"kept"}, S_OK, 0, {}},
  };
  for (const Case& c : cases) {
    const InvokeOutcome outcome = Call(sample, c.id, c.arguments);
    EXPECT_EQ(outcome.hresult, c.hresult) << c.what;
    EXPECT_EQ(outcome.argumentError, c.argumentError) << c.what;
    // A default ServerVariant is VT_EMPTY; it is the expected result both on failure and for a
    // void member.
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
  // Shows that the void member really ran.
  EXPECT_EQ(sample.m_name, "kept");
}

TEST(DispatchTableTest, OutParametersStartFromTheArgumentAndAreWrittenBack) {
  Sample sample;
  // The integer out starts at 41 and GetItem adds 1, giving 42.
  std::vector<ServerVariant> arguments{ServerVariant::Out(), ServerVariant::Out(41),
                                       ServerVariant::Out(), "key"};
  ASSERT_EQ(sample.Table().Invoke(sample, kGetItem, arguments).hresult, S_OK);
  EXPECT_EQ(arguments[0], ServerVariant::Out(ServerVariant("item key")));
  EXPECT_EQ(arguments[1], ServerVariant::Out(42));
  EXPECT_EQ(arguments[2], ServerVariant::Out(true));
  EXPECT_EQ(arguments[3], ServerVariant("key"));  // a by-value argument stays as it was

  // An empty out starts from the type's zero: a null string stays null when the method
  // writes one.
  arguments = {ServerVariant::Out(), ServerVariant::Out(), ServerVariant::Out(), BStr()};
  ASSERT_EQ(sample.Table().Invoke(sample, kGetItem, arguments).hresult, S_OK);
  EXPECT_TRUE(arguments[0].String().IsNull());
  EXPECT_EQ(arguments[0].Type(), VT_BSTR);
  // An empty integer out starts at 0, and the increment makes it 1.
  EXPECT_EQ(arguments[1], ServerVariant::Out(1));
}

TEST(DispatchTableTest, ObjectsAreResultsAndArguments) {
  Sample sample;
  const InvokeOutcome made = Call(sample, kMake, {"child"});
  ASSERT_EQ(made.hresult, S_OK);
  ASSERT_EQ(made.result.Type(), VT_DISPATCH);
  ASSERT_NE(made.result.Object(), nullptr);
  // An object returned by one call comes back as an argument and reaches NameOf as the same
  // Sample.
  EXPECT_EQ(Call(sample, kNameOf, {made.result}).result, ServerVariant("child"));

  const InvokeOutcome none = Call(sample, kMake, {BStr()});
  EXPECT_EQ(none.result, ServerVariant::FromObject(nullptr));
  // A null object argument gives NameOf nothing to name, so it returns a null string.
  EXPECT_EQ(Call(sample, kNameOf, {none.result}).result, ServerVariant(BStr()));
}

}  // namespace
}  // namespace platform
