// Analysis of a German document without a language model: the category by
// weighted keyword signals, the sender from the first lines (legal forms,
// known institutions, organisation names, e-mail domains), the document date
// from the dated lines, the total from the labelled amounts, a title and
// keywords; the facts come from FactExtractor. Pure functions over constant
// tables, callable from any thread.
#ifndef PENDRO_UNDERSTANDING_RULE_ANALYZER_H_
#define PENDRO_UNDERSTANDING_RULE_ANALYZER_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/regex.h"
#include "library/document_model.h"
#include "understanding/read_document.h"
#include "understanding/sender_names.h"

namespace pendro {

// Whether documents of this category carry a main amount (an invoice, a
// receipt, a payslip …) as opposed to a contract or a letter.
bool carriesAmount(DocumentCategory category);

namespace RuleAnalyzer {

// Written into every insight this analyzer makes.
inline constexpr int version = 12;

struct Signal {
  std::string_view word;  // lowercase
  double weight;
};

struct CategorySignals {
  DocumentCategory category;
  std::vector<Signal> signals;
};

// Signal words per category, in the order the categories are scored
// (`other` has none).
const std::vector<CategorySignals>& signals();
// Names of public bodies and institutions that mark a sender line.
const std::vector<std::string_view>& institutions();
// Words that mark the line of the document date.
const std::vector<std::string_view>& dateCues();
// Words that mark the line of the total.
const std::vector<std::string_view>& totalCues();

// The full insight for `document`; `now` is the moment the document dates
// are judged against (the scan time).
DocumentInsight analyze(const ReadDocument& document, Date now);

// The category score of every category with signals, in scoring order.
std::vector<std::pair<DocumentCategory, double>> scores(const ReadDocument& document);
DocumentCategory category(const ReadDocument& document);

// The shop name at the top of a till receipt.
std::optional<std::string> storeName(const ReadDocument& document);
// The sender of a letter or invoice.
std::optional<std::string> issuer(const ReadDocument& document);

// The date printed on the document: the one nearest `now` for till
// receipts, else the one on a date line ('Rechnungsdatum'), else the first.
std::optional<Date> documentDate(const ReadDocument& document, Date now, DocumentCategory category);
// The largest positive amount on a total line, else the largest positive
// amount.
std::optional<ReadDocument::Money> totalAmount(const ReadDocument& document);

// 'Rechnung Telekom 2024-03-05': category label (or a usable heading, or
// "Dokument"), issuer and date (yyyy-MM-dd in the machine's time zone).
std::string title(DocumentCategory category, const std::optional<std::string>& issuer,
                  const std::optional<Date>& date, const std::optional<std::string>& heading);
// The same in the time zone `timeZone`.
std::string title(DocumentCategory category, const std::optional<std::string>& issuer,
                  const std::optional<Date>& date, const std::optional<std::string>& heading,
                  std::string_view timeZone);
// Whether a recognised heading can stand as a title: one to five words,
// no digits, no one-letter words, and not the issuer over again.
bool isUsableHeading(std::string_view heading, const std::optional<std::string>& issuer);

// The five most frequent longer nouns, the issuer in front; at most six.
std::vector<std::string> keywords(const ReadDocument& document,
                                  const std::optional<std::string>& issuer);

// The compiled constant patterns, by name (for tests).
std::vector<std::pair<std::string_view, const Regex*>> patterns();

}  // namespace RuleAnalyzer
}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_RULE_ANALYZER_H_
