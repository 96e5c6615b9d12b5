/*
 * Runs the folder watch against real directories and checks what each call to changes() reports.
 * The fixture builds two folders and a watch on them; a test then alters the disk and asks the
 * watch. Asking uses up the pending events, so a second call with no change between must come back
 * empty, and tests rely on this to separate one step from the next. Other tests replace or remove
 * watched folders, or ask for a watch that cannot be made.
 */
#include "platform/folder_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Folders and A.json exist before the watch is made, so their creation is not among the events
    // a test sees.
    fs::create_directories(root() / "Documents");
    fs::create_directories(root() / "Records");
    save("Records/A.json", "{}");
    // The order here fixes the indexes used below: 0 is Documents, 1 is Records.
    watch_ = watchFolders(root(), {"Documents", "Records"});
    ASSERT_NE(watch_, nullptr);
  }

  const fs::path& root() const { return dir_; }

  // The names reported for folder `i`, sorted and without repetitions.
  static std::vector<std::string> names(const FolderWatch::Changes& c, size_t i) {
    std::vector<std::string> out = c.folders.at(i).names;
    // One write can raise several events for the same name, such as create, modify and close.
    // Sorting brings the repeats together, as std::unique drops only adjacent ones.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::unique_ptr<FolderWatch> watch_;
};

TEST_F(FolderWatchTest, ReportsNothingWhileNothingChanges) {
  FolderWatch::Changes c = watch_->changes();
  EXPECT_TRUE(c.empty());
  ASSERT_EQ(c.folders.size(), 2u);
  // Reading a file is no change.
  std::ifstream(root() / "Records/A.json").get();
  // The watch asks for no open or read events, so nothing is queued.
  EXPECT_TRUE(watch_->changes().empty());
}

// Each change of an entry, made by this process or another one, names the
// entry once; entries coming or going also ask for a new listing.
TEST_F(FolderWatchTest, NamesTheEntriesThatChanged) {
  struct Case {
    const char* what;
    std::function<void()> change;
    size_t folder;
    std::vector<std::string> names;
    bool listingChanged;
  };
  const fs::path records = root() / "Records";
  // The cases share one folder and run in order: A.json is appended to, made read-only, replaced
  // and finally removed, so moving a case can break those after it.
  const Case cases[] = {
      {"new file", [&] { save("Documents/Brief.pdf", "%PDF"); }, 0, {"Brief.pdf"}, true},
      {"written in place",
       [&] { std::ofstream(records / "A.json", std::ios::app) << "x"; },
       1,
       {"A.json"},
       false},
      {"permissions",
       [&] { fs::permissions(records / "A.json", fs::perms::owner_read); },
       1,
       {"A.json"},
       false},
      {"replaced by rename",
       [&] {
         save("Records/.A.json.tmp", "{\"a\":1}");
         // Both ends of the rename lie in Records, so the old and the new name are reported.
         fs::rename(records / ".A.json.tmp", records / "A.json");
       },
       1,
       {".A.json.tmp", "A.json"},
       true},
      {"removed", [&] { fs::remove(records / "A.json"); }, 1, {"A.json"}, true},
      {"written by another process",
       [&] {
         pid_t pid = ::fork();
         if (pid == 0) {
           int fd = ::open((records / "B.txt").c_str(), O_WRONLY | O_CREAT, 0644);
           // _exit ends the child at once, without running the test program's exit handlers in the
           // copy.
           _exit(fd >= 0 && ::write(fd, "Text", 4) == 4 ? 0 : 1);
         }
         // Waiting for the child ensures its events are queued before changes() reads them.
         int status = 0;
         ::waitpid(pid, &status, 0);
         ASSERT_EQ(status, 0);
       },
       1,
       {"B.txt"},
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    FolderWatch::Changes c = watch_->changes();
    EXPECT_FALSE(c.everything);
    EXPECT_EQ(names(c, k.folder), k.names);
    EXPECT_EQ(c.folders[k.folder].listingChanged, k.listingChanged);
    // With two folders, 1 - k.folder is the other one: 0 gives 1, 1 gives 0.
    EXPECT_TRUE(c.folders[1 - k.folder].names.empty());
    EXPECT_TRUE(watch_->changes().empty());
  }
}

// When a watched folder itself changes, anything may have changed; the
// watch then follows the folder now at that place.
TEST_F(FolderWatchTest, ReportsEverythingWhenAFolderIsReplaced) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"folder removed and made again",
       [&] {
         fs::remove_all(root() / "Records");
         fs::create_directories(root() / "Records");
       }},
      {"folder renamed and another put in its place",
       [&] {
         fs::rename(root() / "Documents", root() / "Old");
         fs::create_directories(root() / "Documents");
       }},
      {"permissions of a folder",
       [&] { fs::permissions(root() / "Records", fs::perms::owner_all); }},
      {"root moved away and another put in its place",
       [&] {
         fs::rename(root(), root().string() + ".old");
         fs::create_directories(root() / "Documents");
         fs::create_directories(root() / "Records");
         fs::remove_all(root().string() + ".old");
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    EXPECT_TRUE(watch_->changes().everything);
    // A new file is reported by name only if the call above set the watches up again on the
    // folders now in place.
    save("Records/C.json", "{}");
    FolderWatch::Changes c = watch_->changes();
    EXPECT_FALSE(c.everything);
    EXPECT_EQ(names(c, 1), std::vector<std::string>{"C.json"});
    fs::remove(root() / "Records/C.json");
    // Takes up the removal of C.json, so the next case starts with no events pending.
    watch_->changes();
  }
}

// While Documents is missing, setting up fails and leaves no inotify descriptor, so each call
// reports everything and tries again. The third call still does, since it starts without a
// descriptor, but its retry succeeds and the fourth finds nothing.
TEST_F(FolderWatchTest, ReportsEverythingWhileAFolderIsMissing) {
  fs::remove_all(root() / "Documents");
  EXPECT_TRUE(watch_->changes().everything);
  EXPECT_TRUE(watch_->changes().everything);  // still nothing to watch
  fs::create_directories(root() / "Documents");
  EXPECT_TRUE(watch_->changes().everything);  // watched again from here on
  EXPECT_TRUE(watch_->changes().empty());
}

using FolderWatchMaking = testing::TempFolderTest;

// The first call fails on one missing folder although the other exists; the second fails on the
// root itself.
TEST_F(FolderWatchMaking, NoneForAMissingFolder) {
  fs::create_directories(dir_ / "Documents");
  EXPECT_EQ(watchFolders(dir_, {"Documents", "Records"}), nullptr);
  EXPECT_EQ(watchFolders(dir_ / "missing", {"Documents"}), nullptr);
}

}  // namespace
}  // namespace pendro
