/*
 * Reads a PDF by taking up to four pages in order, each from its text layer or, when that layer is
 * too thin or the PDF comes from the reader's own recognition, from a drawn image handed to a
 * recognizer. read() collects the page results, and fromPages() joins them, normalises the text
 * and passes it to facts(). There a detector proposes matches, which are filtered, and
 * supplementWrittenFacts() then goes over the same text line by line to add dates and euro amounts
 * not yet listed. The pages of one read share a recognizer, while the patterns and the default
 * detector are function statics.
 */
#include "understanding/document_reader.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace pendro::DocumentReader {
namespace {

// Characters as people count them (grapheme clusters).
size_t characterCount(std::string_view s) {
  // Counts the steps from boundary to boundary, so "e" with a combining accent is one character
  // and an empty text gives zero. If ICU supplies no iterator, code points are counted instead,
  // which makes that same pair two.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text::codePointCount(s);
  // The iterator refers to this string without copying it, so it must stay alive and unchanged
  // until the loop ends.
  icu::UnicodeString u = text::toUnicode(s);
  it->setText(u);
  size_t n = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
  return n;
}

// Trims blanks and tabs only; line breaks stay.
std::string_view trimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The lines of a text, at any line break (LF, CR LF, CR, and the Unicode
// line and paragraph separators).
std::vector<std::string_view> linesOf(std::string_view s) {
  // The pieces are views into s, without their breaks. A text that ends in a break yields a last
  // empty piece, which supplementWrittenFacts() skips.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    unsigned char c = s[i];
    if (c == '\n' || c == '\v' || c == '\f') {
      len = 1;
    } else if (c == '\r') {
      // CR LF is one break of two bytes; taken apart it would put an empty piece between two
      // lines.
      len = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    } else if (s.compare(i, 2, "\u0085") == 0) {
      len = 2;
    } else if (s.compare(i, 3, "\u2028") == 0 || s.compare(i, 3, "\u2029") == 0) {
      len = 3;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    lines.push_back(s.substr(start, i - start));
    i += len;
    start = i;
  }
  lines.push_back(s.substr(start));
  return lines;
}

// Expects digits only and checks neither signs nor overflow. The callers pass regex groups of at
// most four digits.
int toInt(const std::string& digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Built on first use and kept until the program ends, so Services::system() can hand out its
// address.
const DataDetector& systemDetector() {
  static const PatternDataDetector kDetector{std::string(timeZone)};
  return kDetector;
}

}  // namespace

Services Services::system() {
  Services s;
  s.openPdf = [](const std::filesystem::path& path) { return pendro::openPdf(path); };
  s.makeRecognizer = [] { return std::make_unique<TesseractRecognizer>(); };
  s.detector = &systemDetector();
  return s;
}

ReadDocument read(const std::filesystem::path& pdf) { return read(pdf, Services::system()); }

ReadDocument read(const std::filesystem::path& pdf, const Services& services) {
  std::unique_ptr<PdfDocument> doc = services.openPdf(pdf);
  // A null document is the opener's sign of failure; it must be caught before the dereference
  // below.
  if (!doc) throw CorruptFileError();
  return read(*doc, services);
}

ReadDocument read(const PdfDocument& pdf, const Services& services) {
  const bool recognizeAlways = recognizesEveryPage(pdf);
  std::vector<std::optional<PageReading>> pages;
  std::unique_ptr<TextRecognizer> recognizer;
  // A negative page count becomes zero here and so leads to an empty document, not an error.
  const int count = std::clamp(pdf.pageCount(), 0, maximumPages);
  for (int index = 0; index < count; ++index) {
    std::unique_ptr<PdfPage> page = pdf.page(index);
    if (page) pages.push_back(readPage(*page, recognizeAlways, services, recognizer));
  }
  return fromPages(pages, services);
}

bool recognizesEveryPage(const PdfDocument& pdf) { return pdf.creator() == ownRecognitionCreator; }

bool layerSuffices(std::string_view trimmedLayer) {
  return characterCount(trimmedLayer) >= static_cast<size_t>(minimumLayerCharacters);
}

// Returning from here releases the page image before the caller asks for the next page. A
// recognised page with empty text still counts as a reading, unlike one that could not be drawn.
std::optional<PageReading> readPage(const PdfPage& page, bool recognizeAlways,
                                    const Services& services,
                                    std::unique_ptr<TextRecognizer>& recognizer) {
  std::string layer = text::trim(page.text().value_or(""));
  if (!recognizeAlways && layerSuffices(layer)) return PageReading{std::move(layer), {}, false};
  std::optional<Bitmap> image = render(page);
  if (!image) return std::nullopt;
  if (!recognizer) recognizer = services.makeRecognizer();
  Recognition recognition = recognize(*image, *recognizer);
  return PageReading{std::move(recognition.text), std::move(recognition.heading), true};
}

// A page with empty text still takes part in the join, so "" and "abc" give two line feeds
// followed by "abc". Composition runs before facts(), so the ranges a detector returns refer to
// the text that is stored.
ReadDocument fromPages(const std::vector<std::optional<PageReading>>& pages,
                       const Services& services) {
  std::vector<std::string> texts;
  std::optional<std::string> heading;
  bool usedTextRecognition = false;
  for (const std::optional<PageReading>& page : pages) {
    if (!page) continue;
    texts.push_back(page->text);
    usedTextRecognition = usedTextRecognition || page->recognized;
    if (!heading) heading = page->heading;
  }
  std::string text = text::nfc(text::join(texts, "\n\n"));
  const DataDetector& detector = services.detector ? *services.detector : systemDetector();
  return facts(text, std::move(heading), usedTextRecognition, detector);
}

std::optional<Bitmap> render(const PdfPage& page) {
  PdfBox box = page.mediaBox();
  // Written as a negated comparison so that NaN is refused too, since NaN > 0 is false.
  if (!(box.width > 0) || !(box.height > 0) || !std::isfinite(box.width) ||
      !std::isfinite(box.height)) {
    return std::nullopt;
  }
  // A page of 595 by 842 has a scale of about 2.85, which makes it 1695 by 2400 pixels, as the
  // shorter side is cut down to a whole number.
  const double scale = renderedLongSide / std::max(box.width, box.height);
  // The longer side is set exactly: width × (2400 / width) may come out a
  // hair below 2400 in floating point.
  int width = box.width >= box.height ? renderedLongSide : static_cast<int>(box.width * scale);
  int height = box.height > box.width ? renderedLongSide : static_cast<int>(box.height * scale);
  // A very thin page can lose its shorter side to that cut: 0.1 by 842 gives 0.285, hence 0
  // pixels.
  if (width <= 0 || height <= 0) return std::nullopt;
  return page.draw(width, height, scale);
}

Recognition recognize(const Bitmap& image, TextRecognizer& recognizer) {
  std::vector<RecognizedDocument> documents = recognizer.recognize(image);
  if (documents.empty()) return {};
  return recognitionOf(documents.front());
}

Recognition recognitionOf(const RecognizedDocument& document) {
  Recognition r;
  if (document.title) {
    std::string title = text::trim(*document.title);
    if (!title.empty()) r.heading = std::move(title);
  }
  r.text = document.lines.empty() ? document.transcript : rows(document.lines);
  return r;
}

// Works on pointers into lines, which must not change meanwhile. A larger midY is higher on the
// page, hence the descending sort, and the stable sorts keep lines at equal positions in their
// given order.
std::string rows(const std::vector<RecognizedLine>& lines) {
  std::vector<const RecognizedLine*> sorted;
  for (const RecognizedLine& l : lines) sorted.push_back(&l);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return a->boundingBox.midY() > b->boundingBox.midY();
  });

  std::vector<std::vector<const RecognizedLine*>> grouped;
  for (const RecognizedLine* line : sorted) {
    if (!grouped.empty()) {
      // The comparison is with the first line of the row, not the latest, so a slanting run cannot
      // chain into one row. With heights of 0.02 the limit is 0.012: middles at 0.500 and 0.490
      // share a row, but 0.480 starts a new one.
      const RecognizedLine* first = grouped.back().front();
      double distance = std::abs(line->boundingBox.midY() - first->boundingBox.midY());
      double smaller = std::min(line->boundingBox.height, first->boundingBox.height);
      if (distance < 0.6 * smaller) {
        grouped.back().push_back(line);
        continue;
      }
    }
    grouped.push_back({line});
  }

  std::vector<std::string> out;
  for (auto& row : grouped) {
    std::stable_sort(row.begin(), row.end(), [](const auto* a, const auto* b) {
      return a->boundingBox.x < b->boundingBox.x;
    });
    std::vector<std::string> pieces;
    for (const RecognizedLine* l : row) pieces.push_back(l->transcript);
    out.push_back(text::join(pieces, "  "));
  }
  return text::join(out, "\n");
}

std::string lineAround(TextRange range, std::string_view text) {
  size_t begin = std::min(range.begin, text.size());
  size_t end = std::clamp(range.end, begin, text.size());
  // The search starts one before the range, so a range beginning right after a line feed belongs
  // to the line it opens. At position 0 there is nothing before it, and the next statement
  // discards the result.
  size_t lineStart = text.rfind('\n', begin == 0 ? std::string_view::npos : begin - 1);
  lineStart = (begin == 0 || lineStart == std::string_view::npos) ? 0 : lineStart + 1;
  size_t lineEnd = text.find('\n', end);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  return std::string(trimBlanks(text.substr(lineStart, lineEnd - lineStart)));
}

// Month names match by three letters plus any lower-case rest, so "Okt." and "März" both fit.
const Regex& writtenDatePattern() {
  static const Regex kWritten(
      "\\b\\d{1,2}\\.\\s?\\d{1,2}\\.\\s?(\\d{4}|\\d{2})\\b|\\b\\d{4}-\\d{2}-\\d{2}\\b|"
      "\\b\\d{1,2}\\.?\\s+(Jan|Feb|Mär|Mar|Apr|Mai|May|Jun|Jul|Aug|Sep|Okt|Oct|Nov|Dez|Dec)"
      "[a-zäé]*\\.?\\s+\\d{4}\\b");
  return kWritten;
}

// Once a numeric date is found, its day and month alone decide: 13.13.2024 is refused without
// trying the other forms.
bool isWrittenDate(std::string_view text) {
  static const Regex kNumeric("(\\d{1,2})\\.\\s?(\\d{1,2})\\.\\s?(\\d{4}|\\d{2})");
  if (auto m = kNumeric.find(text)) {
    int day = toInt(m->str(1));
    int month = toInt(m->str(2));
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
  }
  return writtenDatePattern().search(text);
}

void supplementWrittenFacts(std::string_view text, std::vector<ReadDocument::Money>& amounts,
                            std::vector<ReadDocument::DateMention>& dates) {
  static const Regex kDate("\\b(\\d{1,2})\\.\\s?(\\d{1,2})\\.\\s?(\\d{4}|\\d{2})\\b");
  // A German amount with the euro before or after it. The number may not
  // continue a longer run of digits: "1234,50 €" is no "234,50 €". Only a
  // digit, or a digit and a dot or comma, before it says so; a row of dots
  // ("Summe.....12,50 €") does not.
  static const Regex kAmount(
      "(?:EUR|€)\\s*(-?\\d{1,3}(?:\\.\\d{3})*,\\d{2})(?!\\d)|"
      "(?<!\\d)(?<!\\d[.,])(-?\\d{1,3}(?:\\.\\d{3})*,\\d{2})\\s*(?:EUR|€)");

  for (std::string_view raw : linesOf(text)) {
    std::string line(trimBlanks(raw));
    if (line.empty()) continue;

    for (const Regex::Match& m : kDate.findAll(line)) {
      int day = toInt(m.str(1));
      int month = toInt(m.str(2));
      int year = toInt(m.str(3));
      // Two-digit years belong to this century: 24 becomes 2024.
      if (year < 100) year += 2000;
      if (day < 1 || day > 31 || month < 1 || month > 12) continue;
      // A day beyond the end of its month (31.02.) is a misreading, not a
      // date in the next month.
      if (!dates::isValidDay(year, month, day)) continue;
      Date date = dates::fromCivil({year, month, day, 12, 0, 0}, timeZone);
      CivilTime day0 = dates::civil(date, timeZone);
      // Compares calendar days, not instants, so a detected date at 00:30 on the same line keeps
      // the noon one from being added.
      bool known = std::any_of(dates.begin(), dates.end(), [&](const auto& d) {
        if (d.line != line) return false;
        CivilTime c = dates::civil(d.date, timeZone);
        return c.year == day0.year && c.month == day0.month && c.day == day0.day;
      });
      if (!known) dates.push_back({date, line});
    }

    // The list also holds what this loop has added, so a repeated line contributes once. An amount
    // in another currency blocks the line as well.
    bool lineHasAmount =
        std::any_of(amounts.begin(), amounts.end(), [&](const auto& a) { return a.line == line; });
    if (lineHasAmount) continue;
    auto m = kAmount.find(line);
    if (!m) continue;
    // Group 1 is set when the currency comes first, group 2 when it follows. The grouping dots
    // must go before the comma becomes a dot: "1.234,50" turns into "1234,50" and then "1234.50".
    std::string number = m->str(m->has(1) ? 1 : 2);
    number = text::replaceAll(number, ".", "");
    number = text::replaceAll(number, ",", ".");
    if (auto amount = Decimal::parse(number)) amounts.push_back({*amount, "EUR", line});
  }
}

ReadDocument facts(std::string_view text, std::optional<std::string> heading,
                   bool usedTextRecognition) {
  return facts(text, std::move(heading), usedTextRecognition, systemDetector());
}

ReadDocument facts(std::string_view text, std::optional<std::string> heading,
                   bool usedTextRecognition, const DataDetector& detector) {
  // Line ranges and patterns work on valid UTF-8, so damaged input is repaired and passed in
  // again. This ends because the repaired strings pass the check the second time.
  if (!text::isValidUtf8(text) || (heading && !text::isValidUtf8(*heading))) {
    if (heading) heading = text::validUtf8(*heading);
    return facts(text::validUtf8(text), std::move(heading), usedTextRecognition, detector);
  }
  // A numeric date inside a detected event: left to the own line reading.
  static const Regex kNumericDate("\\d{1,2}\\. ?\\d{1,2}\\. ?\\d{2,4}");
  ReadDocument doc;
  doc.text = std::string(text);
  doc.heading = std::move(heading);
  doc.usedTextRecognition = usedTextRecognition;

  for (const DetectedMatch& match : detector.matches(text)) {
    std::string line = match.range ? lineAround(*match.range, text) : std::string();
    switch (match.kind) {
      case DetectedMatch::Kind::emailAddress:
        doc.emails.push_back(match.emailAddress);
        break;
      case DetectedMatch::Kind::calendarEvent: {
        std::string written;
        if (match.range) {
          size_t b = std::min(match.range->begin, text.size());
          size_t e = std::clamp(match.range->end, b, text.size());
          written = std::string(text.substr(b, e - b));
        }
        // Relative wording such as "morgen um 10 Uhr" is dropped because it spells out no date. A
        // match without a range leaves written empty and is dropped too.
        if (!kNumericDate.search(written) && match.startDate && isWrittenDate(written)) {
          doc.dates.push_back({*match.startDate, line});
        }
        break;
      }
      case DetectedMatch::Kind::moneyAmount:
        doc.amounts.push_back({match.amount.rounded(2), match.currency, line});
        break;
      case DetectedMatch::Kind::other:
        break;
    }
  }
  // Must follow the loop, because it compares against the detected dates and amounts to avoid
  // listing them twice.
  supplementWrittenFacts(doc.text, doc.amounts, doc.dates);
  return doc;
}

}  // namespace pendro::DocumentReader
