/*
 * Builds insights in memory, writes them to JSON text and reads them back, so that writer and
 * reader are tested against each other. Most tests start from the one filled insight of
 * sampleInsight() and read through readInsight(), which ends in none both for text that is no JSON
 * and for JSON that is no insight. Tests of unreadable input therefore work from text known to be
 * readable and change one thing at a time. The first two tests need no JSON and check the category
 * tables and the small predicates.
 */
#include "library/document_model.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

// Leaves summary, categoryChosenByUser and eInvoice unset, and the tests rely on that: they search
// the written text for the absence of these keys. Setting one of them here breaks those checks.
DocumentInsight sampleInsight() {
  DocumentFacts facts;
  facts.references = {{"Rechnungsnummer", "R-2024-17"}};
  facts.deadlines = {{"Zahlbar bis", Date{760000000}}};
  facts.amounts = {{"Netto", *Decimal::parse("105.04"), "EUR"}};
  facts.taxRate = Decimal(19);
  facts.iban = "DE89 3704 0044 0532 0130 00";
  facts.lineItems = {{"Wartung", *Decimal::parse("0.1")}};
  DocumentInsight i;
  i.category = DocumentCategory::invoice;
  i.title = "Rechnung Stadtwerke";
  i.issuer = "Stadtwerke München";
  // The half second makes the later comparison for equality cover fractions of a second too.
  i.documentDate = Date{759000000.5};
  i.amount = *Decimal::parse("125.00");
  i.currency = "EUR";
  i.keywords = {"strom", "abschlag"};
  i.facts = facts;
  i.version = 12;
  i.analyzedAt = Date{770000000};
  return i;
}

std::optional<DocumentInsight> readInsight(const std::string& text) {
  auto v = json::parse(text);
  return v ? insightFromJson(*v) : std::nullopt;
}

TEST(DocumentModel, CategoriesInOrderWithLabels) {
  const auto& all = allDocumentCategories();
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(rawValue(all.front()), "invoice");
  EXPECT_EQ(rawValue(all.back()), "other");
  EXPECT_EQ(label(DocumentCategory::travel), "Tanken & Fahrt");
  EXPECT_EQ(symbol(DocumentCategory::identity), "person.text.rectangle");
  EXPECT_EQ(documentCategory("payslip"), DocumentCategory::payslip);
  // Raw values are matched as they stand: neither a capital letter nor a leading blank is
  // forgiven.
  EXPECT_FALSE(documentCategory("Invoice"));
  EXPECT_FALSE(documentCategory(" invoice"));
}

TEST(DocumentModel, NamesTheDocumentAndEmptyFacts) {
  DocumentInsight i;
  i.category = DocumentCategory::other;
  EXPECT_FALSE(i.namesTheDocument());
  // An issuer that is present but empty counts, because the test is for presence and not for
  // content. The same goes for nextStep in the facts below.
  i.issuer = "";
  EXPECT_TRUE(i.namesTheDocument());
  DocumentFacts f;
  EXPECT_TRUE(f.isEmpty());
  f.nextStep = "";
  EXPECT_FALSE(f.isEmpty());
}

TEST(DocumentModel, InsightRoundTripIsExactAndLeavesOutAbsentFields) {
  DocumentInsight i = sampleInsight();
  std::string text = json::write(toJson(i));
  // These searches run over the whole text, nested objects included, so no absent optional of the
  // facts may appear as null either.
  EXPECT_EQ(text.find("summary"), std::string::npos);
  EXPECT_EQ(text.find("categoryChosenByUser"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  // The three amounts belong to the insight, the line item and the facts. No quotation mark
  // follows the colon, which shows that decimals are written as JSON numbers and not as strings.
  EXPECT_NE(text.find("\"amount\":125"), std::string::npos);
  EXPECT_NE(text.find("\"amount\":0.1"), std::string::npos);
  EXPECT_NE(text.find("\"amount\":105.04"), std::string::npos);
  auto back = readInsight(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, i);
  // 0.1 has no exact binary form, so its text is compared as well to show that the decimal came
  // back digit for digit.
  EXPECT_EQ(back->facts->lineItems[0].amount.toString(), "0.1");
}

TEST(DocumentModel, EInvoiceSourceRoundTripsAndIsOptional) {
  DocumentInsight plain = sampleInsight();
  std::string plainText = json::write(toJson(plain));
  EXPECT_EQ(plainText.find("eInvoice"), std::string::npos);

  DocumentInsight i = plain;
  i.eInvoice = EInvoiceSource{
      "UBL",          "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
      "381",          "Gutschrift",
      "rechnung.xml", {{"BR-CO-15", "Der Gesamtbetrag stimmt nicht."}}};
  std::string text = json::write(toJson(i));
  // The brace closes the object written just before, so this pins the place of eInvoice among the
  // keys as well as its first members.
  EXPECT_NE(text.find("},\"eInvoice\":{\"syntax\":\"UBL\",\"profile\":"), std::string::npos);
  EXPECT_NE(text.find("\"findings\":[{\"rule\":\"BR-CO-15\",\"text\":"), std::string::npos);
  std::optional<DocumentInsight> back = readInsight(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, i);
  EXPECT_EQ(json::write(toJson(*back)), text);

  // An object that cannot be read is left aside; the insight still counts.
  std::string broken = text;
  // 14 is the length of the replaced text "syntax":"UBL" with its quotation marks: 8 + 1 + 5. The
  // number 17 is the wrong type for a required string, so the whole source is dropped and the
  // result equals the insight without one.
  broken.replace(broken.find("\"syntax\":\"UBL\""), 14, "\"syntax\":17");
  back = readInsight(broken);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, plain);
}

TEST(DocumentModel, UnreadableInsights) {
  std::string good = json::write(toJson(sampleInsight()));
  ASSERT_TRUE(readInsight(good));
  // Parses the good text anew on each call, so removals do not add up. Only members of the
  // outermost object are erased: removing "amount" leaves the amounts inside the facts alone.
  auto without = [&](const std::string& key) {
    auto v = *json::parse(good);
    auto& members = v.objectValue();
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    return json::write(v);
  };
  for (const char* key : {"keywords", "category", "title", "engine", "version", "analyzedAt"}) {
    EXPECT_FALSE(readInsight(without(key))) << key;
  }
  for (const char* key : {"issuer", "documentDate", "amount", "currency", "facts"}) {
    EXPECT_TRUE(readInsight(without(key))) << key;
  }
  // Each text departs from a small readable insight in one point. A null issuer reads as absent,
  // but the number 5 is a wrong type; an unknown key is ignored. Facts that hold only references
  // lack the other required arrays and make the whole insight unreadable, unlike a broken
  // eInvoice.
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"category":"Invoice","title":"t","keywords":[],"engine":"rules","version":1,"analyzedAt":0})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"gpt","version":1,"analyzedAt":0})",
       false},
      {R"({"category":"other","title":"t","keywords":[1],"engine":"rules","version":1,"analyzedAt":0})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":"1","analyzedAt":0})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":1.5,"analyzedAt":0})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":1,"analyzedAt":0,"issuer":null,"summary":null})",
       true},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":1,"analyzedAt":0,"issuer":5})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":1,"analyzedAt":0,"facts":{"references":[]}})",
       false},
      {R"({"category":"other","title":"t","keywords":[],"engine":"rules","version":1,"analyzedAt":0,"extra":{"x":1}})",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(readInsight(c.text).has_value(), c.readable) << c.text;
}

TEST(DocumentModel, CategoryChosenByUserIsKeptWhenSet) {
  DocumentInsight i = sampleInsight();
  i.categoryChosenByUser = true;
  auto back = readInsight(json::write(toJson(i)));
  ASSERT_TRUE(back);
  // Comparing the optional with true fails both when the value is absent and when it is false.
  EXPECT_EQ(back->categoryChosenByUser, true);
}

}  // namespace
}  // namespace pendro
