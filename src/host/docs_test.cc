// The man pages and the bash completions the build writes keep in step with the programs: every
// command, option and fixed argument word of each usage text, and every
// category, appears in both.
#include <gtest/gtest.h>

#include <set>

#include "platform/file_system.h"
#include "testing/process.h"

namespace pendro {
namespace {

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == '_'; }

bool containsWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool startsWord = at == 0 || !isWordChar(text[at - 1]);
    bool endsWord = at + word.size() == text.size() || !isWordChar(text[at + word.size()]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::vector<std::string> split(const std::string& s, const std::string& separators) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s + separators[0]) {
    if (separators.find(c) == std::string::npos) {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// Commands, fixed argument words ("on|off|status"), options and
// categories named by a usage text.
std::set<std::string> namedWords(const std::string& program, const std::string& usage) {
  std::set<std::string> words;
  for (const std::string& line : split(usage, "\n")) {
    std::vector<std::string> tokens = split(line, " ");
    if (line.rfind("Arten: ", 0) == 0) {
      for (const std::string& c : split(line.substr(7), ", ")) words.insert(c);
      continue;
    }
    for (const std::string& t : split(line, " []|<>,():\u2026")) {
      if (t.rfind("--", 0) == 0 && t.size() > 2) words.insert(t);
    }
    if (line.rfind("  " + program + " ", 0) != 0 || tokens.size() < 2) continue;
    words.insert(tokens[1]);
    for (size_t i = 2; i < tokens.size() && tokens[i].find('|') != std::string::npos; ++i) {
      for (const std::string& w : split(tokens[i], "|")) {
        if (isWordChar(w[0]) && w[0] != '-') words.insert(w);
      }
    }
  }
  return words;
}

TEST(DocumentationTest, ManPagesAndCompletionsKnowEveryCommandAndOption) {
  struct Program {
    std::string name;
    std::string path;
    size_t expectedAtLeast;
  } programs[] = {{"pendro", PENDRO_PATH, 30}, {"pendro-cli", PENDRO_CLI_PATH, 25}};
  for (const Program& p : programs) {
    std::string usage = testing::runProcess(p.path, {"--help"}).out;
    std::set<std::string> words = namedWords(p.name, usage);
    EXPECT_GE(words.size(), p.expectedAtLeast) << ::testing::PrintToString(words);
    std::string dist = std::string(PENDRO_SOURCE_DIR) + "/dist/";
    std::optional<std::string> man = machineFileSystem().read(dist + "man/" + p.name + ".1");
    // The build writes the completions from the command tables.
    std::optional<std::string> completion =
        machineFileSystem().read(std::string(PENDRO_BINARY_DIR) + "/completions/bash/" + p.name);
    ASSERT_TRUE(man && completion) << p.name;
    // roff writes a hyphen as "\-".
    std::string page;
    for (size_t i = 0; i < man->size(); ++i) {
      if ((*man)[i] == '\\' && i + 1 < man->size() && (*man)[i + 1] == '-') continue;
      page += (*man)[i];
    }
    for (const std::string& w : words) {
      EXPECT_TRUE(containsWord(page, w)) << p.name << ".1 lacks " << w;
      EXPECT_TRUE(containsWord(*completion, w)) << "completion of " << p.name << " lacks " << w;
    }
  }
}

}  // namespace
}  // namespace pendro
