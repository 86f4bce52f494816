// The profile files on disk: where a profile name lives, a cache of parsed files, and atomic
// rewrites. Internal to the profile functions (profile.h).
//
// Reads are cached by the name's host path. A cached file is answered without a system call
// while the host root's generation counter (profile_generation.h) shows no change announced
// since the file was checked and the recheck period (kProfileRecheckMilliseconds) is not
// over; otherwise the name is resolved again and the file's device, inode, size,
// modification time and change time (nanoseconds) tell whether the cached parse still holds.
// Without a counter (no run directory) every read checks the file. Writes hold an exclusive
// lock on the file's directory while they read, edit and replace the file (temporary file in
// the same directory, fsync, rename) and announce the change once the new file is in place,
// so concurrent writers in any process of the host lose no update, readers never see a torn
// file, and a write that ended before a read began is seen by that read in every process.
// Every function is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/profile/ini_document.h"
#include "platform/result.h"

namespace platform {

// The parsed file, or nullptr when it is missing or cannot be read.
std::shared_ptr<const IniDocument> LoadProfile(std::string_view fileName);

// An edit receives the current document (empty when the file does not exist yet) and returns
// the new text.
using ProfileEdit = std::function<std::string(const IniDocument&)>;

// Applies the edit under the directory lock and replaces the file when the text changed.
// Fails with a Windows code when the file cannot be read, written or replaced; the old file
// then stays intact.
Status UpdateProfile(std::string_view fileName, const ProfileEdit& edit);

// Forgets every cached file and announces a change under the root, so that every process
// looks at its files again at its next read.
void FlushProfileCache();

}  // namespace platform
