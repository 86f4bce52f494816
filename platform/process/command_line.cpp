/*
 * Splits and joins command lines in the Windows form. SplitCommandLine reads the program name with
 * ReadProgramName, where quotes only delimit and backslashes are ordinary. It then skips blanks
 * and reads each later argument with ReadArgument, which tracks the quoted state and backslash
 * runs. JoinCommandLine does the reverse, using QuoteProgramName for the first entry and
 * QuoteArgument for each later one, joined by single blanks. No state is shared; each function
 * works only on its input.
 */
#include "platform/process/command_line.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the program name from the start of the text; returns the position after it.
size_t ReadProgramName(std::string_view text, std::string* name) {
  // text.front() needs a non-empty text, which SplitCommandLine makes sure of by returning early
  // on empty input.
  if (text.front() == '"') {
    const size_t close = text.find('"', 1);
    // An unclosed quote makes the rest of the text the name: `"C:\a b` gives `C:\a b`.
    if (close == std::string_view::npos) {
      name->assign(text.substr(1));
      return text.size();
    }
    name->assign(text.substr(1, close - 1));
    return close + 1;
  }
  // An unquoted name runs to the first blank; a text that starts with a blank gives an empty name
  // and position 0.
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  name->assign(text.substr(0, end));
  return end;
}

// Reads one argument that starts at `position` (not a blank); returns the position after it.
size_t ReadArgument(std::string_view text, size_t position, std::string* argument) {
  bool quoted = false;
  while (position < text.size()) {
    const char c = text[position];
    if (c == '\\') {
      // The run is counted before deciding. Three backslashes then a quote give one backslash and
      // a literal quote; two then a quote give one backslash and the quote toggles quoting; two
      // then a letter stay two.
      size_t count = 0;
      while (position < text.size() && text[position] == '\\') {
        ++count;
        ++position;
      }
      const bool beforeQuote = position < text.size() && text[position] == '"';
      argument->append(beforeQuote ? count / 2 : count, '\\');
      if (beforeQuote && count % 2 == 1) {
        argument->push_back('"');
        ++position;
      }
      // After an even run the quote is read by the next turn, as a quote.
      continue;
    }
    if (c == '"') {
      // Inside a quoted part, two quotes give one literal quote and the part stays quoted, so
      // `"a""b"` reads as a"b.
      if (quoted && position + 1 < text.size() && text[position + 1] == '"') {
        argument->push_back('"');
        position += 2;
        continue;
      }
      quoted = !quoted;
      ++position;
      continue;
    }
    // A blank ends the argument only outside quotes; inside quotes it is kept.
    if (!quoted && IsBlank(c)) break;
    argument->push_back(c);
    ++position;
  }
  return position;
}

std::string QuoteProgramName(std::string_view name) {
  // A name can stay bare only if it would split back unchanged. Otherwise it is wrapped in quotes
  // and its own quotes are dropped, since ReadProgramName ends the name at the first one.
  const bool plain =
      !name.empty() && name.find_first_of(" \t") == std::string_view::npos && name.front() != '"';
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c != '"') quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  if (commandLine.empty()) return arguments;
  std::string program;
  size_t position = ReadProgramName(commandLine, &program);
  arguments.push_back(std::move(program));
  while (true) {
    while (position < commandLine.size() && IsBlank(commandLine[position])) ++position;
    if (position >= commandLine.size()) break;
    std::string argument;
    position = ReadArgument(commandLine, position, &argument);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string QuoteArgument(std::string_view argument) {
  // The empty argument must be quoted as "" or it would vanish on the next split.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled only where a double quote follows them.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // A trailing run is doubled because the closing quote follows it; `a b\` becomes `"a b\\"`.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string commandLine;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // The first entry is always treated as the program name; an empty vector gives an empty
    // command line.
    if (i == 0) {
      commandLine = QuoteProgramName(arguments[0]);
    } else {
      commandLine += ' ';
      commandLine += QuoteArgument(arguments[i]);
    }
  }
  return commandLine;
}

}  // namespace platform
