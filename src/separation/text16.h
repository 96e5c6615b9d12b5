// Small helpers on UTF-16 text that the page rules share: case folding and
// lower case as the case-insensitive patterns see a text, and quick checks
// that let a rule skip a costly pattern on a line it cannot match.
//
// Errors: none. Threading: the functions keep no state.
#ifndef PENDRO_SEPARATION_TEXT16_H_
#define PENDRO_SEPARATION_TEXT16_H_

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pendro::text16 {

// The text under full Unicode case folding, as case-insensitive patterns
// compare it.
std::u16string gefaltet(std::u16string_view s);

// The text in lower case by the root locale.
std::u16string klein(std::u16string_view s);

// Whether the text holds an ASCII digit.
bool hatZiffer(std::u16string_view s);

// Whether the folded text holds one of `woerter` (texts that case folding
// leaves unchanged). A case-insensitive pattern of which every match holds
// one of the words cannot match a text that holds none, so a rule may skip
// the pattern there without changing any result.
template <typename Woerter>
bool enthaeltEines(std::u16string_view gefaltet, const Woerter& woerter) {
  return std::any_of(std::begin(woerter), std::end(woerter), [gefaltet](std::u16string_view w) {
    return gefaltet.find(w) != std::u16string_view::npos;
  });
}
inline bool enthaeltEines(std::u16string_view gefaltet,
                          std::initializer_list<std::u16string_view> woerter) {
  return enthaeltEines<std::initializer_list<std::u16string_view>>(gefaltet, woerter);
}

}  // namespace pendro::text16

#endif  // PENDRO_SEPARATION_TEXT16_H_
