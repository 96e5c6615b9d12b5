// The man pages and bash completions are written by hand around what the
// command tables give: each page's synopsis and each completion's command
// and option words are exactly those of its program's table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "commandline/command_table.h"
#include "host/host.h"

namespace pendro {
namespace {

std::string readDist(const std::string& name) {
  std::ifstream in(std::string(PENDRO_SOURCE_DIR) + "/dist/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? "" : line.substr(start);
}

TEST(CommandDocsTest, ManSynopsisAndCompletionWordsComeFromTheTables) {
  const commandline::Program* programs[] = {&host::program(), &cli::program()};
  for (const commandline::Program* p : programs) {
    SCOPED_TRACE(p->name);
    const std::string page = readDist("man/" + p->name + ".1");
    EXPECT_NE(page.find(commandline::manSynopsis(*p)), std::string::npos)
        << "expected in the synopsis:\n"
        << commandline::manSynopsis(*p);
    std::istringstream completion(readDist("bash-completion/" + p->name));
    std::string script, line;
    while (std::getline(completion, line)) script += trimmed(line) + "\n";
    std::istringstream words(commandline::bashCompletionWords(*p));
    while (std::getline(words, line))
      EXPECT_NE(script.find(line + "\n"), std::string::npos) << "completion lacks: " << line;
  }
}

TEST(CommandDocsTest, EveryCommandHasItsHelp) {
  const commandline::Program* programs[] = {&host::program(), &cli::program()};
  for (const commandline::Program* p : programs) {
    for (const commandline::CommandSyntax& c : p->commands) {
      std::optional<std::string> help = commandline::commandHelp(*p, c.name);
      ASSERT_TRUE(help) << c.name;
      EXPECT_NE(help->find("  " + p->name + " " + c.name), std::string::npos) << *help;
    }
  }
}

}  // namespace
}  // namespace pendro
