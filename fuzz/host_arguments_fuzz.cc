// The command line of pendro (its arguments are the input's pieces between
// zero bytes): every argument list resolves to a command or ends with the
// help, the version or a usage error; and the commands that only switch
// access, read the log or change documents run to a status with a German
// message on failure, against a library of their own whose records stay
// whole and whose PDFs all stay listed.
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;

const pendro::commandline::Environment& environment() {
  static const pendro::commandline::Environment env = [] {
    const fs::path& folder = pendro::fuzz::scratchFolder();
    fs::create_directories(folder / "work");
    return pendro::fuzz::environment(folder / "home", folder / "work", folder / "access");
  }();
  return env;
}

// The default library of the environment, filled anew with the examples.
fs::path freshLibrary() {
  const fs::path root =
      environment().home / "Library" / "Application Support" / environment().bundleId / "Library";
  fs::remove_all(root);
  fs::create_directories(root.parent_path());
  fs::copy(pendro::fuzz::exampleLibrary(), root, fs::copy_options::recursive);
  return root;
}

// Commands that stay inside the environment's folders and end by themselves.
const std::set<std::string>& runnable() {
  static const std::set<std::string> names = {"access",   "log",          "rename",
                                              "category", "restore-name", "forward",
                                              "delete",   "adopt-names",  "sync"};
  return names;
}

bool readsTheLibrary(const std::string& command) { return command != "access" && command != "log"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = pendro::fuzz::split(pendro::fuzz::bytes(data, size), '\0');
  std::variant<pendro::host::Call, pendro::commandline::EarlyExit> resolved =
      pendro::host::resolve(args, environment());
  if (const auto* exit = std::get_if<pendro::commandline::EarlyExit>(&resolved)) {
    PENDRO_FUZZ_CHECK(exit->status == 0 || exit->status == 2);
    PENDRO_FUZZ_CHECK((exit->status == 0) == exit->err.empty());
    return 0;
  }
  const pendro::host::Call& call = std::get<pendro::host::Call>(resolved);
  const std::string& name = call.command->syntax.name;
  if (!runnable().count(name) || (readsTheLibrary(name) && call.scan.libraryRoot)) return 0;

  const fs::path root = freshLibrary();
  std::istringstream in;
  std::ostringstream out, err;
  const int status = pendro::host::run(args, environment(), {in, out, err}, false);
  PENDRO_FUZZ_CHECK(status >= 0 && status <= 2);
  PENDRO_FUZZ_CHECK((status == 0) == err.str().empty());
  if (status != 0) PENDRO_FUZZ_CHECK(err.str().back() == '\n');

  if (!readsTheLibrary(name)) return 0;
  // Every record file stays whole, and every PDF is still listed.
  size_t pdfs = 0;
  for (const auto& entry : fs::directory_iterator(root / "Documents"))
    pdfs += entry.is_regular_file();
  PENDRO_FUZZ_CHECK(pendro::DocumentLibrary(root, false).documents().size() == pdfs);
  for (const auto& entry : fs::directory_iterator(root / "Records")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PENDRO_FUZZ_CHECK(pendro::decodeRecord(bytes).has_value());
  }
  return 0;
}
