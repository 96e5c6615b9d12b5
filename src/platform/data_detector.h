// Data detection in running text: money amounts, calendar dates and e-mail
// addresses, each with its place in the text. `PatternDataDetector` reads
// German and English notations with ICU patterns; tests stand in their own
// DataDetector.
#ifndef PENDRO_PLATFORM_DATA_DETECTOR_H_
#define PENDRO_PLATFORM_DATA_DETECTOR_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/document_time_zone.h"

namespace pendro {

// A half-open range of UTF-8 byte offsets into the searched text.
struct TextRange {
  size_t begin = 0;
  size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct DetectedMatch {
  enum class Kind { moneyAmount, calendarEvent, emailAddress, other };
  Kind kind = Kind::other;
  std::optional<TextRange> range;
  // moneyAmount: the exact amount and its ISO 4217 currency code.
  Decimal amount;
  std::string currency;
  // calendarEvent: when it starts, if known.
  std::optional<Date> startDate;
  // emailAddress.
  std::string emailAddress;
  friend bool operator==(const DetectedMatch&, const DetectedMatch&) = default;
};

class DataDetector {
 public:
  virtual ~DataDetector() = default;
  // The matches in `text`, in text order. Never fails: a text without
  // matches yields none.
  virtual std::vector<DetectedMatch> matches(std::string_view text) const = 0;
};

// Detection by patterns, for German and English documents.
//
// Money: a number with a currency right before or after it, in any letter
// case: EUR, €, Euro; USD, US$, $, Dollar; GBP, £; CHF, SFr., Franken
// ("EUR 12,00", "ZU ZAHLEN EURO 24,23", "12,50 €"). Numbers in German
// (1.234,50) or English (1,234.50) notation, with a leading minus, an
// apostrophe or a no-break space as thousands separator, and "12,-" for
// whole amounts. The last separator before one or two digits is the
// decimal mark; every other one groups thousands, the same mark throughout
// with three digits after each (1.234 € is 1234; a misread "1,129,00" is
// 1129.00). A number that fits no such reading ("1.234,567", "1234,567")
// is no amount, and neither is the tail of a longer number: a digit, or a
// digit and a dot or comma, right before the number rules it out
// ("1234,50 €" holds no "234,50 €"), while other marks do not
// ("Summe.....12,50 €" is 12.50).
//
// Dates: written calendar dates: "12. März 2024", "12 March 2024",
// "March 12, 2024", "1st of May 2024", abbreviated months ("12. Okt.
// 2024"), day ranges ("12.–14. März 2024", starting on the 12th), and the
// numeric forms 12.03.2024, 12.3.24 and 2024-03-12. Relative words
// ("morgen", "next Monday") are no dates. An optional time right after the
// date ("um 10:30 Uhr", ", 14:00", "um 9 Uhr") sets the start time. The
// start date is that time, or 12:00 when none is given, on the date's day
// in `timeZone`. Impossible days (31.02.2024) are no dates.
//
// E-mail addresses: local part, "@", a domain with a dot.
//
// Where matches overlap, the one that starts first (then the longer one)
// wins.
class PatternDataDetector : public DataDetector {
 public:
  explicit PatternDataDetector(std::string timeZone = std::string(dates::documentTimeZone))
      : timeZone_(std::move(timeZone)) {}

  std::vector<DetectedMatch> matches(std::string_view text) const override;

  // The value of a number as written before or after a currency ("1.234,50",
  // "1,234.50", "12,-") by the reading above; none when it has none. The
  // detector takes only numbers that this reads.
  static std::optional<Decimal> parseAmount(std::string_view number);

 private:
  std::string timeZone_;
};

}  // namespace pendro

#endif  // PENDRO_PLATFORM_DATA_DETECTOR_H_
