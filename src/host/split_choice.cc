/*
 * Lets a person settle where a scanned stack is cut, by a dialogue over text streams. reviewCuts()
 * shows the proposed cuts in turn with text from both sides, asks keepCut() about each, then takes
 * further ones from moreCuts(), which checks the answer with parseCuts() and misplacedCut(). A cut
 * is named by the page it comes before, counted from 1. Bad answers are asked for again, while the
 * end of input throws, so no partial list is returned.
 */
#include "host/split_choice.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "base/text.h"

namespace pendro::host {

namespace {

// Lines shown of each page beside a cut: enough to recognise a letterhead.
constexpr size_t kLinesShown = 2;

std::string reasonLabels(const PageSeparation::Cut& cut) {
  std::vector<std::string> labels;
  for (PageSeparation::Reason r : cut.reasons) labels.emplace_back(PageSeparation::label(r));
  return text::join(labels, ", ");
}

// The dialogue's streams; answers typed elsewhere than on a terminal are
// echoed so that the transcript reads as on one.
struct Dialogue {
  std::istream& in;
  std::ostream& out;
  bool echo;
};

std::string readAnswer(Dialogue& d, const std::string& question) {
  d.out << question << std::flush;
  std::string line;
  // End of input must throw rather than count as an empty answer: keepCut() takes that as yes,
  // moreCuts() as no further cuts.
  if (!std::getline(d.in, line)) {
    d.out << "\n";
    throw std::runtime_error("Pr\u00fcfung abgebrochen: keine Antwort, nichts ge\u00e4ndert.");
  }
  if (d.echo) d.out << line << "\n";
  return text::trim(line);
}

bool keepCut(Dialogue& d) {
  for (;;) {
    std::string answer = readAnswer(d, "Schnitt behalten? [J/n] ");
    if (answer.empty() || answer == "j" || answer == "J" || answer == "ja" || answer == "Ja")
      return true;
    if (answer == "n" || answer == "N" || answer == "nein" || answer == "Nein") return false;
    d.out << "Bitte j oder n eingeben.\n";
  }
}

std::vector<int> moreCuts(Dialogue& d, int pageCount) {
  for (;;) {
    std::string answer = readAnswer(d, "Weitere Schnitte? (Seiten wie 4,6; leer: keine) ");
    std::optional<std::vector<int>> cuts = parseCuts(answer);
    if (!cuts) {
      d.out << "Bitte Seitenzahlen mit Kommas eingeben, etwa 4,6.\n";
    } else if (std::optional<int> bad = misplacedCut(*cuts, pageCount)) {
      d.out << "Vor Seite " << *bad << " l\u00e4sst sich nicht schneiden; der Scan hat "
            << pageCount << " Seiten.\n";
    } else {
      return *cuts;
    }
  }
}

}  // namespace

// Blank text gives an empty list, unreadable text nullopt. "6, 4,4" gives 4, 6. Ranges are left to
// misplacedCut(), so "-3" parses here.
std::optional<std::vector<int>> parseCuts(std::string_view text) {
  std::vector<int> cuts;
  if (text::trim(text).empty()) return cuts;
  for (const std::string& part : text::split(text, ",")) {
    const std::string word = text::trim(part);
    int value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars stops at the first character that does not fit, so without the check of `end`
    // "4x" would pass as 4. A number too large for int sets `ec`.
    if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    cuts.push_back(value);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// Returns the first cut out of range. A cut before page 1 would leave nothing in front of it; with
// 5 pages, 2 to 5 are valid.
std::optional<int> misplacedCut(const std::vector<int>& cuts, int pageCount) {
  for (int c : cuts)
    if (c < 2 || c > pageCount) return c;
  return std::nullopt;
}

bool needsReview(const PageSeparation::Proposal& proposal) {
  return proposal.uncertain || proposal.doubt ||
         std::any_of(proposal.cuts.begin(), proposal.cuts.end(),
                     [](const PageSeparation::Cut& c) { return c.uncertain; });
}

std::string firstLines(const std::string& pageText, size_t count) {
  std::vector<std::string> lines;
  for (const std::string& line : text::split(pageText, "\n")) {
    std::string trimmed = text::trim(line);
    if (!trimmed.empty()) lines.push_back(std::move(trimmed));
    if (lines.size() == count) break;
  }
  return lines.empty() ? "(kein Text)" : text::join(lines, " \u00b7 ");
}

std::vector<int> reviewCuts(std::istream& in, std::ostream& out,
                            const PageSeparation::Proposal& proposal,
                            const std::vector<std::string>& pageTexts, bool echo) {
  Dialogue d{in, out, echo};
  const int pageCount = static_cast<int>(pageTexts.size());
  std::vector<int> kept;
  for (const PageSeparation::Cut& cut : proposal.cuts) {
    const int p = cut.beforePage;
    // pageTexts counts from 0, so for p = 4 the indices 2 and 3 hold pages 3 and 4. This needs p
    // between 2 and the page count.
    out << "Schnitt vor Seite " << p << ": " << reasonLabels(cut)
        << (cut.uncertain ? " (unsicher)" : "") << "\n"
        << "  Seite " << p - 1 << ": " << firstLines(pageTexts[p - 2], kLinesShown) << "\n"
        << "  Seite " << p << ": " << firstLines(pageTexts[p - 1], kLinesShown) << "\n";
    if (keepCut(d)) kept.push_back(p);
  }
  if (proposal.doubt) {
    out << "Vielleicht fehlt ein Schnitt: ein Briefkopf nennt eine andere Firma, w\u00e4hrend "
           "die Seitenz\u00e4hlung weiterl\u00e4uft.\n";
  }
  for (int c : moreCuts(d, pageCount)) kept.push_back(c);
  // Typed cuts may repeat kept ones: kept 4 and typed 4, 6 end as 4, 6. The sort must come first,
  // as unique() drops just adjacent equals.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

}  // namespace pendro::host
