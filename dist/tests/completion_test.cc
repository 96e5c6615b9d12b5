// The shell completions the build wrote, each driven in its own shell as a
// user's <TAB> would: bash through its completion function with COMP_WORDS
// and COMP_CWORD, zsh through its completion system in a pseudo-terminal
// (zsh_complete.zsh), fish through `complete -C`. Every test checks the
// whole list of matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kCompletions = PENDRO_COMPLETIONS_DIR;
const fs::path kPendro = PENDRO_PATH;
const fs::path kLibrary = fs::path(PENDRO_SOURCE_DIR) / "examples/library";

Lines lines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

Lines sorted(Lines l) {
  std::sort(l.begin(), l.end());
  return l;
}

// The ids of the example library, as `pendro __complete ids` prints them:
// the ids of its records and one derived from the name of a PDF without a
// record.
Lines exampleIds() {
  testing::ProcessResult r =
      testing::runProcess(PENDRO_PATH, {"--library", kLibrary.string(), "__complete", "ids"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines ids;
  for (const std::string& line : lines(r.out)) {
    EXPECT_NE(line.find('\t'), std::string::npos) << line;
    ids.push_back(line.substr(0, line.find('\t')));
  }
  EXPECT_EQ(ids.size(), 7u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "6F1C2A9E-3B47-4D21-9A0C-1E5B7D3F8A42"), ids.end());
  return sorted(ids);
}

// The commands of pendro's table that start with `prefix`.
Lines commandsStartingWith(const std::string& prefix) {
  Lines names;
  for (const commandline::CommandSyntax& c : host::program().commands) {
    if (!c.hidden && c.name.rfind(prefix, 0) == 0) names.push_back(c.name);
  }
  if (std::string("help").rfind(prefix, 0) == 0) names.push_back("help");
  return sorted(names);
}

class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    // A folder to complete in: names with blanks, upper-case extensions, a
    // folder, files the patterns leave out.
    for (const char* name : {"Rechnung März.pdf", "Scan 2.PDF", "notiz.txt", "seiten.json",
                             "foto.jpg", "e-rechnung.xml", "liesmich"})
      std::ofstream(work_.path() / name) << "x";
    fs::create_directory(work_.path() / "Ordner mit Leerzeichen");
    fs::create_directory(home_.path() / ".cache");
  }

  testing::ProcessOptions options() const {
    testing::ProcessOptions o;
    o.workingDirectory = work_.path();
    o.env["HOME"] = home_.path().string();
    o.env["XDG_CACHE_HOME"] = (home_.path() / ".cache").string();
    o.env["PATH"] = kPendro.parent_path().string() + ":/usr/bin:/bin";
    o.env["LC_ALL"] = "C.UTF-8";
    return o;
  }

  // COMPREPLY after completing the last of `words` (the program first).
  Lines bash(const std::string& program, const Lines& words) {
    std::vector<std::string> args = {
        "--norc",
        "--noprofile",
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "_" +
            functionName(program) + "; printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        (kCompletions / "bash" / program).string()};
    args.insert(args.end(), words.begin(), words.end());
    testing::ProcessResult r = testing::runProcess("/bin/bash", args, options());
    EXPECT_EQ(r.status, 0) << r.err;
    Lines out = lines(r.out);
    if (out == Lines{""}) out.clear();  // printf prints one empty line for none
    return out;
  }

  // What zsh's completion system offers for `line`.
  Lines zsh(const std::string& line) {
    testing::ProcessResult r = testing::runProcess(
        "/usr/bin/zsh",
        {"-f", (fs::path(PENDRO_SOURCE_DIR) / "dist/tests/zsh_complete.zsh").string(),
         (kCompletions / "zsh").string(), line},
        options());
    EXPECT_EQ(r.status, 0) << r.err;
    // _files adds a folder in two tries; each match counts once.
    Lines out = sorted(lines(r.out));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // What fish offers for `line`, without the descriptions.
  Lines fish(const std::string& program, const std::string& line) {
    testing::ProcessResult r =
        testing::runProcess("/usr/bin/fish",
                            {"--no-config", "-c",
                             "source " + (kCompletions / "fish" / (program + ".fish")).string() +
                                 "; complete -C " + quotedForFish(line)},
                            options());
    EXPECT_EQ(r.status, 0) << r.err;
    Lines out;
    for (const std::string& l : lines(r.out)) out.push_back(l.substr(0, l.find('\t')));
    return sorted(out);
  }

  static std::string functionName(std::string program) {
    std::replace(program.begin(), program.end(), '-', '_');
    return program;
  }

  static std::string quotedForFish(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("\\'") : std::string(1, c);
    return out + "'";
  }

  testing::TempDir home_;
  testing::TempDir work_;
};

TEST_F(CompletionTest, BashGivesEveryMatchAsOneWordAndRunsNothing) {
  struct Case {
    Lines words;
    Lines expected;
  };
  const Case cases[] = {
      {{"pendro", "access", ""}, {"on", "off", "status"}},
      {{"pendro", "re"}, commandsStartingWith("re")},
      {{"pendro", "--library", "/tmp", "acc"}, {"access"}},
      {{"pendro", "scan", "--source", ""}, {"flatbed", "adf", "duplex"}},
      {{"pendro", "scan", "--source=d"}, {"duplex"}},
      {{"pendro", "log", "--"},
       {"--library", "--help", "--version", "--limit", "--json", "--clear"}},
      {{"pendro", "category", "x", "in"}, {"invoice", "insurance"}},
      {{"pendro", "rename", "x", ""}, {}},
      {{"pendro", "add", "R"}, {"Rechnung März.pdf"}},
      {{"pendro", "analyze", ""},
       {"Rechnung März.pdf", "Scan 2.PDF", "e-rechnung.xml", "Ordner mit Leerzeichen"}},
      {{"pendro", "analyze", "--text", ""}, {"notiz.txt", "Ordner mit Leerzeichen"}},
      {{"pendro", "split", "--pages", ""}, {"seiten.json", "Ordner mit Leerzeichen"}},
      {{"pendro", "inbox", ""}, {"Ordner mit Leerzeichen"}},
      {{"pendro", "inbox", "x", "--once", ""}, {}},
      {{"pendro-cli", "list", "--category", "he"}, {"health"}},
      {{"pendro-cli", "mcp", "--"}, {"--library", "--help", "--version", "--as"}},
      {{"pendro-cli", "s"}, {"search", "status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(sorted(bash(c.words.front(), c.words)), sorted(c.expected));
  }
}

TEST_F(CompletionTest, BashAsksTheLibraryOnTheLineForIds) {
  EXPECT_EQ(sorted(bash("pendro", {"pendro", "--library", kLibrary.string(), "delete", ""})),
            exampleIds());
  EXPECT_EQ(sorted(bash("pendro", {kPendro.string(), "--library=" + kLibrary.string(), "reanalyze",
                                   "x", ""})),
            exampleIds());
  EXPECT_EQ(sorted(bash("pendro-cli", {"pendro-cli", "--library", kLibrary.string(), "get", ""})),
            exampleIds());
  // A library that does not exist has no ids; nothing is created.
  EXPECT_EQ(bash("pendro", {"pendro", "--library", "/nonexistent", "delete", ""}), Lines{});
  EXPECT_FALSE(fs::exists("/nonexistent"));
}

TEST_F(CompletionTest, ZshOffersWhatTheTableSays) {
  struct Case {
    std::string line;
    Lines expected;
  };
  const Case cases[] = {
      {"pendro access ", {"off", "on", "status"}},
      {"pendro acc", {"access"}},
      {"pendro scan --mode ", {"color", "gray", "lineart"}},
      {"pendro category x pay", {"payslip"}},
      {"pendro --library " + kLibrary.string() + " restore-name ", exampleIds()},
      {"pendro inbox ", {"Ordner\\ mit\\ Leerzeichen"}},
      {"pendro-cli deadlines --", {"--days", "--help", "--library", "--version"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(zsh(c.line), sorted(c.expected));
  }
}

TEST_F(CompletionTest, FishOffersWhatTheTableSays) {
  struct Case {
    std::string program;
    std::string line;
    Lines expected;
  };
  const Case cases[] = {
      {"pendro", "pendro acc", {"access"}},
      {"pendro", "pendro access ", {"off", "on", "status"}},
      {"pendro", "pendro scan --source ", {"adf", "duplex", "flatbed"}},
      {"pendro", "pendro category x in", {"insurance", "invoice"}},
      {"pendro", "pendro --library " + kLibrary.string() + " forward ", exampleIds()},
      {"pendro", "pendro analyze --text ", {"Ordner mit Leerzeichen/", "notiz.txt"}},
      {"pendro", "pendro absorb ", {"Ordner mit Leerzeichen/"}},
      {"pendro-cli", "pendro-cli list --category he", {"health"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(fish(c.program, c.line), sorted(c.expected));
  }
}

}  // namespace
}  // namespace pendro
