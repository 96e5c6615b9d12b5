#include "understanding/word_tagger.h"

#include <gtest/gtest.h>

namespace pendro::WordTagger {
namespace {

std::vector<std::string> nouns(std::string_view text) {
  std::vector<std::string> out;
  for (const Word& word : lexicalClasses(text)) {
    if (word.lexicalClass == LexicalClass::noun) out.push_back(word.text);
  }
  return out;
}

std::vector<std::string> allWords(std::string_view text) {
  std::vector<std::string> out;
  for (const Word& word : lexicalClasses(text)) out.push_back(word.text);
  return out;
}

TEST(WordTagger, SplitsWordsAndSkipsPunctuation) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      {"Sehr geehrte Damen und Herren,", V{"Sehr", "geehrte", "Damen", "und", "Herren"}},
      {"Ihre Kfz-Versicherung (Tarif A1) – gültig.",
       V{"Ihre", "Kfz-Versicherung", "Tarif", "A1", "gültig"}},
      {"-- Rechnung --\n\tNr. 12/3", V{"Rechnung", "Nr", "12", "3"}},
      {"O’Brien's Pub", V{"O’Brien's", "Pub"}},
      {"", V{}},
      {" ,.;!? ", V{}},
      {"\xff Café", V{"Café"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(allWords(text), expected) << text;
}

TEST(WordTagger, TagsCapitalisedContentWordsAsNouns) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      // Sentence-initial function words and formula adjectives are not nouns.
      {"Sehr geehrte Damen und Herren, Ihre Rechnung liegt bei.", V{"Damen", "Herren", "Rechnung"}},
      {"Mit freundlichen Grüßen", V{"Grüßen"}},
      {"Bitte überweisen Sie den Betrag bis zum Monatsende.", V{"Betrag", "Monatsende"}},
      // All-capital words and proper names count; single letters do not.
      {"REWE Markt GmbH A", V{"REWE", "Markt", "GmbH"}},
      {"12 Stück à 3,50", V{"Stück"}},
      {"hallo welt", V{}},
      {"بطاقة تحقيق الشخصية", V{}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(nouns(text), expected) << text;
}

TEST(WordTagger, FindsOrganisationNames) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      // Legal forms.
      {"Meier Bau GmbH\nHauptstraße 1", V{"Meier Bau GmbH"}},
      {"Sportverein Nord e.V., Vereinsweg 3", V{"Sportverein Nord e.V."}},
      {"Bitte zahlen Sie an Müller & Söhne KG.", V{"Müller & Söhne KG"}},
      {"Beta GmbH & Co. KG und Gamma AG", V{"Beta GmbH & Co. KG", "Gamma AG"}},
      // A business word beside a name word; leading function words dropped.
      {"Ihre Stadtwerke München informieren", V{"Stadtwerke München"}},
      {"Hotel Adlon Kempinski Berlin", V{"Hotel Adlon Kempinski Berlin"}},
      {"Ihre Volksbank", V{"Volksbank"}},
      {"Finanzamt Berlin-Mitte\nSteuernummer 12/345", V{"Finanzamt Berlin-Mitte"}},
      // Generic business words alone, formulae and sums are no names.
      {"Die Versicherung zahlt", V{}},
      {"Sehr geehrte Damen und Herren", V{}},
      {"Gesamt 12,50", V{}},
      {"GmbH", V{}},
      {"AG Hamburg HRB 1234", V{}},
      // Punctuation ends a name.
      {"Kunde: Max Mustermann, Bank: Sparkasse Köln", V{"Sparkasse Köln"}},
      {"", V{}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(organizationNames(text), expected) << text;
}

// Headings, labels and the recipient's address block against sender lines.
TEST(WordTagger, TellsHeadingsAndRecipientsFromSenders) {
  using V = std::vector<std::string>;
  const std::pair<std::string_view, V> cases[] = {
      // Headings and labels with a business word are no organisations.
      {"Teilrechnung Bau", V{}},
      {"Abschlagsrechnung Energie\nRechnungsbetrag Service", V{}},
      {"Angebot Hotel Adlon", V{}},
      {"Rechnungsanschrift Verwaltung", V{}},
      {"Krankenversicherung 288,13 €\nWarengruppe: 3", V{}},
      {"Allianz Lebensversicherung", V{"Allianz Lebensversicherung"}},
      // A legal form makes a name even beside a document word.
      {"Rechnung Bau GmbH", V{"Rechnung Bau GmbH"}},
      // All-capital sender lines with a legal form.
      {"MUSTERLIEFERANT GMBH\nTeilrechnung Bau", V{"MUSTERLIEFERANT GMBH"}},
      {"NORD HANDEL GMBH & CO. KG", V{"NORD HANDEL GMBH & CO. KG"}},
      {"REWE MARKT GMBH", V{"REWE MARKT GMBH"}},
      // 'EG' in capitals is the ground floor.
      {"WOHNUNG EG LINKS", V{}},
      // The recipient's address block, opened by an address line ...
      {"Herrn\nKarl Beispiel\nBeispiel Bau GmbH\nLindenweg 5\n22087 Hamburg\nNordlicht "
       "Energie GmbH",
       V{"Nordlicht Energie GmbH"}},
      {"An die Stadtwerke Musterstadt\nPostfach 12\n12345 Musterstadt", V{}},
      // ... or by the sender's return address above the window.
      {"Nordlicht Energie GmbH · Hafenstraße 12 · 20457 Hamburg\nKunde Handel GmbH\nWeg 1\n"
       "12345 Stadt",
       V{"Nordlicht Energie GmbH"}},
      // A sender block printed right of the window stays.
      {"Herrn  MUSTERLIEFERANT GMBH\nMax Muster Bau GmbH  Industriestraße 4\n12345 Stadt  "
       "54321 Ort",
       V{"MUSTERLIEFERANT GMBH"}},
      // Without its postcode line soon after, an address line opens no block.
      {"Frau\nMeier Bau GmbH\na\nb\nc\nd\ne\nf\n12345 Stadt", V{"Meier Bau GmbH"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(organizationNames(text), expected) << text;
}

TEST(WordTagger, LongInputStaysLinear) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Meier Bau GmbH und Partner GmbH & Co. KG rechnet ";
  EXPECT_EQ(organizationNames(text).size(), 40000u);
  EXPECT_EQ(lexicalClasses(text).size(), 180000u);
  std::string oneRun;
  for (int i = 0; i < 50000; ++i) oneRun += "Abc ";
  EXPECT_EQ(organizationNames(oneRun + "GmbH").size(), 1u);
  EXPECT_EQ(lexicalClasses(std::string(200000, '-')).size(), 0u);
}

}  // namespace
}  // namespace pendro::WordTagger
