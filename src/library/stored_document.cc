/*
 * Turns documents, their availability and their records into JSON and back, and paths into file
 * URLs and back. Encoding leaves an unset optional out as a key; decoding reads an object through
 * one json::ObjectReader and asks its ok() before a result is handed out, so a caller gets a whole
 * value or none. Record bytes try a direct reader first and fall back to the JSON tree. A stored
 * document embeds the availability form and passes that decoder's error text on unchanged.
 */
#include "library/stored_document.h"

#include <array>

#include "base/json_object.h"
#include "base/text.h"
#include "library/record_reader.h"

namespace pendro {

using json::Value;
using Kind = StoredDocument::Availability::Kind;

namespace {

// Read in both directions: caseName looks up the name, availabilityFromJson the kind. A new Kind
// needs a row here, or caseName would write it as "deviceOnly".
constexpr std::array<std::pair<Kind, std::string_view>, 6> kCaseNames = {{
    {Kind::deviceOnly, "deviceOnly"},
    {Kind::synced, "synced"},
    {Kind::uploading, "uploading"},
    {Kind::waitingToUpload, "waitingToUpload"},
    {Kind::inCloud, "inCloud"},
    {Kind::failed, "failed"},
}};

std::optional<Uuid> uuidItem(const Value& v) {
  return v.isString() ? Uuid::parse(v.stringValue()) : std::nullopt;
}

// Sets nothing for an empty optional, so the key is absent rather than null. The type picks the
// JSON form at compile time; a type other than string, bool or int64_t needs a toJson overload, as
// DocumentInsight has.
template <typename T>
void setOptional(Value& o, const char* key, const std::optional<T>& v) {
  if (!v) return;
  if constexpr (std::is_same_v<T, std::string>) {
    o.set(key, Value::string(*v));
  } else if constexpr (std::is_same_v<T, bool>) {
    o.set(key, Value::boolean(*v));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    o.set(key, Value::integer(*v));
  } else {
    o.set(key, toJson(*v));
  }
}

// Callers that want no text pass null, so the pointer is checked here once for all of them.
bool setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// Bytes that may stand in a URL path as they are. '%' is left out, so a literal percent sign
// becomes %25 and decodes back to itself; '#' and '?' are left out since they would end the path.
// The slash stays, as it separates the path's parts.
bool isUrlPathByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// For the kinds that carry no reason. A failed kind must not come here: it would fall to the
// default and turn into deviceOnly, so availabilityFromJson handles it beforehand.
StoredDocument::Availability simpleAvailability(Kind kind) {
  using A = StoredDocument::Availability;
  switch (kind) {
    case Kind::synced:
      return A::synced();
    case Kind::uploading:
      return A::uploading();
    case Kind::waitingToUpload:
      return A::waitingToUpload();
    case Kind::inCloud:
      return A::inCloud();
    default:
      return A::deviceOnly();
  }
}

// The value of one hex digit in either case, or -1 for another character: 'C' gives 2 + 10 = 12.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The name is composed before hashing, so both spellings of an umlaut give one id. Letter case is
// not folded. hasDerivedID recomputes this value, so a change here would make ids derived earlier
// look like ids given by a record.
Uuid uuidDerivedFromFilename(std::string_view filename) {
  return Uuid::fromDigest(sha256(text::nfc(filename)), Uuid::Mark::none);
}

StoredDocument::Availability StoredDocument::Availability::failed(std::string reason) {
  Availability a(Kind::failed);
  a.reason_ = std::move(reason);
  return a;
}

// Only a failed transfer asks the file system. A placeholder counts as unreadable even if
// something exists at the path, and the remaining kinds count as readable without a look at the
// disk.
bool StoredDocument::isReadable(FileSystem& fileSystem) const {
  switch (availability.kind()) {
    case Kind::inCloud:
      return false;
    case Kind::failed:
      return fileSystem.exists(url);
    default:
      return true;
  }
}

std::string_view caseName(Kind kind) {
  for (const auto& [k, name] : kCaseNames) {
    if (k == kind) return name;
  }
  return "deviceOnly";
}

std::string fileUrl(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The bytes are taken as unsigned, since a negative char would make the shift below yield a
  // negative index. The first byte of Ö, 0xC3, gives 12 and 3, hence "%C3".
  for (unsigned char c : path.string()) {
    if (isUrlPathByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::filesystem::path> pathFromFileUrl(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.size() < kScheme.size() || text::lower(url.substr(0, kScheme.size())) != kScheme) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  // Drops the nine letters of the host but keeps the slash after it, which the next check requires
  // as the start of an absolute path.
  if (text::startsWith(url, "localhost/")) url.remove_prefix(9);
  if (url.empty() || url[0] != '/') return std::nullopt;
  std::string path;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path += url[i];
      continue;
    }
    // Both digits must lie inside the text. In "/bad%2" the percent sign is at 4 and the size is
    // 6, so 4 + 2 >= 6 rejects the URL instead of reading past its end.
    if (i + 2 >= url.size() || hexValue(url[i + 1]) < 0 || hexValue(url[i + 2]) < 0) {
      return std::nullopt;
    }
    path += static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
    // Skips the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  return std::filesystem::path(path);
}

// The case name is the only key. Its value is an empty object except for a failure: {"synced":{}}
// but {"failed":{"reason":"..."}}.
Value toJson(const StoredDocument::Availability& a) {
  Value inner = Value::object();
  if (a.kind() == Kind::failed) inner.set("reason", Value::string(a.reason()));
  Value o = Value::object();
  o.set(std::string(caseName(a.kind())), std::move(inner));
  return o;
}

std::optional<StoredDocument::Availability> availabilityFromJson(const Value& value,
                                                                 std::string* error) {
  if (!value.isObject()) {
    setError(error, "Expected an object for the availability.");
    return std::nullopt;
  }
  const Value* found = nullptr;
  Kind kind = Kind::deviceOnly;
  int count = 0;
  // Counts known names only, so an unknown key beside one case does no harm, while an object with
  // just unknown keys counts zero and is refused.
  for (const auto& [k, name] : kCaseNames) {
    if (const Value* m = value.find(name)) {
      found = m;
      kind = k;
      ++count;
    }
  }
  if (count != 1) {
    setError(error, "Invalid number of keys found, expected one.");
    return std::nullopt;
  }
  // The count of one guarantees that found points at a member.
  json::ObjectReader inner(*found);
  if (kind == Kind::failed) {
    std::string reason = inner.string("reason");
    if (inner.ok()) return StoredDocument::Availability::failed(std::move(reason));
  } else if (inner.ok()) {
    return simpleAvailability(kind);
  }
  setError(error,
           "Invalid value for the availability case \"" + std::string(caseName(kind)) + "\".");
  return std::nullopt;
}

Value toJson(const StoredDocument& d) {
  Value o = Value::object();
  o.set("id", Value::string(d.id.toString()));
  o.set("name", Value::string(d.name));
  o.set("date", jsonform::date(d.date));
  o.set("pageCount", Value::integer(d.pageCount));
  setOptional(o, "sentToAgent", d.sentToAgent);
  o.set("url", Value::string(fileUrl(d.url)));
  o.set("availability", toJson(d.availability));
  setOptional(o, "insight", d.insight);
  o.set("isNamedByUser", Value::boolean(d.isNamedByUser));
  setOptional(o, "originalName", d.originalName);
  setOptional(o, "sourceSha256", d.sourceSha256);
  o.set("hasRecord", Value::boolean(d.hasRecord));
  o.set("isAwaitingRecord", Value::boolean(d.isAwaitingRecord));
  return o;
}

// The fields are read in one pass and judged together at the end, so d may be half filled until
// then and must not leave before the check of ok().
std::optional<StoredDocument> storedDocumentFromJson(const Value& value, std::string* error) {
  json::ObjectReader m(value);
  StoredDocument d;
  d.id = m.value<Uuid>("id", uuidItem);
  d.name = m.string("name");
  d.date = m.value<Date>("date", jsonform::dateItem);
  d.pageCount = m.integer("pageCount");
  d.sentToAgent = m.optString("sentToAgent");
  std::string url = m.string("url");
  // Parsed only while the reads so far have succeeded, so a missing url is not taken for a
  // malformed one.
  if (m.ok()) d.url = m.check(pathFromFileUrl(url)).value_or(std::filesystem::path());
  if (const Value* a = m.required("availability")) {
    std::optional<StoredDocument::Availability> availability = availabilityFromJson(*a, error);
    // Returns at once, so that the availability's own error text is not replaced by the general
    // one below.
    if (!availability) return std::nullopt;
    d.availability = *availability;
  }
  d.insight = m.optValue<DocumentInsight>("insight", insightFromJson);
  d.isNamedByUser = m.boolean("isNamedByUser");
  d.originalName = m.optString("originalName");
  d.sourceSha256 = m.optString("sourceSha256");
  d.hasRecord = m.boolean("hasRecord");
  d.isAwaitingRecord = m.boolean("isAwaitingRecord");
  if (!m.ok()) {
    setError(error, "Not a stored document: a key is missing or has the wrong type.");
    return std::nullopt;
  }
  return d;
}

// The given name is a full file name with its extension, like document.filename(), and not the
// bare document.name.
DocumentRecord::DocumentRecord(const StoredDocument& document, std::optional<std::string> name)
    : id(document.id),
      filename(name ? std::move(*name) : document.filename()),
      date(document.date),
      pageCount(document.pageCount),
      sentToAgent(document.sentToAgent),
      insight(document.insight),
      namedByUser(document.isNamedByUser),
      originalName(document.originalName),
      nameChosen(document.isNamedByUser),
      sourceSha256(document.sourceSha256) {}

// The keys are set in the order the file is expected to show: id, filename, date and pageCount
// first, then the optional ones that have a value.
Value toJson(const DocumentRecord& r) {
  Value o = Value::object();
  o.set("id", Value::string(r.id.toString()));
  o.set("filename", Value::string(r.filename));
  o.set("date", jsonform::date(r.date));
  o.set("pageCount", Value::integer(r.pageCount));
  setOptional(o, "sentToAgent", r.sentToAgent);
  setOptional(o, "insight", r.insight);
  setOptional(o, "namedByUser", r.namedByUser);
  setOptional(o, "originalName", r.originalName);
  setOptional(o, "nameChosen", r.nameChosen);
  setOptional(o, "byteCount", r.byteCount);
  setOptional(o, "sourceSha256", r.sourceSha256);
  return o;
}

// An optional key may be missing, but one of the wrong type still fails the reader and with it the
// whole record.
std::optional<DocumentRecord> recordFromJson(const Value& value) {
  json::ObjectReader m(value);
  DocumentRecord r;
  r.id = m.value<Uuid>("id", uuidItem);
  r.filename = m.string("filename");
  r.date = m.value<Date>("date", jsonform::dateItem);
  r.pageCount = m.integer("pageCount");
  r.sentToAgent = m.optString("sentToAgent");
  r.insight = m.optValue<DocumentInsight>("insight", insightFromJson);
  r.namedByUser = m.optBool("namedByUser");
  r.originalName = m.optString("originalName");
  r.nameChosen = m.optBool("nameChosen");
  r.byteCount = m.optInteger("byteCount");
  r.sourceSha256 = m.optString("sourceSha256");
  if (!m.ok()) return std::nullopt;
  return r;
}

std::string encodeRecord(const DocumentRecord& record) { return json::write(toJson(record)); }

// A result of the direct reader is final and skips recordFromJson, so both ways must agree on what
// a record is and on its values.
std::optional<DocumentRecord> decodeRecord(std::string_view bytes) {
  // Record files of the usual shape are read directly; the JSON tree below
  // decides every other case.
  std::optional<DocumentRecord> plain = recordreader::readPlainRecord(bytes);
  if (plain) return plain;
  // A record is a few kilobytes deep at most; anything nested deeper is not
  // one, and must not cost a deep recursion.
  std::optional<Value> value = json::parse(bytes, nullptr, 64);
  if (!value) return std::nullopt;
  return recordFromJson(*value);
}

std::string_view DocumentLibraryError::errorDescription() const {
  switch (code_) {
    case Code::notFound:
      return "Das Dokument wurde inzwischen verschoben oder gelöscht.";
    case Code::recordPending:
      return "Das Dokument kommt gerade aus iCloud an.";
    case Code::changed:
      return "Das Dokument wurde während der Analyse umbenannt oder geändert; die Analyse wurde "
             "nicht gespeichert.";
  }
  // Reached only by a code outside the enum; the switch has no default, which lets a compiler warn
  // when a new code lacks its text.
  return {};
}

// Relies on the descriptions being string literals: they end in a NUL and outlive the exception. A
// text built at run time would offer neither through a string_view.
const char* DocumentLibraryError::what() const noexcept { return errorDescription().data(); }

}  // namespace pendro
