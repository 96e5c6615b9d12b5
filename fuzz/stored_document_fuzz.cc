// The JSON forms of a document and of its availability, and file URLs, as
// other components hand them over: any bytes decode or fail cleanly, and a
// decoded value encodes to JSON that decodes to it.
#include "base/json.h"
#include "fuzz/fuzz_support.h"
#include "library/stored_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  if (std::optional<std::filesystem::path> path = pendro::pathFromFileUrl(input)) {
    PENDRO_FUZZ_CHECK(path->is_absolute());
    PENDRO_FUZZ_CHECK(pendro::pathFromFileUrl(pendro::fileUrl(*path)) == path);
  }
  (void)pendro::uuidDerivedFromFilename(input);

  std::optional<pendro::json::Value> value = pendro::json::parse(input);
  if (!value) return 0;
  std::string error;
  if (auto availability = pendro::availabilityFromJson(*value, &error)) {
    PENDRO_FUZZ_CHECK(pendro::availabilityFromJson(pendro::toJson(*availability)) == availability);
  }
  if (auto document = pendro::storedDocumentFromJson(*value, &error)) {
    PENDRO_FUZZ_CHECK(pendro::storedDocumentFromJson(pendro::toJson(*document)) == document);
  }
  return 0;
}
