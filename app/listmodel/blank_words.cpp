/*
 * Splits text into views of its non-blank runs, stopping once `limit` words are taken.
 */
#include "app/listmodel/blank_words.h"

#include "machver/blank_fields.h"

namespace listmodel {

std::vector<std::string_view> BlankSeparatedWords(std::string_view text, size_t limit) {
  std::vector<std::string_view> words;
  size_t position = 0;
  while (words.size() < limit) {
    while (position < text.size() && machver::IsBlank(text[position])) ++position;
    // Only blanks were left, so no empty word is pushed.
    if (position == text.size()) break;
    const size_t start = position;
    while (position < text.size() && !machver::IsBlank(text[position])) ++position;
    words.push_back(text.substr(start, position - start));
  }
  return words;
}

}  // namespace listmodel
