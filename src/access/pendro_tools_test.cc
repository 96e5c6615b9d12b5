/*
 * Runs the tools against a fixture library and compares their answer texts, error flags and
 * access-log entries. The fixture's call() builds a new PendroTools for every call, so what lasts
 * between the calls of one test is the fixture itself: its documents, its access switch and log,
 * and the time in now_. Many checks read the last log entry straight after a call, so a further
 * served call in between would change what they see. Texts are compared exactly, because they are
 * what the calling program receives.
 */
#include "access/pendro_tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "access/library_fixture_testing.h"
#include "testing/document_dates.h"

namespace pendro {
namespace {

using testing::LibraryFixture;
using testing::makeInsight;

constexpr const char* kAccessOff =
    "Der KI-Zugang zu Pendro ist ausgeschaltet. Einschalten in Pendro \u203A Einstellungen \u203A "
    "KI-Zugang.";
// Upper case on purpose: answers and log entries show ids in this form, also when the caller wrote
// the id in lower case.
constexpr const char* kId = "6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21";

// The literal must be a valid ISO 8601 time, since the parse result is dereferenced unchecked.
Date utc(const char* iso) { return *dates::parseIso8601(iso); }
Date berlinNoon(int y, int m, int d) { return testing::documentTime(y, m, d, 12); }

class ToolsTest : public ::testing::Test {
 protected:
  // Expected dates are Berlin calendar days. Without a fixed zone, day and year limits would
  // depend on the machine that runs the tests.
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    fx_.enableAccess();
  }
  PendroTools tools() {
    // The clock captures the fixture and reads now_ at the time of the call, so a test moves time
    // just by assigning now_. The returned object must not outlive the fixture.
    PendroTools t(fx_.library(), fx_.access());
    t.now = [this] { return now_; };
    return t;
  }
  PendroTools::Result call(const std::string& name, JSONValue::Object args = {}) {
    return tools().call(name, args, "tester");
  }
  // Oldest entry first, so back() is the most recent served call.
  std::vector<AIAccess::Entry> log() { return fx_.access().recent(1000); }

  // The example of the tool texts: one invoice of Stadtwerke.
  StoredDocument addStadtwerke() {
    // The invoice is dated 12 January and due on the 26th. With now_ at 20 January the deadline
    // lies six days ahead, inside the default window.
    DocumentInsight i =
        makeInsight(DocumentCategory::invoice, "Stadtwerke", berlinNoon(2026, 1, 12), "84.20");
    DocumentFacts f;
    f.deadlines = {{"Zahlung", berlinNoon(2026, 1, 26)}};
    i.facts = f;
    return fx_.add("Stadtwerke Januar", i, "Rechnung Nr. 17 f\u00fcr Strom", Date{800000000}, kId);
  }

  LibraryFixture fx_;
  // 11:00 in Berlin, which is winter time on this day.
  Date now_ = utc("2026-01-20T10:00:00Z");
};

TEST_F(ToolsTest, DefinitionsAreTheFiveToolsInOrder) {
  const auto& defs = PendroTools::definitions();
  ASSERT_EQ(defs.size(), 5u);
  std::vector<std::string> names;
  for (const auto& d : defs) names.push_back(*d["name"]->stringValue());
  EXPECT_EQ(names, (std::vector<std::string>{"search_documents", "list_documents", "get_document",
                                             "upcoming_deadlines", "document_file"}));
  // Comparing the whole encoding pins more than the wording: the keys come out sorted, umlauts
  // stay unescaped, and a tool without mandatory arguments still carries an empty "required" list.
  EXPECT_EQ(
      *defs[1].encode({}),
      "{\"annotations\":{\"openWorldHint\":false,\"readOnlyHint\":true},\"description\":\"Listet "
      "Dokumente, "
      "neueste zuerst; optional nur eine Art (z. B. invoice, receipt, contract, letter, tax) oder "
      "ein "
      "Jahr.\",\"inputSchema\":{\"additionalProperties\":false,\"properties\":{\"category\":{"
      "\"description\":"
      "\"Art: invoice, receipt, hospitality, travel, contract, letter, tax, insurance, bank, "
      "payslip, health, "
      "identity, other\",\"type\":\"string\"},\"limit\":{\"description\":\"H\u00f6chstens so viele "
      "(Standard "
      "50, max. 200)\",\"type\":\"integer\"},\"year\":{\"description\":\"Jahr des Dokuments, z. B. "
      "2026\","
      "\"type\":\"integer\"}},\"required\":[],\"type\":\"object\"},\"name\":\"list_documents\"}");
  EXPECT_EQ(*defs[0]["inputSchema"]->member("required")->encode({}), "[\"query\"]");
}

TEST_F(ToolsTest, GateComesFirstAndNothingIsLogged) {
  addStadtwerke();
  fx_.access().setEnabled(false);
  // The unknown name "frobnicate" gets the same refusal as the real tools, which shows that the
  // gate is checked before the name is looked up.
  for (const char* name : {"search_documents", "list_documents", "frobnicate"}) {
    auto r = call(name, {{"query", "x"}});
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text, kAccessOff);
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(ToolsTest, ReadabilityOfTheLibraryFolder) {
  // A missing folder counts as an empty library, not as an unreadable one.
  std::filesystem::remove_all(fx_.root() / "Documents");
  auto r = call("list_documents");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(r.text, "Keine passenden Dokumente.");

  // Documents exists but cannot be listed.
  std::filesystem::remove_all(fx_.root() / "Documents");
  // A plain file in the folder's place cannot be listed by any user, not even root, whom withdrawn
  // permissions would not stop. The temporary stream closes at the end of the statement, so the
  // file is there before the call.
  std::ofstream(fx_.root() / "Documents") << "not a folder";
  r = call("list_documents");
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.text,
            "Der Pendro-Ordner ist f\u00fcr dieses Programm nicht lesbar. Pendro-App auf dem Mac "
            "\u00f6ffnen "
            "\u2013 sie beantwortet die Anfragen dann selbst.");
}

TEST_F(ToolsTest, ExampleLinesOfListingAndDeadlines) {
  addStadtwerke();
  auto r = call("list_documents");
  EXPECT_EQ(r.text,
            "1 Dokumente:\n- id 6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21 \u00B7 Stadtwerke Januar "
            "\u00B7 Rechnung \u00B7 "
            "Stadtwerke \u00B7 2026-01-12 \u00B7 84,20 \u20AC");
  r = call("upcoming_deadlines");
  EXPECT_EQ(r.text,
            "- 2026-01-26 \u00B7 Zahlung \u00B7 id 6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C21 \u00B7 "
            "Stadtwerke Januar "
            "\u00B7 Rechnung \u00B7 Stadtwerke \u00B7 2026-01-12 \u00B7 84,20 \u20AC");
  auto entries = log();
  // Both calls were served and logged, although neither passed any arguments.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tool, "list_documents");
  EXPECT_EQ(entries[0].asked, "");
  EXPECT_EQ(entries[0].client, "tester");
  // A logged document is its id, one blank and its name.
  EXPECT_EQ(entries[0].documents,
            std::vector<std::string>{std::string(kId) + " Stadtwerke Januar"});
  // Without a "days" argument the window is 60 days, and the log names the window used. For the
  // listing above, "asked" is empty because no filter was given.
  EXPECT_EQ(entries[1].asked, "60 Tage");
  EXPECT_EQ(entries[1].at, now_);
}

// Each query word may match a piece of a word, and different words may match different parts. For
// "rech stadt", "rech" is found in "Rechnung" and "stadt" in "Stadtwerke". Composed and decomposed
// umlauts are equal, but "ue" does not stand for "ü".
TEST_F(ToolsTest, SearchMatchesEveryWordAnywhere) {
  addStadtwerke();
  fx_.add("M\u00fcller Brief", makeInsight(DocumentCategory::letter, "Anwalt M\u00fcller"),
          std::nullopt, Date{790000000});
  // Has no analysis, so it can be found only by its name and its full text.
  fx_.add("Ohne Analyse", std::nullopt, "nur text", Date{780000000});
  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    std::vector<std::string> hits;
  } cases[] = {
      {"rech stadt", V{"Stadtwerke Januar"}},
      {"invoice", V{"Stadtwerke Januar"}},
      {"Rechnung", V{"Stadtwerke Januar"}},  // label and text
      {"M\u00dcLLER", V{"M\u00fcller Brief"}},
      {"mu\u0308ller", V{"M\u00fcller Brief"}},  // decomposed
      {"mueller", V{}},
      {"text", V{"Ohne Analyse"}},
      {"brief anwalt", V{"M\u00fcller Brief"}},
      {"  strom  ", V{"Stadtwerke Januar"}},
  };
  for (const auto& c : cases) {
    auto r = call("search_documents", {{"query", c.query}});
    ASSERT_FALSE(r.isError) << c.query;
    ASSERT_FALSE(log().empty());
    std::vector<std::string> hits;
    const auto entries = log();
    // A UUID has 36 characters; with the blank after it, the name starts at 37.
    for (const auto& e : entries.back().documents) hits.push_back(e.substr(37));
    EXPECT_EQ(hits, c.hits) << c.query;
    // The log keeps the query as typed: "  strom  " retains its outer blanks although they play no
    // part in the matching.
    EXPECT_EQ(log().back().asked, c.query);
    // A search without hits is still a served call, logged with an empty document list.
    if (c.hits.empty()) {
      EXPECT_EQ(r.text, "Keine Dokumente zu \u201E" + c.query + "\u201C.");
    }
  }
}

TEST_F(ToolsTest, SearchArgumentsAndLimits) {
  // 120 documents exceed the highest limit of 100, so the clamping of 1000 becomes visible. The
  // times lie one second apart, which makes the newest-first order unambiguous.
  for (int i = 0; i < 120; ++i) {
    fx_.add("Beleg " + std::to_string(i), makeInsight(DocumentCategory::receipt, "Laden"),
            std::nullopt, Date{800000000.0 + i});
  }
  // A missing query, one of blanks and tabs, and one that is not a string all count as missing,
  // and none of them is logged.
  for (JSONValue::Object args : {JSONValue::Object{}, JSONValue::Object{{"query", "   \t"}},
                                 JSONValue::Object{{"query", 5}}}) {
    size_t before = log().size();
    auto r = call("search_documents", args);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text, "query fehlt.");
    EXPECT_EQ(log().size(), before);
  }
  // Limits are clamped to 1 to 100. Numbers in strings are read ("7" gives 7), fractions are cut
  // (3.9 gives 3), and what cannot be read as a number falls back to the default of 20.
  struct Case {
    JSONValue limit;
    size_t hits;
  } cases[] = {{0, 1},   {-5, 1},  {"0", 1},  {1000, 100},
               {"7", 7}, {3.9, 3}, {"x", 20}, {JSONValue(), 20}};
  for (const auto& c : cases) {
    auto r = call("search_documents", {{"query", "beleg"}, {"limit", c.limit}});
    // The answer opens with the number of hits, so the text up to the first blank is the count.
    EXPECT_EQ(r.text.substr(0, r.text.find(' ')), std::to_string(c.hits)) << *c.limit.encode({});
    // The log names at most 50 documents per call: the limit of 1000 yields 100 hits in the answer
    // but 50 in the log.
    EXPECT_EQ(log().back().documents.size(), std::min<size_t>(c.hits, 50));
  }
  // Newest first.
  auto r = call("search_documents", {{"query", "beleg"}, {"limit", 2}});
  EXPECT_NE(r.text.find("Beleg 119 \u00B7"), std::string::npos);
  EXPECT_LT(r.text.find("Beleg 119 "), r.text.find("Beleg 118 "));
}

TEST_F(ToolsTest, ListFiltersByCategoryAndYear) {
  addStadtwerke();
  // Document date in 2025, scanned in 2026: listed under 2025.
  fx_.add("Alt", makeInsight(DocumentCategory::invoice, "X", berlinNoon(2025, 12, 31)),
          std::nullopt, utc("2026-01-02T10:00:00Z"));
  // Without an analysis there is no document date, so the scan time decides both year and
  // position.
  fx_.add("Scan", std::nullopt, std::nullopt, utc("2025-06-01T10:00:00Z"));
  // Returns the names of the listed documents and the logged filter, both taken from the entry the
  // call has just added.
  auto names = [&](JSONValue::Object args) {
    auto r = call("list_documents", args);
    std::vector<std::string> out;
    const auto entries = log();
    for (const auto& e : entries.back().documents) out.push_back(e.substr(37));
    return std::make_pair(out, entries.back().asked);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names({}).first, (V{"Stadtwerke Januar", "Alt", "Scan"}));
  EXPECT_EQ(names({{"category", "invoice"}}),
            std::make_pair(V{"Stadtwerke Januar", "Alt"}, std::string("invoice")));
  // The year is accepted as a string and as a number. Both are logged as plain digits, after the
  // category if there is one.
  EXPECT_EQ(names({{"year", "2025"}}), std::make_pair(V{"Alt", "Scan"}, std::string("2025")));
  EXPECT_EQ(names({{"category", "invoice"}, {"year", 2025}}),
            std::make_pair(V{"Alt"}, std::string("invoice 2025")));
  // An unreadable year is ignored, not refused: everything is listed and the log shows no filter.
  EXPECT_EQ(names({{"year", "zwei"}}),
            std::make_pair(V{"Stadtwerke Januar", "Alt", "Scan"}, std::string()));
  EXPECT_EQ(names({{"category", 3}}).second, "");  // not a string: no filter
  EXPECT_EQ(names({{"limit", 1}}).first, V{"Stadtwerke Januar"});

  // An unknown category is an error, unlike an unreadable year, and the comparison is
  // case-sensitive: "invoice" is known, "Invoice" is not.
  auto r = call("list_documents", {{"category", "Invoice"}});
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(r.text,
            "Unbekannte Art \u201EInvoice\u201C. M\u00f6glich: invoice, receipt, hospitality, "
            "travel, contract, "
            "letter, tax, insurance, bank, payslip, health, identity, other.");
}

TEST_F(ToolsTest, GetAndFileFindDocumentsById) {
  StoredDocument d = addStadtwerke();
  std::string lower = kId;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  auto r = call("get_document", {{"id", lower}});
  ASSERT_FALSE(r.isError);
  // rfind with position 0 tests whether the text starts with the front matter.
  EXPECT_EQ(r.text.rfind("---\ntitle: \"Stadtwerke Januar\"\n", 0), 0u);
  EXPECT_NE(r.text.find("```text\nRechnung Nr. 17 f\u00fcr Strom\n```"), std::string::npos);
  EXPECT_EQ(log().back().asked, kId);

  r = call("document_file", {{"id", kId}});
  EXPECT_EQ(r.text, (fx_.root() / "Documents" / "Stadtwerke Januar.pdf").string());
  EXPECT_EQ(log().back().tool, "document_file");

  size_t before = log().size();
  // A number, a string that is no UUID, null, and a well-formed id that differs from kId only in
  // its last digit all get the same answer, so a caller cannot tell a malformed id from an unknown
  // one.
  for (JSONValue id : {JSONValue(42), JSONValue("42"), JSONValue(),
                       JSONValue("6F1C2B9E-0D3A-4B8E-9C1F-2A7D5E4B3C22")}) {
    for (const char* tool : {"get_document", "document_file"}) {
      r = call(tool, {{"id", id}});
      EXPECT_TRUE(r.isError);
      EXPECT_EQ(r.text, "Kein Dokument mit dieser id.");
    }
  }
  r = call("frobnicate");
  EXPECT_EQ(r.text, "Unbekanntes Werkzeug frobnicate.");
  // Neither the failed lookups nor the unknown tool has added a log entry.
  EXPECT_EQ(log().size(), before);
}

TEST_F(ToolsTest, DeadlineWindowAndChoice) {
  now_ = utc("2026-03-20T10:00:00Z");  // 11:00 in Berlin
  auto add = [&](const char* name, std::vector<DocumentFacts::Deadline> deadlines) {
    DocumentInsight i = makeInsight(DocumentCategory::letter, std::nullopt);
    DocumentFacts f;
    f.deadlines = std::move(deadlines);
    i.facts = f;
    fx_.add(name, i);
  };
  Date startOfToday = testing::documentTime(2026, 3, 20, 0);
  // Each document contributes one line at most. Both dates lie in the window, but only the earlier
  // one, 1 April, is expected.
  add("Zwei", {{"Sp\u00e4ter", berlinNoon(2026, 4, 10)}, {"Fr\u00fcher", berlinNoon(2026, 4, 1)}});
  // Inside the window as well, yet absent from the expected labels: the end of a validity is not
  // listed as a deadline.
  add("Ausweis", {{"G\u00fcltig bis", berlinNoon(2026, 3, 25)}});
  // 1209600 seconds are 14 days. The lower limit counts from the start of today, not from now_,
  // and is inclusive: 6 March 00:00 is listed, one second earlier is not.
  add("Vierzehn", {{"Grenze", startOfToday.plusSeconds(-1209600)}});
  add("F\u00fcnfzehn", {{"Zu alt", startOfToday.plusSeconds(-1209601)}});
  // The upper limit counts whole days of 86400 seconds from now_ and is inclusive too. Summer time
  // starts in between, so 20 March 11:00 leads to 19 May 12:00 in Berlin.
  add("Ende", {{"Heute in 60 Tagen", now_.plusSeconds(60 * 86400.0)}});
  add("Danach", {{"Eine Sekunde zu sp\u00e4t", now_.plusSeconds(60 * 86400.0 + 1)}});
  auto r = call("upcoming_deadlines");
  std::vector<std::string> labels;
  std::istringstream lines(r.text);
  // The label starts at byte 16: "- " takes 2 bytes, the date 10, and the separator 4, because the
  // middle dot is two bytes in UTF-8.
  for (std::string l; std::getline(lines, l);)
    labels.push_back(l.substr(16, l.find(" \u00B7 id") - 16));
  // Lines are ordered by due date, not by the order in which the documents were added.
  EXPECT_EQ(labels, (std::vector<std::string>{"Grenze", "Fr\u00fcher", "Heute in 60 Tagen"}))
      << r.text;

  r = call("upcoming_deadlines", {{"days", 1}});
  EXPECT_EQ(log().back().asked, "1 Tage");
  // 900 is clamped to 365, and the log shows the clamped value.
  r = call("upcoming_deadlines", {{"days", 900}});
  EXPECT_EQ(log().back().asked, "365 Tage");
}

TEST_F(ToolsTest, NoDeadlinesText) {
  // An empty result is a normal answer, not an error, and it names the window that was searched.
  auto r = call("upcoming_deadlines", {{"days", 1}});
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(r.text, "Keine offenen Fristen in den n\u00e4chsten 1 Tagen.");
}

}  // namespace
}  // namespace pendro

namespace pendro {
namespace {

TEST_F(ToolsTest, ArgumentsOfEveryTypeNeverBreakACall) {
  addStadtwerke();
  // Covers each JSON type and the edges of number reading: 1e300 fits no 64-bit integer, and
  // "9223372036854775808" is one above the largest signed one.
  const std::vector<JSONValue> values = {JSONValue(),
                                         true,
                                         0,
                                         -1,
                                         1e300,
                                         -1e300,
                                         2.5,
                                         "",
                                         " ",
                                         "\n\n",
                                         "\t",
                                         "NaN",
                                         "Infinity",
                                         "-0",
                                         "1e3",
                                         "9223372036854775808",
                                         JSONValue::array({1, "x"}),
                                         JSONValue::object({{"a", 1}}),
                                         kId};
  for (const char* tool : {"search_documents", "list_documents", "get_document",
                           "upcoming_deadlines", "document_file"}) {
    // Every key goes to every tool, also where the tool does not use it. Together these are 5 x 7
    // x 19 = 665 calls.
    for (const char* key : {"query", "limit", "category", "year", "days", "id", "other"}) {
      for (const JSONValue& v : values) {
        PendroTools::Result r = call(tool, {{key, v}});
        EXPECT_FALSE(r.text.empty()) << tool << " " << key << " " << *v.encode({});
        // An error result is acceptable here as long as it is a specific one, not the text for an
        // internal error.
        EXPECT_EQ(r.text.find("Interner Fehler"), std::string::npos) << tool << " " << key;
      }
    }
  }
  // A query of line breaks is a query (only blanks and tabs are trimmed).
  EXPECT_FALSE(call("search_documents", {{"query", "\n"}}).isError);
  // A year too large for an integer is treated like an unreadable one: the single document is
  // still listed.
  EXPECT_EQ(call("list_documents", {{"year", 1e300}}).text.rfind("1 Dokumente", 0), 0u);
}

}  // namespace
}  // namespace pendro
