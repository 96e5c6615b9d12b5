/*
 * Checks that ill-formed bytes are repaired in the fields of a ReadDocument and that the analysis
 * answers as if they had been repaired beforehand. The first test fills a document with stray
 * bytes and compares the repaired fields. The second sends one Latin-1 text and its repaired copy
 * through a table of entry points, each reduced to a string, and compares the two strings. The
 * `written` helpers make those strings, so a field they leave out is not compared.
 */
#include "understanding/read_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "base/text.h"
#include "library/document_model.h"
#include "understanding/document_analyzer.h"
#include "understanding/document_reader.h"
#include "understanding/fact_extractor.h"
#include "understanding/model_analyzer.h"
#include "understanding/rule_analyzer.h"
#include "understanding/sample_documents_testing.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

TEST(ReadDocumentTest, EveryTextOfADocumentIsMadeValid) {
  ReadDocument document;
  // The samples break UTF-8 in different ways: \xFF occurs in no valid sequence, \x80 is a
  // continuation byte without a lead, and \xC3 at the end is a lead byte whose continuation is
  // absent.
  document.text = "M\xFCller";
  document.heading = "\xFF";
  document.amounts = {{*Decimal::parse("1"), "EU\xD2", "Summe\xE4"}};
  document.dates = {{Date{0}, "Datum\xC3"}};
  document.emails = {"a\x80@b.de"};
  EXPECT_FALSE(hasValidText(document));
  const ReadDocument valid = withValidText(document);
  EXPECT_TRUE(hasValidText(valid));
  EXPECT_EQ(valid.text, "M\uFFFDller");
  EXPECT_EQ(valid.heading, "\uFFFD");
  EXPECT_EQ(valid.amounts[0].currency, "EU\uFFFD");
  EXPECT_EQ(valid.amounts[0].line, "Summe\uFFFD");
  EXPECT_EQ(valid.dates[0].line, "Datum\uFFFD");
  EXPECT_EQ(valid.emails[0], "a\uFFFD@b.de");
  // Repairing valid text changes nothing, so a second pass does no harm.
  EXPECT_EQ(withValidText(valid), valid);
}

std::string written(DocumentInsight insight) {
  // The time of analysis comes from the clock and would differ between the two runs being
  // compared.
  insight.analyzedAt = Date{0};
  return json::write(toJson(insight));
}

std::string written(const ReadDocument& d) {
  // An absent heading is written as "-" and an empty one as nothing, so the two stay distinct.
  std::string out = d.text + "|" + d.heading.value_or("-");
  for (const auto& a : d.amounts)
    out += "|" + a.amount.toString() + " " + a.currency + " " + a.line;
  for (const auto& m : d.dates) out += "|" + std::to_string(m.date.seconds) + " " + m.line;
  for (const auto& e : d.emails) out += "|" + e;
  return out;
}

// Every entry point of the analysis reads text that is not UTF-8 (here
// Latin-1, as old systems write it) as if each stray byte were U+FFFD: it
// neither fails nor answers differently.
TEST(ReadDocumentTest, EveryEntryPointReadsIllFormedBytesAsReplacementCharacters) {
  // The literals are split where a hex digit follows an escape: a \x escape takes in as many hex
  // digits as it finds, so \xDF followed by "e" would become one number. The lone \x80 is
  // ill-formed, while \xE2\x82\xAC is a valid euro sign that must survive.
  const std::string latin1 =
      "M\xFCller GmbH, Hauptstra\xDF"
      "e 1\n"
      "Rechnung Nr. 4711 vom 05.03.2024\n"
      "Kundennummer: K-\xC4"
      "1234\n"
      "Summe..........12,50 \x80\n"
      "Gesamtbetrag 1.234,50 \xE2\x82\xAC\n"
      "IBAN DE89 3704 0044 0532 0130 00\n"
      "Zahlung per \xDC"
      "berweisung bis 20.03.2024\n"
      "buchhaltung@m\xFC"
      "ller.de";
  const Date now = samples::berlinNoon(2024, 3, 10);
  // The heading is ill-formed in both runs, even when `text` is already repaired.
  auto rules = [&](std::string_view text) {
    return DocumentReader::facts(text, std::string("Rechnung M\xFCller"), false);
  };
  struct Case {
    const char* entry;
    std::function<std::string(std::string_view)> run;
  } cases[] = {
      {"DocumentReader::facts", [&](std::string_view t) { return written(rules(t)); }},
      {"RuleAnalyzer::analyze",
       [&](std::string_view t) { return written(RuleAnalyzer::analyze(rules(t), now)); }},
      {"RuleAnalyzer::analyze of a document read elsewhere",
       [&](std::string_view t) {
         // The first line holds stray bytes, so the heading needs repair as well as the text.
         return written(RuleAnalyzer::analyze(
             samples::readText(t, std::string(t.substr(0, t.find('\n')))), now));
       }},
      {"RuleAnalyzer::shortName",
       [&](std::string_view t) {
         return RuleAnalyzer::shortName(t.substr(0, t.find('\n'))).value_or("-");
       }},
      {"RuleAnalyzer::isPlausibleName",
       [&](std::string_view t) {
         return std::to_string(RuleAnalyzer::isPlausibleName(t.substr(0, t.find(' '))));
       }},
      {"FactExtractor::facts",
       [&](std::string_view t) {
         return json::write(
             toJson(FactExtractor::facts(samples::readText(t), DocumentCategory::invoice)));
       }},
      {"FactExtractor::iban and paymentMethod",
       [&](std::string_view t) {
         return FactExtractor::iban(t).value_or("-") +
                FactExtractor::paymentMethod(t).value_or("-");
       }},
      {"ModelAnalyzer::analyze",
       [&](std::string_view t) {
         testing::ScriptedModel model(
             ModelAvailability::available,
             testing::ScriptedModel::answering(
                 R"({"kind":"invoice","issuer":"M\u00fcller GmbH","title":"Rechnung",)"
                 R"("summary":"","keywords":[],"nextStep":""})"));
         const std::string insight =
             written(ModelAnalyzer::analyze(samples::readText(t), now, model));
         // The prompt is compared too, since the scripted answer is the same whatever the model
         // was sent.
         return insight + model.requests.at(0).prompt;
       }},
      {"DocumentAnalyzer::analyze",
       [&](std::string_view t) {
         testing::ScriptedModel model(ModelAvailability::unavailable,
                                      testing::ScriptedModel::answering("{}"));
         return written(DocumentAnalyzer::analyze(samples::readText(t), now, model));
       }},
  };
  const std::string repaired = text::validUtf8(latin1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::string fromLatin1;
    ASSERT_NO_THROW(fromLatin1 = c.run(latin1));
    EXPECT_TRUE(text::isValidUtf8(fromLatin1));
    EXPECT_EQ(fromLatin1, c.run(repaired));
  }
}

}  // namespace
}  // namespace pendro
