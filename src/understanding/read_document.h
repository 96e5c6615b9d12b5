// What the document reader found in a PDF: its text, the heading that text
// recognition saw, and the amounts, dates and e-mail addresses detected in
// the text. The analyzers work from this value alone.
#ifndef PENDRO_UNDERSTANDING_READ_DOCUMENT_H_
#define PENDRO_UNDERSTANDING_READ_DOCUMENT_H_

#include <optional>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"

namespace pendro {

struct ReadDocument {
  struct Money {
    Decimal amount;
    std::string currency;  // ISO 4217 code, e.g. "EUR"
    std::string line;      // the text line of the amount, trimmed of blanks and tabs
    friend bool operator==(const Money&, const Money&) = default;
  };

  struct DateMention {
    Date date;
    std::string line;  // the text line of the mention, trimmed of blanks and tabs
    friend bool operator==(const DateMention&, const DateMention&) = default;
  };

  // Pages separated by one empty line, in NFC.
  std::string text;
  // Title found by text recognition; never taken from a text layer.
  std::optional<std::string> heading;
  std::vector<Money> amounts;      // detector matches first, then the line reading
  std::vector<DateMention> dates;  // same order rule
  std::vector<std::string> emails;
  bool usedTextRecognition = false;

  friend bool operator==(const ReadDocument&, const ReadDocument&) = default;
};

// The analysis takes documents and texts from anywhere. Its entry points
// make every text valid UTF-8 first (each ill-formed sequence becomes
// U+FFFD), once, so that the rules beneath only ever see valid text:
//   if (!hasValidText(document)) return analyze(withValidText(document), ...);
// An entry point that uses others calls the steps behind them (in each
// file's namespace fromValid), which take the text as it comes.
bool hasValidText(const ReadDocument& document);
ReadDocument withValidText(ReadDocument document);

}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_READ_DOCUMENT_H_
