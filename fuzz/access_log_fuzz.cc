// The access log, which every reader of the AI-access directory can write:
// any line decodes or is skipped, a decoded entry encodes to a line that
// decodes to an entry encoding the same way, and `pendro log` shows any log
// file (its lines are the input's lines).
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "library/ai_access.h"

namespace {

void showLog(std::string_view content) {
  const std::filesystem::path& folder = pendro::fuzz::scratchFolder();
  pendro::AIAccess access(folder / "access");
  std::filesystem::create_directories(access.directory());
  std::ofstream(access.logFile(), std::ios::binary | std::ios::trunc) << content;
  const std::vector<pendro::AIAccess::Entry> entries = access.recent(1000);
  PENDRO_FUZZ_CHECK(entries.size() == access.recentLines(1000).size());

  const pendro::commandline::Environment env =
      pendro::fuzz::environment(folder, folder, access.directory());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"log", "--limit", "1000"}, {"log", "--json"}}) {
    std::istringstream in;
    std::ostringstream out, err;
    PENDRO_FUZZ_CHECK(pendro::host::run(args, env, {in, out, err}, false) == 0);
    PENDRO_FUZZ_CHECK(err.str().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  for (const std::string& line : pendro::fuzz::split(input, '\n')) {
    std::optional<pendro::AIAccess::Entry> entry = pendro::AIAccess::decode(line);
    if (!entry) continue;
    const std::string encoded = pendro::AIAccess::encode(*entry);
    PENDRO_FUZZ_CHECK(encoded.find('\n') == std::string::npos);
    std::optional<pendro::AIAccess::Entry> again = pendro::AIAccess::decode(encoded);
    PENDRO_FUZZ_CHECK(again.has_value());
    PENDRO_FUZZ_CHECK(pendro::AIAccess::encode(*again) == encoded);
  }
  showLog(input);
  return 0;
}
