#include "library/intent_note.h"

#include <array>
#include <utility>

#include "base/json.h"

namespace pendro {

namespace {

using Kind = IntentNote::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 5> kKindNames = {{
    {Kind::move, "move"},
    {Kind::remove, "remove"},
    {Kind::absorb, "absorb"},
    {Kind::import, "import"},
    {Kind::trash, "trash"},
}};

std::optional<std::string> stringMember(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return v->stringValue();
}

}  // namespace

std::filesystem::path intentFolder(const std::filesystem::path& root) {
  return root / ".pendro" / "intents";
}

std::string encodeIntent(const IntentNote& note) {
  json::Value o = json::Value::object();
  for (const auto& [kind, name] : kKindNames) {
    if (kind == note.kind) o.set("change", json::Value::string(std::string(name)));
  }
  o.set("id", json::Value::string(note.id.toString()));
  o.set("from", json::Value::string(note.from));
  if (note.kind != Kind::remove) o.set("to", json::Value::string(note.to));
  if (note.record) o.set("record", toJson(*note.record));
  if (!note.otherRecords.empty()) o.set("otherRecords", json::Value::string(note.otherRecords));
  return json::write(o);
}

std::optional<IntentNote> decodeIntent(std::string_view bytes) {
  std::optional<json::Value> value = json::parse(bytes, nullptr, 64);
  if (!value || !value->isObject()) return std::nullopt;
  IntentNote note;
  std::optional<std::string> change = stringMember(*value, "change");
  std::optional<std::string> id = stringMember(*value, "id");
  std::optional<std::string> from = stringMember(*value, "from");
  if (!change || !id || !from || from->empty()) return std::nullopt;
  auto kind = std::find_if(kKindNames.begin(), kKindNames.end(),
                           [&](const auto& k) { return k.second == *change; });
  std::optional<Uuid> uuid = Uuid::parse(*id);
  if (kind == kKindNames.end() || !uuid) return std::nullopt;
  note.kind = kind->first;
  note.id = *uuid;
  note.from = *from;
  if (note.kind == Kind::trash) {
    std::optional<std::string> to = stringMember(*value, "to");
    if (!to || to->empty() || to->front() != '/') return std::nullopt;
    note.to = *to;
  } else if (note.kind != Kind::remove) {
    std::optional<std::string> to = stringMember(*value, "to");
    const json::Value* record = value->find("record");
    if (!to || to->empty() || record == nullptr) return std::nullopt;
    note.to = *to;
    note.record = recordFromJson(*record);
    if (!note.record) return std::nullopt;
  }
  note.otherRecords = stringMember(*value, "otherRecords").value_or("");
  if (note.kind == Kind::absorb && note.otherRecords.empty()) return std::nullopt;
  return note;
}

}  // namespace pendro
