// dispcall: creates automation objects and calls their methods from the command line, for
// administrators, scripts and black-box tests.
//   dispcall [-e STATEMENT]... [FILE]
// Runs the -e statements, then those of FILE ("-": standard input; one per line, blank lines
// and lines starting with "#" skipped), in order, in one process, on the host root of
// FRESHLINE_ROOT. Statements: statement.h; output lines: interpreter.h. Every statement is
// parsed before the first one runs. Exit codes: 0 when every statement ran (automation
// errors are results), 2 for a syntax error or a bad command line, 3 when a wait timed out,
// 4 when a statement named something that is not there.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/dispcall/interpreter.h"
#include "tools/dispcall/statement.h"

namespace {

constexpr char kUsage[] = "usage: dispcall [-e STATEMENT]... [FILE]\n";
constexpr char kHelp[] =
    "Runs automation statements in order, on the host root of FRESHLINE_ROOT:\n"
    "  NAME = create(\"PROGID\")         NAME = OBJ.METHOD(ARG, ...)   NAME = OBJ.#ID(ARG, ...)\n"
    "  NAME = window()   wait(WINDOW, MESSAGE, WPARAM or *, TIMEOUT_MS)   release(NAME)   "
    "sleep(MS)\n"
    "ARG: an integer, a \"string\", null, out, true, false or a NAME. \"NAME =\" may be left out.\n"
    "Prints one JSON line per statement and per message a window receives.\n"
    "Exit codes: 0 done, 2 syntax or usage error, 3 a wait timed out, 4 an unknown name.\n";

struct Source {
  std::string where;  // "-e 2", "script.txt:7"
  std::string text;
};

bool ReadScript(const std::string& file, std::vector<Source>* sources) {
  std::ifstream opened;
  if (file != "-") {
    opened.open(file);
    if (!opened) return false;
  }
  std::istream& in = file == "-" ? std::cin : opened;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!dispcall::IsBlankOrComment(line)) {
      sources->push_back({file + ":" + std::to_string(number), line});
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Source> sources;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return dispcall::kExitSuccess;
    }
    if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
      sources.push_back({"-e " + std::to_string(sources.size() + 1), argv[++i]});
    } else if (file.empty() && (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0)) {
      file = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return dispcall::kExitUsage;
    }
  }
  if (!file.empty() && !ReadScript(file, &sources)) {
    std::fprintf(stderr, "dispcall: cannot read %s\n", file.c_str());
    return dispcall::kExitUsage;
  }
  std::vector<dispcall::Statement> statements;
  for (const Source& source : sources) {
    platform::Result<dispcall::Statement> statement = dispcall::ParseStatement(source.text);
    if (!statement) {
      std::fprintf(stderr, "dispcall: %s: %s\n", source.where.c_str(),
                   statement.error().context.c_str());
      return dispcall::kExitUsage;
    }
    statements.push_back(std::move(*statement));
  }
  dispcall::Interpreter interpreter(stdout);
  for (const dispcall::Statement& statement : statements) {
    if (const int code = interpreter.Run(statement); code != dispcall::kExitSuccess) return code;
  }
  return dispcall::kExitSuccess;
}
