/*
 * Parses one dispcall statement with a hand-written left-to-right scanner and rejects anything
 * outside the grammar. Parser walks the text with a single position: Parse reads an optional
 * target, then either OBJ.member or a function name, then the argument list, and finally
 * CheckShape checks the argument kinds for each statement kind. Sub-parsers record their fault
 * with Failed, and Fault prefixes the 1-based column where scanning stopped. The free functions
 * classify script lines and build the call names used in output lines.
 */
#include "tools/dispcall/statement.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "platform/win_codes.h"

namespace dispcall {
namespace {

// The cast to unsigned char keeps bytes above 127 valid input for the <cctype> functions.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// These words are argument values, so Parse refuses them as a target or an object name.
bool IsReserved(std::string_view word) {
  return word == "null" || word == "out" || word == "true" || word == "false";
}

// Reads a statement left to right; the first fault it meets is the answer.
class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  platform::Result<Statement> Parse() {
    Statement statement;
    std::string first = Name();
    if (first.empty()) return Fault("expected a name or a function");
    SkipBlanks();
    // A name followed by "=" was the target; the function or object name is read again after it.
    if (Take('=')) {
      if (IsReserved(first)) return Fault("\"" + first + "\" is no name");
      statement.target = std::move(first);
      first = Name();
      if (first.empty()) return Fault("expected a name or a function after \"=\"");
    }
    SkipBlanks();
    if (Take('.')) {
      if (IsReserved(first)) return Fault("\"" + first + "\" is no object");
      statement.kind = Statement::Kind::kCall;
      statement.object = std::move(first);
      if (!Member(&statement)) return Fault("expected a method name or #id after \".\"");
    } else if (!Function(first, &statement.kind)) {
      return Fault("unknown function \"" + first + "\"");
    }
    // m_fault holds the message recorded by whichever argument parser failed.
    if (!Arguments(&statement.arguments)) return Fault(m_fault);
    SkipBlanks();
    // Leftover text such as a stray ")" is a fault at the column where it begins.
    if (m_position != m_text.size()) return Fault("unexpected text after the statement");
    if (const char* fault = CheckShape(statement)) return Fault(fault);
    return statement;
  }

 private:
  platform::Error Fault(const std::string& what) const {
    // The column is m_position + 1: for "v.Add(1," the argument parser stops at position 8, the
    // end of the text, and reports column 9.
    return platform::MakeError(platform::ERROR_INVALID_DATA,
                               "column " + std::to_string(m_position + 1) + ": " + what);
  }

  void SkipBlanks() {
    while (m_position < m_text.size() && (m_text[m_position] == ' ' || m_text[m_position] == '\t'))
      ++m_position;
  }
  bool Take(char c) {
    if (m_position < m_text.size() && m_text[m_position] == c) {
      ++m_position;
      return true;
    }
    return false;
  }
  // Returns "" when no name starts here, for example at a digit or a quote, leaving the position
  // after any blanks.
  std::string Name() {
    SkipBlanks();
    const size_t start = m_position;
    if (m_position < m_text.size() && IsNameStart(m_text[m_position])) {
      while (m_position < m_text.size() && IsNameChar(m_text[m_position])) ++m_position;
    }
    return std::string(m_text.substr(start, m_position - start));
  }

  static bool Function(const std::string& name, Statement::Kind* kind) {
    static const std::pair<const char*, Statement::Kind> kFunctions[] = {
        {"create", Statement::Kind::kCreate},
        {"window", Statement::Kind::kWindow},
        {"wait", Statement::Kind::kWait},
        {"release", Statement::Kind::kRelease},
        {"sleep", Statement::Kind::kSleep}};
    for (const auto& [word, found] : kFunctions) {
      if (name == word) {
        *kind = found;
        return true;
      }
    }
    return false;
  }

  // After "#" only decimal digits form the id, and "#" with none fails; the check after each digit
  // fails "#2147483648" as soon as it passes INT32_MAX.
  bool Member(Statement* statement) {
    SkipBlanks();
    if (!Take('#')) {
      statement->method = Name();
      return !statement->method.empty();
    }
    const size_t start = m_position;
    int64_t id = 0;
    while (m_position < m_text.size() &&
           std::isdigit(static_cast<unsigned char>(m_text[m_position]))) {
      id = id * 10 + (m_text[m_position++] - '0');
      if (id > INT32_MAX) return false;
    }
    statement->dispatchId = static_cast<int32_t>(id);
    return m_position > start;
  }

  // "()" is an empty list; a trailing comma as in "f(1,)" fails in ArgumentValue with "expected an
  // argument".
  bool Arguments(std::vector<Argument>* arguments) {
    SkipBlanks();
    if (!Take('(')) return Failed("expected \"(\"");
    SkipBlanks();
    if (Take(')')) return true;
    for (;;) {
      Argument argument;
      if (!ArgumentValue(&argument)) return false;
      arguments->push_back(std::move(argument));
      SkipBlanks();
      if (Take(')')) return true;
      if (!Take(',')) return Failed("expected \",\" or \")\"");
    }
  }

  bool ArgumentValue(Argument* argument) {
    SkipBlanks();
    if (m_position >= m_text.size()) return Failed("expected an argument");
    const char c = m_text[m_position];
    if (c == '"') {
      argument->kind = Argument::Kind::kString;
      return String(&argument->text);
    }
    if (c == '*') {
      ++m_position;
      argument->kind = Argument::Kind::kAny;
      return true;
    }
    // A leading '-' or digit always starts an integer, which is why names cannot start with
    // either.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return Integer(&argument->integer);
    const std::string word = Name();
    if (word.empty()) return Failed("expected an argument");
    static const std::pair<const char*, Argument::Kind> kWords[] = {
        {"null", Argument::Kind::kNull},
        {"out", Argument::Kind::kOut},
        {"true", Argument::Kind::kTrue},
        {"false", Argument::Kind::kFalse}};
    // A reserved word becomes its own kind; any other word stays a name and keeps its text.
    argument->kind = Argument::Kind::kName;
    for (const auto& [reserved, kind] : kWords) {
      if (word == reserved) argument->kind = kind;
    }
    if (argument->kind == Argument::Kind::kName) argument->text = word;
    return true;
  }

  bool Integer(int32_t* value) {
    // A minus sign turns hex off: in "-0x10" the '0' is read as a decimal digit and the 'x' then
    // fails as an unexpected character.
    const bool negative = Take('-');
    const bool hex = !negative && m_position + 1 < m_text.size() && m_text[m_position] == '0' &&
                     (m_text[m_position + 1] == 'x' || m_text[m_position + 1] == 'X');
    if (hex) m_position += 2;
    const int base = hex ? 16 : 10;
    // Limits apply to the magnitude: 2147483648 lets INT32_MIN be written, 4294967295 lets
    // unsigned 32-bit values be written. The result wraps through uint32_t, so 4294967295 becomes
    // -1 and 0x80000000 becomes -2147483648.
    const int64_t limit = negative ? 2147483648LL : 4294967295LL;
    const size_t start = m_position;
    int64_t magnitude = 0;
    // isxdigit also accepts hex letters in decimal; the base check stops at them and the
    // name-character check then rejects input such as "12a".
    while (m_position < m_text.size() &&
           std::isxdigit(static_cast<unsigned char>(m_text[m_position]))) {
      const char digit = m_text[m_position];
      const int number = std::isdigit(static_cast<unsigned char>(digit))
                             ? digit - '0'
                             : std::tolower(static_cast<unsigned char>(digit)) - 'a' + 10;
      if (number >= base) break;
      magnitude = magnitude * base + number;
      // Checked after every digit, so magnitude stays at most limit * 16 + 15 and cannot overflow
      // int64_t.
      if (magnitude > limit) return Failed("integer out of range");
      ++m_position;
    }
    if (m_position == start) return Failed("expected digits");
    if (m_position < m_text.size() && IsNameChar(m_text[m_position])) {
      return Failed("unexpected character in an integer");
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(negative ? -magnitude : magnitude));
    return true;
  }

  bool String(std::string* text) {
    ++m_position;  // the opening quote
    while (m_position < m_text.size()) {
      const char c = m_text[m_position++];
      if (c == '"') return true;
      if (c != '\\') {
        text->push_back(c);
        continue;
      }
      // A backslash at the end of the text or before any character other than a quote or a
      // backslash is a fault.
      if (m_position >= m_text.size() ||
          (m_text[m_position] != '"' && m_text[m_position] != '\\')) {
        return Failed("only \\\" and \\\\ may follow a backslash");
      }
      text->push_back(m_text[m_position++]);
    }
    // Reached when the text ends inside the string, so the column is one past the last character.
    return Failed("the string has no closing quote");
  }

  bool Failed(std::string fault) {
    m_fault = std::move(fault);
    return false;
  }

  // What each function takes; calls take any argument but "*".
  static const char* CheckShape(const Statement& statement) {
    using Kind = Argument::Kind;
    const std::vector<Argument>& arguments = statement.arguments;
    // Every use checks arguments.size() first with &&, so is never indexes past the end.
    auto is = [&arguments](size_t i, Kind kind) { return arguments[i].kind == kind; };
    const bool assigns = !statement.target.empty();
    switch (statement.kind) {
      case Statement::Kind::kCall:
        for (const Argument& argument : arguments) {
          if (argument.kind == Kind::kAny) return "\"*\" is only a wParam of wait";
        }
        return nullptr;
      case Statement::Kind::kCreate:
        return arguments.size() == 1 && is(0, Kind::kString) ? nullptr
                                                             : "create takes one \"ProgID\"";
      case Statement::Kind::kWindow:
        return arguments.empty() ? nullptr : "window takes no arguments";
      case Statement::Kind::kWait:
        if (assigns) return "wait has no result to assign";
        // Because large integers wrap negative, a time-out of 4294967295 parses as -1 and fails
        // the >= 0 check.
        return arguments.size() == 4 && is(0, Kind::kName) && is(1, Kind::kInteger) &&
                       (is(2, Kind::kInteger) || is(2, Kind::kAny)) && is(3, Kind::kInteger) &&
                       arguments[3].integer >= 0
                   ? nullptr
                   : "wait takes a window, a message, a wParam or *, and a time-out in ms";
      case Statement::Kind::kRelease:
        if (assigns) return "release has no result to assign";
        return arguments.size() == 1 && is(0, Kind::kName) ? nullptr : "release takes one name";
      case Statement::Kind::kSleep:
        if (assigns) return "sleep has no result to assign";
        return arguments.size() == 1 && is(0, Kind::kInteger) && arguments[0].integer >= 0
                   ? nullptr
                   : "sleep takes a number of ms";
    }
    return nullptr;
  }

  std::string_view m_text;
  size_t m_position = 0;
  std::string m_fault;
};

}  // namespace

platform::Result<Statement> ParseStatement(std::string_view text) { return Parser(text).Parse(); }

bool IsBlankOrComment(std::string_view line) {
  // '\r' counts as blank, so an empty CRLF line is skipped even if the carriage return was not
  // stripped.
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string_view::npos || line[first] == '#';
}

std::string CallName(const Statement& statement) {
  switch (statement.kind) {
    case Statement::Kind::kCreate:
      return "create";
    case Statement::Kind::kWindow:
      return "window";
    case Statement::Kind::kWait:
      return "wait";
    case Statement::Kind::kRelease:
      return "release";
    case Statement::Kind::kSleep:
      return "sleep";
    case Statement::Kind::kCall:
      break;
  }
  // A call by id shows "#" and the decimal id, for example "v.#1".
  return statement.object + "." +
         (statement.method.empty() ? "#" + std::to_string(statement.dispatchId) : statement.method);
}

}  // namespace dispcall
