// Black-box tests of pendro's commands that change the library: the
// store's operations one to one, adding and analysing scans, and what
// happens on unknown ids, taken names, bad files and read-only libraries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "host/host_testing.h"
#include "platform/file_system.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;
using testing::show;

// Fixed ids, handed to fx_.add, let the expected lines be written out in full. A document added
// without one, such as "Vertrag" in SetUp, has to be looked up by its name.
const std::string kA = "11111111-1111-4111-8111-111111111111";
const std::string kB = "22222222-2222-4222-8222-222222222222";
// Differs from the "Kein Dokument mit der Kennung" text that the single-document commands give for
// an unknown id; reanalyze uses this one, after the id and a colon.
const std::string kGone = "Das Dokument wurde inzwischen verschoben oder gel\u00f6scht.\n";
// Ends in a slash because file names are appended directly. The add command prints each input path
// as it was given, so expected lines begin with kScans too.
const std::string kScans = PENDRO_SOURCE_DIR "/examples/scans/";

// The title differs from the scan name this insight is stored under, which gives adopt-names
// something to rename. Noon UTC is still 30 April in time zones less than twelve hours away, so
// the day in the expected line holds there.
DocumentInsight stadtwerke() {
  DocumentInsight i = testing::makeInsight(DocumentCategory::invoice, "Stadtwerke",
                                           dates::fromCivil({2026, 4, 30, 12, 0, 0}, "UTC"));
  i.title = "Rechnung Stadtwerke";
  return i;
}

// Each test starts from three documents: an analysed invoice, an analysed scan that still has its
// scan name, and a contract without any analysis.
class ChangesTest : public HostTest {
 protected:
  void SetUp() override {
    fx_.add("Rechnung EWE", testing::makeInsight(DocumentCategory::invoice, "EWE"), std::nullopt,
            Date{800000000}, kA);
    fx_.add("Scan 2026-05-08 12.00.00", stadtwerke(), std::nullopt, Date{800000000}, kB);
    // No insight and no fixed id. Its name is the taken one that renaming and absorbing run into,
    // and its missing analysis serves the category test.
    fx_.add("Vertrag", std::nullopt);
  }
  // Returns a copy, or nullopt for an id the library does not have. Using -> on an empty result is
  // undefined, so tests do that only where the document must still exist and check deletions with
  // EXPECT_FALSE.
  std::optional<StoredDocument> document(const std::string& id) {
    for (StoredDocument& d : fx_.library()->documents()) {
      if (d.id.toString() == id) return d;
    }
    return std::nullopt;
  }
};

// The steps build on one another and cannot be reordered: "vertrag" collides with "Vertrag"
// despite the different case and becomes "vertrag 2", and the later lines carry that name. The
// second adopt-names finds nothing to do because restore-name came before it.
TEST_F(ChangesTest, EachChangeOnceInTurn) {
  struct Step {
    std::vector<std::string> args;
    std::string out;
  } steps[] = {
      // A taken name gives the next free one.
      {{"rename", kA, "vertrag"}, "- id " + kA + " \u00B7 vertrag 2 \u00B7 Rechnung \u00B7 EWE\n"},
      {{"category", kA, "contract"},
       "- id " + kA + " \u00B7 vertrag 2 \u00B7 Vertrag \u00B7 EWE\n"},
      {{"forward", kA, "Steuerberater"},
       "Weitergeleitet an Steuerberater: - id " + kA +
           " \u00B7 vertrag 2 \u00B7 Vertrag \u00B7 EWE\n"},
      {{"adopt-names"}, "1 Dokument umbenannt.\n"},
      {{"restore-name", kB},
       "- id " + kB +
           " \u00B7 Scan 2026-05-08 12.00.00 \u00B7 Rechnung \u00B7 Stadtwerke \u00B7 "
           "2026-04-30\n"},
      {{"adopt-names"}, "0 Dokumente umbenannt.\n"},
      {{"delete", kA, "--permanently"},
       "Gel\u00f6scht: - id " + kA + " \u00B7 vertrag 2 \u00B7 Vertrag \u00B7 EWE\n"},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(hasStreams(onLibrary(s.args), s.out, "", 0)) << show(s.args);
    if (s.args[0] == "forward") {
      // The printed line alone would not show that the recipient was stored, so the record is read
      // back.
      EXPECT_EQ(document(kA)->sentToAgent, "Steuerberater");
    } else if (s.args[0] == "adopt-names" && s.out[0] == '1') {
      // adopt-names occurs twice; the leading '1' of the expected output picks the first run.
      // After the second, kB has its scan name again and this check would fail.
      EXPECT_EQ(document(kB)->name, "Rechnung Stadtwerke");
    }
  }
  EXPECT_FALSE(document(kA));
  // Deleting permanently has to remove both halves of a document, the PDF and its record.
  EXPECT_FALSE(fs::exists(fx_.root() / "Documents/vertrag 2.pdf"));
  EXPECT_FALSE(fs::exists(fx_.root() / "Records" / (kA + ".json")));
  // Restoring a name counts as the user's choice, which keeps adopt-names from replacing it again.
  EXPECT_TRUE(document(kB)->isNamedByUser);
}

TEST_F(ChangesTest, UnknownIdsChangeNothing) {
  // One id is well formed but belongs to no document, the other is no id at all; both must give
  // the same message and status.
  for (const std::string& id :
       {std::string("00000000-0000-4000-8000-000000000000"), std::string("keine-id")}) {
    // Only the first list spells out its type; the element type of the whole braced list is
    // deduced from it, and the others convert to it.
    for (std::vector<std::string> args : {std::vector<std::string>{"rename", id, "X"},
                                          {"category", id, "tax"},
                                          {"restore-name", id},
                                          {"forward", id, "X"},
                                          {"delete", id}}) {
      EXPECT_TRUE(hasStreams(onLibrary(args), "", "Kein Dokument mit der Kennung " + id + ".\n", 1))
          << show(args);
    }
  }
  EXPECT_EQ(fx_.library()->documents().size(), 3u);
  EXPECT_EQ(document(kA)->name, "Rechnung EWE");
}

// Here cleaning leaves nothing of ".." or of three spaces. The message quotes the name as typed,
// so the user sees what was refused.
TEST_F(ChangesTest, ANameThatCleansToNothingIsRefused) {
  for (const std::string& name : {std::string(".."), std::string("   ")}) {
    EXPECT_TRUE(hasStreams(onLibrary({"rename", kA, name}), "",
                           "Der Name \u201E" + name +
                               "\u201C bleibt als Dateiname leer; das Dokument wurde nicht "
                               "umbenannt.\n",
                           1))
        << name;
  }
  EXPECT_EQ(document(kA)->name, "Rechnung EWE");
}

TEST_F(ChangesTest, WhatChangesNothingSaysSo) {
  // Makes the name one the user chose, which the cases below depend on; hence ASSERT, as they
  // would mean nothing after a failed rename.
  ASSERT_EQ(onLibrary({"rename", kA, "Eigener Name"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      // The document line as for every rename (the record is written all
      // the same), and a word that the name did not change.
      {{"rename", kA, "Eigener Name"},
       "- id " + std::string(kA) + " \u00b7 Eigener Name \u00b7 Rechnung \u00b7 EWE\n",
       "Das Dokument hei\u00dft schon \u201EEigener Name\u201C; nichts ge\u00e4ndert.\n",
       0},
      // A person's name leaves no name from before to go back to.
      {{"restore-name", kA},
       "",
       "F\u00fcr \u201EEigener Name\u201C ist kein Name von vor der Umbenennung bekannt; nichts "
       "ge\u00e4ndert.\n",
       1},
      {{"rename", kA, ""},
       "",
       "Der Name \u201E\u201C bleibt als Dateiname leer; das Dokument wurde nicht umbenannt.\n",
       1},
  };
  // Status tells the cases apart: renaming to the present name succeeds with 0 and puts its remark
  // on the error stream, while a restore without an earlier name and an empty name fail with 1.
  for (const Case& c : cases)
    EXPECT_TRUE(hasStreams(onLibrary(c.args), c.out, c.err, c.status)) << show(c.args);
  EXPECT_EQ(document(kA)->name, "Eigener Name");
}

// A name from before in decomposed form, as file names from other systems
// come, is the name the library keeps composed: nothing to restore.
TEST_F(ChangesTest, ANameFromBeforeIsTheSameInEitherComposition) {
  // The test needs to know the id beforehand because the record's file is named after it.
  const std::string id = "33333333-3333-4333-8333-333333333333";
  fx_.add("M\u00fcller", std::nullopt, std::nullopt, Date{800000000}, id);
  const fs::path record = fx_.root() / "Records" / (id + ".json");
  std::optional<DocumentRecord> r;
  {
    // The inner block closes the input stream before the same file is opened for writing below.
    std::ifstream in(record, std::ios::binary);
    r = decodeRecord(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  ASSERT_TRUE(r);
  // Here the umlaut is a plain u followed by U+0308, three bytes in UTF-8, where the stored name
  // has the single character U+00FC, two bytes. A comparison byte by byte would take them for
  // different names.
  r->originalName = "Mu\u0308ller";
  // The temporary stream is flushed and closed at the end of this statement, so the command that
  // follows reads a complete record.
  std::ofstream(record, std::ios::binary | std::ios::trunc) << encodeRecord(*r);
  // Status 0, unlike the 1 for a document with no earlier name: here one is known and the document
  // already has it.
  EXPECT_TRUE(hasStreams(onLibrary({"restore-name", id}),
                         "Das Dokument hei\u00dft schon wie vor der Umbenennung: "
                         "\u201EM\u00fcller\u201C; nichts ge\u00e4ndert.\n",
                         "", 0));
}

TEST_F(ChangesTest, CategoriesByTheirGermanNamesToo) {
  struct Case {
    std::string word;
    std::string category;  // shown in the line
  } cases[] = {{"Beleg", "Beleg"}, {"rechnung", "Rechnung"}, {"tax", "Steuer"}};
  // Both the English words and the German names are accepted, the latter in lower case too, but
  // the line shows the German name. The last word has to be "tax", since the check at the end
  // expects it to have stayed.
  for (const Case& c : cases) {
    ProcessResult r = onLibrary({"category", kA, c.word});
    EXPECT_TRUE(hasStreams(
        r, "- id " + kA + " \u00B7 Rechnung EWE \u00B7 " + c.category + " \u00B7 EWE\n", "", 0))
        << c.word;
  }
  // An unknown category is a mistake in the command line and gives status 2, not the 1 of a change
  // that failed.
  EXPECT_TRUE(hasStreams(
      onLibrary({"category", kA, "Quittung"}), "",
      "Unbekannte Art \u201EQuittung\u201C. M\u00f6glich: invoice (Rechnung), receipt (Beleg), "
      "hospitality (Bewirtung), travel (Tanken & Fahrt), contract (Vertrag), letter (Brief), tax "
      "(Steuer), "
      "insurance (Versicherung), bank (Bank), payslip (Gehalt), health (Gesundheit), "
      "identity (Ausweis), other (Sonstiges).\n",
      2));
  EXPECT_EQ(document(kA)->insight->category, DocumentCategory::tax);
}

// The option is tried before, between and after the other arguments. An error still reaches the
// error stream and keeps its status. The permanent deletion stands last because the earlier cases
// need kA.
TEST_F(ChangesTest, QuietPrintsOnlyErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"rename", kA, "Leise", "--quiet"}, "", 0},
      {{"category", "--quiet", kA, "tax"}, "", 0},
      {{"adopt-names", "--quiet"}, "", 0},
      {{"forward", kA, "X", "--quiet"}, "", 0},
      {{"delete", "--quiet", "keine-id"}, "Kein Dokument mit der Kennung keine-id.\n", 1},
      {{"delete", "--quiet", "--permanently", kA}, "", 0},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(hasStreams(onLibrary(c.args), "", c.err, c.status)) << show(c.args);
  // Since nothing was printed, only the library can show that the quiet deletion took place.
  EXPECT_FALSE(document(kA));
}

TEST_F(ChangesTest, CategoryOfADocumentWithoutAnalysis) {
  std::string id;
  // SetUp gave this document no id of its own choosing, so it is found by its name.
  for (const StoredDocument& d : fx_.library()->documents()) {
    if (d.name == "Vertrag") id = d.id.toString();
  }
  // Guards the premise: if the fixture ever gave this document an insight, the test would no
  // longer cover its case.
  ASSERT_FALSE(document(id)->insight);
  ProcessResult r = onLibrary({"category", id, "tax"});
  EXPECT_EQ(r.err, kGone);
  EXPECT_EQ(r.status, 1);
}

TEST_F(ChangesTest, AbsorbAnotherLibrary) {
  testing::LibraryFixture other;
  // The same name as a document already in the receiving library, so the absorbed one must become
  // "Vertrag 2" instead of replacing it.
  other.add("Vertrag", std::nullopt, std::string("Volltext"));
  ProcessResult r = onLibrary({"absorb", other.root().string()});
  EXPECT_EQ(r.out, "1 Dokument \u00fcbernommen.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents/Vertrag 2.pdf"));
  // Absorbing moves documents rather than copying them. That is why the second run below finds
  // none to take over.
  EXPECT_TRUE(other.library()->documents().empty());

  r = onLibrary({"absorb", other.root().string()});
  EXPECT_EQ(r.out, "0 Dokumente \u00fcbernommen.\n");
  // A relative path is resolved against the working directory, and the message gives the full
  // path.
  r = onLibrary({"absorb", "fehlt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Den Ordner " + fx_.dir().string() + "/fehlt gibt es nicht.\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(ChangesTest, ImportLegacyHistory) {
  fs::path old = fx_.dir() / "alt";
  fs::create_directories(old / "pdfs");
  // Only a.pdf and b.pdf exist, while the history has three entries. The one for fehlt.pdf is left
  // out, which gives the count of 2 below.
  fs::copy_file(fx_.root() / "Documents/Vertrag.pdf", old / "pdfs/a.pdf");
  fs::copy_file(fx_.root() / "Documents/Vertrag.pdf", old / "pdfs/b.pdf");
  std::ofstream(old / "history.json")
      << "[{\"id\":\"33333333-3333-4333-8333-333333333333\",\"date\":800000000,\"pageCount\":1,"
         "\"pdfFilename\":\"a.pdf\",\"customName\":\"Mietvertrag\"},"
         "{\"id\":\"44444444-4444-4444-8444-444444444444\",\"date\":800000000,\"pageCount\":1,"
         "\"pdfFilename\":\"b.pdf\"},"
         "{\"id\":\"55555555-5555-4555-8555-555555555555\",\"date\":800000000,\"pageCount\":1,"
         "\"pdfFilename\":\"fehlt.pdf\"}]";
  // Valid JSON, but the entry's id is a number and its other fields are missing, so the failure
  // comes from the contents and not from the syntax.
  std::ofstream(old / "kaputt.json") << "[{\"id\":1}]";

  // The failing calls come first because a successful import renames history.json. They also have
  // to leave that file in place, or the last call could not read it.
  ProcessResult r = onLibrary({"import-legacy", "alt/kaputt.json", "alt/pdfs"});
  EXPECT_EQ(r.out, "");
  // rfind with position 0 matches only at the start. The reason after the colon is left open, as
  // its wording is not what is tested.
  EXPECT_EQ(r.err.rfind("Der Scanverlauf ist nicht lesbar: ", 0), 0u) << r.err;
  EXPECT_EQ(r.status, 1);
  r = onLibrary({"import-legacy", "alt/gibts-nicht.json", "alt/pdfs"});
  EXPECT_EQ(r.err, "Die Datei " + (old / "gibts-nicht.json").string() + " gibt es nicht.\n");
  EXPECT_EQ(r.status, 1);
  r = onLibrary({"import-legacy", "alt/history.json", "alt/fehlt"});
  EXPECT_EQ(r.err, "Den Ordner " + (old / "fehlt").string() + " gibt es nicht.\n");
  EXPECT_EQ(r.status, 1);

  r = onLibrary({"import-legacy", "alt/history.json", "alt/pdfs"});
  EXPECT_EQ(r.out, "2 Dokumente eingelesen.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents/Mietvertrag.pdf"));
  // After the import the history has a new name, so the same command run again would find no
  // history.json.
  EXPECT_TRUE(fs::exists(old / "scan-history.migrated.json"));
  EXPECT_FALSE(fs::exists(old / "history.json"));
}

TEST_F(ChangesTest, SyncOnlyInTheCloudContainer) {
  // onLibrary names a library outside the cloud container. That is no error: status 0, and no
  // .sync folder is created.
  ProcessResult r = onLibrary({"sync", "mac-1"});
  EXPECT_EQ(r.out, "Die Bibliothek liegt nicht in iCloud; es gibt nichts abzugleichen.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(fx_.root() / ".sync"));

  // Once this folder exists, pendro run without a library option uses it as the library.
  fs::path container = fx_.dir() / "Library/Mobile Documents/iCloud~app~pendro~Pendro";
  fs::create_directories(container);
  r = pendro({"sync", "mac-1"});
  EXPECT_EQ(r.out, "Abgleich angefordert.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The request is a file named after the argument, "mac-1", which holds the time in ISO 8601
  // form.
  std::optional<std::string> marker = machineFileSystem().read(container / ".sync/mac-1");
  ASSERT_TRUE(marker);
  EXPECT_TRUE(dates::parseIso8601(*marker)) << *marker;
}

// The library belongs to someone else and may not be written: as root the
// command runs as nobody, otherwise the folders lose their write bits.
TEST_F(ChangesTest, ReadOnlyLibrary) {
  testing::ProcessOptions o = options();
  std::string program = PENDRO_PATH;
  std::string scan = kScans + "scan-01.pdf";
  // Permission bits do not hold root back, so taking them away would prove nothing there; the
  // process has to run as another user.
  if (::geteuid() == 0) {
    o.user = 65534;
    // Amounts to mode 0755: others can enter and read but not write.
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    fs::permissions(fx_.dir(), readable);
    // The source and build trees may lie in a folder that only root can
    // enter (a fresh clone in a private temporary folder): nobody runs a
    // copy of the program on a copy of the scan.
    fs::copy_file(program, fx_.dir() / "pendro");
    fs::copy_file(scan, fx_.dir() / "scan-01.pdf");
    fs::permissions(fx_.dir() / "pendro", readable);
    // A copy can carry over the source's mode, which might not let others read it.
    fs::permissions(fx_.dir() / "scan-01.pdf", fs::perms::others_read, fs::perm_options::add);
    program = fx_.dir() / "pendro";
    scan = fx_.dir() / "scan-01.pdf";
  } else {
    // The empty string stands for the library's root folder itself.
    for (const char* sub : {"", "Documents", "Records"})
      fs::permissions(fx_.root() / sub,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }
  const std::string lib = root();
  // Without a lock file the change cannot even be locked; with one (left by
  // the owner's earlier changes) it fails at its first write.
  struct Case {
    // Cases without the lock file must come before those with it, because once created it stays
    // for the rest of the loop.
    bool lockFileExists;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {false,
       {"rename", kA, "Neu"},
       "Konnte " + lib + "/.pendro.lock nicht sperren: keine Berechtigung.\n"},
      {false,
       {"add", scan},
       scan + ": Konnte " + lib + "/.pendro.lock nicht sperren: keine Berechtigung.\n"},
      {true,
       {"rename", kA, "Neu"},
       "Konnte " + lib + "/.pendro/intents nicht schreiben: keine Berechtigung.\n"},
      {true,
       {"delete", kA},
       "Konnte " + lib + "/.pendro/intents nicht schreiben: keine Berechtigung.\n"},
  };
  for (const Case& c : cases) {
    if (c.lockFileExists && !fs::exists(fx_.root() / ".pendro.lock")) {
      // Creating a file needs write permission on its folder, so the bit is lent to the root
      // folder and withdrawn again below. As root it can stay, since it is the owner's bit and
      // does not help the other user.
      fs::permissions(fx_.root(), fs::perms::owner_write, fs::perm_options::add);
      // Opening the stream is enough to create an empty file; the temporary closes it at once.
      std::ofstream(fx_.root() / ".pendro.lock");
      if (::geteuid() != 0)
        fs::permissions(fx_.root(), fs::perms::owner_write, fs::perm_options::remove);
    }
    std::vector<std::string> args = c.args;
    // runProcess is called directly, with the chosen program and user, so the library option that
    // onLibrary would supply is put in front here.
    args.insert(args.begin(), {"--library", lib});
    EXPECT_TRUE(hasStreams(testing::runProcess(program, args, o), "", c.err, 1)) << show(args);
  }
  EXPECT_EQ(fx_.library()->documents().size(), 3u);
  EXPECT_EQ(document(kA)->name, "Rechnung EWE");
  // Files can be removed from a folder only while it is writable, so the bits are given back at
  // the end. The checks above are EXPECTs, which do not end the test when they fail.
  for (const char* sub : {"", "Documents", "Records"})
    fs::permissions(fx_.root() / sub, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(HostTest, AddAnalysesNamesAndReportsBadFiles) {
  fx_.enableAccess();  // for pendro-cli list
  // Named like a PDF but holding plain text: the contents decide, not the extension.
  std::ofstream(fx_.dir() / "notiz.pdf") << "kein PDF";
  // The unusable files stand between two good ones, which shows that a bad input does not stop
  // those after it, though the status becomes 1.
  ProcessResult r =
      onLibrary({"add", kScans + "scan-01.pdf", "notiz.pdf", "fehlt.pdf", kScans + "scan-04.pdf"});
  EXPECT_EQ(
      r.err,
      "notiz.pdf: \u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, TIFF) noch E-Rechnung (XML).\n"
      "fehlt.pdf: Die Datei gibt es nicht.\n");
  EXPECT_EQ(r.status, 1);
  // One line per document, in the order of the inputs.
  EXPECT_EQ(r.out, kScans +
                       "scan-01.pdf \u2192 Rechnung Stadtwerke M\u00fcnchen 2026-12-08 (Rechnung, "
                       "2026-12-08, 125,40 \u20ac)\n" +
                       kScans +
                       "scan-04.pdf \u2192 Vertrag Telekom Deutschland 2026-02-01 (Vertrag, "
                       "2026-02-01)\n");
  std::vector<StoredDocument> docs = fx_.library()->documents();
  ASSERT_EQ(docs.size(), 2u);
  // Picks the invoice by its category, so the test does not depend on the order in which
  // documents() lists them.
  const StoredDocument& invoice =
      docs[0].insight->category == DocumentCategory::invoice ? docs[0] : docs[1];
  EXPECT_EQ(invoice.insight->category, DocumentCategory::invoice);
  EXPECT_EQ(invoice.name.rfind("Rechnung Stadtwerke M\u00fcnchen", 0), 0u) << invoice.name;
  EXPECT_EQ(invoice.insight->engine, DocumentInsight::Engine::rules);
  // The version a new analysis gets. The reanalyze test below treats 11 as older and expects 12
  // too, so these numbers have to change together.
  EXPECT_EQ(invoice.insight->version, 12);
  EXPECT_EQ(invoice.pageCount, 1);
  EXPECT_FALSE(invoice.isNamedByUser);
  // value_or turns a missing text into an empty one, so the check fails in the ordinary way
  // instead of reading an empty optional.
  EXPECT_NE(fx_.library()->text(invoice.id).value_or("").find("Gesamtbetrag"), std::string::npos);

  // A name of one's own stays, also for several files at once.
  r = onLibrary({"add", "--allow-duplicates", "--name", "Strom", kScans + "scan-01.pdf",
                 kScans + "scan-01.pdf"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The scan is already in the library and is given twice more, hence --allow-duplicates above.
  // One name for two files makes the second "Strom 2".
  EXPECT_NE(r.out.find(" \u2192 Strom (Rechnung, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" \u2192 Strom 2 (Rechnung, "), std::string::npos) << r.out;
}

TEST_F(HostTest, ReanalyzeOlderAnalysesOnlyUnlessAskedFor) {
  DocumentInsight old = testing::makeInsight(DocumentCategory::other, std::nullopt);
  // One below the current version, which alone makes this document due for reanalysis; the letter
  // below is up to date.
  old.version = 11;
  fx_.add("Rechnung Stadtwerke", old, std::nullopt, Date{800000000}, kA);
  fx_.add("Brief", testing::makeInsight(DocumentCategory::letter, "Amt"), std::nullopt,
          Date{800000000}, kB);
  // Pages with a text layer, so that no page needs recognition.
  for (const char* name : {"Rechnung Stadtwerke.pdf", "Brief.pdf"})
    fs::copy_file(kScans + "scan-01.pdf", fx_.root() / "Documents" / name,
                  fs::copy_options::overwrite_existing);

  ProcessResult r = onLibrary({"reanalyze"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("- id " + kA + " \u00B7 ", 0), 0u) << r.out;
  // One line break means one document: the letter, being current, was left alone.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  // Nothing left to do on the second run shows that the first one stored the new version.
  r = onLibrary({"reanalyze"});
  EXPECT_EQ(r.out, "Alle Analysen sind auf dem neuesten Stand.\n");

  // With --all the version no longer matters, so both documents are analysed and two lines come
  // out.
  r = onLibrary({"reanalyze", "--all"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  // Naming an id also reanalyses a document that is up to date. The unknown id is reported without
  // stopping the other, but makes the status 1.
  r = onLibrary({"reanalyze", kB, "00000000-0000-4000-8000-000000000000"});
  EXPECT_EQ(r.out.rfind("- id " + kB + " \u00B7 ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "00000000-0000-4000-8000-000000000000: " + kGone);
  EXPECT_EQ(r.status, 1);
  for (const StoredDocument& d : fx_.library()->documents()) EXPECT_EQ(d.insight->version, 12);
}

}  // namespace
}  // namespace pendro
