// The command line of pendro-cli (its arguments are the input's pieces
// between zero bytes), run against the example library: every argument
// list ends with status 0, or with 1 or 2 and a message on standard error.
#include <sstream>

#include "cli/cli.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const pendro::commandline::Environment env = [] {
    const fs::path& folder = pendro::fuzz::scratchFolder();
    pendro::AIAccess(folder / "access").setEnabled(true);
    return pendro::fuzz::environment(folder / "home", pendro::fuzz::exampleLibrary().parent_path(),
                                     folder / "access");
  }();
  std::vector<std::string> args = pendro::fuzz::split(pendro::fuzz::bytes(data, size), '\0');
  // Without --library the default location (in the scratch folder) is read,
  // which is empty; the example library is the usual one.
  if (size % 2 == 0) args.insert(args.begin(), {"--library", "library"});
  std::istringstream in;
  std::ostringstream out, err;
  const int status = pendro::cli::run(args, env, {in, out, err});
  PENDRO_FUZZ_CHECK(status >= 0 && status <= 2);
  if (status != 0) PENDRO_FUZZ_CHECK(!err.str().empty());
  pendro::AIAccess access(*env.accessDirectory);
  std::error_code ec;
  if (fs::file_size(access.logFile(), ec) > (1u << 20)) access.clearLog();
  return 0;
}
