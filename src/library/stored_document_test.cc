/*
 * Checks derived ids, readability, the JSON and URL forms, the record file format and the error
 * texts. One fully described sample document feeds most of the document and record tests, which
 * change single fields of their own copy. Encoders are compared with literal text, so a change of
 * key names or number format shows up, and round trips then compare whole values with ==. Decoders
 * are run over tables of accepted and refused inputs, with the input or case name added to a
 * failure's message.
 */
#include "library/stored_document.h"

#include <gtest/gtest.h>

#include "testing/fake_file_system.h"

namespace pendro {
namespace {

using Availability = StoredDocument::Availability;

// Takes well-formed literals only, as the parse result is dereferenced without a check.
Uuid uuid(std::string_view s) { return *Uuid::parse(s); }

// Sets issuer, amount, currency and a keyword, so that the round trips of documents and records
// carry more than the bare minimum of an insight.
DocumentInsight sampleInsight() {
  DocumentInsight i;
  i.category = DocumentCategory::invoice;
  i.title = "Rechnung Telekom";
  i.issuer = "Telekom";
  i.amount = Decimal::parse("49.95");
  i.currency = "EUR";
  i.keywords = {"Telefon"};
  i.engine = DocumentInsight::Engine::rules;
  i.version = 12;
  i.analyzedAt = Date{7.5e8};
  return i;
}

// Initialized by position, in the order in which StoredDocument declares its fields. The two bools
// after the original name are hasRecord and isAwaitingRecord; swapping them would still compile.
// The availability is a failure, so the sample also carries a reason through JSON.
StoredDocument sampleDocument() {
  return StoredDocument{uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                        "Rechnung Telekom",
                        Date{7.4e8},
                        2,
                        "Steuerbüro",
                        "/Bibliothek/Documents/Rechnung Telekom.pdf",
                        Availability::failed("Hochladen fehlgeschlagen"),
                        sampleInsight(),
                        true,
                        "Scan 2024-05-01 10.00.00",
                        true,
                        false,
                        std::nullopt};
}

// The literal ids pin the result for good: a different digest, byte order or normalization would
// still be consistent with itself, but would fail here.
TEST(DerivedIdTest, HashesTheComposedUtf8Name) {
  EXPECT_EQ(uuidDerivedFromFilename("Rechnung.pdf").toString(),
            "41B5E184-00F1-36A5-8D0C-CDB0E7EE5398");
  // Precomposed Ä and A + combining diaeresis name the same file.
  EXPECT_EQ(uuidDerivedFromFilename("\xC3\x84rztebrief.pdf").toString(),
            "A1E53743-7F1F-4478-4EAD-414DC8B5243D");
  // Bytes 41 CC 88 against C3 84. The escape \x88 ends before the 'r', which is no hex digit; a
  // following letter from a to f would be swallowed by it.
  EXPECT_EQ(uuidDerivedFromFilename("A\xCC\x88rztebrief.pdf"),
            uuidDerivedFromFilename("\xC3\x84rztebrief.pdf"));
  // Names that differ only in case are different files to the derived id.
  EXPECT_NE(uuidDerivedFromFilename("rechnung.pdf"), uuidDerivedFromFilename("Rechnung.pdf"));
}

TEST(StoredDocumentTest, DerivedValues) {
  StoredDocument d = sampleDocument();
  EXPECT_EQ(d.filename(), "Rechnung Telekom.pdf");
  // The sample's id is a fixed literal and not the hash of its file name. Below it is replaced by
  // that hash, taken of the name with its extension, as filename() returns it.
  EXPECT_FALSE(d.hasDerivedID());
  d.id = uuidDerivedFromFilename("Rechnung Telekom.pdf");
  EXPECT_TRUE(d.hasDerivedID());
}

// Only da.pdf exists in the fake file system; fehlt.pdf does not. The missing file with a readable
// result shows that the first four kinds never depend on the disk, and the existing file with
// inCloud shows the same for the refusal. A failure is tried with both files, since there the disk
// decides.
TEST(StoredDocumentTest, ReadableUnlessOnlyInTheCloudOrFailedAndGone) {
  FakeFileSystem fsys;
  fsys.addFile("/lib/Documents/da.pdf", "x");
  struct Case {
    Availability availability;
    const char* path;
    bool readable;
  } cases[] = {
      {Availability::deviceOnly(), "/lib/Documents/fehlt.pdf", true},
      {Availability::synced(), "/lib/Documents/fehlt.pdf", true},
      {Availability::uploading(), "/lib/Documents/fehlt.pdf", true},
      {Availability::waitingToUpload(), "/lib/Documents/fehlt.pdf", true},
      {Availability::inCloud(), "/lib/Documents/da.pdf", false},
      {Availability::failed("x"), "/lib/Documents/da.pdf", true},
      {Availability::failed("x"), "/lib/Documents/fehlt.pdf", false},
  };
  for (const auto& c : cases) {
    // A fresh sample for each case, so that no state carries over from the one before.
    StoredDocument d = sampleDocument();
    d.availability = c.availability;
    d.url = c.path;
    EXPECT_EQ(d.isReadable(fsys), c.readable) << caseName(c.availability.kind()) << " " << c.path;
  }
}

// Two failures with different reasons differ although their kind is the same. A
// default-constructed value has to equal deviceOnly, as StoredDocument relies on that for its
// initial state.
TEST(AvailabilityTest, EqualityComparesTheReasonOfFailures) {
  EXPECT_EQ(Availability::failed("a"), Availability::failed("a"));
  EXPECT_NE(Availability::failed("a"), Availability::failed("b"));
  EXPECT_NE(Availability::synced(), Availability::inCloud());
  EXPECT_EQ(Availability(), Availability::deviceOnly());
}

TEST(AvailabilityTest, JsonFormHasExactlyOneCaseKey) {
  EXPECT_EQ(json::write(toJson(Availability::synced())), R"({"synced":{}})");
  EXPECT_EQ(json::write(toJson(Availability::failed("Kein Netz"))),
            R"({"failed":{"reason":"Kein Netz"}})");

  // The error column has three meanings: an empty text demands that success leaves the error
  // untouched, a text demands exactly that message, and null accepts any message that is not
  // empty.
  struct Case {
    const char* json;
    std::optional<Availability> expected;
    const char* error;
  } cases[] = {
      {R"({"deviceOnly":{}})", Availability::deviceOnly(), ""},
      {R"({"waitingToUpload":{}})", Availability::waitingToUpload(), ""},
      {R"({"inCloud":{},"extra":1})", Availability::inCloud(), ""},
      {R"({"failed":{"reason":"x"}})", Availability::failed("x"), ""},
      {R"({"synced":{},"inCloud":{}})", std::nullopt,
       "Invalid number of keys found, expected one."},
      {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"other":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"failed":{}})", std::nullopt, nullptr},
      {R"({"failed":{"reason":3}})", std::nullopt, nullptr},
      {R"("synced")", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    // Each input must be valid JSON, since the parse result is dereferenced directly. Even the
    // bare "synced" is: a JSON string, which then fails as it is no object.
    auto decoded = availabilityFromJson(*json::parse(c.json), &error);
    EXPECT_EQ(decoded, c.expected);
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
    // A refusal must give a reason, also where the table does not fix the wording.
    if (!c.expected) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The path holds a space, an umlaut, '#' and '?', all of which must be encoded, while its slashes
// stay. Ö is the two bytes C3 96 and so becomes %C3%96; '#' is 23 and '?' is 3F.
TEST(StoredDocumentTest, JsonFormRoundTripsWithAFileUrl) {
  StoredDocument d = sampleDocument();
  d.url = "/Users/Anna Ö/Documents/Rechnung #1?.pdf";
  json::Value v = toJson(d);
  EXPECT_EQ(v.find("url")->stringValue(),
            "file:///Users/Anna%20%C3%96/Documents/Rechnung%20%231%3F.pdf");
  EXPECT_EQ(json::write(*v.find("availability")),
            R"({"failed":{"reason":"Hochladen fehlgeschlagen"}})");
  EXPECT_EQ(storedDocumentFromJson(v), d);

  // With the optionals empty the keys must be missing altogether, not present as null, and the
  // document must still come back equal.
  d.sentToAgent.reset();
  d.insight.reset();
  d.originalName.reset();
  v = toJson(d);
  EXPECT_EQ(v.find("sentToAgent"), nullptr);
  EXPECT_EQ(v.find("insight"), nullptr);
  EXPECT_EQ(storedDocumentFromJson(v), d);

  std::string error;
  // Everything but the availability is in order, so the refusal can come from there alone. The
  // message checked below is the availability's own and not the general one about a missing key.
  v = *json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","date":1,
      "pageCount":1,"url":"file:///a.pdf","availability":{"synced":{},"inCloud":{}},
      "isNamedByUser":true,"hasRecord":true,"isAwaitingRecord":false})");
  EXPECT_FALSE(storedDocumentFromJson(v, &error).has_value());
  EXPECT_EQ(error, "Invalid number of keys found, expected one.");
}

TEST(FileUrlTest, DecodesOnlyAbsoluteFileUrls) {
  EXPECT_EQ(pathFromFileUrl("file:///a%20b/%C3%A4.pdf"), std::filesystem::path("/a b/ä.pdf"));
  EXPECT_EQ(pathFromFileUrl("file://localhost/x"), std::filesystem::path("/x"));
  EXPECT_FALSE(pathFromFileUrl("http://x/y").has_value());
  EXPECT_FALSE(pathFromFileUrl("file://relative").has_value());
  EXPECT_FALSE(pathFromFileUrl("file:///bad%2").has_value());
}

TEST(DocumentRecordTest, BuiltFromADocument) {
  StoredDocument d = sampleDocument();
  DocumentRecord r(d);
  EXPECT_EQ(r.id, d.id);
  EXPECT_EQ(r.filename, "Rechnung Telekom.pdf");
  EXPECT_EQ(r.date, d.date);
  EXPECT_EQ(r.pageCount, 2);
  EXPECT_EQ(r.sentToAgent, "Steuerbüro");
  EXPECT_EQ(r.insight, d.insight);
  EXPECT_EQ(r.originalName, d.originalName);
  EXPECT_EQ(r.namedByUser, true);
  EXPECT_EQ(r.nameChosen, true);
  EXPECT_FALSE(r.byteCount.has_value());
  // A name passed in wins over the file name in the document's url.
  EXPECT_EQ(DocumentRecord(d, "Neu.pdf").filename, "Neu.pdf");
}

TEST(DocumentRecordTest, FileFormatRoundTripsCompactly) {
  DocumentRecord r(sampleDocument());
  // Set by hand, since a record built from a document has no byte count and the round trip would
  // otherwise miss that key.
  r.byteCount = 12345;
  std::string file = encodeRecord(r);
  EXPECT_EQ(file.find('\n'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this asks whether the file
  // begins with id and filename in that order. A match elsewhere gives npos, not 0.
  EXPECT_EQ(
      file.rfind(
          R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"Rechnung Telekom.pdf",)", 0),
      0u);
  EXPECT_EQ(decodeRecord(file), r);

  // With no optional set, the whole file is the four required keys. The slash in the name is
  // written without an escape and the date keeps its fraction.
  DocumentRecord minimal;
  minimal.id = uuid("00000000-0000-0000-0000-000000000001");
  minimal.filename = "a/b.pdf";
  minimal.date = Date{0.25};
  minimal.pageCount = 1;
  EXPECT_EQ(
      encodeRecord(minimal),
      R"({"id":"00000000-0000-0000-0000-000000000001","filename":"a/b.pdf","date":0.25,"pageCount":1})");
  EXPECT_EQ(decodeRecord(encodeRecord(minimal)), minimal);
}

TEST(DocumentRecordTest, ReadsOnlyWholeRecords) {
  const std::string insight =
      R"({"category":"invoice","title":"T","keywords":[],"engine":"rules","version":12,"analyzedAt":1})";
  // The first two cases are read again by index after the loop, so they must keep their places. A
  // whole number written as 2.0 is a page count, 2.5 is not. The binary case gives its length of
  // 11, because a string made from the bare literal would stop at the first NUL. The run of 100000
  // brackets goes far beyond the depth of 64 that decodeRecord allows the parser.
  struct Case {
    std::string name;
    std::string file;
    bool isRecord;
  } cases[] = {
      {"minimal",
       R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","filename":"a.pdf","date":1,"pageCount":2})",
       true},
      {"keys in any order, unknown key, escaped slash",
       R"({"pageCount":2,"zusatz":[1,{"x":null}],"filename":"a\/b.pdf","date":-5.5,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})",
       true},
      {"null optionals",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"insight":null,"byteCount":null,"nameChosen":null})",
       true},
      {"with insight",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"insight":)" +
           insight + "}",
       true},
      {"pageCount 2.0",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2.0})",
       true},
      {"missing pageCount",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1})", false},
      {"pageCount 2.5",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2.5})",
       false},
      {"date as text",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":"1","pageCount":2})",
       false},
      {"id not a UUID", R"({"id":"6F9619FF","filename":"a.pdf","date":1,"pageCount":2})", false},
      {"filename null",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":null,"date":1,"pageCount":2})",
       false},
      {"nameChosen as text",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"nameChosen":"true"})",
       false},
      {"byteCount negative fraction",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"byteCount":-0.5})",
       false},
      {"unknown category",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"insight":{"category":"Invoice","title":"T","keywords":[],"engine":"rules","version":12,"analyzedAt":1}})",
       false},
      {"insight not an object",
       R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","date":1,"pageCount":2,"insight":[]})",
       false},
      {"array", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}])", false},
      {"empty", "", false},
      {"truncated", R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.pdf","da)",
       false},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), false},
      {"invalid UTF-8",
       "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"filename\":\"\xff.pdf\",\"date\":1,"
       "\"pageCount\":2}",
       false},
      {"deep nesting", std::string(100000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table asks only whether a record comes out; the values of selected cases are compared
    // below.
    std::optional<DocumentRecord> r = decodeRecord(c.file);
    EXPECT_EQ(r.has_value(), c.isRecord);
  }
  auto slash = decodeRecord(cases[1].file);
  // In JSON "\/" is another spelling of the plain slash, so the name must come out without the
  // backslash.
  EXPECT_EQ(slash->filename, "a/b.pdf");
  EXPECT_EQ(slash->date, Date{-5.5});
  // The file spells this id in lower case, yet it must equal the one parsed from upper case.
  EXPECT_EQ(decodeRecord(cases[0].file)->id, uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

TEST(DocumentLibraryErrorTest, GermanTexts) {
  // Compares what() as a C string, so the text has to end in a NUL; the next check reads
  // errorDescription() by its length instead.
  EXPECT_STREQ(DocumentLibraryError::notFound().what(),
               "Das Dokument wurde inzwischen verschoben oder gelöscht.");
  EXPECT_EQ(DocumentLibraryError::recordPending().errorDescription(),
            "Das Dokument kommt gerade aus iCloud an.");
  // Equality rests on the code alone, so two errors made separately are equal.
  EXPECT_EQ(DocumentLibraryError::notFound(), DocumentLibraryError::notFound());
  EXPECT_FALSE(DocumentLibraryError::notFound() == DocumentLibraryError::recordPending());
}

}  // namespace
}  // namespace pendro
