/*
 * Maps a method name to its dispatch id with a linear scan that ignores case, so among duplicate
 * names the first one wins.
 */
#include "platform/automation/dispatch_object.h"

#include "platform/paths/paths.h"

namespace platform {

std::optional<int32_t> DispatchTableBase::IdOfName(std::string_view name) const {
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (EqualsIgnoreCase(m_names[i], name)) return static_cast<int32_t>(i + 1);
  }
  return std::nullopt;
}

}  // namespace platform
