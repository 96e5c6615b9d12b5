/*
 * Parses small texts with /h as the home folder and compares values, line numbers and full error
 * messages.
 */
#include "base/settings_file.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

// The set sorts its keys, which fixes the order of the known names in the error message.
const std::set<std::string> kKeys = {"access-dir", "library"};

// The values only, by key.
std::map<std::string, std::string> parse(std::string_view text) {
  std::map<std::string, std::string> values;
  for (const auto& [key, setting] : parseSettings(text, "/h/.config/pendro/config", kKeys, "/h"))
    values[key] = setting.value;
  return values;
}

TEST(SettingsFileTest, ReadsKeysCommentsBlanksAndHome) {
  // A # starts a comment only at the head of a line, so here it stays in the value; the \r before
  // the line end is dropped.
  EXPECT_EQ(parse("# Meine Bibliothek\n\n  library =  ~/Papiere  \r\n"
                  "access-dir=/srv/ki # kein Kommentar\n"),
            (std::map<std::string, std::string>{{"library", "/h/Papiere"},
                                                {"access-dir", "/srv/ki # kein Kommentar"}}));
  EXPECT_EQ(parse("library = ~\n"), (std::map<std::string, std::string>{{"library", "/h"}}));
  EXPECT_EQ(parse("library = ~andere/x\n"),
            (std::map<std::string, std::string>{{"library", "~andere/x"}}));
  EXPECT_TRUE(parse("").empty());
  EXPECT_EQ(parseSettings("# a\n\nlibrary = /x\n", "c", kKeys, "/h").at("library"),
            (Setting{"/x", 3}));
}

TEST(SettingsFileTest, NamesFileAndLineOfAMalformedLine) {
  struct Case {
    const char* text;
    size_t line;
    const char* message;
  };
  // One case for each refusal; a repeated key is reported at its second line, here 3, not at the
  // first.
  const Case cases[] = {
      {"library ~/Papiere\n", 1, "erwartet wird \u201eName = Wert\u201c."},
      {"# x\nbibliothek = /a\n", 2,
       "unbekannte Einstellung \u201ebibliothek\u201c (bekannt: access-dir, library)."},
      {"library =\n", 1, "\u201elibrary\u201c hat keinen Wert."},
      {"library = /a\n\nlibrary = /b\n", 3, "\u201elibrary\u201c steht zweimal in der Datei."},
  };
  for (const Case& c : cases) {
    try {
      parse(c.text);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const SettingsFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(std::string(e.what()),
                "Die Einstellungsdatei /h/.config/pendro/config ist in Zeile " +
                    std::to_string(c.line) + " fehlerhaft: " + c.message)
          << c.text;
    }
  }
}

}  // namespace
}  // namespace pendro
