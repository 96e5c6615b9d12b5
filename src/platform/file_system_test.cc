/*
 * Checks the POSIX file system against real temporary folders and the in-memory fake against the
 * same contract, so that store tests run on the fake can stand for the machine. Each test builds
 * its own folder or its own fake, hence no test depends on another's files or order. The POSIX
 * tests mostly prepare files with the standard library, act through the interface, then compare
 * contents and sorted listings. Because listings include hidden entries, comparing a whole listing
 * also shows whether a temporary file was left behind. Two tests add threads or a child process to
 * force races over one path.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/pdf_page_count.h"
#include "platform/pdf_writer_testing.h"
#include "testing/fake_file_system.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// Content large enough to take several reads and writes.
std::string minimalPdfForMove() {
  std::string out;
  // The text runs "0 1 2 3 ..." until it has at least 300000 bytes. As the numbers keep rising, a
  // block that is lost, doubled or written in the wrong place changes the string, which a repeated
  // filler character could hide.
  for (int i = 0; out.size() < 300000; ++i) out += std::to_string(i) + ' ';
  return out;
}

// A fresh folder under the temporary directory, removed afterwards.
class TempFolder : public testing::TempDir {
 public:
  // `name` may contain a subfolder ("elsewhere/b.json"), which must exist already. The stream is a
  // temporary destroyed at the end of its statement, so the file is flushed and closed before the
  // path is returned.
  fs::path write(const std::string& name, const std::string& content) const {
    fs::path p = path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

// Sorted, because list() gives the platform's order, which a test cannot predict.
std::vector<std::string> names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The result points into `entries` and is valid only as long as that vector; null when no entry
// has the name.
const DirectoryEntry* entry(const std::vector<DirectoryEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TEST(SamePlaceTest, OneFolderUnderEveryNameAndNoOtherOne) {
  TempFolder folder;
  const fs::path a = folder.path() / "a";
  fs::create_directories(a / "b");
  fs::create_directories(folder.path() / "c");
  fs::create_directory_symlink(a, folder.path() / "link");
  EXPECT_TRUE(samePlace(a, a));
  EXPECT_TRUE(samePlace(a, folder.path() / "link"));
  // "a/b/.." resolves to "a", and the trailing slash on the other side must not count.
  EXPECT_TRUE(samePlace(a / "b" / "..", a.string() + "/"));
  EXPECT_FALSE(samePlace(a, folder.path() / "c"));
  EXPECT_FALSE(samePlace(a, a / "b"));
  // One of them is not there: never the same.
  EXPECT_FALSE(samePlace(a, folder.path() / "fehlt"));
}

TEST(SamePlaceTest, PathsThatAreNotThereAreTheSameByName) {
  TempFolder folder;
  fs::create_directories(folder.path() / "a");
  fs::create_directory_symlink(folder.path() / "a", folder.path() / "link");
  // Only the last component is absent; its folder exists and can be reached through the link. So
  // "link/./fehlt" resolves to "a/fehlt" by following the link and dropping the ".", and the
  // remaining names decide.
  const fs::path missing = folder.path() / "a" / "fehlt";
  EXPECT_TRUE(samePlace(missing, missing.string() + "/"));
  EXPECT_TRUE(samePlace(missing, folder.path() / "link" / "." / "fehlt"));
  EXPECT_FALSE(samePlace(missing, folder.path() / "a" / "anders"));
}

TEST(PosixFileSystemTest, ListsHiddenEntriesWithTheirValuesAndNoCloudState) {
  TempFolder dir;
  PosixFileSystem fsys;
  dir.write("a.pdf", "12345");
  dir.write(".Brief.pdf.icloud", "x");
  fs::create_directory(dir.path() / "sub.pdf");
  // The link's target is not there. The entry must still be listed, but without values, since its
  // attributes are read through the link.
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.pdf");

  auto listed = fsys.list(dir.path());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(names(*listed),
            (std::vector<std::string>{".Brief.pdf.icloud", "a.pdf", "dangling.pdf", "sub.pdf"}));

  const DirectoryEntry* a = entry(*listed, "a.pdf");
  ASSERT_TRUE(a->values.has_value());
  EXPECT_EQ(a->path, dir.path() / "a.pdf");
  EXPECT_EQ(a->values->fileSize, 5);
  ASSERT_TRUE(a->values->modificationDate.has_value());
  // Five minutes of tolerance: enough to show that the date is on the right epoch and in seconds,
  // without depending on how fast the test runs.
  EXPECT_NEAR(a->values->modificationDate->seconds, Date::now().seconds, 300);
  EXPECT_FALSE(a->values->downloadingStatus.has_value());
  EXPECT_FALSE(a->values->isUploaded.has_value());
  EXPECT_FALSE(a->values->isUploading.has_value());
  EXPECT_FALSE(a->values->uploadingError.has_value());
  EXPECT_FALSE(a->values->downloadingError.has_value());

  EXPECT_FALSE(entry(*listed, "dangling.pdf")->values.has_value());
  ASSERT_TRUE(entry(*listed, "sub.pdf")->values.has_value());
  // A folder has attributes but no file size, which is a different case from the dangling link,
  // where the whole set is absent.
  EXPECT_FALSE(entry(*listed, "sub.pdf")->values->fileSize.has_value());
}

TEST(PosixFileSystemTest, WhatCannotBeReadIsAbsent) {
  TempFolder dir;
  PosixFileSystem fsys;
  fs::path file = dir.write("f.txt", "inhalt");
  fs::create_directory(dir.path() / "folder");

  EXPECT_EQ(fsys.read(file), "inhalt");
  EXPECT_FALSE(fsys.read(dir.path() / "none").has_value());
  EXPECT_FALSE(fsys.read(dir.path() / "folder").has_value());
  EXPECT_FALSE(fsys.list(dir.path() / "none").has_value());
  EXPECT_FALSE(fsys.list(file).has_value());
  EXPECT_FALSE(fsys.resourceValues(dir.path() / "none").has_value());
  EXPECT_TRUE(fsys.exists(file));
  EXPECT_FALSE(fsys.exists(dir.path() / "none"));
  EXPECT_TRUE(fsys.isDirectory(dir.path() / "folder"));
  EXPECT_FALSE(fsys.isDirectory(file));
  // With no cloud service there is nothing to fetch, and the request counts as granted.
  EXPECT_TRUE(fsys.startDownloading(file));

  if (::geteuid() != 0) {  // permissions do not bind root
    // These steps come last because they take away the access that the checks above rely on.
    fs::permissions(dir.path() / "folder", fs::perms::none);
    EXPECT_FALSE(fsys.list(dir.path() / "folder").has_value());
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(fsys.isReadable(file));
    EXPECT_FALSE(fsys.read(file).has_value());
  }
}

TEST(PosixFileSystemTest, AFolderReaderGivesTheStampsThatItsReadsGive) {
  TempFolder dir;
  PosixFileSystem fsys;
  dir.write("a.json", "{}");
  fs::create_directory(dir.path() / "elsewhere");
  dir.write("elsewhere/b.json", "{\"b\":1}");
  fs::create_symlink(dir.path() / "elsewhere" / "b.json", dir.path() / "link.json");
  std::unique_ptr<FolderReader> reader = fsys.folderReader(dir.path(), ReadRules());
  // Covers a plain file, a file reached through a symbolic link and a name that does not exist.
  for (const std::string name : {"a.json", "link.json", "none.json"}) {
    std::string bytes;
    // Declared inside the loop, so that a stamp from the previous name cannot pass for this one's.
    std::optional<FileStamp> read, stamped;
    reader->read(name, bytes, &read);
    // True means that the reader can answer, not that the file exists: for "none.json" it returns
    // true and leaves `stamped` empty, equal to the empty `read`.
    ASSERT_TRUE(reader->stamp(name, stamped)) << name;
    EXPECT_EQ(stamped, read) << name;
    // The lookup by path must agree in every field, the link flag included, since a caller may
    // compare stamps obtained in either way.
    EXPECT_EQ(stamped, fsys.stamp(dir.path() / name)) << name;
  }
  // Checked separately because the comparisons above would also hold if all three ways failed to
  // notice the link.
  std::optional<FileStamp> link;
  reader->stamp("link.json", link);
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->throughLink);
}

TEST(PosixFileSystemTest, ChangesReplaceMoveAndRemove) {
  TempFolder dir;
  PosixFileSystem fsys;
  fs::path target = dir.path() / "Records" / "a.json";

  EXPECT_TRUE(fsys.createDirectories(dir.path() / "Records"));
  // Creating a folder that is already there counts as success.
  EXPECT_TRUE(fsys.createDirectories(dir.path() / "Records"));
  fsys.writeAtomically(target, "eins");
  fsys.writeAtomically(target, "zwei");
  EXPECT_EQ(fsys.read(target), "zwei");
  // A leftover temporary file from either write would appear here as a second name.
  EXPECT_EQ(names(*fsys.list(dir.path() / "Records")), std::vector<std::string>{"a.json"});
  // Writing does not create missing parents; that is left to createDirectories().
  EXPECT_THROW(fsys.writeAtomically(dir.path() / "none" / "a.json", "x"), FileSystemError);

  fsys.append(dir.path() / "log", "a\n");
  fsys.append(dir.path() / "log", "b\n");
  EXPECT_EQ(fsys.read(dir.path() / "log"), "a\nb\n");

  fs::path moved = dir.path() / "b.json";
  fsys.move(target, moved);
  EXPECT_FALSE(fsys.exists(target));
  EXPECT_EQ(fsys.read(moved), "zwei");
  // The move took the file away, so the source is written again to have something to move onto the
  // existing `moved`.
  fsys.writeAtomically(target, "drei");
  EXPECT_THROW(fsys.move(target, moved), FileSystemError);  // never replaces
  EXPECT_EQ(fsys.read(moved), "zwei");

  // The folder still holds a.json ("drei"), so this removes a folder with content; the second
  // removal below finds nothing and must throw.
  fsys.remove(dir.path() / "Records");
  EXPECT_FALSE(fsys.exists(dir.path() / "Records"));
  EXPECT_THROW(fsys.remove(dir.path() / "Records"), FileSystemError);

  // A file in the way of a folder.
  EXPECT_FALSE(fsys.createDirectories(dir.path() / "log" / "sub"));
}

TEST(PosixFileSystemTest, ANewFileNeverReplacesOne) {
  TempFolder dir;
  fs::path target = dir.write("Scan Teil 1.pdf", "alt");
  // Caught by hand rather than with EXPECT_THROW, because the code and the path in the exception
  // matter: callers tell a taken name from other failures by file_exists.
  try {
    writeNewFile(target, "neu");
    ADD_FAILURE() << "replaced an existing file";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
    EXPECT_EQ(e.path(), target);
  }
  EXPECT_EQ(machineFileSystem().read(target), "alt");
  writeNewFile(dir.path() / "Scan Teil 2.pdf", "zwei");
  EXPECT_EQ(machineFileSystem().read(dir.path() / "Scan Teil 2.pdf"), "zwei");
  // The expected mode is 0644: the owner reads and writes, the rest only read. The mask keeps the
  // nine permission bits and drops set-ID and sticky bits.
  EXPECT_EQ(fs::status(dir.path() / "Scan Teil 2.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_THROW(writeNewFile(dir.path() / "fehlt" / "a.pdf", "x"), FileSystemError);
  // No temporary file stays behind.
  EXPECT_EQ(names(*machineFileSystem().list(dir.path())),
            (std::vector<std::string>{"Scan Teil 1.pdf", "Scan Teil 2.pdf"}));
}

// Threads racing for one name: exactly one writes it, whole; the others are
// told the name is taken.
TEST(PosixFileSystemTest, OneOfManyWritersOfANewFileWins) {
  TempFolder dir;
  const fs::path target = dir.path() / "neu.pdf";
  const std::string content = minimalPdfForMove();
  std::atomic<int> written{0}, taken{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while threads run. The rest is
    // captured by reference, which holds because every thread is joined before these locals end.
    writers.emplace_back([&, t] {
      try {
        // Each writer puts its own digit, 0 to 7, before the shared content. That is exactly one
        // character, so substr(1) below gives the content back whichever thread won.
        writeNewFile(target, std::to_string(t) + content);
        ++written;
      } catch (const FileSystemError& e) {
        // A failure with another code is counted in neither total, so it shows up as a sum below
        // eight.
        if (e.code() == std::errc::file_exists) ++taken;
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(taken, 7);
  std::optional<std::string> read = machineFileSystem().read(target);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->substr(1), content);
  // The seven losers must have removed their temporary files too.
  EXPECT_EQ(machineFileSystem().list(dir.path())->size(), 1u);
}

TEST(PosixFileSystemTest, LocksAreExclusiveAcrossProcesses) {
  TempFolder dir;
  PosixFileSystem fsys;
  const fs::path lockFile = dir.path() / ".lock";
  const fs::path log = dir.path() / "log";
  // The child starts before the lock is taken, so that it shares no open
  // lock file with this process.
  int go[2];
  // The pipe fixes the order: the child blocks on reading one byte, which the parent sends only
  // once it holds the lock.
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char c;
    // The child leaves through _exit on both paths. Returning from the test body instead would run
    // its copy of the folder's destructor and delete the files the parent still uses. Status 2
    // tells a broken pipe apart from success.
    if (::read(go[0], &c, 1) != 1) ::_exit(2);
    PosixFileSystem own;
    std::unique_ptr<FileLock> waited = own.lockExclusively(lockFile);
    own.append(log, "child\n");
    ::_exit(0);
  }
  {
    // The inner block sets how long the lock is held: it is released at the closing brace, after
    // the parent's line is in the log.
    std::unique_ptr<FileLock> lock = fsys.lockExclusively(lockFile);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::usleep(100000);  // time for the child to get ahead if the lock let it
    fsys.append(log, "parent\n");
  }
  int status = 0;
  // Must come after the block above. Waiting for the child while still holding the lock would
  // hang, as the child cannot finish without it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fsys.read(log), "parent\nchild\n");
  // Released with the lock object: it can be taken again at once.
  EXPECT_NE(fsys.lockExclusively(lockFile), nullptr);
  EXPECT_THROW(fsys.lockExclusively(dir.path() / "none" / ".lock"), FileSystemError);
}

TEST(PosixFileSystemTest, AFileMovedToAnotherFileSystemAppearsWhole) {
  TempFolder dir;
  std::error_code ec;
  fs::path other = "/dev/shm";
  struct stat a, b;
  // Needs /dev/shm to exist, to be writable and to lie on another device than the test folder; on
  // the same device a plain rename would do and the copying path would go untested.
  if (::stat(other.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev || ::access(other.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "no second file system to move from";
  }
  PosixFileSystem fsys;
  // mkdtemp replaces the six X characters in place, hence a modifiable string rather than a path's
  // constant text.
  std::string pattern = (other / "pendro-move-XXXXXX").string();
  fs::path source(::mkdtemp(pattern.data()));
  std::string content = minimalPdfForMove();
  fsys.writeAtomically(source / "a.pdf", content);
  ::chmod((source / "a.pdf").c_str(), 0600);

  fsys.move(source / "a.pdf", dir.path() / "a.pdf");
  EXPECT_EQ(fsys.read(dir.path() / "a.pdf"), content);
  EXPECT_FALSE(fsys.exists(source / "a.pdf"));
  // The mode 0600 set on the source must survive the move, even though the target is a new file on
  // another file system.
  EXPECT_EQ(fs::status(dir.path() / "a.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names(*fsys.list(dir.path())), std::vector<std::string>{"a.pdf"});  // no temporary left

  // Never over an existing file.
  fsys.writeAtomically(source / "b.pdf", "neu");
  fsys.writeAtomically(dir.path() / "b.pdf", "alt");
  EXPECT_THROW(fsys.move(source / "b.pdf", dir.path() / "b.pdf"), FileSystemError);
  // A refused move leaves both sides as they were: the target keeps "alt" and the source is not
  // lost.
  EXPECT_EQ(fsys.read(dir.path() / "b.pdf"), "alt");
  EXPECT_EQ(fsys.read(source / "b.pdf"), "neu");
  // This folder lies outside `dir` and is not removed with it. The overload with an error code
  // keeps a failed cleanup from throwing.
  fs::remove_all(source, ec);
}

// A one-page PDF that cannot be opened without its password.
std::string lockedPdf() {
  testing::PdfSpec spec;
  spec.pages = {testing::PdfPageSpec{}};
  spec.userPassword = "geheim";
  return testing::writePdf(spec);
}

TEST(PdfPageCountTest, CountsOnlyWholePdfs) {
  TempFolder dir;
  PosixFileSystem fsys;
  const std::string three = minimalPdf(3);
  // In "binary.pdf" the length 20 is given explicitly because the text contains a zero byte, at
  // which a plain C string would end: 8 characters of header, the newline, the three bytes 00 ff
  // fe and the 8 of " garbage". Changing the text means changing the count.
  struct Case {
    std::string name;
    std::string content;
    std::optional<int> pages;
  } cases[] = {
      {"three.pdf", three, 3},
      {"padded.pdf", minimalPdf(2, 4000), 2},
      {"text.pdf", "Das ist kein PDF.", std::nullopt},
      {"empty.pdf", "", std::nullopt},
      {"half.pdf", three.substr(0, three.size() / 2), std::nullopt},
      {"binary.pdf", std::string("%PDF-1.4\n\0\xff\xfe garbage", 20), std::nullopt},
      // Locked by a password: its pages cannot be had (poppler crashed on
      // counting them).
      {"locked.pdf", lockedPdf(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same bytes are counted once from a file and once from memory, and both ways must agree.
    EXPECT_EQ(fsys.pdfPageCount(dir.write(c.name, c.content)), c.pages);
    EXPECT_EQ(pdfPageCountOfData(c.content), c.pages);
  }
  // Confirms that the "padded.pdf" case really is as large as its name promises.
  EXPECT_GE(minimalPdf(2, 4000).size(), 4000u);
  fs::create_directory(dir.path() / "folder.pdf");
  EXPECT_FALSE(fsys.pdfPageCount(dir.path() / "folder.pdf").has_value());
  EXPECT_FALSE(fsys.pdfPageCount(dir.path() / "missing.pdf").has_value());
}

TEST(FakeFileSystemTest, ListsInOrderOfAdditionWithEveryCloudState) {
  FakeFileSystem fsys;
  fsys.setNow(Date{1000});
  fsys.addFile("/lib/Documents/b.pdf", "bb");
  fsys.addPlaceholder("/lib/Documents/Brief.pdf");
  fsys.addFile("/lib/Documents/a.pdf", "a");
  fsys.addDanglingLink("/lib/Documents/gone.pdf");
  fsys.addFile("/lib/Documents/sub/inner.pdf", "x");
  // The folder's name begins with the listed folder's name. A fake that compared paths as bare
  // text prefixes would list it by mistake.
  fsys.addFile("/lib/Documents-2/other.pdf", "x");

  // A reference to the fake's own record, not a copy: the edits below are what list() returns, and
  // `b` later serves as the expected value.
  ResourceValues& b = fsys.values("/lib/Documents/b.pdf");
  b.downloadingStatus = DownloadingStatus::current;
  b.isUploaded = false;
  b.isUploading = true;
  b.uploadingError = CloudError{"Hochladen fehlgeschlagen", "Kein Speicherplatz"};
  fsys.values("/lib/Documents/a.pdf").fileSize.reset();

  auto listed = fsys.list("/lib/Documents");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> order;
  for (const auto& e : *listed) order.push_back(e.name);
  // Order of addition, not of name. The placeholder for "Brief.pdf" is listed under its hidden
  // ".icloud" name, and the nested file shows only as its folder "sub".
  EXPECT_EQ(order,
            (std::vector<std::string>{"b.pdf", ".Brief.pdf.icloud", "a.pdf", "gone.pdf", "sub"}));
  EXPECT_EQ((*listed)[0].path, fs::path("/lib/Documents/b.pdf"));
  EXPECT_EQ((*listed)[0].values, b);
  EXPECT_EQ((*listed)[0].values->creationDate, Date{1000});
  EXPECT_EQ((*listed)[1].values->downloadingStatus, DownloadingStatus::notDownloaded);
  EXPECT_EQ((*listed)[1].values->isUploaded, true);
  EXPECT_FALSE((*listed)[2].values->fileSize.has_value());
  EXPECT_FALSE((*listed)[3].values.has_value());
  EXPECT_FALSE(fsys.exists("/lib/Documents/gone.pdf"));
  EXPECT_FALSE(fsys.read("/lib/Documents/gone.pdf").has_value());

  ASSERT_TRUE(fsys.list("/").has_value());
  // Both document folders lie under "/lib", which must appear once.
  EXPECT_EQ(fsys.list("/")->size(), 1u);
}

TEST(FakeFileSystemTest, DeniesAndRecordsAsTold) {
  FakeFileSystem fsys;
  fsys.addFile("/r/Records/x.json", "{}");
  fsys.denyReading("/r/Records/x.json");
  fsys.denyListing("/r/Closed");
  fsys.refuseDownloads(true);

  EXPECT_FALSE(fsys.read("/r/Records/x.json").has_value());
  EXPECT_FALSE(fsys.isReadable("/r/Records/x.json"));
  EXPECT_FALSE(fsys.list("/r/Closed").has_value());
  // Denying the listing also makes the folder exist, so a closed folder can be told from a missing
  // one.
  EXPECT_TRUE(fsys.exists("/r/Closed"));
  EXPECT_FALSE(fsys.startDownloading("/r/Records/x.json"));
  // A refused request is recorded all the same, so tests can see what was asked for.
  EXPECT_EQ(fsys.downloadRequests(), std::vector<fs::path>{"/r/Records/x.json"});

  fsys.makeValuesUnreadable("/r/Records/x.json");
  EXPECT_FALSE(fsys.list("/r/Records")->front().values.has_value());
}

TEST(FakeFileSystemTest, ChangesBehaveLikeTheMachines) {
  FakeFileSystem fsys;
  fsys.setNow(Date{5});
  EXPECT_TRUE(fsys.createDirectories("/r/Documents"));
  fsys.writeAtomically("/r/Documents/a.pdf", "aaa");
  fsys.setNow(Date{9});
  // Replacing at time 9 a file made at time 5 keeps the creation date and moves only the
  // modification date; the size becomes 4.
  fsys.writeAtomically("/r/Documents/a.pdf", "aaaa");
  auto v = fsys.resourceValues("/r/Documents/a.pdf");
  EXPECT_EQ(v->fileSize, 4);
  EXPECT_EQ(v->creationDate, Date{5});
  EXPECT_EQ(v->modificationDate, Date{9});
  EXPECT_THROW(fsys.writeAtomically("/none/a.pdf", "x"), FileSystemError);

  fsys.writeAtomically("/r/Documents/b.pdf", "b");
  EXPECT_THROW(fsys.move("/r/Documents/a.pdf", "/r/Documents/b.pdf"), FileSystemError);
  // Moving a folder takes its files along. That "a.pdf" then reads "aaaa" also shows that the
  // refused move above left it in place.
  fsys.move("/r/Documents", "/r/Moved");
  EXPECT_EQ(fsys.read("/r/Moved/a.pdf"), "aaaa");
  EXPECT_FALSE(fsys.exists("/r/Documents/a.pdf"));
  fsys.remove("/r/Moved");
  EXPECT_FALSE(fsys.exists("/r/Moved/b.pdf"));
  EXPECT_THROW(fsys.remove("/r/Moved"), FileSystemError);

  fsys.append("/r/log", "a");
  fsys.append("/r/log", "b");
  EXPECT_EQ(fsys.read("/r/log"), "ab");
  EXPECT_FALSE(fsys.createDirectories("/r/log/sub"));
  EXPECT_EQ(fsys.pdfPageCount("/r/log"), std::nullopt);
  fsys.addFile("/r/p.pdf", minimalPdf(4));
  EXPECT_EQ(fsys.pdfPageCount("/r/p.pdf"), 4);
}

TEST(FakeFileSystemTest, ReadOnlyFoldersFullDisksLocksAndCloudMoves) {
  FakeFileSystem fsys;
  fsys.addFile("/r/Documents/a.pdf", "aaaa");
  fsys.denyWriting("/r/Documents");
  const auto denied = std::make_error_code(std::errc::permission_denied);
  // Gives the code of the FileSystemError that `change` throws, or none when it succeeds; other
  // exceptions pass through and fail the test.
  auto failure = [](auto change) -> std::optional<std::error_code> {
    try {
      change();
    } catch (const FileSystemError& e) {
      return e.code();
    }
    return std::nullopt;
  };
  EXPECT_EQ(failure([&] { fsys.writeAtomically("/r/Documents/b.pdf", "b"); }), denied);
  EXPECT_EQ(failure([&] { fsys.remove("/r/Documents/a.pdf"); }), denied);
  // The target folder is writable, but moving a file out also changes the source folder, so the
  // denial applies.
  EXPECT_EQ(failure([&] { fsys.move("/r/Documents/a.pdf", "/r/a.pdf"); }), denied);
  EXPECT_EQ(fsys.read("/r/Documents/a.pdf"), "aaaa");
  // The three attempts above count although they failed, since each was made without holding a
  // lock.
  EXPECT_EQ(fsys.changesWithoutLock(), 3);

  // With 4 bytes used, the 6 of "/r/b" fill the capacity exactly, which is allowed; one more byte
  // for "/r/c" would make 11. Replacing "/r/b" with 5 bytes gives 4 + 5 = 9, so the old content
  // must not be counted along with the new.
  fsys.setCapacity(10);  // 4 bytes used
  fsys.writeAtomically("/r/b", "bbbbbb");
  EXPECT_EQ(failure([&] { fsys.writeAtomically("/r/c", "c"); }),
            std::make_error_code(std::errc::no_space_on_device));
  fsys.writeAtomically("/r/b", "bbbbb");  // a smaller replacement fits
  fsys.setCapacity(std::nullopt);

  fsys.setUbiquitous("/r/b", "/r/Cloud");
  EXPECT_EQ(fsys.ubiquitousMoves(),
            (std::vector<std::pair<fs::path, fs::path>>{{"/r/b", "/r/Cloud"}}));
  // An item just handed over is known to the cloud but not uploaded yet: false, not absent.
  EXPECT_EQ(fsys.resourceValues("/r/Cloud")->isUploaded, false);

  // A second lock on the same file waits for the first.
  std::unique_ptr<FileLock> first = fsys.lockExclusively("/r/.lock");
  // Atomic because the second thread writes it while this one reads it.
  std::atomic<bool> taken{false};
  std::thread second([&] {
    std::unique_ptr<FileLock> lock = fsys.lockExclusively("/r/.lock");
    taken = true;
  });
  ::usleep(50000);
  EXPECT_FALSE(taken);
  // `first` is still held here, so the write below must not add to the count.
  int before = fsys.changesWithoutLock();
  fsys.writeAtomically("/r/d", "d");
  EXPECT_EQ(fsys.changesWithoutLock(), before);
  // Has to precede the join: the second thread is waiting for this lock and could not end
  // otherwise.
  first.reset();
  second.join();
  EXPECT_TRUE(taken);
  // Two locks were granted, the first and the thread's. The attempt below fails because its folder
  // does not exist.
  EXPECT_EQ(fsys.lockCount(), 2);
  EXPECT_THROW(fsys.lockExclusively("/none/.lock"), FileSystemError);
}

}  // namespace
}  // namespace pendro
