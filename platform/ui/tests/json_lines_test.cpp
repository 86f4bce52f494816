/*
 * Checks the JSON reader and writer against each other. It covers parsing of every value kind,
 * exact-integer conversion and string escape decoding. It checks rejection of malformed input with
 * an offset message and the nesting limit. It tests JsonQuote escaping and the replacement of
 * invalid UTF-8. It checks the writer's one-line format, including nesting of text made by another
 * writer. Several tests feed writer or JsonQuote output back through ParseJson, so a change to
 * either side shows up here.
 */
#include "platform/ui/json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(JsonLinesTest, ParsesEveryKindOfValue) {
  // The input has blanks around it and a repeated "answer" key, so one parse covers blank handling
  // and which duplicate Find returns.
  Result<JsonValue> parsed = ParseJson(
      R"( {"answer": 6, "fields": {"Remind": "1", "Name": ""}, "list": [true, false, null, -0.5e1],
          "answer": 7} )");
  ASSERT_TRUE(parsed) << parsed.error().Text();
  const JsonValue& value = *parsed;
  ASSERT_EQ(value.kind, JsonValue::Kind::kObject);
  EXPECT_EQ(value.Find("answer")->AsInt32(), 6);  // the first of two equal names wins
  const JsonValue* fields = value.Find("fields");
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->memberNames, (std::vector<std::string>{"Remind", "Name"}));
  EXPECT_EQ(fields->Find("Remind")->text, "1");
  const JsonValue* list = value.Find("list");
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_TRUE(list->items[0].boolean);
  EXPECT_EQ(list->items[1].kind, JsonValue::Kind::kBool);
  EXPECT_FALSE(list->items[1].boolean);
  EXPECT_EQ(list->items[2].kind, JsonValue::Kind::kNull);
  // -0.5e1 combines sign, fraction and exponent: -0.5 times 10 is -5.0.
  EXPECT_DOUBLE_EQ(list->items[3].number, -5.0);
  EXPECT_EQ(value.Find("missing"), nullptr);
  EXPECT_EQ(list->Find("answer"), nullptr);  // not an object
}

TEST(JsonLinesTest, AsInt32AcceptsOnlyExactIntegers) {
  // Both int32 limits pass and one past INT32_MAX fails. 6.0 is accepted because the numeric value
  // is exact, whatever its written form. A string or boolean fails even when it spells a number.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"6", 6},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"6.0", 6},
      {"6.5", {}},
      {"2147483648", {}},
      {"1e10", {}},
      {"\"6\"", {}},
      {"true", {}},
  };
  for (const auto& [text, expected] : cases) {
    Result<JsonValue> parsed = ParseJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->AsInt32(), expected) << text;
  }
}

TEST(JsonLinesTest, DecodesStringEscapes) {
  // Each case pairs a JSON literal with the bytes ParseJson must yield. Escapes come out as UTF-8,
  // and a surrogate pair joins into one four-byte sequence. Raw UTF-8 passes through unchanged,
  // and an escaped NUL yields an embedded zero byte, so the expected strings are built with
  // explicit lengths.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("a\"b")", "a\"b"},
      {R"("back\\slash\/")", "back\\slash/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u0001")", std::string("A\x01", 2)},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const auto& [text, expected] : cases) {
    Result<JsonValue> parsed = ParseJson(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().Text();
    EXPECT_EQ(parsed->kind, JsonValue::Kind::kString);
    EXPECT_EQ(parsed->text, expected) << text;
  }
}

TEST(JsonLinesTest, RejectsMalformedInput) {
  // Every case must fail. The list covers structure faults, string and UTF-8 faults, and number
  // forms RFC 8259 forbids. It also covers an exponent too large for a double, cut or wrongly
  // cased literals, and text after a complete value.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "{",
      "{\"a\":}",
      "{\"a\" 1}",
      "{a: 1}",
      "{\"a\": 1,}",
      "[1,]",
      "[1 2]",
      "\"abc",
      "\"a\x01b\"",            // raw control character
      "\"\\ud800\"",           // lone high surrogate
      "\"\\udc00\"",           // lone low surrogate
      "\"\\ud800\\u0041\"",    // high surrogate without its low half
      "\"\\x41\"",             // unknown escape
      "\"\\u12\"",             // short escape
      "\"\\u12g4\"",           // bad hex digit
      "\"\xFF\"",              // not UTF-8
      "\"\xC0\xAF\"",          // overlong form
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xE2\x82\"",          // cut sequence
      "01",
      "1.",
      ".5",
      "1e",
      "-",
      "+1",
      "1e400",
      "tru",
      "nul",
      "True",
      "1 2",
      "{} x",
  };
  for (const std::string& text : cases) {
    Result<JsonValue> parsed = ParseJson(text);
    EXPECT_FALSE(parsed) << "accepted: " << text;
    // error() is read only on failure; an accepted case is already reported by the line above.
    if (!parsed) {
      EXPECT_NE(parsed.error().context.find("bad JSON at offset"), std::string::npos);
    }
  }
}

TEST(JsonLinesTest, LimitsNesting) {
  // nested(n) is n '[' followed by n ']', so nested(32) is 32 arrays one inside another.
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  // Exactly kMaxJsonDepth nested arrays parse and one more fails, so the outermost array counts as
  // the first level.
  EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth)));
  EXPECT_FALSE(ParseJson(nested(kMaxJsonDepth + 1)));
  // Input far past the limit, and never closed, must also come back as an error.
  EXPECT_FALSE(ParseJson(std::string(100000, '[')));
}

TEST(JsonLinesTest, QuoteEscapesWhatJsonRequires) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"c:\\windows", R"("c:\\windows")"},
      {"one\ntwo\r\n\tthree", R"("one\ntwo\r\n\tthree")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {std::string("nul\0!", 5), R"("nul\u0000!")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(JsonQuote(text), expected);
}

TEST(JsonLinesTest, QuotedTextReadsBackUnchanged) {
  // Every byte from 1 to 0x7f, so each control character and each character needing an escape must
  // survive quoting and parsing. Byte 0 is covered by the NUL case of the escaping test.
  std::string everyByte;
  for (int c = 1; c < 0x80; ++c) everyByte.push_back(static_cast<char>(c));
  const std::vector<std::string> texts = {
      "", everyByte, "\"\\\"\\\\", "line\r\nline", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    Result<JsonValue> parsed = ParseJson(JsonQuote(text));
    ASSERT_TRUE(parsed) << parsed.error().Text();
    EXPECT_EQ(parsed->text, text);
  }
}

TEST(JsonLinesTest, WriterBuildsOneLine) {
  JsonObjectWriter writer;
  // 4294967295 is above INT32_MAX, so the check needs AddNumber to write the full int64_t. The
  // empty "none" array must come out as [].
  writer.AddString("kind", "messagebox")
      .AddNumber("owner", 4294967295)
      .AddNumber("delta", -5)
      .AddBool("scripted", false)
      .AddStringArray("buttons", {"Yes", "No"})
      .AddNumberArray("button_ids", {6, 7})
      .AddStringObject("fields", {{"Remind", "1"}, {"Say \"x\"", "a\nb"}})
      .AddStringArray("none", {});
  // The expected text fixes the format: ", " between members and ": " after each name, all on one
  // line.
  EXPECT_EQ(writer.Line(),
            "{\"kind\": \"messagebox\", \"owner\": 4294967295, \"delta\": -5, \"scripted\": false, "
            "\"buttons\": [\"Yes\", \"No\"], \"button_ids\": [6, 7], "
            "\"fields\": {\"Remind\": \"1\", \"Say \\\"x\\\"\": \"a\\nb\"}, \"none\": []}\n");
  EXPECT_TRUE(ParseJson(writer.Line()));
  // A writer with no members still closes to a valid empty object.
  EXPECT_EQ(JsonObjectWriter().Line(), "{}\n");
}

TEST(JsonLinesTest, WriterNestsJsonMadeElsewhere) {
  JsonObjectWriter inner;
  inner.AddString("object", "v");
  JsonObjectWriter outer;
  // Text() leaves out the line end, so the inner object can sit inside outer. AddJson places the
  // given text unchanged, as the expected line shows.
  outer.AddJson("result", inner.Text()).AddJson("out", "[null, " + JsonQuote("a") + "]");
  EXPECT_EQ(outer.Line(), "{\"result\": {\"object\": \"v\"}, \"out\": [null, \"a\"]}\n");
  Result<JsonValue> parsed = ParseJson(outer.Line());
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->Find("result")->Find("object")->text, "v");
}

}  // namespace
}  // namespace platform
