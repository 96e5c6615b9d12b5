// The Markdown dossier of a document: front matter with the key data, the
// summary and next step, a table of the recognised details, deadlines, line
// items and the full text. Also the German money format of the tool lines.
#ifndef PENDRO_UNDERSTANDING_DOSSIER_H_
#define PENDRO_UNDERSTANDING_DOSSIER_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "library/stored_document.h"

namespace pendro::Dossier {

// The dossier of one document; `text` is its full text, if known.
std::string markdown(const StoredDocument& document, const std::optional<std::string>& text);
// The same with lines for people under the heading, each followed by an
// empty line (where the data came from, for one).
std::string markdown(const StoredDocument& document, const std::optional<std::string>& text,
                     const std::vector<std::string>& notes);
// A section of its own: a heading ("Anhänge") and its items, listed
// before the text.
struct Section {
  std::string heading;
  std::vector<std::string> items;
};
// The same with sections of the caller's after the dossier's own.
std::string markdown(const StoredDocument& document, const std::optional<std::string>& text,
                     const std::vector<std::string>& notes, const std::vector<Section>& sections);
// Several documents with an overview and the sum of their amounts.
std::string markdown(
    const std::vector<std::pair<StoredDocument, std::optional<std::string>>>& items);

// de_DE currency format with the currency's own fraction digits, the
// no-break space turned into a blank: "1.234,50 €", "-3,00 €", "1.235 ¥".
std::string money(const Decimal& amount, const std::string& currency);

// yyyy-MM-dd in the documents' time zone (dates::documentTimeZone).
std::string iso(Date date);
// dd.MM.yyyy in the machine's time zone.
std::string german(Date date);

}  // namespace pendro::Dossier

#endif  // PENDRO_UNDERSTANDING_DOSSIER_H_
