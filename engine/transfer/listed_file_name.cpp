/*
 * Rejects empty, dot, dot-dot and separator-holding names outright. Then it accepts a name only
 * when the host form of the directory joined with it equals the host form of the directory's own
 * join followed by the name.
 */
#include "engine/transfer/listed_file_name.h"

#include "machver/directory_paths.h"
#include "platform/paths/paths.h"

namespace engine {

bool StaysInDirectory(const std::string& directory, const std::string& name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string::npos) {
    return false;
  }
  return platform::ToHostPath(machver::JoinPath(directory, name)) ==
         platform::ToHostPath(machver::JoinPath(directory, "")) + name;
}

}  // namespace engine
