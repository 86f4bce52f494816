// Interpreter: runs dispcall's statements in order in this process and writes one JSON line
// per statement, plus one per message that a window of its own receives.
//
// Lines:
//   {"call": "cls.Check", "result": 262401, "out": []}     a call; "result" is left out for a
//       method without one; strings are JSON strings and the null string is null; booleans
//       are true and false; an object is {"object": "NAME"} and no object is null; "out" lists
//       the new values of the out arguments in order
//   {"call": "cls.Check", "error": {"code": 2147614725, "text": "DISP_E_TYPEMISMATCH",
//       "argument": 1}}   an automation error (code as an unsigned number; "argument" only
//       for a type mismatch: the argument's index, 0 for the first)
//   {"call": "create", "result": {"object": "v"}}, {"call": "window", "result": HANDLE},
//   {"call": "wait", "result": 0}, {"call": "release", "result": 0}, {"call": "sleep", ...}
//   {"window": "w", "msg": 1025, "wParam": 1028, "lParam": 512}   when the message arrives
// A result that is an object is bound to the statement's name, or to a name of its own
// ("_1", "_2", ...) when the statement assigns none; any other result is bound to the
// statement's name when it has one. Using a NAME as an argument passes what it is bound to:
// an object, a window's handle (an integer) or the value.
//
// Window messages are taken while a wait or a sleep runs and between statements; a call
// blocks until its reply. Times (wait's time-out, sleep) are the suite's milliseconds
// (FRESHLINE_TIME_SCALE applies). One thread: the one that made the interpreter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>

#include "platform/automation/automation_client.h"
#include "platform/msgloop/msgloop.h"
#include "tools/dispcall/statement.h"

namespace dispcall {

// Exit codes of dispcall.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitUsage = 2,      // a syntax error or a bad command line: nothing ran
  kExitTimeout = 3,    // a wait timed out
  kExitCannotRun = 4,  // a statement named something that is not there, or no window was made
};

class Interpreter {
 public:
  explicit Interpreter(std::FILE* output);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs one statement; kExitSuccess to go on, else the exit code (a message is on stderr).
  int Run(const Statement& statement);
  // Hands the messages that arrived to their windows.
  void DispatchArrived();

 private:
  struct Window {
    platform::HWND hwnd = 0;
    std::deque<std::pair<uint32_t, uintptr_t>> received;  // message, wParam; not yet waited for
  };

  int Create(const Statement& statement);
  int Call(const Statement& statement);
  int MakeWindow(const Statement& statement);
  int Wait(const Statement& statement);
  int Release(const Statement& statement);
  int Sleep(const Statement& statement);

  // The value of an argument; false for a name bound to nothing.
  bool Resolve(const Argument& argument, platform::Variant* value);
  // The JSON of a value; an object is bound first, to `target` or to a name of its own.
  std::string Describe(const platform::Variant& value, const std::string& target);
  // Binds a name, letting go of what it named before.
  void Bind(const std::string& name, const platform::Variant& value);
  std::string NextAutoName();
  void Forget(const std::string& name);
  void Print(const std::string& line);
  int CannotRun(const std::string& what);

  std::FILE* m_output;
  std::map<std::string, platform::Variant> m_values;  // objects and values by name
  std::map<std::string, Window> m_windows;            // windows by name
  int m_nextAutoName = 1;
};

}  // namespace dispcall
