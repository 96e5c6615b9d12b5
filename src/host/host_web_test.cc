// End-to-end tests of `pendro web` over HTTP, without a browser: the
// address it prints, the key file, and the rules every request passes
// (host, key, session cookie, form token, read-only mode, paths).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "host/host_testing.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

// Starts the real web server as a child process for a small library and talks to it over HTTP,
// comparing answers, files on disk and the command line's view of the same library. A test first
// calls start(), which learns the port and key from the printed address, then login(), which
// trades the key for a session cookie. Requests that change something also need the form token,
// which is read out of a served page. stop() ends the server and keeps its exit status and output
// for checking.
constexpr const char* kRenamedId = "11111111-2222-4333-8444-555555555555";

// SetUp only fills the library; each test starts the server itself because the options differ. The
// port and key are set by start(), so host(), client() and login() are of use only after it, and
// result_ only after stop().
class WebTest : public testing::HostTest {
 protected:
  // The first document has a fixed id so that tests can build its URLs, and a text for the search
  // to find. The second is added without either and serves as the one that filters must leave out
  // or pick.
  void SetUp() override {
    fx_.add("Rechnung Stadtwerke", testing::makeInsight(DocumentCategory::invoice, "Stadtwerke"),
            std::string("Strom November"), Date{800000000}, std::string(kRenamedId));
    fx_.add("Vertrag Telekom", testing::makeInsight(DocumentCategory::contract, "Telekom"));
  }
  // Runs after a failed assertion too, so a server does not outlive its test. A test that has
  // already called stop() loses nothing, since the second call returns at once.
  void TearDown() override { stop(); }

  fs::path runtimeDir() const { return fx_.dir() / "run"; }

  // Starts pendro web on a free port; reads the address it prints.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--library", root(), "web"};
    args.insert(args.end(), extra.begin(), extra.end());
    testing::ProcessOptions o = options();
    // The server writes its key file below this directory, so each run keeps it inside the
    // temporary folder, where runtimeDir() lets the tests find it.
    o.env["XDG_RUNTIME_DIR"] = runtimeDir().string();
    web_ = std::make_unique<ChildProcess>(PENDRO_PATH, args, o);
    // Waiting for the first line also synchronises the test with the child: the port is not known
    // before it is printed. After ten seconds without a line the test fails with the output so
    // far.
    std::optional<std::string> first = web_->nextLine(10s);
    ASSERT_TRUE(first) << web_->outputSoFar();
    const std::string prefix = "http://127.0.0.1:";
    // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
    // test for a prefix. The same idiom is used further down for bodies and headers.
    ASSERT_EQ(first->rfind(prefix, 0), 0u) << *first;
    size_t slash = first->find('/', prefix.size());
    port_ = std::stoi(first->substr(prefix.size(), slash - prefix.size()));
    ASSERT_EQ(first->substr(slash, 8), "/?token=");
    token_ = first->substr(slash + 8);
    ASSERT_EQ(token_.size(), 32u);
  }
  void stop() {
    if (!web_) return;
    web_->signal(SIGTERM);
    // finish() collects the exit status and the whole output, which must happen before reset()
    // drops the process object. The empty pointer then marks the server as stopped.
    result_ = web_->finish(10s);
    web_.reset();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Each request gets a new client, so no cookie or connection carries over and a test sends
  // exactly the headers it names. Redirects are not followed by default, which lets tests see the
  // 303 and its Location.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(20);
    return c;
  }
  // Buys a session with the key; the cookie.
  std::string login() {
    auto r = client().Get("/?token=" + token_);
    EXPECT_TRUE(r);
    // ASSERT macros cannot be used in a function that returns a value, so a missing answer is
    // recorded by EXPECT and the function leaves before r is dereferenced.
    if (!r) return "";
    EXPECT_EQ(r->status, 303);
    std::string cookie = r->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    // A Cookie header carries only name=value, so everything from the first semicolon on, such as
    // HttpOnly and SameSite, is cut off.
    return cookie.substr(0, cookie.find(';'));
  }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    return client().Get(path, headers);
  }
  // The form token of the session, as the pages carry it.
  std::string formToken(const std::string& cookie) {
    // The token is cut out of the document page: the 32 characters right after the marker. If the
    // request fails or the page carries no such field, the result is empty, so callers that depend
    // on it check the size.
    auto r = get("/d/" + std::string(kRenamedId), {{"Cookie", cookie}});
    if (!r) return "";
    const std::string marker = "name=\"csrf\" value=\"";
    size_t at = r->body.find(marker);
    return at == std::string::npos ? "" : r->body.substr(at + marker.size(), 32);
  }

  std::unique_ptr<ChildProcess> web_;
  testing::ProcessResult result_;
  int port_ = 0;
  std::string token_;
};

TEST_F(WebTest, PrintsItsAddressKeepsTheKeyPrivateAndEndsOnSigterm) {
  start();
  // The second line has to be out before the server is told to stop, because the complete output
  // is compared at the end.
  ASSERT_TRUE(web_->waitForOutput("Bibliothek: " + root() + "\n", 5s)) << web_->outputSoFar();
  const fs::path key = runtimeDir() / "pendro" / "web-token";
  // The key file is read while the server still runs; it is gone after a normal end, as the last
  // check of this test demands.
  std::ifstream in(key);
  std::string stored;
  std::getline(in, stored);
  EXPECT_EQ(stored, token_);
  struct stat info {};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  stop();
  EXPECT_EQ(result_.status, 0);
  EXPECT_EQ(result_.err, "");
  EXPECT_EQ(result_.out,
            "http://" + host() + "/?token=" + token_ + "\nBibliothek: " + root() + "\nBeendet.\n");
  EXPECT_FALSE(fs::exists(key));
}

TEST_F(WebTest, AnswersOnlyWithTheKeyOrItsCookieAndOnlyToItsOwnHost) {
  start();
  // A case without a body text leaves the body unchecked; only status and headers count there. The
  // label in what is printed on failure, since several cases share a path.
  struct Case {
    std::string what, path;
    httplib::Headers headers;
    int status;
    std::string body;
  };
  // The cookie comes from a real login, so the foreign-host cases fail on the host alone: a valid
  // key or cookie does not make up for a wrong Host header.
  const std::string cookie = login();
  const std::vector<Case> cases = {
      {"no key", "/", {}, 401, "Zugang nur mit dem Schl\u00fcssel aus pendro web.\n"},
      {"wrong key",
       "/?token=00000000000000000000000000000000",
       {},
       401,
       "Zugang nur mit dem Schl\u00fcssel aus pendro web.\n"},
      {"unknown cookie",
       "/",
       {{"Cookie", "pendro_sitzung=abc"}},
       401,
       "Zugang nur mit dem Schl\u00fcssel aus pendro web.\n"},
      {"foreign host with key",
       "/?token=" + token_,
       {{"Host", "evil.example:" + std::to_string(port_)}},
       403,
       "Fremder Host.\n"},
      {"foreign host with cookie",
       "/",
       {{"Host", "evil.example"}, {"Cookie", cookie}},
       403,
       "Fremder Host.\n"},
      {"dot-dot",
       "/d/" + std::string(kRenamedId) + "/../../etc/passwd",
       {{"Cookie", cookie}},
       404,
       ""},
      {"encoded dot-dot", "/static/..%2f..%2fetc%2fpasswd", {{"Cookie", cookie}}, 404, ""},
      {"no uuid", "/d/Records", {{"Cookie", cookie}}, 404, ""},
      {"unknown document",
       "/d/AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",
       {{"Cookie", cookie}},
       404,
       ""},
      {"unknown page", "/Documents/Vertrag%20Telekom.pdf", {{"Cookie", cookie}}, 404, ""},
  };
  for (const Case& c : cases) {
    auto r = get(c.path, c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body) << c.what;
    }
    // Both headers are checked on the refusals as well: no answer may open itself to other
    // origins, and each must limit where scripts come from.
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "") << c.what;
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos)
        << c.what;
  }
  // After all those refusals the same cookie still opens the list, so a rejected request does not
  // end the session.
  auto page = get("/", {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(">Rechnung Stadtwerke</a>"), std::string::npos);
  EXPECT_NE(page->body.find(">Vertrag Telekom</a>"), std::string::npos);
}

TEST_F(WebTest, SearchNarrowsTheListAsPendroCliSearchDoes) {
  start();
  const std::string cookie = login();
  // The query is in lower case while the stored text says "Strom November", so the match must
  // ignore case and look into the text. With teil=liste the answer is the bare list, which is why
  // no html tag may appear.
  auto r = get("/?q=strom&teil=liste", {{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(">Rechnung Stadtwerke</a>"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("Telekom"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("<html"), std::string::npos);
  // The art parameter filters by document kind and takes the internal word, here contract, not a
  // German label.
  r = get("/?art=contract", {{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find(">Rechnung Stadtwerke</a>"), std::string::npos);
  EXPECT_NE(r->body.find(">Vertrag Telekom</a>"), std::string::npos);
  r = get("/?q=nirgends", {{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("Keine Dokumente zu \u201Enirgends\u201C."), std::string::npos);
}

TEST_F(WebTest, ChangesOnlyThroughFormsOfItsOwnPages) {
  start();
  const std::string cookie = login();
  const std::string csrf = formToken(cookie);
  ASSERT_EQ(csrf.size(), 32u);
  const std::string action = "/d/" + std::string(kRenamedId) + "/umbenennen";
  struct Case {
    std::string what;
    httplib::Headers headers;
    std::string form;
    int status;
  };
  // Each request would rename the document if its one flaw were overlooked. A missing session
  // gives 401, even when the key is sent along in the form; a session with a bad token or a
  // foreign origin gives 403.
  const std::vector<Case> refused = {
      {"no cookie", {}, "csrf=" + csrf + "&name=A", 401},
      {"no form token", {{"Cookie", cookie}}, "name=A", 403},
      {"wrong form token", {{"Cookie", cookie}}, "csrf=" + std::string(32, 'a') + "&name=A", 403},
      {"other site",
       {{"Cookie", cookie}, {"Origin", "http://evil.example"}},
       "csrf=" + csrf + "&name=A",
       403},
      {"cross-site fetch",
       {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}},
       "csrf=" + csrf + "&name=A",
       403},
      {"key instead of cookie", {}, "csrf=" + csrf + "&name=A&token=" + token_, 401},
  };
  for (const Case& c : refused) {
    auto r = client().Post(action, c.headers, c.form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }
  // A refusing status alone would not prove that nothing happened, so the file must still carry
  // its old name after the whole table.
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents" / "Rechnung Stadtwerke.pdf"));

  // The accepted request names the server's own origin and sends the space as %20, which must
  // arrive decoded in the file name.
  auto r =
      client().Post(action, {{"Cookie", cookie}, {"Origin", "http://" + host()}},
                    "csrf=" + csrf + "&name=Strom%20Dezember", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/d/" + std::string(kRenamedId) + "?ok=umbenannt");
  EXPECT_FALSE(fs::exists(fx_.root() / "Documents" / "Rechnung Stadtwerke.pdf"));
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents" / "Strom Dezember.pdf"));
  // Renaming to the same name from the command line reports that nothing changed, which shows that
  // the web rename reached the library and not just the file.
  testing::ProcessResult line = onLibrary({"rename", kRenamedId, "Strom Dezember"});
  EXPECT_EQ(line.err,
            "Das Dokument hei\u00dft schon \u201EStrom Dezember\u201C; nichts ge\u00e4ndert.\n");
}

TEST_F(WebTest, ReadOnlyHidesAndRefusesEveryChange) {
  start({"--read-only"});
  ASSERT_TRUE(web_->waitForOutput("Nur lesen: \u00c4nderungen sind aus.\n", 5s));
  const std::string cookie = login();
  auto page = get("/d/" + std::string(kRenamedId), {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Reading goes on working in this mode; only the forms that post a change are missing from the
  // page.
  EXPECT_EQ(page->body.find("<form method=\"post\""), std::string::npos);
  const std::string csrf = formToken(cookie);
  auto r = client().Post("/d/" + std::string(kRenamedId) + "/loeschen", {{"Cookie", cookie}},
                         "csrf=" + csrf, "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // The PDF must still be there, since hiding the form does not stop a request that is sent
  // directly, as it is here.
  EXPECT_TRUE(fs::exists(fx_.root() / "Documents" / "Rechnung Stadtwerke.pdf"));
}

TEST_F(WebTest, ServesThePdfOfADocument) {
  start();
  const std::string cookie = login();
  auto r = get("/d/" + std::string(kRenamedId) + "/pdf?download=1", {{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(r->body.rfind("%PDF-", 0), 0u);
  // Only the start of the header is compared, so further parameters may follow the quoted file
  // name.
  EXPECT_EQ(r->get_header_value("Content-Disposition")
                .rfind("attachment; filename=\"Rechnung Stadtwerke.pdf\"", 0),
            0u);
}

TEST_F(WebTest, DrawsThePagesOfADocument) {
  start();
  const std::string cookie = login();
  const std::string base = "/d/" + std::string(kRenamedId) + "/seite/";
  auto r = get(base + "1", {{"Cookie", cookie}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  // A PNG file begins with a non-text byte followed by the letters PNG, hence the three characters
  // from position 1.
  EXPECT_EQ(r->body.substr(1, 3), "PNG");
  // Pages count from 1 and this document has one, so 0 and 2 lie just outside the range. The other
  // values are not plain page numbers and must not be read as 1 or cut down to a number.
  for (const std::string page : {"0", "2", "x", "-1", "1.pdf"}) {
    r = get(base + page, {{"Cookie", cookie}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << page;
  }
}

TEST_F(WebTest, TellsThePagesWhenTheLibraryChangedElsewhere) {
  start();
  const std::string cookie = login();
  auto before = get("/stand", {{"Cookie", cookie}});
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 200);
  // Asking twice without a change must give the same answer. Otherwise the difference found after
  // the rename could come from the asking itself.
  EXPECT_EQ(get("/stand", {{"Cookie", cookie}})->body, before->body);
  // The rename runs in a process of its own, so the server has to notice a change it did not make
  // and then list the new name.
  ASSERT_EQ(onLibrary({"rename", kRenamedId, "Anderswo umbenannt"}).status, 0);
  auto after = get("/stand", {{"Cookie", cookie}});
  ASSERT_TRUE(after);
  EXPECT_NE(after->body, before->body);
  auto list = get("/?teil=liste", {{"Cookie", cookie}});
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(">Anderswo umbenannt</a>"), std::string::npos);
}

TEST_F(WebTest, AddsUploadedFilesAsPendroAddDoes) {
  start();
  const std::string cookie = login();
  auto form = get("/hinzufuegen", {{"Cookie", cookie}});
  ASSERT_TRUE(form);
  const std::string marker = "name=\"csrf\" value=\"";
  // This token is read from the upload page instead of through formToken(), which also confirms
  // that the page carries the field its own form needs.
  const std::string csrf = form->body.substr(form->body.find(marker) + marker.size(), 32);
  testing::PdfSpec spec;
  spec.pages.push_back(testing::PdfPageSpec{});
  // The lines are set from top to bottom at heights 770, 750, 730 and 710, because PDF coordinates
  // grow upwards. Their wording decides the expected result: "vom 03.11.2026" becomes the date
  // 2026-11-03, and 84,20 the amount.
  int y = 770;
  for (const char* line : {"Stadtwerke Musterstadt GmbH", "Rechnung Nr. 4711 vom 03.11.2026",
                           "Strom November 2026", "Gesamtbetrag 84,20 EUR"}) {
    spec.pages.back().runs.push_back(
        testing::PdfTextRun{72, static_cast<double>(y), 11, line, false});
    y -= 20;
  }
  // Binary mode and reading by character iterator keep every byte, which the photo needs to arrive
  // intact.
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string pdf = testing::writePdf(spec);
  // A PDF, a photo, an e-invoice in XML, the same PDF again under another
  // name, a file of another kind: each as `pendro add` takes it.
  httplib::MultipartFormDataItems items = {
      {"csrf", csrf, "", ""},
      {"dateien", pdf, "strom.pdf", "application/pdf"},
      {"dateien", slurp(PENDRO_SOURCE_DIR "/src/host/testdata/add/kassenbon.jpg"), "kassenbon.jpg",
       "image/jpeg"},
      {"dateien",
       slurp(PENDRO_SOURCE_DIR "/src/understanding/testdata/xrechnung/01.03a-INVOICE_ubl.xml"),
       "rechnung.xml", "text/xml"},
      {"dateien", pdf, "../strom-kopie.pdf", "application/pdf"},
      {"dateien", "kein PDF", "notiz.txt", "text/plain"},
  };
  // All files go in one request under the same field name, and the answer must list them in the
  // order sent. One file that is refused or already known does not stop the others, and the status
  // remains 200.
  auto r = client().Post("/hinzufuegen", {{"Cookie", cookie}}, items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const std::string heading = "<h1>Hinzuf\u00fcgen</h1>";
  const size_t list = r->body.find(heading);
  ASSERT_NE(list, std::string::npos) << r->body;
  // Cuts out the list from behind the heading up to and including its closing tag, whose five
  // characters are the + 5. With the heading (20 bytes) at 100 and the tag at 700, that is 585
  // bytes from 120 on, ending at 705.
  EXPECT_EQ(r->body.substr(list + heading.size(),
                           r->body.find("</ul>", list) + 5 - list - heading.size()),
            "<ul><li>strom.pdf \u2192 Rechnung Stadtwerke Musterstadt 2026-11-03 (Rechnung, "
            "2026-11-03, 84,20 \u20ac)</li>"
            "<li>kassenbon.jpg \u2192 Beleg B\u00e4ckerei Sonnenschein 2026-12-05 (Beleg, "
            "2026-12-05, 6,30 \u20ac)</li>"
            "<li>rechnung.xml \u2192 Rechnung Seller name 2016-06-24 (Rechnung, 2016-06-24, "
            "182,20 \u20ac)</li>"
            "<li>../strom-kopie.pdf: schon in der Bibliothek als Rechnung Stadtwerke Musterstadt "
            "2026-11-03.</li>"
            "<li>notiz.txt: \u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, TIFF) noch "
            "E-Rechnung (XML).</li></ul>");
  // The original names are kept, as `pendro add` keeps them.
  std::map<std::string, std::string> originals;
  // The map sorts by name, so the order in which the library returns its documents does not
  // matter. A dash stands for no original name, as with the two documents from SetUp; the
  // duplicate and the text file add no entry.
  for (const StoredDocument& d : fx_.library()->documents())
    originals[d.name] = d.originalName.value_or("-");
  EXPECT_EQ(originals, (std::map<std::string, std::string>{
                           {"Beleg B\u00e4ckerei Sonnenschein 2026-12-05", "kassenbon"},
                           {"Rechnung Seller name 2016-06-24", "rechnung"},
                           {"Rechnung Stadtwerke", "-"},
                           {"Rechnung Stadtwerke Musterstadt 2026-11-03", "strom"},
                           {"Vertrag Telekom", "-"}}));
}

// An upload whose name is longer than a file name may be (255 bytes) is
// added all the same, named as it was sent.
TEST_F(WebTest, AddsAnUploadWhoseNameIsTooLongForAFile) {
  start();
  const std::string cookie = login();
  testing::PdfSpec spec;
  spec.pages.push_back(testing::PdfPageSpec{});
  spec.pages.back().runs.push_back(
      testing::PdfTextRun{72, 770, 11, "Stadtwerke Musterstadt GmbH", false});
  // The stem starts with 14 bytes and grows by two at a time, so 143 rounds bring it to exactly
  // 300, and .pdf makes 304.
  std::string stem = "Stromrechnung ";
  while (stem.size() < 300) stem += "\u00e4";  // two bytes each: cut at a whole one
  httplib::MultipartFormDataItems items = {
      {"csrf", formToken(cookie), "", ""},
      {"dateien", testing::writePdf(spec), stem + ".pdf", "application/pdf"},
  };
  auto r = client().Post("/hinzufuegen", {{"Cookie", cookie}}, items);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<li>" + stem + ".pdf \u2192 "), std::string::npos) << r->body;
  std::vector<std::string> originals;
  // Documents from SetUp have no original name and are skipped, so just the upload remains, with
  // all 300 bytes of its stem.
  for (const StoredDocument& d : fx_.library()->documents()) {
    if (d.originalName) originals.push_back(*d.originalName);
  }
  EXPECT_EQ(originals, std::vector<std::string>{stem});
}

TEST_F(WebTest, ChangesKindForwardsDeletesAndSwitchesAccess) {
  start();
  const std::string cookie = login();
  const std::string csrf = formToken(cookie);
  const std::string doc = "/d/" + std::string(kRenamedId);
  // Puts the session's form token in front of every form, so the cases below fail or succeed on
  // their own content and not on a missing token.
  auto post = [&](const std::string& path, const std::string& form) {
    return client().Post(path, {{"Cookie", cookie}}, "csrf=" + csrf + "&" + form,
                         "application/x-www-form-urlencoded");
  };
  struct Case {
    std::string path, form;
    int status;
    std::string location;
  } cases[] = {
      {doc + "/art", "art=tax", 303, doc + "?ok=art"},
      {doc + "/art", "art=steuer", 400, ""},
      {doc + "/weiterleiten", "an=Steuerberater", 303, doc + "?ok=weitergeleitet"},
      {doc + "/weiterleiten", "an=", 400, ""},
      {doc + "/zaubern", "", 404, ""},
      {"/ki-zugang", "an=1", 303, "/ki-zugang"},
  };
  // The cases run in order on one document and build up its state. After a refused value the
  // earlier accepted one must stand, which the page is checked for afterwards: art=steuer leaves
  // the kind at tax, shown as Steuer.
  for (const Case& c : cases) {
    auto r = post(c.path, c.form);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path << " " << c.form;
    EXPECT_EQ(r->get_header_value("Location"), c.location) << c.path;
  }
  auto page = get(doc, {{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<dt>Art</dt><dd>Steuer</dd>"), std::string::npos);
  EXPECT_NE(page->body.find("<dt>Weitergeleitet an</dt><dd>Steuerberater</dd>"), std::string::npos);
  // Switching access on through the page leaves a file in the access directory, so the setting is
  // checked on disk as well as on the page.
  EXPECT_TRUE(fs::exists(fx_.accessDir() / "enabled"));
  auto access = get("/ki-zugang", {{"Cookie", cookie}});
  ASSERT_TRUE(access);
  EXPECT_NE(access->body.find("KI-Zugang: <strong>an</strong>"), std::string::npos);

  // Deleting puts the document into the desktop's trash; the page that
  // follows offers to undo it.
  auto gone = post(doc + "/loeschen", "");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 303);
  EXPECT_EQ(gone->get_header_value("Location"), "/?papierkorb=" + std::string(kRenamedId));
  // This fixture does not set XDG_DATA_HOME in start(), so the trash is expected at the default
  // place, .local/share below the temporary home.
  const fs::path trash = fx_.dir() / ".local/share/Trash";
  EXPECT_FALSE(fs::exists(fx_.root() / "Records" / (std::string(kRenamedId) + ".json")));
  EXPECT_TRUE(fs::exists(trash / "files" / (std::string(kRenamedId) + ".json")));
  // The redirect is followed by hand, since the client does not do it. The id in its query is what
  // lets the list page offer the undo form for this document.
  auto next = get(gone->get_header_value("Location"), {{"Cookie", cookie}});
  ASSERT_TRUE(next);
  EXPECT_NE(
      next->body.find("<p>Das Dokument liegt im Papierkorb.</p><form method=\"post\" "
                      "action=\"" +
                      doc + "/zurueckholen\"><input type=\"hidden\" name=\"csrf\" value=\"" + csrf +
                      "\"><button type=\"submit\">R\u00fcckg\u00e4ngig</button></form>"),
      std::string::npos)
      << next->body;
  auto undone = post(doc + "/zurueckholen", "");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->status, 303);
  EXPECT_EQ(undone->get_header_value("Location"), doc + "?ok=zurueckgeholt");
  EXPECT_TRUE(fs::exists(fx_.root() / "Records" / (std::string(kRenamedId) + ".json")));
  EXPECT_TRUE(fs::is_empty(trash / "files"));
  // The first restore emptied the trash, so a repeated one finds nothing and gets 404 instead of a
  // second copy.
  auto twice = post(doc + "/zurueckholen", "");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->status, 404);
  // A restored document can be deleted again like any other; only the attempt after that meets an
  // id the library no longer has.
  ASSERT_EQ(post(doc + "/loeschen", "")->status, 303);
  auto again = post(doc + "/loeschen", "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);
}

TEST_F(WebTest, RefusesBadOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 70000 is a number but lies above the highest port, 65535, so it gets the same message as a
  // word.
  const std::vector<Case> cases = {
      {{"web", "--port", "abc"}, "--port braucht eine Zahl von 1 bis 65535\n\n"},
      {{"web", "--port", "70000"}, "--port braucht eine Zahl von 1 bis 65535\n\n"},
      {{"web", "extra"}, ""},
  };
  for (const Case& c : cases) {
    testing::ProcessResult r = onLibrary(c.args);
    EXPECT_EQ(r.status, 2) << testing::show(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  // A missing library is a failure at run time and ends with 1, whereas the wrong arguments above
  // end with 2.
  testing::ProcessResult missing = pendro({"--library", (fx_.dir() / "nirgends").string(), "web"});
  EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace pendro
