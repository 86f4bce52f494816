// The words of a blank-separated list in the machine version file (operating-system slots,
// dependency lists). Pure, thread-safe.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace listmodel {

// The words between runs of blanks (spaces and tabs), at most `limit` of them; blanks at the
// start and end and repeated blanks give no empty words. The views point into `text`.
std::vector<std::string_view> BlankSeparatedWords(std::string_view text,
                                                  size_t limit = static_cast<size_t>(-1));

}  // namespace listmodel
