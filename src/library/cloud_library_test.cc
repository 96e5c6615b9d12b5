/*
 * Checks that a cloud container folder is found under HOME from an app id, and that a watcher on a
 * library root reports file changes in batches from a thread of its own. The watcher tests share a
 * pattern: prepare folders in a temporary directory, start a watcher with a counting callback,
 * wait for the initial call, change files and compare the count. That count is cumulative, so the
 * initial call has to be awaited before a change is made, or the two could not be told apart. The
 * tests run in real time against the real file system, so their sleeps are several batch intervals
 * long.
 */
#include "library/cloud_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "library/document_library.h"
#include "testing/fake_file_system.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using TempFolder = testing::TempDir;

// Points HOME at a folder for the life of the object.
class HomeAt {
 public:
  explicit HomeAt(const fs::path& home) {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeAt() {
    if (old_) {
      ::setenv("HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  // Empty when HOME was not set at all; the destructor then unsets it rather than leaving it as an
  // empty string.
  std::optional<std::string> old_;
};

void writeFile(const fs::path& path, const std::string& content = "x") {
  // The temporary stream closes at the end of this statement, so the content is in the file on
  // return. An existing file is truncated; a missing parent folder raises no error and leaves no
  // file.
  std::ofstream(path, std::ios::binary) << content;
}

TEST(CloudLibraryTest, TheContainerRootIsTheContainerFolderWhenItExists) {
  TempFolder home;
  HomeAt at(home.path());
  const fs::path container = home.path() / "Library/Mobile Documents/iCloud~app~pendro~Pendro";
  EXPECT_EQ(CloudLibrary::containerRoot("app.pendro.Pendro"), std::nullopt);
  EXPECT_EQ(CloudLibrary::containerRoot(), std::nullopt);

  fs::create_directories(container);
  // Both spellings lead to one folder: dots become tildes, and the iCloud prefix is added only
  // where the id lacks it.
  for (const char* id : {"app.pendro.Pendro", "iCloud.app.pendro.Pendro"}) {
    EXPECT_EQ(CloudLibrary::containerRoot(id), container) << id;
  }
  EXPECT_EQ(CloudLibrary::containerRoot(), container);  // the host application's own
  // The container exists by now, so these ids fail on their own account, even the one whose last
  // path component is the container's exact name.
  for (const char* id : {"app.other.App", "", "a/b", "../iCloud~app~pendro~Pendro"}) {
    EXPECT_EQ(CloudLibrary::containerRoot(id), std::nullopt) << id;
  }
  // A file of that name is no container.
  writeFile(home.path() / "Library/Mobile Documents/iCloud~app~datei~App");
  EXPECT_EQ(CloudLibrary::containerRoot("app.datei.App"), std::nullopt);
}

// Counts the calls of onChange and the threads they came on.
class Calls {
 public:
  // The callback keeps a pointer to this object, so a Calls must outlive the watcher using it; the
  // tests declare it first, so that it is destroyed last.
  CloudLibraryWatcher::Callback callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      threads_.insert(std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  // Waits for at least `n` calls; false when they do not come within a
  // generous limit.
  bool waitFor(int n) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so calls that came before this wait count too:
    // waitFor(2) returns at once if two have already arrived.
    return changed_.wait_for(lock, 20s, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::set<std::thread::id> threads_;
};

// A library root with its three folders.
fs::path makeLibrary(const TempFolder& dir) {
  for (const char* folder : {"Documents", "Records", ".sync"}) {
    fs::create_directories(dir.path() / folder);
  }
  return dir.path();
}

TEST(CloudLibraryWatcherTest, AFloodOfChangesIsOneCallOnTheWatchersThread) {
  TempFolder dir;
  fs::path root = makeLibrary(dir);
  Calls calls;
  CloudLibraryWatcher watcher(root, calls.callback());
  ASSERT_TRUE(calls.waitFor(1));  // the initial scan
  for (int i = 0; i < 40; ++i) {
    writeFile(root / "Records" / (std::to_string(i) + ".json"));
    writeFile(root / "Documents" / (std::to_string(i) + ".pdf"));
  }
  ASSERT_TRUE(calls.waitFor(2));
  // Leaves time for a surplus call to arrive: the 80 files written must add exactly one to the
  // initial call, giving 2.
  std::this_thread::sleep_for(2 * 500ms);
  EXPECT_EQ(calls.count(), 2);
  watcher.stop();
  std::set<std::thread::id> threads = calls.threads();
  // One id for two calls means the initial scan and the batch were reported from the same thread.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(CloudLibraryWatcherTest, EveryKindOfChangeInTheThreeFoldersIsReported) {
  TempFolder dir;
  fs::path root = makeLibrary(dir);
  writeFile(root / "Documents" / "Alt.pdf");
  // Removed while still empty, so that a later step can make the folder appear under a running
  // watcher.
  fs::remove(root / ".sync");
  const double interval = 0.02;
  Calls calls;
  CloudLibraryWatcher watcher(root, calls.callback(), interval);
  ASSERT_TRUE(calls.waitFor(1));
  // The order matters: the rename needs the new PDF, the marker needs the sync folder, and the
  // last record needs the records folder back. The rewrite also changes the file's size, from one
  // byte to two.
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"a new PDF", [&] { writeFile(root / "Documents" / "Neu.pdf"); }},
      {"a new record", [&] { writeFile(root / "Records" / "A.json"); }},
      {"a rewritten record", [&] { writeFile(root / "Records" / "A.json", "{}"); }},
      {"a renamed PDF",
       [&] { fs::rename(root / "Documents" / "Neu.pdf", root / "Documents" / "B.pdf"); }},
      {"a removed PDF", [&] { fs::remove(root / "Documents" / "Alt.pdf"); }},
      {"the sync folder appears", [&] { fs::create_directory(root / ".sync"); }},
      {"a sync marker", [&] { writeFile(root / ".sync" / "Mac"); }},
      {"a store's change",
       [&] {
         DocumentLibrary(root, false).add(minimalPdf(1), "Scan", 1, Date{0}, Uuid::random());
       }},
      {"the records folder goes", [&] { fs::remove_all(root / "Records"); }},
      {"and comes back", [&] { fs::create_directory(root / "Records"); }},
      {"with a record", [&] { writeFile(root / "Records" / "B.json"); }},
  };
  int expected = 1;
  for (const Step& step : steps) {
    step.change();
    ++expected;
    EXPECT_TRUE(calls.waitFor(expected)) << step.what;
    // Let the batch close before the next change.
    std::this_thread::sleep_for(std::chrono::duration<double>(3 * interval));
    // A step may cause more than one call, as a store's change touches several files. Taking the
    // actual count keeps a surplus call from satisfying the next step's wait: after 9 calls the
    // next step needs a 10th.
    expected = calls.count();
  }
}

TEST(CloudLibraryWatcherTest, ReadingAndOtherFilesBesideTheFoldersChangeNothing) {
  TempFolder dir;
  fs::path root = makeLibrary(dir);
  writeFile(root / "Documents" / "Brief.pdf", minimalPdf(1));
  writeFile(root / "Records" / "A.txt", "Text");
  Calls calls;
  CloudLibraryWatcher watcher(root, calls.callback(), 0.05);
  ASSERT_TRUE(calls.waitFor(1));
  DocumentLibrary library(root, false);
  library.documents();
  library.texts({Uuid::random()});
  writeFile(root / "Notizen.txt");
  writeFile(root / DocumentLibrary::kLockFileName);
  fs::create_directory(root / "Anderes");
  // Six batch intervals, ample time for a wrongly reported change to raise the count above 1.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.count(), 1);
}

TEST(CloudLibraryWatcherTest, ARootThatAppearsLaterIsWatched) {
  TempFolder dir;
  fs::path root = dir.path() / "Bibliothek";
  Calls calls;
  CloudLibraryWatcher watcher(root, calls.callback(), 0.05);
  ASSERT_TRUE(calls.waitFor(1));
  fs::create_directories(root / "Documents");
  ASSERT_TRUE(calls.waitFor(2));
  std::this_thread::sleep_for(200ms);
  // Creating two folder levels may be reported in more than one batch, so the baseline is read
  // after things settle instead of being assumed to be 2.
  int before = calls.count();
  writeFile(root / "Documents" / "A.pdf");
  EXPECT_TRUE(calls.waitFor(before + 1));
}

TEST(CloudLibraryWatcherTest, NoCallAfterStop) {
  TempFolder dir;
  fs::path root = makeLibrary(dir);
  {
    Calls calls;
    CloudLibraryWatcher watcher(root, calls.callback(), 0.02);
    ASSERT_TRUE(calls.waitFor(1));
    writeFile(root / "Records" / "A.json");  // a batch still open when stopping
    watcher.stop();
    // Either 1 or 2, depending on whether the open batch was reported before the stop; the test
    // only demands that the number no longer grows.
    int stopped = calls.count();
    writeFile(root / "Records" / "B.json");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.count(), stopped);
    watcher.stop();  // again: nothing happens
  }
  {
    // Stopped from inside its own call. The mutex lets the call begin only
    // once the watcher is in place, and lets it end before the watcher goes.
    Calls calls;
    CloudLibraryWatcher::Callback count = calls.callback();
    std::unique_ptr<CloudLibraryWatcher> watcher;
    std::mutex owner;
    std::unique_lock hold(owner);
    watcher = std::make_unique<CloudLibraryWatcher>(
        root,
        [&] {
          std::lock_guard inside(owner);
          // Runs on the watcher's own thread, so stop() must not wait for that thread to end; if
          // it did, count() below would not be reached and waitFor(1) would fail.
          watcher->stop();
          count();
        },
        0.02);
    hold.unlock();
    ASSERT_TRUE(calls.waitFor(1));
    writeFile(root / "Records" / "C.json");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.count(), 1);
    // waitFor can return while the callback is still on its way out; taking the mutex waits until
    // it has released its guard.
    std::lock_guard done(owner);
    watcher.reset();
  }
  {
    // Released without stop(): it stops itself.
    Calls calls;
    auto watcher = std::make_unique<CloudLibraryWatcher>(root, calls.callback());
    ASSERT_TRUE(calls.waitFor(1));
    watcher.reset();
    writeFile(root / "Records" / "D.json");
  }
}

TEST(CloudLibraryWatcherTest, WithoutAContainerOnlyTheInitialCallComesUntilItAppears) {
  TempFolder home;
  HomeAt at(home.path());
  Calls calls;
  // No root is given, so the container is looked up through HOME, which must already point at the
  // temporary folder here.
  CloudLibraryWatcher watcher(calls.callback());
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.count(), 1);
  // A cloud account signs in: the container comes, several levels deep.
  const fs::path container = home.path() / "Library/Mobile Documents/iCloud~app~pendro~Pendro";
  fs::create_directories(container / "Documents");
  ASSERT_TRUE(calls.waitFor(2));
  std::this_thread::sleep_for(2 * 500ms);  // the batch of its arrival closes
  const int before = calls.count();
  writeFile(container / "Documents" / "Brief.pdf");
  EXPECT_TRUE(calls.waitFor(before + 1));
  watcher.stop();
}

}  // namespace
}  // namespace pendro
