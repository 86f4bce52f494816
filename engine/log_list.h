// CLogList: the engine window's log list as the rest of the engine sees it. The trace adds its
// error lines to it from any thread; the commands "clear" and "copy" work on its entries.
// The program's user interface implements it (engine/window); the core never sees a widget.
#pragma once

#include <string>
#include <vector>

namespace engine {

class CLogList {
 public:
  virtual ~CLogList() = default;

  // Any thread: appends a line. A line written on the main thread is an entry when the call
  // returns; lines of other threads reach the list on the main thread, in the order written.
  virtual void AddLine(const std::string& line) = 0;
  // Main thread: removes every entry.
  virtual void Clear() = 0;
  // Main thread: the entries, first to last.
  virtual std::vector<std::string> Entries() const = 0;
};

}  // namespace engine
