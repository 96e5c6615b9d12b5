// Facts of a German document found by rules: reference numbers with
// normalised labels, deadlines, labelled amounts, the VAT rate, an IBAN that
// passes its check digits, the payment method, and for contracts and
// policies the parties, start, minimum term and notice period, and for
// receipts and invoices the line items. Nothing here fails: what cannot be
// found stays empty or absent.
#ifndef PENDRO_UNDERSTANDING_FACT_EXTRACTOR_H_
#define PENDRO_UNDERSTANDING_FACT_EXTRACTOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/regex.h"
#include "library/document_model.h"
#include "understanding/read_document.h"

namespace pendro::FactExtractor {

// All facts of `document` for a document of `category`; `nextStep` stays
// absent.
DocumentFacts facts(const ReadDocument& document, DocumentCategory category);
// The same, for a caller that holds the text lowercased already.
DocumentFacts facts(const ReadDocument& document, DocumentCategory category,
                    std::string_view loweredText);

// The text split at line breaks, each line trimmed of blanks and tabs; empty
// lines stay.
std::vector<std::string> lines(std::string_view text);

// Reference numbers, one per normalised label (the first wins). Lines are
// split into cells at two blanks, the gap text recognition leaves between
// columns.
std::vector<DocumentFacts::Labeled> references(const std::vector<std::string>& lines);
// The display label of a reference label ('Kundennummer' → 'Kundennr.');
// the label itself when no rule applies.
std::string normalizedLabel(std::string_view label);

// Dated deadlines from the reader's date mentions, earliest first.
std::vector<DocumentFacts::Deadline> deadlines(const ReadDocument& document);
// The reader's amounts whose line names what they are, one per label.
std::vector<DocumentFacts::Amount> labeledAmounts(const ReadDocument& document);
// The VAT rate in percent from a line that names the tax; above 0 and at
// most 25.
std::optional<Decimal> taxRate(const std::vector<std::string>& lines);

// The first IBAN whose check digits hold, in groups of four.
std::optional<std::string> iban(std::string_view text);
// Country length and ISO 13616 check (mod 97 == 1).
bool isValidIBAN(std::string_view candidate);
// The ISO 13616 check alone, for IBANs of any country: the first four
// characters moved to the end, letters as 10 to 35, mod 97 == 1.
bool hasIbanCheckDigits(std::string_view candidate);
// Groups of four characters separated by one blank.
std::string grouped(std::string_view s);

std::optional<std::string> paymentMethod(std::string_view text);
// At most two contracting parties, from the lines around 'zwischen', 'und'
// and the landlord/tenant lines.
std::vector<std::string> parties(const std::vector<std::string>& lines);
// The minimum term ('24 Monate'); only a term with a number or 'unbefristet'.
std::optional<std::string> term(const std::vector<std::string>& lines);
// The rest of the first line holding `label` (taken as pattern text) and an
// optional colon or dash, when it has more than two characters; at most 60.
std::optional<std::string> phraseAfter(std::string_view label,
                                       const std::vector<std::string>& lines);
// A notice period such as 'drei Monate zum Monatsende' from a line about
// cancelling.
std::optional<std::string> noticeSearch(const std::vector<std::string>& lines);
// Priced lines of a receipt or invoice, at most 20.
std::vector<DocumentFacts::LineItem> lineItems(const ReadDocument& document);

// The compiled constant patterns, by name (for tests).
std::vector<std::pair<std::string_view, const Regex*>> patterns();

}  // namespace pendro::FactExtractor

#endif  // PENDRO_UNDERSTANDING_FACT_EXTRACTOR_H_
