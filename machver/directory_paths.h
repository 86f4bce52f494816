// Path texts of the suite: the program directory, joining a directory and a name, the
// directory part of a path, and creating a chain of directories. A "\" and a "/" both count
// as a separator; paths the suite builds use "/". Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>

namespace machver {

// The directory of the running program's file, without a trailing separator; "" when it
// cannot be determined.
std::string GetProgramDirectory();

// The directory, a separator unless the directory is shorter than two characters or already
// ends with one, and the name.
std::string JoinPath(std::string_view directory, std::string_view name);

// The text before the last separator; the whole text when there is none.
std::string DirectoryOfPath(std::string_view path);

// Creates every missing directory along `path` (a directory's path: a caller with a file's
// path cuts it with DirectoryOfPath first): the directory named by the text before each
// separator, then the whole path. A part that cannot be created, such as one that exists,
// is passed over.
void MakeDirectoryChain(std::string_view path);

}  // namespace machver
