#include "understanding/sender_names.h"

#include <gtest/gtest.h>

namespace pendro::RuleAnalyzer {
namespace {

TEST(SenderNames, PatternsCompile) {
  for (const auto& [name, regex] : senderNamePatterns()) {
    EXPECT_TRUE(regex->valid()) << name << ": " << regex->error();
  }
  EXPECT_EQ(leadingFillers().size(), 11u);
  EXPECT_EQ(notNames().size(), 21u);
}

struct ShortNameCase {
  std::string_view line;
  std::optional<std::string> expected;
};

TEST(SenderNames, ShortName) {
  const ShortNameCase cases[] = {
      // Separators, legal forms and filler words.
      {"Musterfirma GmbH & Co. KG, Hauptstraße 1", "Musterfirma"},
      {"Firma Meier Bau GmbH", "Meier Bau"},
      {"Deutsche Telekom AG", "Deutsche Telekom"},
      {"zwischen der Musterbau GmbH", "Musterbau"},
      {"Schmidt · Steuerberatung", "Schmidt"},
      {"Bäckerei Kunz | Filiale Mitte", "Bäckerei Kunz"},
      {"Autohaus Berger – Ihr Partner", "Autohaus Berger"},
      {"Praxis Dr. Weber (Allgemeinmedizin)", "Praxis Dr. Weber"},
      // Only three words survive.
      {"Stadtwerke Bad Kreuznach Energie Vertrieb", "Stadtwerke Bad Kreuznach"},
      // A label colon near the start; one further away stays.
      {"Absender: Hausverwaltung Krause", "Hausverwaltung Krause"},
      {"abcdefghij abcdefghi: Meier", "Meier"},
      {"abcdefghij abcdefghij: Meier", "abcdefghij abcdefghij: Meier"},
      {"Rechnungsempfänger und Lieferanschrift: Meier", "Rechnungsempfänger und Lieferanschrift"},
      // Register and phone tails, case-sensitive.
      {"Amtsgericht München HRB 12345", std::nullopt},
      {"Elektro Huber Tel. 089 123456", "Elektro Huber"},
      {"Elektro Huber tel. 089 123456", "Elektro Huber tel"},
      {"Kanzlei Roth USt-IdNr. DE123", "Kanzlei Roth"},
      // Legal forms are removed in any case; 'Gesell…' cuts the rest.
      {"MUSTER GMBH", "MUSTER"},
      {"Müller Gesellschaft für Bau mbH", "Müller"},
      {"Sportverein Nord e.V.", "Sportverein Nord e.V"},
      // Words without letters are dropped.
      {"123 Backhaus 456", "Backhaus"},
      {"- nachfolgend Vermieter -", "nachfolgend Vermieter"},
      // Not names.
      {"Gesamt", std::nullopt},
      {"Datum: 12.03.2024", std::nullopt},
      {"Summe EUR", std::nullopt},
      {"", std::nullopt},
      {"und", std::nullopt},
      {"12,50 €", std::nullopt},
      {"zwei kleine wörter", std::nullopt},
      {"بطاقة تحقيق", std::nullopt},  // two words, none capitalised
      {"بطاقة", "بطاقة"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortName(c.line), c.expected) << c.line;
  }
}

TEST(SenderNames, IsPlausibleName) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Aldi", true},
      {"abc", true},      // a single word of three letters
      {"ab", false},      // two letters
      {"A1 B2", false},   // two letters in all
      {"Gesamt", false},  // table words
      {"Datum", false},
      {"Seite 2 von 3", false},  // first word is a table word
      {"Name", false},
      {"zwei wörter", false},  // two lowercase words
      {"zwei Wörter", true},
      {"", false},
      {"Eine Firma mit einem sehr sehr langen Namen", false},  // 43 characters
      {"Eine Firma mit einem sehr langen Namen", true},        // 38 characters
      {"ÖAMTC", true},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(isPlausibleName(text), expected) << text;
  }
}

TEST(SenderNames, SurvivesHostileInput) {
  std::string longLine(200000, 'a');
  longLine += " GmbH Tel ";
  longLine += std::string(1000, '9');
  EXPECT_EQ(shortName(longLine), std::nullopt);  // far too long for a name
  EXPECT_EQ(shortName(std::string(5000, ':')), std::nullopt);
  EXPECT_EQ(shortName("\xff\xfe Müller"), "Müller");
}

}  // namespace
}  // namespace pendro::RuleAnalyzer
