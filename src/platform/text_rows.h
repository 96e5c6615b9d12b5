// Printed rows from placed words: the words of a page, each with its box,
// put together as a reader sees the page. Words whose vertical middles lie
// close together form one row, however far apart they stand (a label on
// the left and its value on the right, a sender block beside a date
// block); rows run from the top down and words from left to right. A wide
// gap inside a row is written as two blanks, as recognised rows are, so
// that the columns of a table stay apart. Pure functions, any thread.
#ifndef PENDRO_PLATFORM_TEXT_ROWS_H_
#define PENDRO_PLATFORM_TEXT_ROWS_H_

#include <string>
#include <vector>

namespace pendro {

// A word with its box in page units, y growing downwards.
struct PlacedWord {
  std::string text;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  // The layout saw a space after the word (poppler's own judgement).
  bool spaceAfter = false;
  friend bool operator==(const PlacedWord&, const PlacedWord&) = default;
};

// Two words belong to one row when their vertical middles differ by less
// than this share of the smaller word height; a word is compared with the
// first word of the row, so a slanting line cannot drift into the next.
inline constexpr double kSameRow = 0.5;
// A gap wider than this many row heights parts two columns.
inline constexpr double kColumnGapHeights = 1.0;
// A gap narrower than this share of the row height joins two pieces of
// one word unless the layout saw a space.
inline constexpr double kWordGapHeights = 0.15;

// The text of the words, rows joined by line feeds; empty without words.
std::string textRows(std::vector<PlacedWord> words);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_TEXT_ROWS_H_
