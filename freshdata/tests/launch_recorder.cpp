// Stands in for the upgrades application: records the arguments it was started with, one
// file per start, as <root>/launches/<pid>.txt (one argument a line).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("FRESHLINE_ROOT");
  if (root == nullptr) return 2;
  const std::filesystem::path folder = std::filesystem::path(root) / "launches";
  std::filesystem::create_directories(folder);
  const std::filesystem::path partial = folder / (std::to_string(::getpid()) + ".part");
  {
    std::ofstream out(partial);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  // Renamed when complete, so a reader never sees half a record.
  std::filesystem::rename(partial, folder / (std::to_string(::getpid()) + ".txt"));
  return 0;
}
