// The command-line toolkit over a small program of its own: scanning,
// GNU forms, integers, repeated options, the texts made from the table.
#include "commandline/command_table.h"

#include <gtest/gtest.h>

namespace pendro::commandline {
namespace {

// Every expected text below is derived from this table, so a change here moves kUsage, the help
// text and the manual strings too. It covers the cases that differ: a repeated argument, an option
// with a value, a repeatable one, a plain flag, a name too long for the left column and a hidden
// command.
Program strictProgram() {
  return Program{
      .name = "prog",
      .title = "prog 1 \u2014 Probe",
      .footer = "Ende",
      .strict = true,
      .commands = {{.name = "copy",
                    .usage = {{"copy <datei>\u2026 [--times N] [--tag <name>]\u2026", "kopieren"}},
                    .arguments = {{.name = "datei", .kind = ValueKind::file, .repeated = true}},
                    .options = {{.name = "--times", .value = ValueKind::number},
                                {.name = "--tag",
                                 .value = ValueKind::text,
                                 .placeholder = "<name>",
                                 .repeatable = true},
                                {.name = "--json"}}},
                   {.name = "show-everything-at-once-with-a-long-name",
                    .usage = {{"show-everything-at-once-with-a-long-name <id>", "zeigen"}},
                    .arguments = {{.name = "id", .kind = ValueKind::id}}},
                   {.name = "__secret",
                    .usage = {{"__secret", "nur f\u00fcr Programme"}},
                    .hidden = true}},
  };
}

// Both command lines run past the description column, so their descriptions drop to a line of
// their own, indented to that column. __secret is absent because it is hidden. The text has no
// newline at its end; the tests add one where the scanner's output has it.
const std::string kUsage =
    "prog 1 \u2014 Probe\n"
    "\n"
    "  prog copy <datei>\u2026 [--times N] [--tag <name>]\u2026\n"
    "                                          kopieren\n"
    "  prog show-everything-at-once-with-a-long-name <id>\n"
    "                                          zeigen\n"
    "\n"
    "Ende";

// A failed expectation does not stop the test, so an early exit is reported with its texts and an
// empty result is returned. std::get on the wrong alternative would throw instead and lose that
// message.
ScannedArguments scanned(const Program& p, const std::vector<std::string>& args) {
  auto result = scanCommandLine(p, args, "/work");
  const EarlyExit* exit = std::get_if<EarlyExit>(&result);
  EXPECT_FALSE(exit) << (exit ? exit->err + exit->out : "");
  return exit ? ScannedArguments{} : std::get<ScannedArguments>(result);
}

// Counterpart of scanned() for input that must not get through; an unexpected success is reported
// with the arguments and yields a default EarlyExit.
EarlyExit ended(const Program& p, const std::vector<std::string>& args) {
  auto result = scanCommandLine(p, args, "/work");
  EXPECT_TRUE(std::holds_alternative<EarlyExit>(result)) << ::testing::PrintToString(args);
  return std::holds_alternative<EarlyExit>(result) ? std::get<EarlyExit>(result) : EarlyExit{};
}

TEST(CommandTableTest, UsageTextPutsDescriptionsInOneColumn) {
  EXPECT_EQ(usageText(strictProgram()), kUsage);
}

TEST(CommandTableTest, GnuFormsRepeatedOptionsAndTheEndOfOptions) {
  // The relative lib/ is resolved against the working folder /work and loses its trailing slash.
  // After the bare -- even --json is an ordinary word, so it lands in words and the flag stays
  // unset.
  ScannedArguments s = scanned(strictProgram(), {"copy", "--times=3", "a", "--tag", "x", "--tag=y",
                                                 "--library=lib/", "--", "--json"});
  EXPECT_EQ(s.words, (std::vector<std::string>{"copy", "a", "--json"}));
  // Options are keyed without their dashes, and both spellings, "--tag x" and "--tag=y", append to
  // the same list in the order given.
  EXPECT_EQ(s.options["tag"], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.integer("times"), 3);
  EXPECT_EQ(s.libraryRoot, std::filesystem::path("/work/lib"));
  EXPECT_FALSE(s.flag("json"));
}

TEST(CommandTableTest, IntegersAreCheckedWhenRead) {
  // The same "-1" fails with minimum 0 and passes with the lowest int64_t, so it is the range that
  // refuses it and not the sign. "5x" fails for the rest after the digit, and the long run of
  // nines lies beyond the largest int64_t, 9223372036854775807.
  struct Case {
    std::string value;
    int64_t minimum;
    std::optional<int64_t> parsed;  // none: a usage error
  } cases[] = {
      {"12", 0, 12},
      {"+7", 0, 7},
      {"-1", 0, std::nullopt},
      {"-1", std::numeric_limits<int64_t>::min(), -1},
      {"5x", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"99999999999999999999", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ScannedArguments s;
    // The value is put in the map by hand, without a scan, which shows that the number is checked
    // by integer() and not by the scanner.
    s.options["times"] = {c.value};
    if (c.parsed) {
      EXPECT_EQ(s.integer("times", c.minimum), c.parsed) << c.value;
    } else {
      EXPECT_THROW(s.integer("times", c.minimum), UsageError) << c.value;
    }
  }
  ScannedArguments s;
  s.options["times"] = {"x"};
  try {
    // The message puts the dashes back before the key and names the minimum passed here, 0.
    s.integer("times", 0);
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "--times erwartet eine Zahl ab 0");
  }
}

TEST(CommandTableTest, MisuseEndsWithTheMessageAndTheUsage) {
  // Wrong counts quote the command's whole usage line. --json is known to the program through
  // copy, so another command refuses it as not valid there, while a flag given a value, --json=1,
  // is reported as unknown together with that value.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"copy"}, "Zu wenige Angaben: prog copy <datei>\u2026 [--times N] [--tag <name>]\u2026"},
      {{"show-everything-at-once-with-a-long-name", "1", "2"},
       "Zu viele Angaben: prog show-everything-at-once-with-a-long-name <id>"},
      {{"show-everything-at-once-with-a-long-name", "1", "--json"},
       "Die Option --json gilt nicht f\u00fcr prog show-everything-at-once-with-a-long-name"},
      {{"copy", "a", "--times"}, "--times braucht einen Wert"},
      {{"copy", "a", "--json=1"}, "Unbekannte Option --json=1"},
      {{"copy", "a", "--nope"}, "Unbekannte Option --nope"},
  };
  for (const Case& c : cases) {
    EarlyExit e = ended(strictProgram(), c.args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, c.message + "\n\n" + kUsage + "\n") << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(ended(strictProgram(), {"move"}).err, "Unbekannter Befehl move\n\n" + kUsage + "\n");
}

TEST(CommandTableTest, HelpOfOneCommandAndOfTheProgram) {
  EXPECT_EQ(ended(strictProgram(), {"copy", "--help"}).out,
            "  prog copy <datei>\u2026 [--times N] [--tag <name>]\u2026\n"
            "                                          kopieren\n"
            "\n"
            "Optionen: --times N, --tag <name> (mehrfach), --json\n"
            "Immer: --library <ordner>, --help, --version\n");
  // The order of the words matters: --help after a command explains that command, but before it,
  // or as the plain word help, it prints the usage of the whole program.
  EXPECT_EQ(ended(strictProgram(), {"--help", "copy"}).out, kUsage + "\n");
  EXPECT_EQ(ended(strictProgram(), {"copy", "help"}).out, kUsage + "\n");
  // The version is a literal here and has to follow the one the program prints.
  EXPECT_EQ(ended(strictProgram(), {"copy", "-v"}).out, "1.1.0\n");
}

TEST(CommandTableTest, LenientProgramKeepsOptionsAsWords) {
  Program p = strictProgram();
  p.strict = false;
  ScannedArguments s = scanned(p, {"show-everything-at-once-with-a-long-name", "--times", "2"});
  // The command does not declare --times, copy does; a lenient program still accepts it there and
  // reads its value.
  EXPECT_EQ(s.integer("times"), 2);
  // Without strict, neither the bare -- nor the form with = is understood, a missing value is
  // reported without the usage text, and --help after a command prints the whole usage.
  EXPECT_EQ(ended(p, {"copy", "--"}).err, "Unbekannte Option --\n\n" + kUsage + "\n");
  EXPECT_EQ(ended(p, {"copy", "--times=2"}).err, "Unbekannte Option --times=2\n\n" + kUsage + "\n");
  EXPECT_EQ(ended(p, {"copy", "--times"}).err, "--times braucht einen Wert\n");
  EXPECT_EQ(ended(p, {"copy", "--help"}).out, kUsage + "\n");
}

TEST(CommandTableTest, ManSynopsisAndTagsLeaveHiddenCommandsOut) {
  EXPECT_EQ(manSynopsis(strictProgram()),
            ".B prog copy\n"
            ".RI \"\\%<datei>\u2026 \\%[\\-\\-times\\ N] \\%[\\-\\-tag\\ <name>]\u2026\"\n"
            ".br\n"
            ".B prog show\\-everything\\-at\\-once\\-with\\-a\\-long\\-name\n"
            ".RI \"\\%<id>\"\n"
            ".br\n");
  // The tags of the list of commands: bold words, italic values, breaks
  // only between bracket groups.
  EXPECT_EQ(
      manCommandTags(strictProgram()),
      (std::vector<std::string>{
          "\\%\\fBcopy\\fR \\%\\fIdatei\\fR\u2026 \\%[\\fB\\-\\-times\\fR\\ \\fIN\\fR] "
          "\\%[\\fB\\-\\-tag\\fR\\ \\fIname\\fR]\u2026",
          "\\%\\fBshow\\-everything\\-at\\-once\\-with\\-a\\-long\\-name\\fR \\%\\fIid\\fR"}));
  // Hiding a command only takes it out of the lists; it can still be called.
  EXPECT_TRUE(std::holds_alternative<ScannedArguments>(
      scanCommandLine(strictProgram(), {"__secret"}, "/work")));
}

}  // namespace
}  // namespace pendro::commandline
