// What pendro says when a change cannot be made or has nothing to do: the
// file or folder the failure concerns, and that nothing changed. And what
// it says when a change stopped half-way on a full disk.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <variant>

#include "host/analysis.h"
#include "host/host_testing.h"
#include "host/messages.h"
#include "library/document_library.h"
#include "testing/fake_file_system.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::ProcessResult;
using testing::show;

const std::string kA = "11111111-1111-4111-8111-111111111111";

class ChangeMessagesTest : public testing::HostTest {
 protected:
  void SetUp() override {
    fx_.add("Rechnung EWE", testing::makeInsight(DocumentCategory::invoice, "EWE"), std::nullopt,
            Date{800000000}, kA);
    std::ofstream(fx_.dir() / "notiz.txt") << "keine Bibliothek";
    std::ofstream(fx_.dir() / "stapel.pdf") << "kein PDF";
    fs::create_directories(fx_.dir() / "ordner");
  }
  std::string dir() const { return fx_.dir().string(); }
};

TEST_F(ChangeMessagesTest, EachFailureNamesWhatItConcernsAndChangesNothing) {
  // 100 euro signs: 100 characters, which a name may have, but 300 bytes,
  // more than a file name may have.
  std::string tooLong;
  for (int i = 0; i < 100; ++i) tooLong += "\u20ac";
  const std::string line = "- id " + kA + " \u00B7 Rechnung EWE \u00B7 Rechnung \u00B7 EWE\n";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"rename", kA, tooLong},
       "",
       "Konnte " + root() + "/Documents/" + tooLong +
           ".pdf nicht verschieben: der Name ist zu lang.\n",
       1},
      {{"rename", kA, "Rechnung EWE"},
       line,
       "Das Dokument hei\u00dft schon \u201ERechnung EWE\u201C; nichts ge\u00e4ndert.\n",
       0},
      {{"split", "stapel.pdf", "--apply", "notiz.txt"},
       "",
       dir() + "/notiz.txt ist kein Ordner.\n",
       1},
      {{"absorb", "notiz.txt"}, "", dir() + "/notiz.txt ist kein Ordner.\n", 1},
      {{"import-legacy", "ordner", "ordner"}, "", dir() + "/ordner ist keine Datei.\n", 1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hasStreams(onLibrary(c.args), c.out, c.err, c.status)) << show(c.args);
  }
  EXPECT_TRUE(hasStreams(pendro({"--library", "notiz.txt", "rename", kA, "Neu"}), "",
                         dir() + "/notiz.txt ist kein Ordner.\n", 1));
  // Nothing is left for a later change to finish, and nothing changed.
  EXPECT_TRUE(fs::is_empty(fx_.root() / ".pendro/intents"));
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents/Rechnung EWE.pdf"));
  EXPECT_TRUE(hasStreams(onLibrary({"rename", kA, "Strom"}),
                         "- id " + kA + " \u00B7 Strom \u00B7 Rechnung \u00B7 EWE\n", "", 0));
}

// The records folder is full once the PDF has its new name.
class FullRecords : public FakeFileSystem {
 public:
  bool full = false;
  void writeAtomically(const fs::path& path, std::string_view data) override {
    if (full && path.parent_path().filename() == "Records")
      throw FileSystemError(FileOperation::write, path, std::make_error_code(std::errc::no_space_on_device));
    FakeFileSystem::writeAtomically(path, data);
  }
};

TEST(UnfinishedChangeTest, AFullDiskAfterTheMoveSaysThePdfIsRenamedAndTheNextRunCompletesIt) {
  auto files = std::make_shared<FullRecords>();
  const Uuid id = *Uuid::parse(kA);
  DocumentLibrary library("/bib", false, files, [] { return Date{800000000}; });
  library.add(minimalPdf(1), "Brief", 1, Date{800000000}, id);
  files->full = true;
  try {
    library.rename(id, "Mietvertrag");
    ADD_FAILURE() << "the rename succeeded";
  } catch (const std::exception& e) {
    EXPECT_EQ(host::describeFailure(e),
              "Konnte /bib/Records/" + kA +
                  ".json nicht schreiben: kein Platz mehr auf dem Datentr\u00e4ger. Die PDF-Datei "
                  "hei\u00dft schon \u201EMietvertrag.pdf\u201C; der n\u00e4chste Befehl, der die "
                  "Bibliothek \u00e4ndert, schlie\u00dft die \u00c4nderung ab.");
  }
  files->full = false;
  DocumentLibrary next("/bib", false, files, [] { return Date{800000000}; });
  next.repair();
  StoredDocument doc = next.settled(id);
  EXPECT_EQ(doc.name, "Mietvertrag");
  EXPECT_TRUE(doc.isNamedByUser);
}

// A split into the library run again, after an interruption too, adds
// only the parts that are missing.
class SplitAgainTest : public testing::HostTest {};

TEST_F(SplitAgainTest, ASplitIntoTheLibraryAgainAddsOnlyWhatIsMissing) {
  const std::vector<std::string> split = {"split", testing::kExamples + "scan-stack.pdf",
                                          "--into-library"};
  ProcessResult first = onLibrary(split);
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<StoredDocument> docs = fx_.library()->documents();
  ASSERT_EQ(docs.size(), 6u);
  ASSERT_EQ(onLibrary({"delete", docs[2].id.toString()}).status, 0);

  ProcessResult again = onLibrary(split);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  const std::string there = " (schon in der Bibliothek)\n";
  size_t count = 0;
  for (size_t at = again.out.find(there); at != std::string::npos;
       at = again.out.find(there, at + 1))
    ++count;
  EXPECT_EQ(count, 5u) << again.out;
  EXPECT_NE(again.out.find("- id " + docs[2].id.toString() + " \u00B7 " + docs[2].name + " "),
            std::string::npos)
      << again.out;
  EXPECT_EQ(fx_.library()->documents().size(), 6u);
}

// A PDF that went away between choosing and reading it is "verschwunden";
// one that is there but no PDF stays "keine lesbare PDF-Datei".
TEST_F(ChangeMessagesTest, AVanishedFileIsNoUnreadablePdf) {
  commandline::Environment env;
  env.home = fx_.dir();
  env.workingDirectory = fx_.dir();
  auto call = std::get<host::Call>(host::resolve({"reanalyze", "--all"}, env));
  std::istringstream in;
  std::ostringstream out, err;
  host::Context ctx(env, std::move(call.scan), {in, out, err}, false);
  std::vector<host::AnalysisOutcome> outcomes =
      host::analyzeAll(ctx, {{fx_.dir() / "weg.pdf", Date{800000000}, {}},
                             {fx_.dir() / "stapel.pdf", Date{800000000}, {}}});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].failure, "Die Datei ist verschwunden.");
  EXPECT_EQ(outcomes[1].failure, "keine lesbare PDF-Datei.");
}

}  // namespace
}  // namespace pendro
