// The cuts a split applies: the proposal, the user's own positions
// (--cuts), or the proposal as the user reviewed it on the terminal
// (--review); and the guard that keeps an unsafe proposal from being
// applied unseen.
#ifndef PENDRO_HOST_SPLIT_CHOICE_H_
#define PENDRO_HOST_SPLIT_CHOICE_H_

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "separation/page_separation.h"

namespace pendro::host {

// The message of the guard.
inline constexpr std::string_view kUnsafeProposal =
    "Der Vorschlag ist unsicher: pr\u00fcfen mit --review oder --cuts, oder \u00fcbernehmen mit "
    "--yes.";

// Cut positions written as "3,5" (blanks allowed, "" for none), ascending
// and without duplicates; none when the text is no such list.
std::optional<std::vector<int>> parseCuts(std::string_view text);

// The first position of `cuts` that no scan of `pageCount` pages can be cut
// before (1 or less, beyond the last page); none when all fit.
std::optional<int> misplacedCut(const std::vector<int>& cuts, int pageCount);

// Whether the proposal must not be applied without a look: some pages
// could not be judged, a cut may be missing, or a cut is uncertain.
bool needsReview(const PageSeparation::Proposal& proposal);

// Asks about every proposed cut on `out` (its reasons and the first lines
// of the pages on either side), reads "j"/"n" from `in`, then asks for
// further cuts; `echo` repeats each answer read (when `in` is no
// terminal). The confirmed positions, ascending. Throws
// std::runtime_error with a German message when `in` ends before the
// questions are answered.
std::vector<int> reviewCuts(std::istream& in, std::ostream& out,
                            const PageSeparation::Proposal& proposal,
                            const std::vector<std::string>& pageTexts, bool echo);

// The first `count` non-empty lines of a page text, trimmed and joined by
// " \u00b7 "; "(kein Text)" when there are none.
std::string firstLines(const std::string& pageText, size_t count);

}  // namespace pendro::host

#endif  // PENDRO_HOST_SPLIT_CHOICE_H_
