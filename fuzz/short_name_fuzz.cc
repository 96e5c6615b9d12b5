// Cutting a line down to a sender name, on any bytes: a name, when there
// is one, is valid UTF-8 and a plausible name.
#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "understanding/sender_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line = pendro::fuzz::bytes(data, size);
  (void)pendro::RuleAnalyzer::isPlausibleName(line);
  if (std::optional<std::string> name = pendro::RuleAnalyzer::shortName(line)) {
    PENDRO_FUZZ_CHECK(pendro::text::isValidUtf8(*name));
    PENDRO_FUZZ_CHECK(pendro::RuleAnalyzer::isPlausibleName(*name));
  }
  return 0;
}
