// The profile files on disk: where a profile name lives, a cache of parsed files, and atomic
// rewrites. Internal to the profile functions (profile.h).
//
// Reads are cached by resolved path and checked on every call against the file's device,
// inode, size, modification time and change time (nanoseconds), so thousands of reads of an
// unchanged file cost one parse and one stat each, and a file replaced by another writer is
// parsed again. Writes hold an exclusive lock on the file's directory while they read, edit
// and replace the file (temporary file in the same directory, fsync, rename), so concurrent
// writers in any process of the host lose no update and readers never see a torn file.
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

// Forgets every cached file.
void FlushProfileCache();

}  // namespace platform
