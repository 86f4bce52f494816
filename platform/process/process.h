// Processes in the Windows shape: CreateProcess from a command line, process and thread
// handles, waits, exit codes, termination, suspension, and the process list.
//
// Nothing goes through a shell. The program is the application name when one is given, else the
// first argument of the command line (command_line.h): a name with a directory part is a path
// (Windows form accepted, found ignoring case as platform::ResolvePath does); a bare name is
// looked for in the program directory and then in PATH (a bare application name is taken from
// the current directory, as on Windows). A missing program fails at once with
// ERROR_FILE_NOT_FOUND. The child gets the arguments of the command line as its arguments (the
// first one unchanged, so its own GetCommandLine gives the command line back) and no open file
// other than standard input, output and error unless handles are inherited.
//
// A handle belongs to its creator and is closed once with CloseHandle; the functions are
// thread-safe. A child that ends stays known (with its exit code) while a handle to it is open,
// and is collected after the last one closes, as the process object of Windows is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

struct ProcessObject;
struct ThreadObject;
using HPROCESS = ProcessObject*;
using HTHREAD = ThreadObject*;

// Creation flags. The priority classes and the console flags are accepted and have no effect:
// there are no console windows, and every child runs at normal priority.
constexpr uint32_t CREATE_SUSPENDED = 0x00000004;
constexpr uint32_t DETACHED_PROCESS = 0x00000008;
constexpr uint32_t CREATE_NEW_CONSOLE = 0x00000010;
constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr uint32_t CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr uint32_t CREATE_NO_WINDOW = 0x08000000;

// Access rights of OpenProcess (any handle may do everything its caller may do).
constexpr uint32_t PROCESS_TERMINATE = 0x0001;
constexpr uint32_t PROCESS_ALL_ACCESS = 0x001FFFFF;

// The exit code of a process that still runs.
constexpr uint32_t STILL_ACTIVE = 259;

struct PROCESS_INFORMATION {
  HPROCESS hProcess = nullptr;
  HTHREAD hThread = nullptr;  // the main thread
  uint32_t dwProcessId = 0;
  uint32_t dwThreadId = 0;
};

// Starts a program. `applicationName` may be null (then the command line names the program);
// `commandLine` may be null (then the application name is the whole command line).
// `environment` ("NAME=value" entries) null means this process's environment;
// `currentDirectory` null means this process's directory. CREATE_SUSPENDED starts the child
// stopped before it runs any of the program (ResumeThread lets it go on); a program that
// cannot be run is then reported at the start only when it is missing.
// CREATE_NEW_PROCESS_GROUP makes the child lead a process group of its own.
// DETACHED_PROCESS gives the child none of the caller's console: its standard input, output
// and error read and write /dev/null, and it leads a session (and process group) of its own,
// so a caller that reads its own output to the end never waits for the child.
// A program file that lacks its execute permission but starts like a program ("\x7f" "ELF" or
// "#!") and belongs to the caller is given the owner's execute permission first, since a
// downloaded installer runs on Windows without one.
// Errors: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (directory part or current directory
// missing), ERROR_ACCESS_DENIED, ERROR_BAD_FORMAT, ERROR_INVALID_PARAMETER.
Status CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                     uint32_t creationFlags, const std::vector<std::string>* environment,
                     const char* currentDirectory, PROCESS_INFORMATION* information);

// True when the file starts like a program: "\177ELF" or "#!".
bool StartsLikeProgram(const std::string& path);

// The path of the program that CreateProcess would start for `name`, or "" when there is none.
std::string FindProgram(std::string_view name);

// Puts `directory` (Windows or host form) in front of PATH, for the children started from now
// on. Changes the environment: call it on the main thread before other threads read it.
bool PrependToPath(std::string_view directory);

// A handle to a running process by its id, or null when there is no such process. The exit code
// of a process that this process did not start is known only while it runs.
HPROCESS OpenProcess(uint32_t desiredAccess, bool inheritHandle, uint32_t processId);

bool CloseHandle(HPROCESS process);
bool CloseHandle(HTHREAD thread);

uint32_t GetProcessId(HPROCESS process);

// Waits until the process ends: WAIT_OBJECT_0 when it has ended, WAIT_TIMEOUT when
// `milliseconds` (of the suite's time, platform/clock) passed first, WAIT_FAILED for a null
// handle. INFINITE waits without limit.
uint32_t WaitForSingleObject(HPROCESS process, uint32_t milliseconds);

// STILL_ACTIVE while the process runs, then its exit code: the code it ended with, the code
// given to TerminateProcess, or 128 plus the number of the signal that ended it. False when the
// code cannot be known (a process this process did not start that has ended).
bool GetExitCodeProcess(HPROCESS process, uint32_t* exitCode);

// Ends the process at once; its exit code becomes `exitCode`. Ending a process that has ended
// already fails with ERROR_ACCESS_DENIED, as on Windows.
Status TerminateProcess(HPROCESS process, uint32_t exitCode);

// Stops and continues the process (all of its threads). Each suspension raises a count that
// each resumption lowers; the process runs again when the count reaches 0. Both answer the
// count before the call, or 0xFFFFFFFF on failure.
uint32_t SuspendThread(HTHREAD thread);
uint32_t ResumeThread(HTHREAD thread);

// The ids of the processes that run (ended processes not yet collected are left out), in
// ascending order; false when the process list cannot be read.
bool EnumProcesses(std::vector<uint32_t>* processIds);

// The file name of a process's program ("explorer.exe", "VELTRA.EXE"), or its command name when
// the program file cannot be read; "" when there is no such process.
std::string GetProcessBaseName(uint32_t processId);

// The first process in EnumProcesses order whose base name equals `baseName` ignoring case;
// 0 when none does.
uint32_t FindProcessByBaseName(std::string_view baseName);

}  // namespace platform
