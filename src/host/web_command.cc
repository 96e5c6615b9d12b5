// pendro web: the library in the browser, served on this machine.
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <ostream>
#include <thread>

#include "host/analysis.h"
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

// Adds uploaded files as `pendro add` adds files named on the command
// line: each written to a private temporary folder, read, analysed and
// stored; one line per file.
class Adder {
 public:
  explicit Adder(Context& ctx) : ctx_(ctx) {}

  std::vector<std::string> add(const std::vector<web::Upload>& uploads) {
    std::lock_guard lock(mutex_);  // one batch at a time, on all cores
    std::optional<WorkFolder> work = WorkFolder::make("pendro-web");
    if (!work) return {"Konnte keinen tempor\u00e4ren Ordner anlegen."};
    const fs::path& folder = work->path();
    std::vector<std::string> lines(uploads.size());
    std::vector<Scan> scans;
    std::vector<size_t> places;
    for (size_t i = 0; i < uploads.size(); ++i) {
      const fs::path file = folder / (std::to_string(i) + ".pdf");
      try {
        machineFileSystem().writeAtomically(file, uploads[i].bytes);
        scans.push_back(readScan(ctx_, file.string()));
        places.push_back(i);
      } catch (const std::exception& e) {
        lines[i] = uploads[i].filename + ": " + describeFailure(e);
      }
    }
    std::vector<AnalysisJob> jobs;
    for (const Scan& s : scans) jobs.push_back({s.path, s.scannedAt, {}});
    std::vector<AnalysisOutcome> outcomes = analyzeAll(ctx_, jobs);
    for (size_t k = 0; k < scans.size(); ++k) {
      const std::string& name = uploads[places[k]].filename;
      if (!outcomes[k].analysis) {
        lines[places[k]] = name + ": " + outcomes[k].failure;
        continue;
      }
      try {
        StoredDocument added = addAnalyzed(*ctx_.library(), scans[k].bytes, scans[k].pageCount,
                                           scans[k].scannedAt, std::nullopt, *outcomes[k].analysis);
        lines[places[k]] = documentLine(added);
      } catch (const std::exception& e) {
        lines[places[k]] = name + ": " + describeFailure(e);
      }
    }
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
