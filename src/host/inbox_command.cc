// pendro inbox: adds what scanners, phones and mail rules drop into a
// folder, and moves each file on: into the done folder once it is in the
// library, or into the failed folder beside a note that says why.
//
// A file is taken once it is complete: when it was closed after writing or
// moved in while the inbox watched, and, for what was there before (a
// restart picks it up), when it has not changed for a few seconds. A file
// another process holds a lock on waits until the lock is gone; one that
// vanishes is forgotten. Nothing is ever removed: every file ends in one of
// the two folders.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>

#include "host/adding.h"
#include "host/commands.h"
#include "host/messages.h"
#include "platform/arrival_watch.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

// How long a file found in the inbox (not seen arriving) must stay
// unchanged before it counts as complete.
constexpr std::chrono::seconds kSettle{2};
// How often the inbox looks again at files that wait.
constexpr std::chrono::milliseconds kTick{500};

// Whether another process holds a lock on the file.
bool isLocked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// `name` in `folder`, or "name 2.ext", "name 3.ext", … when taken.
fs::path freePath(const fs::path& folder, const std::string& name) {
  const fs::path plain(name);
  fs::path candidate = folder / plain;
  for (int n = 2; fs::exists(fs::symlink_status(candidate)); ++n)
    candidate =
        folder / (plain.stem().string() + " " + std::to_string(n) + plain.extension().string());
  return candidate;
}

// Moves the file into `folder` (copying across file systems) and says
// where it went. Throws Failure.
fs::path moveInto(const fs::path& file, const fs::path& folder) {
  const fs::path target = freePath(folder, file.filename().string());
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    fs::copy_file(file, target, ec);
    if (!ec) fs::remove(file, ec);
  }
  if (ec) {
    throw Failure("Konnte " + file.string() + " nicht nach " + folder.string() +
                  " verschieben: " + describeCause(ec) + ".");
  }
  return target;
}

class Inbox {
 public:
  // `label`: the folder as named on the command line, for messages.
  Inbox(Context& ctx, fs::path label, fs::path folder, fs::path done, fs::path failed)
      : ctx_(ctx),
        label_(std::move(label)),
        folder_(std::move(folder)),
        done_(std::move(done)),
        failed_(std::move(failed)) {}

  // Runs until interrupted, or with `once` until what was there is done.
  int run(bool once) {
    for (const fs::path& f : {done_, failed_}) {
      std::error_code ec;
      fs::create_directories(f, ec);
      if (ec)
        throw Failure("Konnte den Ordner " + f.string() + " nicht anlegen: " + describeCause(ec) +
                      ".");
    }
    std::unique_ptr<ArrivalWatch> watch = ArrivalWatch::open(folder_);
    if (!watch && !once)
      throw Failure("Der Ordner " + folder_.string() + " l\u00e4sst sich nicht beobachten.");
    Interruption interruption([] {}, [] { removeTemporaryPdfs(); }, true);
    library_ = ctx_.library();
    // What is there already: taken once it has settled.
    for (const std::string& name : filesInFolder()) waiting_.emplace(name, false);
    while (!interruption.requested()) {
      if (watch) {
        for (const std::string& name : watch->wait(kTick)) waiting_[name] = true;
      } else if (!waiting_.empty()) {
        std::this_thread::sleep_for(kTick);
      }
      std::vector<std::string> ready = takeReady();
      if (!ready.empty()) handle(ready, interruption);
      if (once && waiting_.empty()) break;
    }
    return status_;
  }

 private:
  // The names of the plain files directly in the inbox, hidden ones left
  // out.
  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code typeError;
      if (!name.starts_with(".") && it->is_regular_file(typeError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The waiting files that are complete now, in name order; forgets those
  // that vanished.
  std::vector<std::string> takeReady() {
    std::vector<std::string> ready;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      const fs::path path = folder_ / it->first;
      std::error_code ec;
      const fs::file_status status = fs::symlink_status(path, ec);
      if (ec || !fs::is_regular_file(status) || it->first.starts_with(".")) {
        it = waiting_.erase(it);
        continue;
      }
      const fs::file_time_type changed = fs::last_write_time(path, ec);
      const bool settled =
          it->second || (!ec && fs::file_time_type::clock::now() - changed >= kSettle);
      if (settled && !isLocked(path)) {
        ready.push_back(it->first);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    return ready;
  }

  // Adds the files and moves each on.
  void handle(const std::vector<std::string>& names, Interruption& interruption) {
    std::vector<AddInput> inputs;
    for (const std::string& name : names) {
      const fs::path path = folder_ / name;
      inputs.push_back({(label_ / name).string(), path, false, path.stem().string()});
    }
    std::istringstream noInput;
    size_t next = 0;
    addInputs(*library_, inputs, AddOptions{}, noInput, &interruption, [&](AddResult&& r) {
      const AddInput& input = inputs[next++];
      std::error_code ec;
      if (!fs::exists(input.path, ec)) return;  // gone meanwhile: nothing to move
      auto fail = [&](const std::string& failure) {
        ctx_.report(r.label, failure);
        status_ = 1;
      };
      try {
        if (r.added) {
          ctx_.io.out << addedLine(r.label, *r.added) << "\n";
          ctx_.io.out.flush();
          moveInto(input.path, done_);
          return;
        }
        const fs::path moved = moveInto(input.path, failed_);
        std::ofstream note(moved.string() + ".txt", std::ios::binary);
        note << r.error << "\n";
        fail(r.error);
      } catch (const Failure& e) {
        fail(e.what());
      }
    });
  }

  Context& ctx_;
  fs::path label_, folder_, done_, failed_;
  std::shared_ptr<DocumentLibrary> library_;
  std::map<std::string, bool> waiting_;  // name: whether it was seen arriving
  int status_ = 0;
};

}  // namespace

int runInbox(Context& ctx) {
  const fs::path folder = ctx.path(ctx.words[0]);
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw Failure("Den Ordner " + folder.string() + " gibt es nicht.");
  const std::optional<std::string> done = ctx.option("done");
  const std::optional<std::string> failed = ctx.option("failed");
  Inbox inbox(ctx, ctx.words[0], folder, done ? ctx.path(*done) : folder / "Erledigt",
              failed ? ctx.path(*failed) : folder / "Fehlgeschlagen");
  return inbox.run(ctx.flag("once"));
}

}  // namespace pendro::host
