// WindowRemovalCount: how many window entries have been removed from a root's listing, kept
// in <listing>/.removals and shared by every process of the root through a memory mapping.
// Whoever removes an entry counts the removal first, then unlinks the entry. So a process
// that saw a window listed while the count had some value knows the window was still
// listed at any later moment the count still has that value, without looking at the
// listing again: the sender checks the existence of a window on every post this way.
// Thread-safe; the mapping lives as long as the object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class WindowRemovalCount {
 public:
  // The count of the listing in `directory`, made when missing; read-only where the caller
  // may not write it (another account's listing); null when it cannot be mapped (callers
  // then look at the listing every time).
  static std::unique_ptr<WindowRemovalCount> Open(const std::string& directory);
  ~WindowRemovalCount();
  WindowRemovalCount(const WindowRemovalCount&) = delete;
  WindowRemovalCount& operator=(const WindowRemovalCount&) = delete;

  uint64_t Current() const;
  // Call before removing an entry; false (and the entry must stay) when the count is
  // read-only here.
  bool CountRemoval();

 private:
  WindowRemovalCount(uint64_t* counter, bool writable) : m_counter(counter), m_writable(writable) {}

  uint64_t* const m_counter;  // in the shared mapping
  const bool m_writable;
};

}  // namespace platform
