// A small tagger for German document text: which words are nouns, and which
// runs of words name an organisation. It stands in for a statistical tagger
// with two rules that hold well for German business letters:
//
// Nouns. German writes every noun with a capital letter. A word is tagged
// noun when it begins with an uppercase letter, holds at least two letters,
// and is not one of the closed-class words that are capitalised only at the
// start of a sentence or in formulae ('Sehr', 'Ihre', 'Mit', 'Bitte').
// Proper names and all-capital words count as nouns, as they would for a
// tagger that has no separate class for them.
//
// Organisation names. Within one line, a run of blank-separated words that
// each begin with an uppercase letter (or are a legal form such as 'mbH',
// or '&' / 'und' between two such words) is a name candidate; closed-class
// words at its start are dropped, and punctuation after a word ends the run.
// A candidate names an organisation when it holds a legal form ('GmbH',
// 'AG', 'e.V.', also in capitals as in 'MUSTERLIEFERANT GMBH'), or a business word: a word such as
// 'Bank', 'Hotel' or 'Service' next to another word ('Hotel Adlon'), or a compound that ends in one
// ('Stadtwerke', 'Volksbank', 'Sparkasse').
//
// What looks like a name but is none:
// - Headings and labels: a candidate without a legal form that holds a
//   document word ('Rechnung', 'Angebot', 'Summe', 'Datum', or a compound
//   ending in one such as 'Teilrechnung') is a heading or a label, even
//   when a business word stands beside it ('Teilrechnung Bau').
// - Lines of a document: kinds of insurance and groupings of goods that end
//   in a business word ('Krankenversicherung', 'Warengruppe') make a name
//   only beside another name word ('Allianz Lebensversicherung').
// - The recipient's address block of a letter: the lines from one that
//   addresses someone ('Herrn', 'Frau', 'An', 'z. Hd.') or from below the
//   sender's return-address line ('Muster GmbH · Weg 1 · 12345 Stadt') down
//   to the postcode line, within six lines. Names there belong to the
//   addressee and are left out, as the names are wanted to find the sender;
//   of a row only the first column counts as the window.
#ifndef PENDRO_UNDERSTANDING_WORD_TAGGER_H_
#define PENDRO_UNDERSTANDING_WORD_TAGGER_H_

#include <string>
#include <string_view>
#include <vector>

namespace pendro::WordTagger {

enum class LexicalClass { noun, other };

struct Word {
  std::string text;
  LexicalClass lexicalClass = LexicalClass::other;
  friend bool operator==(const Word&, const Word&) = default;
};

// The words of `text` in order, punctuation and white space skipped. A word
// is a run of letters, digits and combining marks; a hyphen or apostrophe
// between two such characters stays inside the word ('Kfz-Versicherung').
std::vector<Word> lexicalClasses(std::string_view text);

// Whether one word is tagged noun by the rule above.
bool isNoun(std::string_view word);

// The organisation names of `text`, in order of appearance, each as its
// words joined with one blank ('Stadtwerke München', 'Meier Bau GmbH').
std::vector<std::string> organizationNames(std::string_view text);

}  // namespace pendro::WordTagger

#endif  // PENDRO_UNDERSTANDING_WORD_TAGGER_H_
