/*
 * Turns an intent note into a compact JSON object and back, and gives the folder such notes belong
 * in. Both directions share one table of kind names and branch on the kind: `add` carries a list
 * of parts, while the other kinds use top-level members. Decoding is strict, so a member that its
 * kind needs but that is absent, of the wrong type or malformed yields no note rather than a
 * partial one.
 */
#include "library/intent_note.h"

#include <array>
#include <utility>

#include "base/json.h"

namespace pendro {

namespace {

using Kind = IntentNote::Kind;

// Both directions look up this table by value, so the order of rows is free. Changing a name makes
// notes already on disk undecodable.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames = {{
    {Kind::move, "move"},
    {Kind::remove, "remove"},
    {Kind::absorb, "absorb"},
    {Kind::import, "import"},
    {Kind::trash, "trash"},
    {Kind::add, "add"},
}};

// A missing member and one that is not a string give the same result; callers decide whether that
// is an error or, through value_or, an empty default.
std::optional<std::string> stringMember(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return v->stringValue();
}

json::Value encodePart(const IntentNote::Part& part) {
  json::Value o = json::Value::object();
  o.set("id", json::Value::string(part.id.toString()));
  o.set("pdf", json::Value::string(part.pdf));
  if (!part.text.empty()) o.set("text", json::Value::string(part.text));
  o.set("to", json::Value::string(part.to));
  o.set("record", toJson(part.record));
  return o;
}

std::optional<IntentNote::Part> decodePart(const json::Value& o) {
  if (!o.isObject()) return std::nullopt;
  std::optional<std::string> id = stringMember(o, "id");
  std::optional<std::string> pdf = stringMember(o, "pdf");
  std::optional<std::string> to = stringMember(o, "to");
  const json::Value* record = o.find("record");
  // `text` is not checked here: encodePart leaves it out when empty, so its absence is valid and
  // becomes "" below.
  if (!id || !pdf || pdf->empty() || !to || to->empty() || record == nullptr) return std::nullopt;
  std::optional<Uuid> uuid = Uuid::parse(*id);
  std::optional<DocumentRecord> decoded = recordFromJson(*record);
  if (!uuid || !decoded) return std::nullopt;
  return IntentNote::Part{*uuid, *pdf, stringMember(o, "text").value_or(""), *to, *decoded};
}

// The parts of an `add` note; none when any of them is not whole.
std::optional<std::vector<IntentNote::Part>> decodeParts(const json::Value& note) {
  const json::Value* parts = note.find("parts");
  if (parts == nullptr || !parts->isArray() || parts->arrayValue().empty()) return std::nullopt;
  std::vector<IntentNote::Part> out;
  for (const json::Value& p : parts->arrayValue()) {
    std::optional<IntentNote::Part> part = decodePart(p);
    // One bad part discards the whole list: with three parts and a broken second, the caller gets
    // none, not one or two.
    if (!part) return std::nullopt;
    out.push_back(std::move(*part));
  }
  return out;
}

}  // namespace

std::filesystem::path intentFolder(const std::filesystem::path& root) {
  return root / ".pendro" / "intents";
}

std::string encodeIntent(const IntentNote& note) {
  json::Value o = json::Value::object();
  for (const auto& [kind, name] : kKindNames) {
    // A kind without a row would leave "change" out, and decodeIntent refuses such a note.
    if (kind == note.kind) o.set("change", json::Value::string(std::string(name)));
  }
  if (note.kind == Kind::add) {
    json::Value parts = json::Value::array();
    for (const IntentNote::Part& part : note.parts) parts.arrayValue().push_back(encodePart(part));
    o.set("parts", std::move(parts));
    return json::write(o);
  }
  o.set("id", json::Value::string(note.id.toString()));
  o.set("from", json::Value::string(note.from));
  if (note.kind != Kind::remove) o.set("to", json::Value::string(note.to));
  // Written for any kind that has a record set, but decodeIntent reads it back only for move,
  // absorb and import.
  if (note.record) o.set("record", toJson(*note.record));
  if (!note.otherRecords.empty()) o.set("otherRecords", json::Value::string(note.otherRecords));
  return json::write(o);
}

std::optional<IntentNote> decodeIntent(std::string_view bytes) {
  std::optional<json::Value> value = json::parse(bytes, nullptr, 64);
  if (!value || !value->isObject()) return std::nullopt;
  IntentNote note;
  std::optional<std::string> change = stringMember(*value, "change");
  // Handled before the checks below, which would refuse an `add` note because it has no top-level
  // id or from.
  if (change == "add") {
    std::optional<std::vector<IntentNote::Part>> parts = decodeParts(*value);
    if (!parts) return std::nullopt;
    note.kind = Kind::add;
    note.parts = std::move(*parts);
    return note;
  }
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
    // The trash folder must be an absolute path: "/home/u/trash" passes, "trash" does not.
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
  // Optional for the kinds that reach this line except absorb, which is refused without it.
  note.otherRecords = stringMember(*value, "otherRecords").value_or("");
  if (note.kind == Kind::absorb && note.otherRecords.empty()) return std::nullopt;
  return note;
}

}  // namespace pendro
