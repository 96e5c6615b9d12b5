/*
 * Tests the model analyzer from its text helpers up to a full `analyze` call, with a scripted
 * model that returns fixed JSON or throws and records the requests it gets. `invoiceDocument` and
 * the scan date `scanned` are shared by the hint, insight and analyze tests, so changing either
 * shifts several expectations. Where text is compared literally the tests pass locale and time
 * zone themselves; the paths that use the machine's settings are compared with values computed
 * through the same functions.
 */
#include "understanding/model_analyzer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "understanding/fact_extractor.h"
#include "understanding/rule_analyzer.h"
#include "understanding/scripted_model_testing.h"

namespace pendro {
namespace {

using C = DocumentCategory;
using testing::ScriptedModel;
namespace MA = ModelAnalyzer;

constexpr std::string_view kBerlin = "Europe/Berlin";

// Noon keeps the calendar day stable when a date is shown in another zone: 12:00 in Berlin on 5
// March is 11:00 UTC, which is still 5 March from UTC-11 to UTC+12.
Date berlinNoon(int year, int month, int day) {
  return dates::fromCivil({year, month, day, 12, 0, 0}, kBerlin);
}

// An invoice with a total, an invoice date and a payment deadline.
ReadDocument invoiceDocument() {
  ReadDocument document;
  document.text =
      "Stadtwerke Musterstadt GmbH\nRechnung\nRechnungsdatum: 05.03.2024\n"
      "Gesamtbetrag: 1.234,50 €\nBitte zahlen Sie bis 30.03.2024.";
  // Two amounts, so that the rules have to choose: the expected total is the 1234.50 of the
  // "Gesamtbetrag" line and not the postage.
  document.amounts = {{*Decimal::parse("1234.50"), "EUR", "Gesamtbetrag: 1.234,50 €"},
                      {*Decimal::parse("12"), "EUR", "Porto 12,00 €"}};
  // The deadline is a second candidate that must not be taken for the document's date.
  document.dates = {{berlinNoon(2024, 3, 5), "Rechnungsdatum: 05.03.2024"},
                    {berlinNoon(2024, 3, 30), "Bitte zahlen Sie bis 30.03.2024."}};
  return document;
}

// Lies five days after the invoice date and twenty before the deadline.
Date scanned() { return berlinNoon(2024, 3, 10); }

// One row of the tidying table. With `dated` set the case gets 5 March 2024, otherwise no date;
// `expected` lists title, issuer and next step in that order.
struct TidyCase {
  const char* name;
  C category;
  std::string issuer;
  std::string subject;
  std::string nextStep;
  bool dated;
  MA::Tidied expected;
};

TEST(ModelAnalyzerTest, TidiedCleansNamesSubjectsAndNextSteps) {
  // The two sides of the length limit: 120 characters are kept, 121 are dropped.
  const std::string long120(120, 'x');
  const std::string long121(121, 'x');
  // 100 characters as people count them, but 200 code points: 'e' with a
  // combining acute accent.
  std::string combining;
  // Each round adds one character made of two code points and three bytes, 300 bytes in all.
  // Counting bytes or code points would exceed 120 and drop the step, so the case passes only when
  // characters are counted.
  for (int i = 0; i < 100; ++i) combining += "e\u0301";
  const std::optional<std::string> none;
  // clang-format off
  const std::vector<TidyCase> cases = {
      {"letter subject with reply prefix and month", C::letter, "Stadt Musterstadt",
       "Betreff: Widerspruch gegen Bescheid 2024-03", "", true,
       {"Widerspruch gegen Bescheid Stadt Musterstadt 2024-03-05", "Stadt Musterstadt", none}},
      {"invoice ignores the subject", C::invoice, "Telekom", "Mobilfunk September", "", true,
       {"Rechnung Telekom 2024-03-05", "Telekom", none}},
      {"upper-case issuer with legal form", C::invoice, "DEUTSCHE TELEKOM AG", "", "", false,
       {"Rechnung Deutsche Telekom", "Deutsche Telekom", none}},
      {"short upper-case issuer stays", C::bank, "AB", "", "", false, {"Bank AB", "AB", none}},
      {"issuer with address tail", C::contract, " Musterfirma GmbH & Co. KG, Hauptstraße 1\n",
       "", "", false, {"Vertrag Musterfirma", "Musterfirma", none}},
      {"blank issuer", C::tax, " \n ", "", "", true, {"Steuer 2024-03-05", none, none}},
      {"identity never has an issuer", C::identity, "Bundesdruckerei", "Personalausweis", "",
       false, {"Ausweis", none, none}},
      {"other without subject", C::other, "", "  ", "", false, {"Dokument", none, none}},
      {"letter without subject", C::letter, "", "Re:", "", false, {"Brief", none, none}},
      {"trailing filler words", C::letter, "", "Antrag für die", "", false,
       {"Antrag", none, none}},
      {"four words, then fillers dropped", C::other, "", "Antrag auf Förderung der Wärmepumpe",
       "", false, {"Antrag auf Förderung", none, none}},
      {"issuer removed from the subject", C::other, "Telekom", "TELEKOM Mobilfunk September", "",
       false, {"Mobilfunk September Telekom", "Telekom", none}},
      {"quotes and ISO date trimmed", C::letter, "", "AW: „Kündigung Mietvertrag“ 2024-03-31",
       "", false, {"Kündigung Mietvertrag", none, none}},
      {"next step kept, trimmed", C::invoice, "", "", "  Bis 30.03. 1.234,50 € überweisen\n",
       false, {"Rechnung", none, "Bis 30.03. 1.234,50 € überweisen"}},
      {"no action", C::letter, "", "", "Keine Aktion erforderlich", false, {"Brief", none, none}},
      {"nothing to do", C::insurance, "", "", "Nichts zu tun.", false,
       {"Versicherung", none, none}},
      {"no further steps", C::letter, "", "", "Bezahlt, keine weiteren Schritte", false,
       {"Brief", none, none}},
      {"no further steps, capitalised", C::letter, "", "", "Bezahlt. Keine weiteren Schritte",
       false, {"Brief", none, none}},
      {"receipt never has a next step", C::receipt, "", "", "Beleg aufbewahren", false,
       {"Beleg", none, none}},
      {"hospitality never has a next step", C::hospitality, "", "", "Beleg einreichen", false,
       {"Bewirtung", none, none}},
      {"travel never has a next step", C::travel, "", "", "Beleg einreichen", false,
       {"Tanken & Fahrt", none, none}},
      {"120 characters", C::letter, "", "", long120, false, {"Brief", none, long120}},
      {"121 characters", C::letter, "", "", long121, false, {"Brief", none, none}},
      {"100 combined characters", C::letter, "", "", combining, false,
       {"Brief", none, combining}},
  };
  // clang-format on
  for (const TidyCase& c : cases) {
    // Adds the case's name to a failure message, since the rows share one assertion.
    SCOPED_TRACE(c.name);
    const std::optional<Date> date =
        c.dated ? std::optional<Date>(berlinNoon(2024, 3, 5)) : std::nullopt;
    EXPECT_EQ(MA::tidied(c.category, c.issuer, c.subject, c.nextStep, date, kBerlin), c.expected);
  }
}

TEST(ModelAnalyzerTest, TitleDateIsTheDayInTheGivenTimeZone) {
  // Berlin is one hour ahead of UTC in early March, so this moment is 00:30 on 6 March there. The
  // same Date must therefore give two different titles.
  const Date lateEvening = dates::fromCivil({2024, 3, 5, 23, 30, 0}, "UTC");
  EXPECT_EQ(MA::tidied(C::bank, "", "", "", lateEvening, kBerlin).title, "Bank 2024-03-06");
  EXPECT_EQ(MA::tidied(C::bank, "", "", "", lateEvening, "UTC").title, "Bank 2024-03-05");
}

TEST(ModelAnalyzerTest, PromptCarriesTheTextStartAndTheHints) {
  EXPECT_EQ(MA::prompt("Hallo", {}), "Dokumenttext:\nHallo\n\nVom System erkannt: nichts");
  // Empty text keeps its place in the frame: one line break after the heading and two before the
  // hints make three in a row.
  EXPECT_EQ(MA::prompt("", {"Betrag: 12.5 EUR", "Datum: 5. März 2024"}),
            "Dokumenttext:\n\n\nVom System erkannt: Betrag: 12.5 EUR; Datum: 5. März 2024");

  // 3000 characters as people count them: 'ü' takes two bytes, 'e' with a
  // combining accent two code points, CR LF one character.
  std::string text;
  // 2997 umlauts, the accented 'e', the CR LF pair and the 'x' make 3000 characters, but 3002 code
  // points and 6000 bytes. Cutting by either of those would end the text too early.
  for (int i = 0; i < 2997; ++i) text += "ü";
  text += "e\u0301";
  text += "\r\n";
  text += "x";  // the 3000th character
  text += "NICHT MEHR";
  const std::string prompt = MA::prompt(text, {});
  // Removes just the tail, so the comparison fails when the prompt keeps one character too few as
  // well as one too many.
  const std::string kept = text.substr(0, text.size() - std::string("NICHT MEHR").size());
  EXPECT_EQ(prompt, "Dokumenttext:\n" + kept + "\n\nVom System erkannt: nichts");
}

TEST(ModelAnalyzerTest, HintsNameTheRulesTotalAndDate) {
  EXPECT_EQ(MA::hints(invoiceDocument(), scanned(), "de_DE", kBerlin),
            (std::vector<std::string>{"Betrag: 1234.5 EUR", "Datum: 5. März 2024"}));
  // Only the date follows the locale; the amount keeps its decimal point in both.
  EXPECT_EQ(MA::hints(invoiceDocument(), scanned(), "en_US", kBerlin),
            (std::vector<std::string>{"Betrag: 1234.5 EUR", "Datum: March 5, 2024"}));

  // The date is judged as for category other: the one on the date line,
  // not the one nearest the scan.
  ReadDocument onlyDate = invoiceDocument();
  // Without amounts there is no total, so the date hint has to stand alone.
  onlyDate.amounts.clear();
  // 9 March is one day before the scan and 1 February 38 days, so choosing by nearness would give
  // the wrong one. The text still names 05.03.2024, which must not appear either, as it is no
  // longer among `dates`.
  onlyDate.dates = {{berlinNoon(2024, 3, 9), "Lieferung am 09.03.2024"},
                    {berlinNoon(2024, 2, 1), "Datum: 01.02.2024"}};
  EXPECT_EQ(MA::hints(onlyDate, scanned(), "de_DE", kBerlin),
            (std::vector<std::string>{"Datum: 1. Februar 2024"}));

  ReadDocument none;
  none.text = "Nur Text";
  // An amount of zero must not count as a total. With no dates either, the list is empty, the case
  // in which the prompt says "nichts".
  none.amounts = {{*Decimal::parse("0"), "EUR", "Summe 0,00 €"}};
  EXPECT_TRUE(MA::hints(none, scanned(), "de_DE", kBerlin).empty());
}

TEST(ModelAnalyzerTest, KindsDecodeOnlyFromTheirExactRawValues) {
  // Stops the test when the sizes differ, because the loop uses one index for both lists.
  ASSERT_EQ(MA::allKinds().size(), allDocumentCategories().size());
  for (size_t i = 0; i < MA::allKinds().size(); ++i) {
    const MA::Kind k = MA::allKinds()[i];
    // `insight` finds the category by this text, so a spelling that differs would silently turn
    // into `other`.
    EXPECT_EQ(MA::rawValue(k), rawValue(allDocumentCategories()[i]));
    EXPECT_EQ(MA::kind(MA::rawValue(k)), k);
  }
  // A German word, wrong case, a leading space and an empty string: decoding neither translates,
  // folds case nor trims.
  for (const char* raw : {"rechnung", "Invoice", " invoice", "", "Rechnung"}) {
    try {
      MA::kind(raw);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << raw;
    } catch (const MA::DecodingError& error) {
      EXPECT_EQ(error.what(), "Unexpected rawValue \"" + std::string(raw) + "\" for Kind");
    }
  }
}

TEST(ModelAnalyzerTest, ReadingsDecodeStrictly) {
  // Seven keywords and an unknown `extra` member: the first five keywords stay in their order, and
  // the extra member causes no error.
  const MA::Reading full = MA::reading(*json::parse(
      R"({"kind":"letter","issuer":"Stadt","title":"Anhörung","summary":"Ein Satz.",)"
      R"("keywords":["a","b","c","d","e","f","g"],"nextStep":"Antworten","extra":1})"));
  EXPECT_EQ(full, (MA::Reading{MA::Kind::letter,
                               "Stadt",
                               "Anhörung",
                               "Ein Satz.",
                               {"a", "b", "c", "d", "e"},
                               "Antworten"}));

  // In order: not an object, an unknown kind, a kind of the wrong type, a missing kind, a null
  // issuer, keywords that are no array, a keyword that is no string, and a missing next step. All
  // are well-formed JSON, so the exception has to come from decoding.
  const std::vector<std::string> bad = {
      R"([])",
      R"({"kind":"rechnung","issuer":"","title":"","summary":"","keywords":[],"nextStep":""})",
      R"({"kind":7,"issuer":"","title":"","summary":"","keywords":[],"nextStep":""})",
      R"({"issuer":"","title":"","summary":"","keywords":[],"nextStep":""})",
      R"({"kind":"other","issuer":null,"title":"","summary":"","keywords":[],"nextStep":""})",
      R"({"kind":"other","issuer":"","title":"","summary":"","keywords":"a","nextStep":""})",
      R"({"kind":"other","issuer":"","title":"","summary":"","keywords":[1],"nextStep":""})",
      R"({"kind":"other","issuer":"","title":"","summary":"","keywords":[]})",
  };
  for (const std::string& content : bad) {
    EXPECT_THROW(MA::reading(*json::parse(content)), MA::DecodingError) << content;
  }
}

TEST(ModelAnalyzerTest, TheReadingSchemaDescribesEveryProperty) {
  // The `js` delimiter is needed because the descriptions contain `)"`, as after "(Kassenbon",
  // which would end a plain raw string. The whole text is compared, so the order of the properties
  // and of the kinds counts too.
  const std::string expected =
      R"js({"type":"object","properties":{)js"
      R"js("kind":{"type":"string","description":"Art: invoice = Rechnung eines )js"
      R"js(Lieferanten/Dienstleisters; receipt = Kassenbon im Laden; hospitality = Restaurant, )js"
      R"js(Café, Imbiss, Bar, Lieferdienst (Bewirtung); travel = Tankstelle, Parken, Bahn, Taxi, )js"
      R"js(Hotel; letter = Brief, Schreiben oder Bescheid – auch wenn er von einer Rechnung )js"
      R"js(handelt (Reklamation, Widerspruch, Rechnungskorrektur, Mahnung beantworten); other = )js"
      R"js(nichts davon","enum":["invoice","receipt","hospitality","travel","contract","letter",)js"
      R"js("tax","insurance","bank","payslip","health","identity","other"]},)js"
      R"js("issuer":{"type":"string","description":"Absender oder ausstellende Firma/Behörde, )js"
      R"js(kurz, ohne Rechtsform (z. B. 'Telekom', 'Finanzamt Berlin'); leer, wenn unklar"},)js"
      R"js("title":{"type":"string","description":"Worum es geht, 1 bis 4 Wörter, ohne Absender )js"
      R"js(und ohne Datum (z. B. 'Mobilfunk September', 'Bußgeldverfahren', 'Förderbescheid')"},)js"
      R"js("summary":{"type":"string","description":"Ein Satz auf Deutsch: worum geht es, was ist )js"
      R"js(zu tun (Frist, Betrag), sachlich"},)js"
      R"js("keywords":{"type":"array","description":"Bis zu fünf Suchbegriffe auf Deutsch",)js"
      R"js("items":{"type":"string"},"maxItems":5},)js"
      R"js("nextStep":{"type":"string","description":"Was die Person als Nächstes tun muss, ein )js"
      R"js(kurzer Satz mit Frist (z. B. 'Bis 30.09. 100 € überweisen'); leer, wenn nichts zu tun )js"
      R"js(ist oder schon bezahlt wurde (Kassenbon)"}},)js"
      R"js("required":["kind","issuer","title","summary","keywords","nextStep"],)js"
      R"js("additionalProperties":false})js";
  EXPECT_EQ(json::write(MA::readingSchema().jsonSchema()), expected);
  // The name does not appear in the JSON above, so it needs its own check.
  EXPECT_EQ(MA::readingSchema().name, "Reading");
}

TEST(ModelAnalyzerTest, AnalyzeAsksWithInstructionsPromptAndSchemaAndBuildsTheInsight) {
  const ReadDocument document = invoiceDocument();
  // The answer exercises the tidying as well: the issuer comes in capitals with its legal form,
  // the title must be ignored for an invoice, and the empty summary must end up unset.
  ScriptedModel model(ModelAvailability::available,
                      ScriptedModel::answering(
                          R"({"kind":"invoice","issuer":"STADTWERKE MUSTERSTADT GMBH",)"
                          R"("title":"Strom März","summary":"","keywords":["Strom","Abschlag"],)"
                          R"("nextStep":"Bis 30.03. 1.234,50 € überweisen"})"));
  // Taken before the call as the lower bound for `analyzedAt`, which is read from the clock.
  const Date before = Date::now();
  const DocumentInsight insight = MA::analyze(document, scanned(), model);

  // Has to stop the test on failure, since the next line reads the first request.
  ASSERT_EQ(model.requests.size(), 1u);
  const ModelRequest& request = model.requests[0];
  EXPECT_EQ(request.instructions,
            "Du liest gescannte Dokumente einer Person in Deutschland und ordnest sie ein. "
            "Antworte nur mit dem, was im Text steht; erfinde keine Namen, Beträge oder Fristen.");
  // `request` uses the current locale and the machine's zone, so the expected prompt is built with
  // the same overload rather than written out.
  EXPECT_EQ(request.prompt, MA::prompt(document.text, MA::hints(document, scanned())));
  EXPECT_TRUE(request.prompt.starts_with("Dokumenttext:\nStadtwerke Musterstadt GmbH\n"));
  EXPECT_TRUE(request.includeSchemaInPrompt);
  EXPECT_EQ(json::write(request.schema.jsonSchema()),
            json::write(MA::readingSchema().jsonSchema()));

  // Computed through the rules to show that the insight's date comes from them and not from the
  // model's answer.
  const std::optional<Date> date = RuleAnalyzer::documentDate(document, scanned(), C::invoice);
  ASSERT_TRUE(date.has_value());
  DocumentFacts facts = FactExtractor::facts(document, C::invoice);
  // The next step is the one fact taken from the model; the others must equal what the extractor
  // returns.
  facts.nextStep = "Bis 30.03. 1.234,50 € überweisen";
  EXPECT_EQ(insight.category, C::invoice);
  EXPECT_EQ(insight.issuer, "Stadtwerke Musterstadt");
  EXPECT_EQ(insight.title, "Rechnung Stadtwerke Musterstadt " +
                               dates::format(*date, "yyyy-MM-dd", dates::machineTimeZone()));
  EXPECT_EQ(insight.documentDate, date);
  EXPECT_EQ(insight.amount, Decimal::parse("1234.5"));
  EXPECT_EQ(insight.currency, "EUR");
  EXPECT_FALSE(insight.summary.has_value());
  EXPECT_EQ(insight.keywords, (std::vector<std::string>{"Strom", "Abschlag"}));
  EXPECT_EQ(insight.facts, facts);
  EXPECT_EQ(insight.engine, DocumentInsight::Engine::onDeviceModel);
  EXPECT_EQ(insight.version, 6);
  EXPECT_FALSE(insight.categoryChosenByUser.has_value());
  EXPECT_GE(insight.analyzedAt, before);
}

TEST(ModelAnalyzerTest, InsightTakesAmountsOnlyForCategoriesThatCarryThem) {
  const ReadDocument document = invoiceDocument();
  // The document does have a total, so a missing amount below can only come from the letter
  // category.
  const MA::Reading letter{MA::Kind::letter, "", "Mahnung", " Ein Satz. ", {}, ""};
  const DocumentInsight asLetter = MA::insight(document, letter, scanned());
  EXPECT_EQ(asLetter.category, C::letter);
  EXPECT_FALSE(asLetter.amount.has_value());
  EXPECT_FALSE(asLetter.currency.has_value());
  EXPECT_EQ(asLetter.summary, " Ein Satz. ");  // taken as it is
  // Only the start is compared, because the date that follows depends on the machine's time zone.
  EXPECT_TRUE(asLetter.title.starts_with("Mahnung "));
  EXPECT_FALSE(asLetter.facts->nextStep.has_value());

  // Changes only the kind and the next step, so the amount that now appears is due to the
  // category.
  MA::Reading receipt = letter;
  receipt.kind = MA::Kind::receipt;
  receipt.nextStep = "Aufbewahren";
  const DocumentInsight asReceipt = MA::insight(document, receipt, scanned());
  EXPECT_EQ(asReceipt.amount, Decimal::parse("1234.5"));
  // The model did name a step, but receipts must not carry one.
  EXPECT_FALSE(asReceipt.facts->nextStep.has_value());
  // Receipts take the date nearest the scan.
  EXPECT_EQ(asReceipt.documentDate, RuleAnalyzer::documentDate(document, scanned(), C::receipt));
}

TEST(ModelAnalyzerTest, AnalyzeFailsWhenTheModelOrTheAnswerFails) {
  const ReadDocument document = invoiceDocument();
  // The model itself succeeds here; the failure arises when its answer is decoded, and the message
  // must reach the caller unchanged.
  ScriptedModel unknownKind(ModelAvailability::available,
                            ScriptedModel::answering(R"({"kind":"rechnung","issuer":"",)"
                                                     R"("title":"","summary":"","keywords":[],)"
                                                     R"("nextStep":""})"));
  try {
    MA::analyze(document, scanned(), unknownKind);
    ADD_FAILURE() << "no error";
  } catch (const MA::DecodingError& error) {
    EXPECT_STREQ(error.what(), "Unexpected rawValue \"rechnung\" for Kind");
  }

  // An error thrown while the model works must come out of `analyze` with its own type, not as a
  // DecodingError, and no insight is returned.
  ScriptedModel refusing(ModelAvailability::available, [](const ModelRequest&) -> json::Value {
    throw LanguageModelError(LanguageModelError::Kind::refusal, "nein");
  });
  EXPECT_THROW(MA::analyze(document, scanned(), refusing), LanguageModelError);

  // A model that is not available must fail with the same error type as a refusal, so that one
  // handler serves a caller for both.
  UnavailableModel none;
  EXPECT_THROW(MA::analyze(document, scanned(), none), LanguageModelError);
}

}  // namespace
}  // namespace pendro
