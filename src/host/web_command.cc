// pendro web: the library in the browser, served on this machine.
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "host/adding.h"
#include "host/commands.h"
#include "host/messages.h"
#include "host/stop_signals.h"
#include "host/web_stacks.h"
#include "platform/work_folder.h"
#include "web/secrets.h"
#include "web/server.h"

extern char** environ;

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// Where the access token is kept for the user's other programs: the
// session's runtime folder, which only the user can enter; without one, the
// user's cache folder.
fs::path tokenFile(const Context& ctx) {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / "pendro" / "web-token";
  return ctx.env.home / ".cache" / "pendro" / "web-token";
}

int portOption(const Context& ctx) {
  std::optional<std::string> text = ctx.option("port");
  if (!text) return 0;
  int port = 0;
  for (char c : *text) {
    if (c < '0' || c > '9' || port > 65535)
      throw UsageError("--port braucht eine Zahl von 1 bis 65535");
    port = port * 10 + (c - '0');
  }
  if (text->empty() || port < 1 || port > 65535)
    throw UsageError("--port braucht eine Zahl von 1 bis 65535");
  return port;
}

// Starts the desktop's browser on `url` without waiting for it.
void openBrowser(Context& ctx, const std::string& url) {
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    ctx.io.err << "Konnte den Browser nicht starten (xdg-open fehlt); die Adresse steht oben.\n";
  }
}

// The last part of a name a browser sent for an upload, "Datei" when
// nothing usable is left.
std::string safeName(const std::string& sent) {
  std::string name = fs::path(sent).filename().string();
  if (name.empty() || name == "." || name == "..") return "Datei";
  return name;
}

// The name under which an upload is written: `name` as it is while it
// fits a file name (255 bytes), else its stem cut at a whole character so
// that its extension, which tells what it is, stays.
std::string storedName(const std::string& name) {
  constexpr size_t kMaximumBytes = 255;
  if (name.size() <= kMaximumBytes) return name;
  std::string extension = fs::path(name).extension().string();
  if (extension.size() > kMaximumBytes / 2) extension.clear();  // no extension of a kind
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  return std::string(stem.substr(
             0, text::completeUtf8Length(stem.substr(0, kMaximumBytes - extension.size())))) +
         extension;
}

// Adds uploaded files as `pendro add` adds files named on the command
// line, through the same step (host/adding.h): PDFs, photos and
// e-invoices in XML, duplicates refused; each written to a private
// temporary folder under its own name first. One line per file, as
// `pendro add` prints it.
class Adder {
 public:
  explicit Adder(Context& ctx) : ctx_(ctx) {}

  std::vector<std::string> add(const std::vector<web::Upload>& uploads) {
    std::lock_guard lock(mutex_);  // one batch at a time, on all cores
    std::optional<WorkFolder> work = WorkFolder::make("pendro-web");
    if (!work) return {"Konnte keinen tempor\u00e4ren Ordner anlegen."};
    std::vector<std::string> lines(uploads.size());
    std::vector<AddInput> inputs;
    std::vector<size_t> places;
    for (size_t i = 0; i < uploads.size(); ++i) {
      // Each in a folder of its own, so that two uploads of one name stay
      // apart; the browser's name counts only as a name, never as a path.
      const std::string name = safeName(uploads[i].filename);
      const fs::path file = work->path() / std::to_string(i) / storedName(name);
      try {
        fs::create_directory(file.parent_path());
        machineFileSystem().writeAtomically(file, uploads[i].bytes);
      } catch (const std::exception& e) {
        lines[i] = uploads[i].filename + ": " + describeFailure(e);
        continue;
      }
      // The name as sent stays the document's original name, also where
      // the file had to be named shorter.
      inputs.push_back({uploads[i].filename, file, false, fs::path(name).stem().string()});
      places.push_back(i);
    }
    std::istringstream noInput;
    size_t next = 0;
    addInputs(*ctx_.library(), inputs, AddOptions{}, noInput, nullptr, [&](AddResult&& r) {
      lines[places[next++]] = r.added ? addedLine(r.label, *r.added) : r.label + ": " + r.error;
    });
    return lines;
  }

 private:
  Context& ctx_;
  std::mutex mutex_;
};

}  // namespace

int runWeb(Context& ctx) {
  const int port = portOption(ctx);
  // The server's threads and the store's readers share two malloc arenas:
  // with one arena per thread the memory of a long-running server grows
  // with the number of threads that ever read a large library.
  ::mallopt(M_ARENA_MAX, 2);
  web::ServerOptions options;
  options.port = port;
  options.readOnly = ctx.flag("read-only");
  if (std::optional<std::string> address = ctx.option("listen")) {
    if (address->empty()) throw UsageError("--listen braucht eine Adresse");
    options.address = *address;
  }
  std::shared_ptr<DocumentLibrary> store = ctx.library();
  Adder adder(ctx);
  options.operations.add = [&adder](const std::vector<web::Upload>& uploads) {
    return adder.add(uploads);
  };
  WebStacks stacks(ctx);
  options.operations.trash = ctx.env.trashDirectory;
  options.operations.review = [&stacks](const web::Upload& u) { return stacks.review(u); };
  options.operations.thumbnail = [&stacks](const std::string& key, int page) {
    return stacks.thumbnail(key, page);
  };
  options.operations.split = [&stacks](const std::string& key, const std::vector<int>& cuts) {
    return stacks.split(key, cuts);
  };
  StopSignals signals;  // before the server starts its threads
  web::Server server(store, ctx.location.access, options);
  try {
    server.start();
  } catch (const std::runtime_error& e) {
    throw Failure(e.what());
  }
  const fs::path file = tokenFile(ctx);
  try {
    web::writeSecretFile(file, server.token());
  } catch (const std::exception& e) {
    server.stop();
    throw Failure("Konnte den Schl\u00fcssel nicht in " + file.string() +
                  " schreiben: " + describeFailure(e));
  }
  ctx.io.out << server.url() << "\n"
             << "Bibliothek: " << store->root().string() << "\n";
  if (options.readOnly) ctx.io.out << "Nur lesen: \u00c4nderungen sind aus.\n";
  if (!options.address.empty())
    ctx.io.out << "Achtung: erreichbar \u00fcber " << options.address
               << "; der Schl\u00fcssel ist der einzige Schutz.\n";
  ctx.io.out.flush();
  // The store reads the library once now, so that the first page does not
  // wait for the whole of a large library to be read.
  std::thread warmUp([store] { store->read([](DocumentLibrary::View&) {}); });
  if (ctx.flag("open")) openBrowser(ctx, server.url());
  signals.wait();
  warmUp.join();
  server.stop();
  std::error_code ec;
  fs::remove(file, ec);
  ctx.io.out << "Beendet.\n";
  return 0;
}

}  // namespace pendro::host
