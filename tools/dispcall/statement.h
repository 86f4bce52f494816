// The statements of dispcall, one per line of a script or -e option:
//   NAME = create(PROGID)          an object by ProgID (its server is started when needed)
//   [NAME =] OBJ.METHOD(ARG, ...)  a call by method name
//   [NAME =] OBJ.#ID(ARG, ...)     a call by dispatch id
//   [NAME =] window()              a hidden window that reports every message it receives
//   wait(WINDOW, MESSAGE, WPARAM, TIMEOUT_MS)   WPARAM may be * (any)
//   release(NAME)
//   sleep(MS)
// ARG: an integer (decimal, -2147483648 to 4294967295, or 0x and up to eight hexadecimal
// digits; values above 2147483647 wrap to negative 32-bit numbers), a "string" (with \" and
// \\ as its only escapes), null (the null string), out (a by-reference out parameter), true,
// false, or a NAME (the value bound to it). Names are letters, digits and underscores, not
// starting with a digit; null, out, true and false are no names. Blanks may surround every
// token. Scripts are outside input: the parser is strict and reports the column of a fault.
// Free functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace dispcall {

struct Argument {
  enum class Kind { kInteger, kString, kNull, kOut, kTrue, kFalse, kName, kAny };
  Kind kind = Kind::kInteger;
  int32_t integer = 0;
  std::string text;  // kString: the text; kName: the name

  friend bool operator==(const Argument&, const Argument&) = default;
};

struct Statement {
  enum class Kind { kCreate, kCall, kWindow, kWait, kRelease, kSleep };
  Kind kind = Kind::kCall;
  std::string target;      // the name before "=", empty when none
  std::string object;      // kCall: the object's name
  std::string method;      // kCall by name: the method's name
  int32_t dispatchId = 0;  // kCall by "#ID" (then method is empty)
  std::vector<Argument> arguments;

  friend bool operator==(const Statement&, const Statement&) = default;
};

// Parses one statement. The error's context names the column (from 1) and the fault.
platform::Result<Statement> ParseStatement(std::string_view text);

// True for a line of a script file that holds no statement: blank, or a comment starting
// with "#" after optional blanks.
bool IsBlankOrComment(std::string_view line);

// How a statement is named in its output line: "create", "obj.Method", "obj.#12".
std::string CallName(const Statement& statement);

}  // namespace dispcall
