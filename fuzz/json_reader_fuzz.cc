// The JSON reader and writer of base/json.h: any bytes parse or fail
// cleanly, and what parses writes out as text that reads back to the same
// text.
#include "base/json.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  for (size_t depth : {size_t{512}, size_t{3}}) {
    std::string error;
    std::optional<pendro::json::Value> value = pendro::json::parse(input, &error, depth);
    PENDRO_FUZZ_CHECK(value.has_value() == error.empty());
    if (!value) continue;
    for (bool sorted : {false, true}) {
      for (bool escaped : {false, true}) {
        const std::string written = pendro::json::write(*value, {sorted, escaped});
        std::optional<pendro::json::Value> again = pendro::json::parse(written, nullptr, depth);
        PENDRO_FUZZ_CHECK(again.has_value());
        PENDRO_FUZZ_CHECK(pendro::json::write(*again, {sorted, escaped}) == written);
      }
    }
  }
  return 0;
}
