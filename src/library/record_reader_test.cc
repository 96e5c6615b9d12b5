/*
 * Holds the fast record reader against the general JSON route. Records are built or written out as
 * text, sometimes damaged, and given to both; whatever the fast reader accepts must equal the
 * general result, in its fields and when encoded again. Since giving up counts as agreement,
 * separate tests pin down which inputs must be accepted and which must be refused.
 */
#include "library/record_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace pendro::recordreader {
namespace {

// The general way: a JSON tree, then the record rules.
std::optional<DocumentRecord> generalRead(std::string_view bytes) {
  std::optional<json::Value> v = json::parse(bytes, nullptr, 64);
  return v ? recordFromJson(*v) : std::nullopt;
}

// Every field of a record and its analysis filled, so that a field the
// fast reader does not know shows as a difference.
DocumentRecord fullRecord() {
  // The values are picked to strain the conversions: quotes, backslashes, a character beyond 16
  // bits, a control character, negative and fractional dates, and a decimal with more digits than
  // a double can hold.
  DocumentInsight in;
  in.category = DocumentCategory::insurance;
  in.title = "Versicherung \"Hausrat\" \\ Ä\u00e9\u20ac \U0001F600 a/b";
  in.issuer = "";
  in.documentDate = Date{7.123456789e8};
  in.amount = *Decimal::parse("1234.50");
  in.currency = "EUR";
  in.summary = "Zeile 1\nZeile 2\tTab \x01 Steuerzeichen";
  in.keywords = {"Hausrat", "", "Prämie"};
  DocumentFacts f;
  f.references = {{"Vertragsnummer", "HR-1"}, {"Kunde", "K 2"}};
  f.deadlines = {{"Kündigung", Date{-1.5}}};
  f.amounts = {{"Prämie", *Decimal::parse("-0.001"), "EUR"}};
  f.taxRate = *Decimal::parse("19");
  f.iban = "DE89370400440532013000";
  f.paymentMethod = "Lastschrift";
  f.parties = {"Anna", "Versicherung AG"};
  f.contractStart = Date{6e8};
  f.minimumTerm = "1 Jahr";
  f.noticePeriod = "3 Monate";
  f.lineItems = {{"Beitrag", *Decimal::parse("12345678901234567890.123")}};
  f.nextStep = "Nichts";
  in.facts = f;
  in.engine = DocumentInsight::Engine::onDeviceModel;
  in.categoryChosenByUser = true;
  in.version = 106;
  in.analyzedAt = Date{7.2e8 + 0.25};
  DocumentRecord r;
  r.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  r.filename = "Versicherung Hausrat 2024-05-01.pdf";
  r.date = Date{7.3e8};
  r.pageCount = 3;
  r.sentToAgent = "Steuerbüro";
  r.insight = in;
  r.namedByUser = false;
  r.originalName = "Scan 2024-05-01 10.00.00";
  r.nameChosen = true;
  r.byteCount = 123456;
  return r;
}

// The fast reader either gives up or agrees with the general way, digit
// for digit.
void expectAgreement(const std::string& bytes) {
  std::optional<DocumentRecord> fast = readPlainRecord(bytes);
  // Giving up passes silently, so a test that needs a record to be accepted must check that
  // itself.
  if (!fast) return;
  std::optional<DocumentRecord> general = generalRead(bytes);
  ASSERT_TRUE(general.has_value()) << bytes;
  EXPECT_EQ(*fast, *general) << bytes;
  // Comparing the encoded text as well shows differences in how a number is written that the
  // comparison of fields may let through.
  EXPECT_EQ(encodeRecord(*fast), encodeRecord(*general)) << bytes;
}

TEST(RecordReaderTest, ReadsWrittenRecordsExactly) {
  DocumentRecord minimal;
  minimal.id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
  minimal.filename = "a.pdf";
  DocumentRecord empty = fullRecord();
  // Facts that are there but have only empty arrays: the reader demands those five arrays even
  // when they hold nothing, so the encoder has to write them.
  empty.insight->facts = DocumentFacts();
  for (const DocumentRecord& r : {fullRecord(), minimal, empty}) {
    std::string file = encodeRecord(r);
    std::optional<DocumentRecord> fast = readPlainRecord(file);
    ASSERT_TRUE(fast.has_value()) << file;
    EXPECT_EQ(*fast, r);
    EXPECT_EQ(encodeRecord(*fast), file);
    expectAgreement(file);
  }
}

TEST(RecordReaderTest, ReadsTheUsualVariations) {
  const std::string id = R"("id":"6f9619ff-8b86-d011-b42d-00c04fc964ff")";
  const std::string cases[] = {
      "{" + id + R"(,"filename":"a\/b.pdf","date":1e2,"pageCount":2.0})",
      " \n{ " + id +
          R"( , "pageCount" : 1 , "date":-0.0,"filename":"x.pdf" } )"
          "\n",
      "{" + id +
          R"(,"filename":"x.pdf","date":1,"pageCount":1,"neu":{"a":[1,2,{"b":null}],"c":"\u00e4"},"insight":null,"byteCount":null})",
      "{" + id + R"(,"filename":"\u00c4rzte \ud83d\ude00.pdf","date":1,"pageCount":1})",
      "{" + id +
          ",\"filename\":\"abcdefgh\x7f\xc3\xa4"
          "bcdefgh\\n\\\"x\\\"\",\"date\":1,\"pageCount\":1}",
  };
  for (const std::string& c : cases) {
    // Without this check a reader that refused all of these would still pass, as expectAgreement
    // accepts giving up.
    EXPECT_TRUE(readPlainRecord(c).has_value()) << c;
    expectAgreement(c);
  }
}

TEST(RecordReaderTest, GivesUpOnEverythingUnusual) {
  const std::string id = R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")";
  // Together with the id this makes a complete record, so the cases built on both fail because of
  // the one thing added to them.
  const std::string body = R"("filename":"a.pdf","date":1,"pageCount":1)";
  const std::string cases[] = {
      "",
      "[]",
      "{" + id + "," + body + R"(,"pageCount":2})",            // repeated key
      "{" + id + "," + body + R"(,"file\u006eame":"b.pdf"})",  // escaped key
      "{" + id + "," + body + "} x",                           // trailing text
      "{" + id + "," + body + R"(,"x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]})",
      "{" + id + "," + body + R"(,"x":"\ud800"})",
      "{" + id + "," + body + ",\"x\":\"\xff\"}",
      "{" + id + "," + body + R"(,"x":01})",
      "{" + id + "," + body + R"(,"byteCount":1.5})",
      "{" + id + R"(,"filename":"a.pdf","date":1})",
      // Raw control characters, alone and beside bytes outside ASCII.
      "{" + id +
          ",\"filename\":\"abcdefg\x01"
          "hijklmn\",\"date\":1,\"pageCount\":1}",
      "{" + id +
          ",\"filename\":\"\xc3\xa4"
          "bcdefg\x1f"
          "hijklmn\",\"date\":1,\"pageCount\":1}",
      "{" + id + ",\"filename\":\"abc\n\",\"date\":1,\"pageCount\":1}",
      "{" + id + ",\"filename\":\"abcdefgh\xc3\",\"date\":1,\"pageCount\":1}",
  };
  for (const std::string& c : cases) {
    EXPECT_FALSE(readPlainRecord(c).has_value()) << c;
  }
}

// Damaged copies of a real record: cut short, bytes changed, values swapped
// for other types. The fast reader never accepts what the general way
// would read differently.
TEST(RecordReaderTest, NeverDisagreesOnDamagedFiles) {
  const std::string file = encodeRecord(fullRecord());
  // Prefixes of every third length, starting with the empty one. The full file is not among them.
  for (size_t n = 0; n < file.size(); n += 3) expectAgreement(file.substr(0, n));

  // The seed is fixed and the generator's sequence is laid down by the standard, so a failure
  // comes back on the next run. Taking remainders instead of a library distribution keeps the
  // choices the same across standard libraries.
  std::mt19937 random(20240501);
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',',  ':',    '0',    '9',
                               '-', 'e',  '.', 'n', 't', ' ', '\n', '\x01', '\x80', '\xff'};
  for (int i = 0; i < 4000; ++i) {
    std::string damaged = file;
    // One to three bytes change; the same place may be hit twice.
    int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      size_t at = random() % damaged.size();
      damaged[at] = replacements[random() % sizeof(replacements)];
    }
    expectAgreement(damaged);
  }

  // Each swap is valid JSON, so it is the rules for types and ranges that are tried here, not the
  // syntax. -1e400 is well formed but lies outside the range of a double.
  const std::string swaps[] = {"null", "true", "0", "1.5", "\"x\"", "[]", "{}", "-1e400"};
  for (size_t at = 0; at < file.size(); ++at) {
    if (file[at] != ':') continue;
    // The value after this colon, replaced whole when it is a scalar.
    size_t end = file.find_first_of(",}", at + 1);
    // For an object or array, `end` would fall inside the value, at its first comma or brace, so
    // these are passed over. The colons within them are still visited by the outer loop.
    if (file[at + 1] == '{' || file[at + 1] == '[') continue;
    for (const std::string& swap : swaps) {
      // The colon before the value and the comma or brace after it are both kept, so only the
      // value is exchanged.
      expectAgreement(file.substr(0, at + 1) + swap + file.substr(end));
    }
  }
}

}  // namespace
}  // namespace pendro::recordreader
