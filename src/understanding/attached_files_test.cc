// The names attached files are shown and written under: whatever a sender
// puts in a file name, the written name stays in its folder.
#include "understanding/attached_files.h"

#include <gtest/gtest.h>

namespace pendro {
namespace {

TEST(AttachedFileNamesTest, SafeNamesStayInTheirFolder) {
  const struct {
    std::string given;
    std::string safe;
  } cases[] = {
      {"Aufmass.png", "Aufmass.png"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\Autostart\\run.bat", "run.bat"},
      {"..", "Anlage"},
      {".", "Anlage"},
      {"", "Anlage"},
      {"/", "Anlage"},
      {".bashrc", "bashrc"},
      {"Liefer\tschein\x01 4711.pdf", "Lieferschein 4711.pdf"},
      {"C:Bericht.pdf", "C-Bericht.pdf"},
      {"Bericht.pdf\x1b[2J", "Bericht.pdf[2J"},
      {"Aufma\u00df 03.2024.tar.gz", "Aufma\u00df 03.2024.tar.gz"},
      {"\xff\xfe.pdf", "Anlage"},
      {std::string(300, 'a') + ".pdf", std::string(120, 'a') + ".pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(AttachedFileNames::safeName(c.given), c.safe);
  }
  EXPECT_EQ(AttachedFileNames::candidate("Anhang.pdf", 1), "Anhang.pdf");
  EXPECT_EQ(AttachedFileNames::candidate("Anhang.pdf", 3), "Anhang 3.pdf");
  EXPECT_EQ(AttachedFileNames::candidate("Anlage", 2), "Anlage 2");
  EXPECT_EQ(AttachedFileNames::printable("a\x1b[2Jb\u200bc"), "a?[2Jb?c");
}

}  // namespace
}  // namespace pendro
