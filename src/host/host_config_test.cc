// Black-box tests of the one library setting: --library, PENDRO_LIBRARY,
// the configuration file and the defaults, as `pendro config` and
// `pendro-cli status` show them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "host/host_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;

// Fixture for running both programs with a configuration file and an environment chosen per test.
// The expected outputs take home() as the home directory: `~/Papiere` in the file has to come out
// as home()/Papiere.
class ConfigTest : public testing::HostTest {
 protected:
  fs::path home() const { return fx_.dir(); }
  fs::path configFile() const { return home() / ".config/pendro/config"; }
  // Replaces whatever text the file held before, since opening an ofstream truncates. The
  // temporary stream is closed at the end of its statement, so the text is complete before a
  // program is started.
  void writeConfig(const fs::path& file, const std::string& text) const {
    // An ofstream creates no folders; without this the open would fail silently and the program
    // would find no file.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  ProcessResult run(const char* program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env) const {
    // Several cases expect access-dir to come from its default or from the file, so the shared
    // options are asked for no access directory.
    ProcessOptions o = options(/*withAccessDir=*/false);
    // Entries of `env` replace options of the same name. An empty value is stored too, which is
    // how a case passes PENDRO_LIBRARY set but empty.
    for (const auto& [k, v] : env) o.env[k] = v;
    return testing::runProcess(program, args, o);
  }
  std::string defaultLibrary() const {
    return (home() / "Library/Application Support" / APP_BUNDLE_ID_FOR_TESTS / "Library").string();
  }
  std::string defaultAccess() const {
    return (home() / "Library/Application Support/Pendro AI Access").string();
  }
};

TEST_F(ConfigTest, TheStrongestSettingWinsAndConfigSaysWhereEachComesFrom) {
  const std::string file = configFile().string();
  const std::string papiere = (home() / "Papiere").string();
  const std::string xdg = (home() / "xdg").string();
  struct Case {
    std::string config;  // written to ~/.config/pendro/config unless empty
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string out;
  } cases[] = {
      {"",
       {"config"},
       {},
       "# Einstellungsdatei: " + file + " (gibt es nicht)\n# Voreinstellung\nlibrary = " +
           defaultLibrary() + "\n# Voreinstellung\naccess-dir = " + defaultAccess() + "\n"},
      {"# meine Papiere\n\nlibrary = ~/Papiere\naccess-dir = ~/ki\n",
       {"config"},
       {},
       "# Einstellungsdatei: " + file + "\n# aus " + file + ", Zeile 3\nlibrary = " + papiere +
           "\n# aus " + file + ", Zeile 4\naccess-dir = " + home().string() + "/ki\n"},
      {"library = ~/Papiere\naccess-dir = ~/ki\n",
       {"config"},
       {{"PENDRO_LIBRARY", "env-lib"}, {"PENDRO_MCP_ACCESS_DIR", "/srv/ki"}},
       "# Einstellungsdatei: " + file + "\n# aus PENDRO_LIBRARY\nlibrary = " + home().string() +
           "/env-lib\n# aus PENDRO_MCP_ACCESS_DIR\naccess-dir = /srv/ki\n"},
      {"library = ~/Papiere\n",
       {"--library", "/opt/lib", "config"},
       {{"PENDRO_LIBRARY", "/env"}},
       "# Einstellungsdatei: " + file + "\n# aus --library\nlibrary = /opt/lib\n# " +
           "Voreinstellung\naccess-dir = " + defaultAccess() + "\n"},
      // An empty PENDRO_LIBRARY counts as unset; XDG_CONFIG_HOME moves the file.
      {"library = ~/Papiere\n",
       {"config"},
       {{"PENDRO_LIBRARY", ""}, {"XDG_CONFIG_HOME", xdg}},
       "# Einstellungsdatei: " + xdg + "/pendro/config (gibt es nicht)\n# Voreinstellung\n" +
           "library = " + defaultLibrary() + "\n# Voreinstellung\naccess-dir = " + defaultAccess() +
           "\n"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The file of the previous case must go, because an empty `config` stands for a missing file,
    // not for an empty one.
    fs::remove(configFile(), ec);
    if (!c.config.empty()) writeConfig(configFile(), c.config);
    EXPECT_TRUE(hasStreams(run(PENDRO_PATH, c.args, c.env), c.out, "", 0))
        << c.config << testing::show(c.args);
  }
}

TEST_F(ConfigTest, BothProgramsReadTheSameLibrary) {
  writeConfig(configFile(), "library = " + root() + "\n");
  fx_.add("Aus der Einstellung", testing::makeInsight(DocumentCategory::letter, "Amt"));
  ProcessResult cli = run(PENDRO_CLI_PATH, {"status"}, {});
  // The line breaks on both sides pin the whole line, so a longer path that merely starts with
  // root() does not match.
  EXPECT_NE(cli.out.find("\nBibliothek: " + root() + "\n"), std::string::npos) << cli.out;
  // The id comes from the fixture's own library, so the rename can succeed only if pendro opened
  // that same library through the file.
  ProcessResult renamed =
      run(PENDRO_PATH, {"rename", fx_.library()->documents()[0].id.toString(), "Umbenannt"}, {});
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  // A named library that does not exist is never made.
  ProcessResult missing =
      run(PENDRO_PATH, {"adopt-names"}, {{"PENDRO_LIBRARY", (home() / "fehlt").string()}});
  // The configuration file still names root(), so this message also shows the environment winning
  // over the file for a command that works on the library.
  EXPECT_TRUE(hasStreams(missing, "",
                         "Den Ordner " + (home() / "fehlt").string() + " gibt es nicht.\n", 1));
}

TEST_F(ConfigTest, AMalformedLineIsAnErrorNamingFileAndLine) {
  const std::string file = configFile().string();
  const std::string prefix = "Die Einstellungsdatei " + file + " ist in Zeile ";
  struct Case {
    std::string config;
    std::string err;
  } cases[] = {
      {"# gut\nlibrary ~/Papiere\n",
       prefix + "2 fehlerhaft: erwartet wird \u201eName = Wert\u201c.\n"},
      {"bibliothek = /a\n", prefix + "1 fehlerhaft: unbekannte Einstellung \u201ebibliothek\u201c "
                                     "(bekannt: access-dir, library).\n"},
      {"library = /a\naccess-dir = relativ\n",
       prefix +
           "2 fehlerhaft: \u201eaccess-dir\u201c braucht einen absoluten Pfad oder ~/\u2026.\n"},
  };
  for (const Case& c : cases) {
    writeConfig(configFile(), c.config);
    // Standard output must stay empty: in the third case even the valid library line before the
    // bad one is not printed.
    EXPECT_TRUE(hasStreams(run(PENDRO_PATH, {"config"}, {}), "", c.err, 1)) << c.config;
    EXPECT_TRUE(hasStreams(run(PENDRO_CLI_PATH, {"status"}, {}), "", c.err, 1)) << c.config;
  }
  // The loop leaves a regular file here, and create_directories cannot make a folder where a file
  // stands. A folder in that place exists but cannot be read as text, so the message differs from
  // the one for a missing file.
  fs::remove(configFile());
  fs::create_directories(configFile());
  EXPECT_TRUE(hasStreams(run(PENDRO_PATH, {"config"}, {}), "",
                         "Die Einstellungsdatei " + file + " ist nicht lesbar.\n", 1));
}

TEST_F(ConfigTest, AnEmptyFileSetsNothing) {
  // The file exists with no content, so the header expected below lacks "(gibt es nicht)" while
  // both values are still the defaults.
  writeConfig(configFile(), "");
  const std::string file = configFile().string();
  EXPECT_TRUE(hasStreams(run(PENDRO_PATH, {"config"}, {}),
                         "# Einstellungsdatei: " + file +
                             "\n# Voreinstellung\nlibrary = " + defaultLibrary() +
                             "\n# Voreinstellung\naccess-dir = " + defaultAccess() + "\n",
                         "", 0));
  ProcessResult cli = run(PENDRO_CLI_PATH, {"status"}, {});
  // The test itself creates no library at the default path, yet status has to succeed and name it.
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_NE(cli.out.find("\nBibliothek: " + defaultLibrary() + "\n"), std::string::npos) << cli.out;
}

// Nobody writes into the FIFO: a program that waited for it would never start.
TEST_F(ConfigTest, AFifoInTheFilesPlaceIsRefusedAtOnce) {
  fs::create_directories(configFile().parent_path());
  // Mode 0600 lets the owner read, so missing permission is not what causes the refusal. Without
  // the FIFO the loop would only test a missing file, hence ASSERT.
  ASSERT_EQ(::mkfifo(configFile().c_str(), 0600), 0);
  const std::string err = "Die Einstellungsdatei " + configFile().string() + " ist nicht lesbar.\n";
  const std::pair<const char*, const char*> calls[] = {{PENDRO_PATH, "config"},
                                                       {PENDRO_CLI_PATH, "status"}};
  for (const auto& [program, command] : calls) {
    // Opening a FIFO for reading normally blocks until a writer appears, so the child is awaited
    // with a limit of ten seconds instead of through run(), which passes none.
    testing::ChildProcess child(program, {command}, options(/*withAccessDir=*/false));
    EXPECT_TRUE(hasStreams(child.finish(std::chrono::seconds(10)), "", err, 1)) << program;
  }
}

}  // namespace
}  // namespace pendro
