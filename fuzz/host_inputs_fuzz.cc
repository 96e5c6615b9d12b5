// What pendro reads from files and standard input besides PDFs: the page
// texts of `pendro split --pages` (JSON), the texts of `pendro analyze
// --text` and the page of `pendro page`. The first byte of the input picks
// the command and its form, the rest is its standard input. Every input
// ends in a status with a German message on failure, and what --json and
// `page` print is one JSON value.
#include <sstream>

#include "base/json.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace {

const pendro::commandline::Environment& environment() {
  static const pendro::commandline::Environment env = [] {
    const std::filesystem::path& folder = pendro::fuzz::scratchFolder();
    std::filesystem::create_directories(folder / "work");
    return pendro::fuzz::environment(folder / "home", folder / "work", folder / "access");
  }();
  return env;
}

struct Form {
  std::vector<std::string> args;
  bool printsJson;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {{"split", "--pages", "-", "--today", "2024-06-30"}, false},
      {{"split", "--pages", "-", "--json", "--own", "Muster GmbH", "--today", "2024-06-30"}, true},
      {{"analyze", "--text", "-", "--now", "2024-06-30"}, false},
      {{"analyze", "--text", "-", "--json", "--now", "2024-06-30"}, true},
      {{"page", "-", "--today", "2024-06-30"}, true},
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Form& form = forms()[data[0] % forms().size()];
  std::istringstream in(std::string(pendro::fuzz::bytes(data + 1, size - 1)));
  std::ostringstream out, err;
  const int status = pendro::host::run(form.args, environment(), {in, out, err}, false);
  PENDRO_FUZZ_CHECK(status == 0 || status == 1);
  PENDRO_FUZZ_CHECK((status == 0) == err.str().empty());
  if (status != 0) PENDRO_FUZZ_CHECK(err.str().back() == '\n');
  if (status == 0 && form.printsJson) PENDRO_FUZZ_CHECK(pendro::json::parse(out.str()).has_value());
  return 0;
}
