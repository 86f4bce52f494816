// A program that an executed section starts in the tests: appends its arguments, one line per
// run, to <root>/run-marker.txt.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("FRESHLINE_ROOT");
  if (root == nullptr) return 1;
  std::ofstream marker(std::string(root) + "/run-marker.txt", std::ios::app);
  for (int i = 1; i < argc; ++i) marker << (i > 1 ? " " : "") << argv[i];
  marker << "\n";
  return 0;
}
