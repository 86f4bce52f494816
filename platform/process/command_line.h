// Command lines in the Windows form: one text that holds the program and its arguments.
//
// The suite builds command lines as Windows programs do ("\"%s\" %s", an installer path followed
// by " /auto") and hands them to CreateProcess and ShellExecute, which split them here by the
// rules Windows programs use, so a command line means on Linux what it means on Windows:
// - the program name (the first argument) runs to the next double quote when it starts with
//   one, else to the first blank or tab; backslashes and quotes in it are ordinary characters;
// - every later argument ends at a blank or tab outside double quotes; a double quote starts or
//   ends a quoted part and is dropped; inside a quoted part two double quotes give one;
// - 2n backslashes followed by a double quote give n backslashes and the quote starts or ends
//   a quoted part; 2n+1 backslashes followed by a double quote give n backslashes and a
//   literal double quote; backslashes anywhere else are ordinary characters.
// All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into its arguments; the first one is the program name. An empty text
// gives no arguments; a text that starts with a blank gives an empty program name.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// One argument (not the program name) in the form that SplitCommandLine reads back as exactly
// that argument: unchanged when it is not empty and holds no blank, tab, newline or double
// quote, else quoted with its backslashes and double quotes escaped.
std::string QuoteArgument(std::string_view argument);

// The command line whose split gives `arguments` back. The program name is quoted when it is
// empty, holds a blank or tab, or starts with a double quote; a program name that needs quotes
// cannot hold a double quote itself (no Windows file name does), so such quotes are left out.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The command line of the calling process, built from its arguments as the kernel holds them.
std::string GetCommandLine();

}  // namespace platform
