// JSONValue, the value of JSON-RPC requests and tool arguments: any bytes
// decode or fail cleanly, and a decoded value encodes to text that decodes
// to the same value.
#include "access/json_value.h"
#include "fuzz/fuzz_support.h"

namespace {

void visit(const pendro::JSONValue& value) {
  (void)value.intValue();
  (void)value.stringValue();
  if (const pendro::JSONValue::Array* items = value.arrayPtr()) {
    for (const pendro::JSONValue& item : *items) visit(item);
  }
  if (const pendro::JSONValue::Object* members = value.objectValue()) {
    for (const auto& [key, member] : *members) {
      PENDRO_FUZZ_CHECK(value.member(key) == &member);
      visit(member);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<pendro::JSONValue> value =
      pendro::JSONValue::decode(pendro::fuzz::bytes(data, size), &error);
  if (!value) return 0;
  visit(*value);
  for (bool escapeSlash : {false, true}) {
    std::optional<std::string> text = value->encode({true, escapeSlash});
    PENDRO_FUZZ_CHECK(text.has_value());  // decoded numbers are finite
    std::optional<pendro::JSONValue> again = pendro::JSONValue::decode(*text);
    PENDRO_FUZZ_CHECK(again.has_value());
    PENDRO_FUZZ_CHECK(*again == *value);
  }
  return 0;
}
