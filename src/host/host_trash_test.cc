// Black-box tests of `pendro delete` into the desktop's trash and
// `pendro restore`, with a real temporary home and XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "access/library_changes_testing.h"
#include "host/host_testing.h"
#include "library/intent_note.h"
#include "library/trash.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::ProcessResult;

// Runs the pendro binary as a child process on a temporary library and checks both what it prints
// and what it leaves on disk when a document goes into the trash and comes back. The fixture
// stores one document with a fixed id and gives the trash a folder of its own, so expected lines
// and paths can be written out in full. One test builds a half-done deletion by hand and lets the
// next command complete it.
const std::string kA = "11111111-1111-4111-8111-111111111111";
const std::string kLine = "- id " + kA + " \u00B7 Rechnung EWE \u00B7 Rechnung \u00B7 EWE\n";

using testing::readFile;

class TrashTest : public testing::HostTest {
 protected:
  void SetUp() override {
    fx_.add("Rechnung EWE", testing::makeInsight(DocumentCategory::invoice, "EWE"),
            std::string("Volltext EWE"), Date{800000000}, kA);
  }
  fs::path trash() const { return fx_.dir() / "share/Trash"; }
  ProcessResult pendro(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--library", root()});
    testing::ProcessOptions o = options();
    // This has to agree with trash(): the child keeps its Trash folder below XDG_DATA_HOME, so
    // changing one path without the other makes the checks look in the wrong place.
    o.env["XDG_DATA_HOME"] = (fx_.dir() / "share").string();
    return testing::runProcess(PENDRO_PATH, args, o);
  }
  std::vector<StoredDocument> documents() const { return fx_.library()->documents(); }
};

TEST_F(TrashTest, DeleteTrashesTheWholeDocumentAndRestoreBringsItBack) {
  const std::string pdf = readFile(fx_.root() / "Documents/Rechnung EWE.pdf");
  EXPECT_TRUE(hasStreams(pendro({"delete", kA}), "In den Papierkorb gelegt: " + kLine, "", 0));
  EXPECT_TRUE(documents().empty());
  // As a file manager finds them: the files, and where each came from.
  EXPECT_EQ(readFile(trash() / "files/Rechnung EWE.pdf"), pdf);
  EXPECT_EQ(readFile(trash() / "files" / (kA + ".txt")), "Volltext EWE");
  EXPECT_TRUE(fs::exists(trash() / "files" / (kA + ".json")));
  const std::string info = readFile(trash() / "info/Rechnung EWE.pdf.trashinfo");
  // The deletion time differs from run to run, so the comparison stops before DeletionDate= and
  // covers only the header and the encoded original path.
  EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
            "[Trash Info]\nPath=" + encodeTrashPath(root() + "/Documents/Rechnung EWE.pdf") + "\n");
  EXPECT_TRUE(fs::is_empty(fx_.root() / "Records"));

  EXPECT_TRUE(
      hasStreams(pendro({"restore", "Rechnung EWE"}), "Zur\u00fcckgeholt: " + kLine, "", 0));
  ASSERT_EQ(documents().size(), 1u);
  EXPECT_EQ(documents()[0].id.toString(), kA);
  EXPECT_EQ(readFile(fx_.root() / "Documents/Rechnung EWE.pdf"), pdf);
  EXPECT_EQ(*fx_.library()->text(documents()[0].id), "Volltext EWE");
  EXPECT_TRUE(fs::is_empty(trash() / "files"));
  EXPECT_TRUE(fs::is_empty(trash() / "info"));

  EXPECT_TRUE(hasStreams(pendro({"restore", "Rechnung EWE"}), "",
                         "Im Papierkorb liegt kein Dokument \u201ERechnung EWE\u201C dieser "
                         "Bibliothek.\n",
                         1));
  // With --permanently the document bypasses the trash, so the files folder stays as empty as the
  // restore left it.
  EXPECT_TRUE(
      hasStreams(pendro({"delete", kA, "--permanently"}), "Gel\u00f6scht: " + kLine, "", 0));
  EXPECT_TRUE(fs::is_empty(trash() / "files"));
}

TEST_F(TrashTest, ARestoredNameThatIsTakenGetsTheNextFreeOne) {
  ASSERT_EQ(pendro({"delete", kA}).status, 0);
  // This second document takes the name but not the id kA, so restoring by id still finds the
  // first one and only its name has to give way.
  fx_.add("Rechnung EWE", std::nullopt);
  EXPECT_TRUE(hasStreams(
      pendro({"restore", kA}),
      "Zur\u00fcckgeholt: - id " + kA + " \u00B7 Rechnung EWE 2 \u00B7 Rechnung \u00B7 EWE\n", "",
      0));
  EXPECT_EQ(documents().size(), 2u);
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents/Rechnung EWE 2.pdf"));
}

TEST_F(TrashTest, ADeletionCutShortIsFinishedByTheNextChange) {
  // A process killed after the PDF went into the trash leaves its note,
  // its record and its text.
  IntentNote note;
  note.kind = IntentNote::Kind::trash;
  note.id = *Uuid::parse(kA);
  note.from = "Rechnung EWE.pdf";
  note.to = trash().string();
  fs::create_directories(intentFolder(fx_.root()));
  std::ofstream(intentFolder(fx_.root()) / "note.json") << encodeIntent(note);
  Trash(trash(), ::getuid()).put(fx_.root() / "Documents/Rechnung EWE.pdf", 0);

  // adopt-names finds nothing to rename here, so the changes on disk come from finishing the noted
  // deletion.
  EXPECT_TRUE(hasStreams(pendro({"adopt-names"}), "0 Dokumente umbenannt.\n", "", 0));
  EXPECT_TRUE(fs::is_empty(intentFolder(fx_.root())));
  EXPECT_TRUE(fs::is_empty(fx_.root() / "Records"));
  // Getting the text back as well shows that the record and text were moved into the trash, not
  // just dropped from the library.
  EXPECT_TRUE(hasStreams(pendro({"restore", kA}), "Zur\u00fcckgeholt: " + kLine, "", 0));
  EXPECT_EQ(*fx_.library()->text(*Uuid::parse(kA)), "Volltext EWE");
}

}  // namespace
}  // namespace pendro
