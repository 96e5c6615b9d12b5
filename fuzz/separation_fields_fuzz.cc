// The readers of one page of a scanned stack (amounts, date, sender,
// number, kind, page counter, and all of them as the page's fields) on any
// text: UTF-8 bytes, valid or not, or UTF-16 units with lone surrogates,
// as the first byte chooses.
#include "fuzz/fuzz_support.h"
#include "separation/amounts.h"
#include "separation/date.h"
#include "separation/fields.h"
#include "separation/page_counter.h"
#include "separation/sender.h"

namespace {

namespace fields = pendro::PageSeparationFields;

void readUtf16(const std::u16string& text) {
  const std::vector<std::u16string> own = {u"Muster GmbH"};
  const fields::Felder felder = fields::lese(text, own, u"2024-06-30");
  if (felder.betragCent) PENDRO_FUZZ_CHECK(*felder.betragCent >= 0);
  const std::vector<std::u16string> lines = fields::zeilenVon(text);
  for (const std::u16string& line : lines) {
    for (const pendro::BetragsFund& found : pendro::PageSeparationAmounts::betraegeInZeile(line))
      PENDRO_FUZZ_CHECK(found.cent.has_value() != found.roh.has_value());
    for (const auto& found : pendro::PageSeparationDate::fundeInZeile(line))
      PENDRO_FUZZ_CHECK(found.von >= 0 && found.von < found.bis &&
                        static_cast<size_t>(found.bis) <= line.size());
  }
  (void)pendro::PageSeparationDate::leseDatum(lines, u"2024-06-30");
  (void)pendro::PageSeparationSender::leseAbsender(lines, own);
  (void)fields::leseNummer(text);
  (void)fields::bruttoErsatz(text);
  if (std::optional<pendro::PageCounter::Count> count = pendro::PageCounter::read(text))
    PENDRO_FUZZ_CHECK(1 <= count->page && count->page <= count->of && count->of <= 30);
}

void readUtf8(std::string_view text) {
  (void)fields::lese(text, {"Muster GmbH"}, "2024-06-30");
  (void)pendro::PageSeparationAmounts::findeBetraege(text);
  (void)pendro::PageCounter::read(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = pendro::fuzz::bytes(data + 1, size - 1);
  if (data[0] & 1) {
    readUtf16(pendro::fuzz::units(text));
  } else {
    readUtf8(text);
  }
  return 0;
}
