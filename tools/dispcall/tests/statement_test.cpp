/*
 * Tests the statement parser's three entry points, ParseStatement, CallName and IsBlankOrComment,
 * against tables of input lines. The helpers Integer, Text, Named and Word build the expected
 * arguments, and Call and Function build the expected Statement. Each table row therefore pairs
 * one line of text with either the exact structure the parser must return or a fragment its error
 * context must contain. The accepted rows cover assignments, named and numbered method calls,
 * function words, escaped strings, the bare words and 32-bit integers written several ways. The
 * refused rows check that each error names either the column or the rule that was broken.
 */
#include "tools/dispcall/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dispcall {
namespace {

using Kind = Argument::Kind;

// Only an integer argument carries a number, and its text stays empty; the other helpers leave the
// number at 0.
Argument Integer(int32_t value) { return Argument{Kind::kInteger, value, ""}; }
Argument Text(std::string text) { return Argument{Kind::kString, 0, std::move(text)}; }
Argument Named(std::string name) { return Argument{Kind::kName, 0, std::move(name)}; }
// Used for arguments whose kind alone is the meaning: out, null, true, false and the "*" wildcard.
Argument Word(Kind kind) { return Argument{kind, 0, ""}; }

// A call by number, such as "cls.#12", has an empty method and the number in id. A named call has
// id 0, and so does "#0", so "x.#0()" and an unnamed call build the same Statement.
Statement Call(std::string target, std::string object, std::string method, int32_t id,
               std::vector<Argument> arguments) {
  return Statement{
      Statement::Kind::kCall, std::move(target), std::move(object), std::move(method), id,
      std::move(arguments)};
}

// Used for create, window, wait, release and sleep: object and method stay empty and id stays 0.
// The target is empty when the line has no "name =" part.
Statement Function(Statement::Kind kind, std::string target, std::vector<Argument> arguments) {
  return Statement{kind, std::move(target), "", "", 0, std::move(arguments)};
}

TEST(StatementTest, ParsesEveryForm) {
  // Integers take the full unsigned 32-bit range and are stored as signed: 4294967295 becomes -1
  // and 0x80020003 becomes a negative value. Leading zeros are read as decimal (007 is 7), and the
  // hex prefix and digits ignore case (0XfF is 255). A comma or parenthesis inside quotes does not
  // split or end the argument list.
  const std::vector<std::pair<std::string, Statement>> cases = {
      {"v = create(\"VELTRA\")", Function(Statement::Kind::kCreate, "v", {Text("VELTRA")})},
      {"create(\"X\")", Function(Statement::Kind::kCreate, "", {Text("X")})},
      {"cls = v.GetObject(\"Sys.Cls\")", Call("cls", "v", "GetObject", 0, {Text("Sys.Cls")})},
      {"cls.Check(\"upgrades\", 3)", Call("", "cls", "Check", 0, {Text("upgrades"), Integer(3)})},
      {"r = cls.#12(\"a\", -1)", Call("r", "cls", "", 12, {Text("a"), Integer(-1)})},
      {"  x . #0 ( )  ", Call("", "x", "", 0, {})},
      {"o.M(out, null, true, false, w)", Call("", "o", "M", 0,
                                              {Word(Kind::kOut), Word(Kind::kNull),
                                               Word(Kind::kTrue), Word(Kind::kFalse), Named("w")})},
      {"o.M(0x80020003, 4294967295, -2147483648, 007, 0XfF)",
       Call("", "o", "M", 0,
            {Integer(static_cast<int32_t>(0x80020003)), Integer(-1), Integer(INT32_MIN), Integer(7),
             Integer(255)})},
      {R"(o.M("say \"hi\" \\ there", "", "a,b)c"))",
       Call("", "o", "M", 0, {Text("say \"hi\" \\ there"), Text(""), Text("a,b)c")})},
      {"w = window()", Function(Statement::Kind::kWindow, "w", {})},
      {"wait(w, 1025, *, 500)",
       Function(Statement::Kind::kWait, "",
                {Named("w"), Integer(1025), Word(Kind::kAny), Integer(500)})},
      {"wait(w,0x8007,3,0)",
       Function(Statement::Kind::kWait, "", {Named("w"), Integer(0x8007), Integer(3), Integer(0)})},
      {"release(cls)", Function(Statement::Kind::kRelease, "", {Named("cls")})},
      {"sleep(250)", Function(Statement::Kind::kSleep, "", {Integer(250)})},
      {"wait.window()", Call("", "wait", "window", 0, {})},  // function words name objects too
      {"_a1 = b_2.c_3()", Call("_a1", "b_2", "c_3", 0, {})},
  };
  for (const auto& [text, expected] : cases) {
    platform::Result<Statement> parsed = ParseStatement(text);
    // ASSERT stops this row before *parsed is dereferenced on a failure; the streamed context
    // shows why the line was refused.
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().context;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

// Columns count from 1 and point at the first character the parser could not use. For example, "
// " fails at column 4, just past the three spaces, and "o.M(1,)" fails at column 7, the ")" where
// a second argument should be.
TEST(StatementTest, RefusesMalformedStatementsWithTheirColumn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "column 1"},
      {"   ", "column 4"},
      {"v = ", "column 5"},
      {"v = create(\"X\"", "column 15"},
      {"v = create(X)", "create takes"},
      {"create()", "create takes"},
      {"v = frobnicate(1)", "unknown function"},
      {"o.M(1,)", "column 7"},
      {"o.M(1 2)", "column 7"},
      {"o.M", "column 4"},
      {"o.(1)", "column 3"},
      {"o.#(1)", "column 4"},
      {"o.#99999999999()", "expected a method name"},
      {"o.M(\"open)", "no closing quote"},
      {"o.M(\"a\\nb\")", "backslash"},
      {"o.M(4294967296)", "out of range"},
      {"o.M(-2147483649)", "out of range"},
      {"o.M(0x100000000)", "out of range"},
      {"o.M(-0x1)", "unexpected character"},
      {"o.M(12abc)", "unexpected character"},
      {"o.M(-)", "expected digits"},
      {"o.M(*)", "only a wParam"},
      {"o.M() extra", "unexpected text"},
      {"null = o.M()", "no name"},
      {"out.M()", "no object"},
      {"1v = o.M()", "column 1"},
      {"w = window(1)", "window takes"},
      {"x = wait(w, 1, 2, 3)", "no result"},
      {"wait(w, 1, 2)", "wait takes"},
      {"wait(\"w\", 1, 2, 3)", "wait takes"},
      {"wait(w, 1, 2, -1)", "wait takes"},
      {"release()", "release takes"},
      {"release(1)", "release takes"},
      {"sleep(-5)", "sleep takes"},
      {"sleep(x)", "sleep takes"},
      {"x = sleep(1)", "no result"},
  };
  for (const auto& [text, fault] : cases) {
    platform::Result<Statement> parsed = ParseStatement(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // Each fault only has to appear somewhere in the error context, so the message may carry more
    // text around it.
    EXPECT_NE(parsed.error().context.find(fault), std::string::npos)
        << text << " -> " << parsed.error().context;
  }
}

TEST(StatementTest, NamesEachCallForItsOutputLine) {
  // A method call is named "object.method", a numbered call "object.#id", and a function call by
  // its function word alone.
  EXPECT_EQ(CallName(*ParseStatement("cls.Check(1)")), "cls.Check");
  EXPECT_EQ(CallName(*ParseStatement("r = cls.#12()")), "cls.#12");
  EXPECT_EQ(CallName(*ParseStatement("v = create(\"X\")")), "create");
  EXPECT_EQ(CallName(*ParseStatement("wait(w, 1, *, 5)")), "wait");
}

TEST(StatementTest, SkipsBlankAndCommentLines) {
  // A line counts as a comment only when its first non-blank character is "#".
  for (const char* line : {"", "   ", "\t\r", "# a comment", "   #indented"}) {
    EXPECT_TRUE(IsBlankOrComment(line)) << line;
  }
  // A "#" that follows code does not turn the line into a comment.
  EXPECT_FALSE(IsBlankOrComment("sleep(1) # not a comment line"));
}

}  // namespace
}  // namespace dispcall
