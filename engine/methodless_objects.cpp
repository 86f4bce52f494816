/*
 * Each Table returns a function-local static dispatch table. It is built at its first call and
 * shared by every instance of the class.
 */
#include "engine/methodless_objects.h"

namespace engine {

const platform::DispatchTableBase& CSysReg::Table() const {
  static const platform::DispatchTable<CSysReg> kTable{};
  return kTable;
}

const platform::DispatchTableBase& CE7Doc::Table() const {
  static const platform::DispatchTable<CE7Doc> kTable{};
  return kTable;
}

}  // namespace engine
