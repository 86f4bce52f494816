// The INI profile functions, with the behaviour of their Windows namesakes.
//
// File names may use "\" or "/" and a drive letter; a name without any directory is a file of
// the Windows directory. Names are looked up ignoring case (platform/paths). CR, LF and CRLF
// are all line ends. Section and key names compare ignoring ASCII case and the first of
// duplicates wins; values lose surrounding blanks and one pair of matching surrounding quotes
// (ini_document.h has the full reading rules). Buffer sizes count bytes including the
// terminating NUL. A function that fails sets the calling thread's last error
// (last_error.h).
//
// Parsed files are cached, and reading a cached file makes no system call. A write through
// these functions by any process of the host root is seen by every read that begins after
// it ended, in every process; so is a file changed by other means (a download) once its
// writer has made the NULL-NULL-NULL write. A file changed by hand is seen at most
// kProfileRecheckMilliseconds (of the suite's time) later, and so is a write by a process that
// may not write the root's run directory (it cannot announce its changes there). Writes
// replace the file atomically and keep every line they do not change byte for byte, writing
// their own lines with CRLF. All functions are thread-safe and may be called from any thread
// and any process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How long a process may answer from its copy of a file changed by hand.
inline constexpr uint32_t kProfileRecheckMilliseconds = 1000;

// Copies the value of `key` in `section` into `buffer`, or `defaultValue` (NULL meaning "",
// trailing blanks removed) when the file, section or key is missing. A value longer than
// size - 1 is cut and the answer is size - 1. Otherwise answers the characters copied, NUL
// excluded.
// A NULL `section` lists every section name, a NULL `key` every key of the section: each name
// ends with a NUL and the list with another. A list that does not fit is cut, ends with two
// NULs and answers size - 2; a list of section names that would end on the buffer's last
// byte does not fit either. A missing file or section lists nothing and answers 0. A NULL or
// empty buffer fails with ERROR_INVALID_PARAMETER.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName);

// The value as a number: an optional sign and the decimal digits that follow it (any other
// text reads as 0; the number wraps at 32 bits); `defaultValue` when the value is missing or
// empty.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* fileName);

// Same as GetPrivateProfileString(NULL, NULL, NULL, buffer, size, fileName).
uint32_t GetPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName);

// Lists every line of the section that is neither blank nor a comment: entries as
// "key=value" with the value as the file holds it (quotes kept), lines without "=" and
// entries with an empty key included, with the list rules of GetPrivateProfileString for
// key lists. A NULL section, buffer or file name, or a size of 0, fails with
// ERROR_INVALID_PARAMETER; a read sets the last error to ERROR_SUCCESS.
uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName);

// Sets `key` in `section` to `value`, adding the key at the end of the section or the section
// at the end of the file when missing. A NULL value deletes the key, a NULL key the whole
// section; NULL section, key and value flush the cache and announce a change under the host
// root (what a program does after changing a profile file by other means), and succeed.
//
// Fails with ERROR_INVALID_PARAMETER for a NULL file name or when a name or the value holds
// a line break, a section name holds "]" or a key holds "=" or starts with "[" or ";" (the
// file could not be read back as written); with ERROR_ACCESS_DENIED for an empty file name;
// for a NULL section with ERROR_FILE_NOT_FOUND when the file is missing or empty, else with
// ERROR_INVALID_PARAMETER; and with the file system's answer when the file cannot be written
// (ERROR_PATH_NOT_FOUND for a missing directory).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// Replaces the content of `section` by `lines`, a list of NUL-terminated lines ending with an
// empty one ("a=1\0b=2\0\0"), adding the section when missing; NULL lines delete the section.
// Fails like WritePrivateProfileString, and for a line that starts with "[".
bool WritePrivateProfileSection(const char* section, const char* lines, const char* fileName);

// The same reading rules for C++ callers, without a buffer limit.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::string_view fileName);
std::vector<std::string> ReadProfileSectionNames(std::string_view fileName);
std::vector<std::string> ReadProfileKeyNames(std::string_view section, std::string_view fileName);

}  // namespace platform
