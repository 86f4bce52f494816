// Which names from a server's listing a wildcard download may store. A listing is outside
// input: a name must stay a plain file name inside the local directory. Pure function,
// thread-safe.
#pragma once

#include <string>

namespace engine {

// True when joining `name` to `directory` names a file directly inside that directory: the
// name is not empty, ".", or "..", holds no "\" or "/", and does not turn the joined path
// into another one (a drive name such as "c:x" after an empty directory).
bool StaysInDirectory(const std::string& directory, const std::string& name);

}  // namespace engine
