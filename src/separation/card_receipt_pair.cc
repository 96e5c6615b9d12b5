#include "separation/card_receipt_pair.h"

#include "separation/page_counter.h"

namespace pendro::CardReceiptPair {

namespace {

struct Muster {
  // The page is a card slip.
  JSRegex kartenbeleg{uR"re(kunden-?\s?beleg|h[äa]ndler-?\s?beleg)re", "i"};
  // The page mentions card payment.
  JSRegex karteGenannt{
      uR"re(kartenzahlung|girocard|visa|mastercard|maestro|ec-?karte|ec-?cash|kontaktlos|contactless|ec-?beleg)re",
      "i"};
  // A time of day; the hour and the minutes are groups 1 and 2.
  JSRegex uhrzeit{uR"re((?<![\d:])([01]?\d|2[0-3]):([0-5]\d)(?![\d]))re", "g"};
};

const Muster& muster() {
  static const Muster m;
  return m;
}

bool gemeinsameUhrzeit(std::u16string_view a, std::u16string_view b) {
  const std::set<std::u16string> zeitenA = uhrzeiten(a);
  if (zeitenA.empty()) return false;
  for (const std::u16string& zeit : uhrzeiten(b)) {
    if (zeitenA.contains(zeit)) return true;
  }
  return false;
}

}  // namespace

std::set<std::u16string> uhrzeiten(std::u16string_view text) {
  std::set<std::u16string> zeiten;
  for (const JSMatch& treffer : muster().uhrzeit.matchAll(text)) {
    // The hour group holds one or two ASCII digits, so it always reads.
    const int stunde = PageCounter::zahl(treffer.group(1));
    std::u16string zeit;
    for (char c : std::to_string(stunde)) zeit.push_back(static_cast<char16_t>(c));
    zeit += u':';
    zeit += treffer.group(2);
    zeiten.insert(std::move(zeit));
  }
  return zeiten;
}

bool belongTogether(const Side& a, const Side& b) {
  const Muster& m = muster();
  const bool aIstBeleg = m.kartenbeleg.test(a.trimmed);
  const Side& beleg = aIstBeleg ? a : b;
  const Side& andere = aIstBeleg ? b : a;
  if (!aIstBeleg && !m.kartenbeleg.test(beleg.trimmed)) return false;
  // Two slips are no pair.
  if (m.kartenbeleg.test(andere.trimmed)) return false;
  if (!m.karteGenannt.test(andere.trimmed)) return false;

  const auto& f1 = beleg.fields;
  const auto& f2 = andere.fields;
  if (!f1.datum || !f2.datum || *f1.datum != *f2.datum) return false;
  if (!f1.betragCent || !f2.betragCent || *f1.betragCent != *f2.betragCent) return false;
  return gemeinsameUhrzeit(beleg.trimmed, andere.trimmed);
}

std::vector<std::pair<std::string_view, const JSRegex*>> patterns() {
  const Muster& m = muster();
  return {
      {"KARTENBELEG", &m.kartenbeleg}, {"KARTE_GENANNT", &m.karteGenannt}, {"UHRZEIT", &m.uhrzeit}};
}

}  // namespace pendro::CardReceiptPair
