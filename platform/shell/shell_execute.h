// ShellExecute and the logon hook that opens the Startup folder's links.
//
// "open" (the default verb) of a file:
// - a program file (one that starts with "\177ELF" or "#!", or that may be run but not read) is
//   started through CreateProcess with the parameters split by the Windows rules, never through
//   a shell; an execute permission alone does not make a document a program;
// - a shell link (".lnk", shell_link.h) opens its target with its arguments (followed by the
//   parameters) in its working directory;
// - anything else (a URL such as "http://...", a document, a help file, a folder) goes to the
//   desktop opener "xdg-open", or to the program that FRESHLINE_OPENER names, with the URL or
//   the file's full path as its one argument. ShellExecute waits up to 5 s (of real time: the
//   opener is not one of the suite's waits) for the opener's answer; an opener still running
//   then counts as success.
// A relative file name is taken from `directory` (else the current directory); a bare name that
// is not found there is looked for like a program (program directory, then PATH).
// The result is above 32 on success, else one of the codes below. Thread-safe; it may block
// for the opener, so a window's thread calls it only where the caller accepts that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_codes.h"

namespace platform {

// Results of ShellExecute at or below 32 (failures).
constexpr intptr_t SE_ERR_FNF = 2;           // file not found
constexpr intptr_t SE_ERR_PNF = 3;           // path not found
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;  // access denied
constexpr intptr_t SE_ERR_OOM = 8;           // out of memory
constexpr intptr_t SE_ERR_BAD_FORMAT = 11;   // not a valid program or link
constexpr intptr_t SE_ERR_SHARE = 26;        // the file is in use
constexpr intptr_t SE_ERR_NOASSOC = 31;      // nothing opens this kind of file (or the verb)

// `ownerWindow` is accepted for the Windows shape; nothing the shell opens is owned.
intptr_t ShellExecute(uint32_t ownerWindow, const char* verb, const char* file,
                      const char* parameters, const char* directory, int32_t showCommand);

struct StartupLinkResult {
  std::string path;  // the link
  intptr_t result;   // what ShellExecute answered for it
};

// The logon hook: opens every ".lnk" file of the folder (Windows or host form) through
// ShellExecute, in the order of their names ignoring case, and tells what each answered. A
// missing folder opens nothing.
std::vector<StartupLinkResult> RunStartupLinks(const std::string& folder);

}  // namespace platform
