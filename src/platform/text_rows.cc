/*
 * Turns boxed words into lines of text in three passes: sort by vertical middle, group into rows,
 * then order each row by left edge and pick the blanks from the gaps. Rows hold pointers into the
 * by-value parameter, so that vector must not change once grouping starts.
 */
#include "platform/text_rows.h"

#include <algorithm>
#include <cmath>

namespace pendro {
namespace {

double height(const PlacedWord& w) { return w.bottom - w.top; }
double middle(const PlacedWord& w) { return (w.top + w.bottom) / 2; }

}  // namespace

std::string textRows(std::vector<PlacedWord> words) {
  std::erase_if(words, [](const PlacedWord& w) { return w.text.empty(); });
  std::stable_sort(words.begin(), words.end(),
                   [](const PlacedWord& a, const PlacedWord& b) { return middle(a) < middle(b); });

  std::vector<std::vector<const PlacedWord*>> rows;
  for (const PlacedWord& word : words) {
    if (!rows.empty()) {
      const PlacedWord& first = *rows.back().front();
      // With heights of 10 the limit is 5: middles 5 and 9 share a row, 13 opens the next.
      double smaller = std::min(height(word), height(first));
      if (std::abs(middle(word) - middle(first)) < kSameRow * smaller) {
        rows.back().push_back(&word);
        continue;
      }
    }
    rows.push_back({&word});
  }

  std::string out;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const PlacedWord* a, const PlacedWord* b) { return a->left < b->left; });
    double rowHeight = 0;
    for (const PlacedWord* w : row) rowHeight = std::max(rowHeight, height(*w));
    if (!out.empty()) out += '\n';
    const PlacedWord* previous = nullptr;
    for (const PlacedWord* w : row) {
      if (previous) {
        double gap = w->left - previous->right;
        // Tested first, so a column gap gets two blanks even when spaceAfter is set.
        if (gap > kColumnGapHeights * rowHeight) {
          out += "  ";
        } else if (previous->spaceAfter || gap > kWordGapHeights * rowHeight) {
          out += ' ';
        }
      }
      out += w->text;
      previous = w;
    }
  }
  return out;
}

}  // namespace pendro
