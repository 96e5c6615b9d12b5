// The man pages are written by hand around what the command tables give:
// each page's synopsis and the tags of its list of commands are exactly
// those of its program's table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "commandline/command_table.h"
#include "host/host.h"

namespace pendro {
namespace {

// A page that cannot be opened comes back as an empty string, so the callers' comparisons fail
// instead of this function.
std::string readDist(const std::string& name) {
  std::ifstream in(std::string(PENDRO_SOURCE_DIR) + "/dist/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandDocsTest, ManSynopsisComesFromTheTables) {
  const commandline::Program* programs[] = {&host::program(), &cli::program()};
  for (const commandline::Program* p : programs) {
    SCOPED_TRACE(p->name);
    const std::string page = readDist("man/" + p->name + ".1");
    // The synopsis must appear as one unbroken run of bytes, line breaks included.
    EXPECT_NE(page.find(commandline::manSynopsis(*p)), std::string::npos)
        << "expected in the synopsis:\n"
        << commandline::manSynopsis(*p);
  }
}

// The line after each .TP in the section BEFEHLE.
std::vector<std::string> commandTags(const std::string& page) {
  std::vector<std::string> tags;
  // The + 1 steps over the newline before the heading, so the getline below consumes the heading
  // itself; otherwise the loop would stop on it at once. Without that section, npos + 1 wraps to 0
  // and the scan starts at the top of the page.
  std::istringstream in(page.substr(page.find("\n.SH BEFEHLE\n") + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind(".SH ", 0) != 0) {
    // The inner getline takes the tag's line out of the stream: ".TP", "x", "text" yields "x", and
    // "text" is then passed over.
    if (line == ".TP" && std::getline(in, line)) tags.push_back(line);
  }
  return tags;
}

TEST(CommandDocsTest, ManCommandTagsComeFromTheTables) {
  const commandline::Program* programs[] = {&host::program(), &cli::program()};
  for (const commandline::Program* p : programs) {
    SCOPED_TRACE(p->name);
    const std::vector<std::string> expected = commandline::manCommandTags(*p);
    std::string all;
    // Only for the failure message: the expected tags laid out as the page has them.
    for (const std::string& tag : expected) all += ".TP\n" + tag + "\n";
    EXPECT_EQ(commandTags(readDist("man/" + p->name + ".1")), expected) << "expected:\n" << all;
  }
}

TEST(CommandDocsTest, EveryCommandHasItsHelp) {
  const commandline::Program* programs[] = {&host::program(), &cli::program()};
  for (const commandline::Program* p : programs) {
    for (const commandline::CommandSyntax& c : p->commands) {
      if (c.hidden) continue;
      std::optional<std::string> help = commandline::commandHelp(*p, c.name);
      // ASSERT rather than EXPECT, since the next line dereferences the help.
      ASSERT_TRUE(help) << c.name;
      EXPECT_NE(help->find("  " + p->name + " " + c.name), std::string::npos) << *help;
    }
  }
}

}  // namespace
}  // namespace pendro
