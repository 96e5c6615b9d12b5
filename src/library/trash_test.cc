/*
 * Exercises trashing, listing and restoring on real folders below `dir_`, first through Trash
 * itself and then through DocumentLibrary, which is handed the same home trash folder. Broken
 * contents (bad infos, orphaned files, FIFOs) are planted directly in `files/` and `info/`, and
 * results are checked both by return value and by what lies on disk. One test leaves `dir_` for a
 * second file system and is skipped where there is none. The last tests need no folder: they check
 * the text of an intent note and the path encoding.
 */
#include "library/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "library/document_library.h"
#include "library/intent_note.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// The whole file as bytes. One that cannot be opened gives "" instead of an error, so a comparison
// with expected content fails.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The home trash and the library both lie below `dir_`, on one file system, so trashFor() picks
// the home trash for the library's files.
class TrashTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(dir_ / "Bibliothek" / "Documents");
  }
  fs::path home() const { return dir_ / "share" / "Trash"; }
  // Makes the parent folders first, so that a test can plant files in the trash before any put()
  // has made its folders.
  fs::path save(const std::string& name, const std::string& bytes) {
    fs::create_directories((dir_ / name).parent_path());
    return TempFolderTest::save(name, bytes);
  }
  // A new object at each call: what one step leaves for the next is held on disk alone.
  Trash trash() const { return Trash(home(), ::getuid()); }
};

// The name has a space, an umlaut and a percent sign. It stays as it is in `files/` and in the
// info's own name; only the Path= line is encoded.
TEST_F(TrashTest, PutsAFileWithItsInfoAndGivesItBack) {
  fs::path pdf = save("Bibliothek/Documents/Brief an Ämter 100%.pdf", "%PDF-1.4 eins");
  std::time_t when = 1766000000;
  TrashEntry entry = trash().put(pdf, when);

  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(entry.file, home() / "files" / "Brief an Ämter 100%.pdf");
  EXPECT_EQ(slurp(entry.file), "%PDF-1.4 eins");
  // The expected date goes through local time as formatDate() does, so the test holds in any time
  // zone.
  std::tm local{};
  localtime_r(&when, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  EXPECT_EQ(
      slurp(home() / "info" / "Brief an Ämter 100%.pdf.trashinfo"),
      "[Trash Info]\nPath=" + encodeTrashPath(pdf.string()) + "\nDeletionDate=" + date + "\n");
  // Spelled out because the check above uses encodeTrashPath() on both sides and would agree with
  // a wrong encoding: the space is 20, "Ä" is the two bytes C3 84, "%" is 25.
  EXPECT_NE(encodeTrashPath(pdf.string()).find("Brief%20an%20%C3%84mter%20100%25.pdf"),
            std::string::npos);

  std::vector<TrashEntry> found = trash().entries(dir_ / "Bibliothek");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].originalPath, pdf);
  EXPECT_EQ(found[0].deletionDate, date);
  // A folder that does not exist is no error: the home trash is still read, and its entry is
  // dropped because its original path lies elsewhere.
  EXPECT_TRUE(trash().entries(dir_ / "anderswo").empty());

  trash().restore(found[0]);
  EXPECT_EQ(slurp(pdf), "%PDF-1.4 eins");
  EXPECT_TRUE(trash().entries(dir_ / "Bibliothek").empty());
  // An info left behind would keep the name taken for later files, so restoring has to remove it
  // too.
  EXPECT_TRUE(fs::is_empty(home() / "info"));
}

// The names follow claimInfo()'s count. The second file finds the info of "Brief.pdf" taken and
// becomes "Brief 2.pdf". The third gets past 1 and 2, claims an info for "Brief 3.pdf", finds the
// foreign file in `files/`, gives that info up and ends as "Brief 4.pdf".
TEST_F(TrashTest, TakesTheNextFreeNameAndNeverReplaces) {
  fs::path pdf = dir_ / "Bibliothek/Documents/Brief.pdf";
  save("Bibliothek/Documents/Brief.pdf", "alt");
  trash().put(pdf, 0);
  save("Bibliothek/Documents/Brief.pdf", "neu");
  TrashEntry second = trash().put(pdf, 0);
  EXPECT_EQ(second.file.filename(), "Brief 2.pdf");
  // A file left in files/ without its info is not taken over either.
  save("share/Trash/files/Brief 3.pdf", "fremd");
  save("Bibliothek/Documents/Brief.pdf", "dritte");
  EXPECT_EQ(trash().put(pdf, 0).file.filename(), "Brief 4.pdf");
  EXPECT_EQ(slurp(home() / "files/Brief 3.pdf"), "fremd");

  // The original place is taken again: restoring replaces nothing.
  save("Bibliothek/Documents/Brief.pdf", "jetzt");
  // The refused restore must leave both sides as they were, the new file at the original place and
  // the old one in the trash with its info.
  EXPECT_THROW(trash().restore(second), TrashError);
  EXPECT_EQ(slurp(pdf), "jetzt");
  EXPECT_EQ(slurp(second.file), "neu");
  // "Brief.pdf", "Brief 2.pdf" and "Brief 4.pdf"; the foreign "Brief 3.pdf" has no info and so is
  // no entry.
  EXPECT_EQ(trash().entries(dir_ / "Bibliothek").size(), 3u);
}

// Each planted info fails another condition of readInfo(): "kaputt" has no header line,
// "ohne-datei" has no file in `files/`, and the path of "falsch" decodes to "" because "%G1" is no
// hex pair. The sound entry beside them must still be found.
TEST_F(TrashTest, PassesOverBrokenInfoFiles) {
  save("Bibliothek/Documents/A.pdf", "a");
  trash().put(dir_ / "Bibliothek/Documents/A.pdf", 0);
  save("share/Trash/info/kaputt.pdf.trashinfo", "kein Kopf\nPath=/x\n");
  save("share/Trash/files/kaputt.pdf", "x");
  save("share/Trash/info/ohne-datei.pdf.trashinfo",
       "[Trash Info]\nPath=" + encodeTrashPath((dir_ / "Bibliothek/Documents/B.pdf").string()) +
           "\n");
  save("share/Trash/info/falsch.pdf.trashinfo", "[Trash Info]\nPath=%G1\n");
  save("share/Trash/files/falsch.pdf", "x");
  std::vector<TrashEntry> found = trash().entries(dir_ / "Bibliothek");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file.filename(), "A.pdf");
}

// The info in the volume's trash holds a path relative to the volume's top, so finding the entry
// below `folder` also shows that readInfo() makes it absolute again.
TEST_F(TrashTest, UsesTheTrashOfTheFilesOwnFileSystem) {
  struct stat shm, tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  fs::path volumeTrash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  // Noted before put() may create the folder: at the end it is removed only if it was not there
  // before, since otherwise it may hold the user's own trashed files.
  bool hadTrash = fs::exists(volumeTrash);
  // The process id keeps test runs that overlap out of each other's folder.
  fs::path folder = fs::path("/dev/shm") / ("pendro-trash-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "X.pdf") << "x";
  TrashEntry entry = trash().put(folder / "X.pdf", 0);
  EXPECT_EQ(entry.file.parent_path().parent_path(), volumeTrash);
  EXPECT_FALSE(fs::exists(home() / "files" / "X.pdf"));
  // `folder` must still exist here, as entries() looks for a volume's trash only when the folder
  // it is given exists.
  std::vector<TrashEntry> found = trash().entries(folder);
  ASSERT_EQ(found.size(), 1u);
  trash().restore(found[0]);
  EXPECT_TRUE(fs::exists(folder / "X.pdf"));
  fs::remove_all(folder);
  if (!hadTrash) fs::remove_all(volumeTrash);
}

// The listing is taken once and used for both restores, so the second one works from entries whose
// files have already left the trash.
TEST_F(TrashTest, RestoresADocumentWithTheRecordReadWhenListed) {
  DocumentLibrary library(dir_ / "Bibliothek", false);
  const Uuid id = *Uuid::parse("22222222-2222-4222-8222-222222222222");
  library.add("%PDF-1.4 Brief", std::string("Brief"), 1, Date{1700000000}, id);
  library.trashDocument(id, home());
  std::vector<DocumentLibrary::TrashedDocument> trashed = library.trashedDocuments(home());
  ASSERT_EQ(trashed.size(), 1u);
  ASSERT_TRUE(trashed[0].recordContent);
  EXPECT_EQ(trashed[0].recordContent->id, id);
  EXPECT_EQ(library.restoreFromTrash(trashed[0], home()).id, id);
  EXPECT_EQ(library.documents().size(), 1u);
  // Once it is back, a second restore of the same listing finds it there.
  EXPECT_THROW(library.restoreFromTrash(trashed[0], home()), TrashError);
}

TEST_F(TrashTest, FindsATrashedDocumentByIdOrName) {
  DocumentLibrary library(dir_ / "Bibliothek", false);
  const Uuid id = *Uuid::parse("33333333-3333-4333-8333-333333333333");
  library.add("%PDF-1.4 Brief", std::string("Brief an Ämter"), 1, Date{1700000000}, id);
  library.trashDocument(id, home());
  ASSERT_TRUE(library.latestTrashed(id.toString(), home()));
  EXPECT_EQ(library.latestTrashed(id.toString(), home())->id, id);
  // The name in either composition.
  EXPECT_EQ(library.latestTrashed("Brief an A\u0308mter", home())->id, id);
  // The whole name has to match: "Brief" is only the beginning of this document's name.
  EXPECT_FALSE(library.latestTrashed("Brief", home()));
  EXPECT_FALSE(library.latestTrashed("44444444-4444-4444-8444-444444444444", home()));
}

// A name alone gives nothing to put back, so the library must report its own error, not succeed
// without effect.
TEST_F(TrashTest, ARestoreOfNeitherRecordNorPdfFindsNothing) {
  DocumentLibrary library(dir_ / "Bibliothek", false);
  DocumentLibrary::TrashedDocument nothing;
  nothing.name = "Brief";
  EXPECT_THROW(library.restoreFromTrash(nothing, home()), DocumentLibraryError);
  // A record entry whose content could not be read counts as none.
  nothing.record = TrashEntry{home() / "files" / "x.json", home() / "info" / "x.json.trashinfo",
                              dir_ / "Bibliothek" / "Records" / "x.json", "2024-01-01T00:00:00"};
  EXPECT_THROW(library.restoreFromTrash(nothing, home()), DocumentLibraryError);
}

// Both places where a FIFO can lie are covered: as the info of "leer.pdf" and as the trashed file
// "r.json". Opening either for a blocking read would hang the test, as nothing ever writes to
// them.
TEST_F(TrashTest, PassesOverFifosInsteadOfWaitingForThem) {
  save("share/Trash/files/leer.pdf", "x");
  // save() has made only `files/` so far, and mkfifo() creates no parent folders.
  fs::create_directories(home() / "info");
  ASSERT_EQ(::mkfifo((home() / "info" / "leer.pdf.trashinfo").c_str(), 0600), 0);
  // A record in the trash that is a FIFO, with an info that names the
  // library's Records.
  ASSERT_EQ(::mkfifo((home() / "files" / "r.json").c_str(), 0600), 0);
  save("share/Trash/info/r.json.trashinfo",
       "[Trash Info]\nPath=" + encodeTrashPath((dir_ / "Bibliothek/Records/r.json").string()) +
           "\nDeletionDate=2024-01-01T00:00:00\n");
  // The one entry is "r.json": entries() reads its info but only checks that the file exists,
  // without opening it. The library, which needs the record's content, must list nothing.
  EXPECT_EQ(trash().entries(dir_ / "Bibliothek").size(), 1u);
  DocumentLibrary library(dir_ / "Bibliothek", false);
  EXPECT_TRUE(library.trashedDocuments(home()).empty());
}

// The note is compared byte for byte, which fixes the order of the keys as well as their values.
TEST(TrashPathTest, ANoteOfATrashingNamesTheHomeTrash) {
  IntentNote note;
  note.kind = IntentNote::Kind::trash;
  note.id = *Uuid::parse("11111111-1111-4111-8111-111111111111");
  note.from = "Brief.pdf";
  note.to = "/home/max/.local/share/Trash";
  const std::string bytes = encodeIntent(note);
  EXPECT_EQ(bytes,
            "{\"change\":\"trash\",\"id\":\"11111111-1111-4111-8111-111111111111\",\"from\":"
            "\"Brief.pdf\",\"to\":\"/home/max/.local/share/Trash\"}");
  EXPECT_EQ(decodeIntent(bytes), note);
  // A trash that is no absolute folder is no note of ours.
  EXPECT_FALSE(
      decodeIntent("{\"change\":\"trash\",\"id\":\"11111111-1111-4111-8111-"
                   "111111111111\",\"from\":\"Brief.pdf\",\"to\":\"Trash\"}"));
}

TEST(TrashPathTest, EncodesEveryByteButTheSafeOnes) {
  EXPECT_EQ(encodeTrashPath("/a b/ä#%?.pdf"), "/a%20b/%C3%A4%23%25%3F.pdf");
  EXPECT_EQ(decodeTrashPath("/a%20b/%C3%A4%23%25%3F.pdf"), "/a b/ä#%?.pdf");
  // Malformed escapes void the whole path, not just the bad part: "%2" ends before its second
  // digit, and "zz" is not hexadecimal.
  EXPECT_EQ(decodeTrashPath("/a%2"), "");
  EXPECT_EQ(decodeTrashPath("/a%zz"), "");
}

}  // namespace
}  // namespace pendro
