/*
 * Runs textRows over a table of small pages and compares the whole returned string, so row order,
 * line feeds and the number of blanks are checked together.
 */
#include "platform/text_rows.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

// A word of height 10 whose top edge is at `top`.
PlacedWord at(std::string text, double left, double right, double top, bool spaceAfter = true) {
  // The middle is top + 5, so comparing tops is the same as comparing middles here.
  return {std::move(text), left, top, right, top + 10, spaceAfter};
}

TEST(TextRowsTest, PutsWordsIntoPrintedRows) {
  // With every box 10 high, words share a row while their tops differ by less than 5, a gap above
  // 1.5 gives one blank and a gap above 10 gives two. Changing the height in the helper shifts all
  // these limits.
  struct Case {
    const char* name;
    std::vector<PlacedWord> words;
    std::string text;
  } cases[] = {
      {"one row, words apart by a blank",
       {at("Bitte", 0, 25, 0), at("zahlen", 28, 60, 0), at("Sie", 63, 80, 0, false)},
       "Bitte zahlen Sie"},
      {"label left, value far right: two blanks",
       {at("2015738820", 200, 260, 0.5), at("Rechnungsnummer:", 0, 90, 0)},
       "Rechnungsnummer:  2015738820"},
      {"pieces of one word without a space",
       {at("12,50", 0, 30, 0, false), at("€", 30.5, 36, 0)},
       "12,50€"},
      {"a narrow gap without the layout's space is still a blank",
       {at("Summe", 0, 30, 0, false), at("12,50", 33, 60, 0)},
       "Summe 12,50"},
      {"rows from the top down, whatever the order given",
       {at("unten", 0, 30, 40), at("oben", 0, 30, 0), at("Mitte", 0, 30, 20)},
       "oben\nMitte\nunten"},
      {"sender block left and date block right share their rows",
       {at("Muster GmbH", 0, 60, 0), at("Datum: 05.03.2024", 300, 390, 1), at("Weg 4", 0, 30, 14),
        at("Kunde: 4711", 300, 360, 13.5), at("12345 Stadt", 0, 60, 28)},
       "Muster GmbH  Datum: 05.03.2024\nWeg 4  Kunde: 4711\n12345 Stadt"},
      {"a drifting line is compared with the row's first word",
       {at("a", 0, 5, 0), at("b", 10, 15, 4), at("c", 20, 25, 8)},
       "a b\nc"},
      {"empty words are left out", {at("", 0, 5, 0), at("x", 10, 15, 0)}, "x"},
      {"no words", {}, ""},
  };
  // The name is printed on a mismatch, and the loop goes on to the remaining cases.
  for (const Case& c : cases) EXPECT_EQ(textRows(c.words), c.text) << c.name;
}

}  // namespace
}  // namespace pendro
