/*
 * Checks the filter's two sides on generated text: words cut from the text must never be ruled
 * out, while nearly all random words it lacks should be. The generators have fixed seeds, so a
 * failure can be repeated. Small fixed cases cover short words, empty texts, the filter's size and
 * rebuilding a signature from its bits.
 */
#include "library/trigram_signature.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/search_text.h"

namespace pendro {
namespace {

// Syllables of German paperwork, with umlauts, ß and digits.
const std::vector<std::string> kSyllables = {
    "stra", "ße",   "maß", "grü", "ün",  "öl",  "zäh", "ler", "rech", "nung", "2024", "12,50",
    "eur",  "über", "ab",  "sch", "lag", "fäl", "lig", "nr.", "0815", "ä",    "ö",    "ü"};

// A space follows about one syllable in four, so trigrams also run across word borders. The result
// is passed through searchForm() before use, as the signature expects.
std::string randomText(std::mt19937& random, size_t syllables) {
  std::string out;
  std::uniform_int_distribution<size_t> pick(0, kSyllables.size() - 1);
  for (size_t i = 0; i < syllables; ++i) {
    out += kSyllables[pick(random)];
    if (random() % 4 == 0) out += ' ';
  }
  return out;
}

// The code points' starts in `s`, so that a word never splits one.
std::vector<size_t> starts(const std::string& s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    // In UTF-8 the bytes after the first of a code point have the form 10xxxxxx.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  // The end counts as a last start, so each code point has an end to cut at: "ß1" gives 0, 2, 3.
  out.push_back(s.size());
  return out;
}

TEST(TrigramSignatureTest, NeverRulesOutAWordTheTextHolds) {
  std::mt19937 random(33);
  for (int round = 0; round < 40; ++round) {
    const std::string analysis = searchForm(randomText(random, 20));
    const std::string text = searchForm(randomText(random, 20 + random() % 2000));
    const TrigramSignature signature = TrigramSignature::of({analysis, text});
    for (const std::string* part : {&analysis, &text}) {
      const std::vector<size_t> at = starts(*part);
      for (int k = 0; k < 50; ++k) {
        // `from` is any start but the final end mark, and `to` lies one to eight code points
        // further, capped at the end, so the word is never empty. Words under three bytes occur
        // too and must also get a yes.
        const size_t from = random() % (at.size() - 1);
        const size_t to = std::min(at.size() - 1, from + 1 + random() % 8);
        const std::string word = part->substr(at[from], at[to] - at[from]);
        EXPECT_TRUE(signature.mayContain(word)) << word;
      }
    }
  }
}

// A six-letter word has four trigrams, and a wrong yes needs all four to pass. The limit of one in
// twenty leaves wide room, also for trigrams that the text really holds.
TEST(TrigramSignatureTest, RulesOutMostWordsTheTextLacks) {
  std::mt19937 random(7);
  const std::string text = searchForm(randomText(random, 1500));
  const TrigramSignature signature = TrigramSignature::of({text});
  int kept = 0, absent = 0;
  for (int k = 0; k < 2000; ++k) {
    std::string word;
    for (int i = 0; i < 6; ++i) word.push_back(static_cast<char>('a' + random() % 26));
    // A word that happens to be in the text rightly gets a yes and must not count as a miss.
    if (text.find(word) != std::string::npos) continue;
    ++absent;
    if (signature.mayContain(word)) ++kept;
  }
  EXPECT_LT(kept, absent / 20);
}

TEST(TrigramSignatureTest, ShortWordsAndEmptyTexts) {
  // Neither part reaches three bytes, so no filter is made at all.
  const TrigramSignature none = TrigramSignature::of({"", "ab"});
  EXPECT_TRUE(none.bits().empty());
  struct Case {
    // A reference: the signatures have to outlive the cases.
    const TrigramSignature& signature;
    std::string word;
    bool may;
  };
  const TrigramSignature text = TrigramSignature::of({"straße 12"});
  // Length counts in bytes: "ß" has two and is too short to judge, while "aße" has four and so two
  // trigrams. A space is a byte like any other, as in "e 1".
  for (const Case& c : std::vector<Case>{{none, "", true},
                                         {none, "ab", true},
                                         {none, "abc", false},
                                         {text, "ß", true},
                                         {text, "12", true},
                                         {text, "aße", true},
                                         {text, "straße 12", true},
                                         {text, "e 1", true}}) {
    EXPECT_EQ(c.signature.mayContain(c.word), c.may) << c.word;
  }
  // No trigram across parts.
  const TrigramSignature parts = TrigramSignature::of({"abc", "def"});
  EXPECT_TRUE(parts.mayContain("abc"));
  EXPECT_TRUE(parts.mayContain("def"));
}

TEST(TrigramSignatureTest, SizeFollowsTheDistinctTrigrams) {
  std::string repeated;
  while (repeated.size() < 4000) repeated += "abschlag strom und gas, fällig zum 15. ";
  // Holds the filter's size in bytes, eight per word. The repeated phrase is 40 bytes long, so
  // there are at most 40 distinct trigrams, 160 bits, which round up to three words or 24 bytes,
  // far below a tenth of the text.
  const size_t distinct = TrigramSignature::of({repeated}).bits().size() * 8;
  EXPECT_LE(distinct, 4000u / 10);
  EXPECT_EQ(TrigramSignature(TrigramSignature::of({repeated}).bits()),
            TrigramSignature::of({repeated}));
}

}  // namespace
}  // namespace pendro
