// The path macros "%windir%", "%winsys%" and "%temp%" of version specifications and of
// machine version file values, and the reader of single values of that file.
// Thread-safe (the directories and the profile reader are).
#pragma once

#include <string>

namespace machver {

// Replaces every occurrence of every macro, in any letter case: all of "%windir%" first,
// then "%winsys%", then "%temp%", each by its directory (Windows, system, temporary) without
// one trailing separator and in lower case; file look-ups ignore case, so the lower-cased
// directory still names the same place. Text a replacement puts in is never searched again,
// so a directory whose name holds a macro cannot make the expansion endless. Answers true
// when the last directory look-up succeeded (the host's directories are always known).
bool ExpandPathMacros(std::string* path);

// The value of `key` in `section` of the machine version file `filePath`, "" when absent,
// cut to 255 characters; then the first of "%temp%", "%windir%", "%winsys%" (in that order,
// lower case only) that occurs has its first occurrence replaced by the temporary directory
// (without its trailing separator), the Windows directory or the system directory, as the
// host gives them. At most one macro is replaced.
std::string ReadVerFileValue(const std::string& section, const std::string& key,
                             const std::string& filePath);

}  // namespace machver
