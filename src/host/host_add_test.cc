// Black-box tests of pendro add: folders, standard input, photos, the lines
// and JSON it prints, duplicates, and what an interruption leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "host/host_testing.h"
#include "platform/pdf_writer_testing.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessResult;

const std::string kScans = PENDRO_SOURCE_DIR "/examples/scans/";
const std::string kReceiptPhoto = PENDRO_SOURCE_DIR "/src/host/testdata/add/kassenbon.jpg";
const std::string kInvoiceLine =
    " \u2192 Rechnung Stadtwerke M\u00fcnchen 2026-12-08 (Rechnung, 2026-12-08, 125,40 \u20ac)\n";
const std::string kReceiptLine =
    " \u2192 Beleg REWE Markt 2026-11-28 (Beleg, 2026-11-28, 23,47 \u20ac)\n";

std::string fileContent(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t s = 0, e; (e = text.find('\n', s)) != std::string::npos; s = e + 1)
    out.push_back(text.substr(s, e - s));
  return out;
}

class AddTest : public HostTest {
 protected:
  void copy(const std::string& from, const fs::path& to) {
    fs::create_directories((fx_.dir() / to).parent_path());
    fs::copy_file(from, fx_.dir() / to, fs::copy_options::overwrite_existing);
  }
  void write(const fs::path& to, const std::string& content) {
    fs::create_directories((fx_.dir() / to).parent_path());
    std::ofstream(fx_.dir() / to, std::ios::binary) << content;
  }
  std::vector<StoredDocument> documents() const { return fx_.library()->documents(); }
};

// A folder gives every file below it in name order, hidden ones, the
// library and what is no file (a pipe) left out; each input gets its line
// or its message, in order.
TEST_F(AddTest, FoldersStandardInputJsonAndQuiet) {
  copy(kScans + "scan-01.pdf", "Eingang/a/x.pdf");
  copy(kScans + "scan-02.pdf", "Eingang/b.pdf");
  copy(kScans + "scan-03.pdf", "Eingang/.versteckt.pdf");
  ASSERT_EQ(::mkfifo((fx_.dir() / "Eingang/rohr.pdf").c_str(), 0600), 0);
  write("Eingang/notiz.txt", "Einkaufsliste");
  write("Eingang/leer.pdf", "");

  ProcessResult r = onLibrary({"add", "Eingang"});
  EXPECT_TRUE(hasStreams(r, "Eingang/a/x.pdf" + kInvoiceLine + "Eingang/b.pdf" + kReceiptLine,
                         "Eingang/leer.pdf: Die Datei ist leer.\n"
                         "Eingang/notiz.txt: \u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, "
                         "TIFF) noch E-Rechnung (XML).\n",
                         1));
  std::vector<StoredDocument> docs = documents();
  ASSERT_EQ(docs.size(), 2u);
  const StoredDocument& invoice = docs[0].name.starts_with("Rechnung") ? docs[0] : docs[1];
  EXPECT_EQ(invoice.originalName, "x");

  // The working folder holds the library: its PDFs are not inputs, and
  // what is there already is said so, as JSON.
  r = onLibrary({"add", ".", "--json"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(objects.size(), 4u) << r.out;
  EXPECT_EQ(objects[0], "{\"input\":\"Eingang/a/x.pdf\",\"duplicateOf\":\"" +
                            invoice.id.toString() +
                            "\",\"error\":\"schon in der Bibliothek als Rechnung Stadtwerke "
                            "M\u00fcnchen 2026-12-08.\"}");
  EXPECT_EQ(objects[2], "{\"input\":\"Eingang/leer.pdf\",\"error\":\"Die Datei ist leer.\"}");
  EXPECT_EQ(documents().size(), 2u);

  testing::ProcessOptions o = options();
  o.input = fileContent(kScans + "scan-03.pdf");
  r = testing::runProcess(PENDRO_PATH, {"--library", root(), "add", "-", "--json"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::optional<json::Value> added = json::parse(r.out);
  ASSERT_TRUE(added && added->isObject()) << r.out;
  EXPECT_EQ(added->find("input")->stringValue(), "Standardeingabe");
  ASSERT_EQ(documents().size(), 3u);

  EXPECT_TRUE(
      hasStreams(onLibrary({"add", "--quiet", "--allow-duplicates", "Eingang/b.pdf"}), "", "", 0));
  EXPECT_EQ(documents().size(), 4u);
}

// A photo becomes one document; the same photo under another name, and
// the PDF made of it, are known again; restore-name gives back the photo's
// file name.
TEST_F(AddTest, PhotoIsOneDocumentKnownAgain) {
  copy(kReceiptPhoto, "Scan 2026-12-15 12.59.31 2.jpg");
  copy(kReceiptPhoto, "Kopie.JPG");
  ProcessResult r = onLibrary({"add", "Scan 2026-12-15 12.59.31 2.jpg"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Scan 2026-12-15 12.59.31 2.jpg \u2192 ", 0), 0u) << r.out;
  std::vector<StoredDocument> docs = documents();
  ASSERT_EQ(docs.size(), 1u);
  const StoredDocument photo = docs[0];
  EXPECT_EQ(photo.pageCount, 1);
  EXPECT_TRUE(photo.sourceSha256);

  const std::string known = ": schon in der Bibliothek als " + photo.name + ".\n";
  EXPECT_TRUE(hasStreams(onLibrary({"add", "Kopie.JPG"}), "", "Kopie.JPG" + known, 1));
  const std::string pdf = (fx_.root() / "Documents" / photo.filename()).string();
  EXPECT_TRUE(hasStreams(onLibrary({"add", pdf}), "", pdf + known, 1));
  EXPECT_EQ(documents().size(), 1u);

  r = onLibrary({"restore-name", photo.id.toString()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(documents()[0].name, "Scan 2026-12-15 12.59.31 2");
}

// A TIFF whose chain of directories loops back, or leads past the end of
// the file, is refused as soon as it is looked at (the image decoder would
// read its first image without end); the other inputs are added.
TEST_F(AddTest, TiffWhoseDirectoriesLoopIsRefusedTheRestAdded) {
  const std::string testdata = PENDRO_SOURCE_DIR "/src/host/testdata/add/";
  copy(testdata + "schleife.tif", "Eingang/schleife.tif");
  copy(testdata + "abgeschnitten.tif", "Eingang/abgeschnitten.tif");
  copy(kScans + "scan-01.pdf", "Eingang/rechnung.pdf");
  EXPECT_TRUE(hasStreams(onLibrary({"add", "Eingang"}), "Eingang/rechnung.pdf" + kInvoiceLine,
                         "Eingang/abgeschnitten.tif: kein lesbares Bild.\n"
                         "Eingang/schleife.tif: kein lesbares Bild.\n",
                         1));
  EXPECT_EQ(documents().size(), 1u);
}

// An e-invoice is the same invoice in another file when seller, number
// and kind are equal: here the same PDF with a comment appended.
TEST_F(AddTest, SameEInvoiceInAnotherFileIsKnown) {
  const std::string invoice =
      fileContent(PENDRO_SOURCE_DIR "/fuzz/corpus/pdf_reader/e_invoice.pdf");
  write("erste.pdf", invoice);
  write("zweite.pdf", invoice + "\n% noch einmal gesendet\n");
  ProcessResult r = onLibrary({"add", "erste.pdf", "zweite.pdf"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(documents().size(), 1u);
  EXPECT_EQ(r.err, "zweite.pdf: schon in der Bibliothek als " + documents()[0].name + ".\n");
}

// Interrupted after its first document, add keeps every finished document
// whole (PDF, record with analysis, text) and leaves no other file: after
// a first Ctrl-C it adds what is in hand, after SIGTERM it ends at once.
TEST_F(AddTest, InterruptionKeepsFinishedDocumentsWhole) {
  std::vector<std::string> inputs;
  for (int copy = 0; copy < 4; ++copy)
    for (int i = 1; i <= 7; ++i) inputs.push_back(kScans + "scan-0" + std::to_string(i) + ".pdf");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    const fs::path library = fx_.dir() / (sig == SIGINT ? "unterbrochen" : "beendet");
    fs::create_directories(library);
    std::vector<std::string> args = {"--library", library.string(), "add", "--allow-duplicates"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    testing::ChildProcess child(PENDRO_PATH, args, options());
    ASSERT_TRUE(child.waitForOutput("\n", std::chrono::seconds(60)));
    child.signal(sig);
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(sig == SIGINT ? "Abgebrochen: Was bis dahin fertig war" : "Abgebrochen."),
              std::string::npos)
        << r.err;
    std::vector<StoredDocument> docs = DocumentLibrary(library, false).documents();
    EXPECT_EQ(lines(r.out).size(), docs.size()) << r.out;
    EXPECT_LT(docs.size(), inputs.size());
    for (const StoredDocument& d : docs) {
      EXPECT_TRUE(d.insight) << d.name;
      EXPECT_TRUE(fs::exists(library / "Records" / (d.id.toString() + ".txt"))) << d.name;
    }
    size_t files = 0;
    for (const char* folder : {"Documents", "Records"})
      for (const fs::directory_entry& e : fs::directory_iterator(library / folder)) {
        ++files;
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
      }
    EXPECT_EQ(files, 3 * docs.size());
  }
}
}  // namespace
}  // namespace pendro

namespace pendro {
namespace {

// Lists the files below `folder`, relative to it, in name order.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    names.push_back(e.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// What is in the inbox is added or failed with a note, and nothing is
// lost; hidden files and subfolders stay.
TEST_F(AddTest, InboxOnceMovesEveryFileOn) {
  copy(kScans + "scan-01.pdf", "Eingang/kopie.pdf");
  copy(kScans + "scan-01.pdf", "Eingang/scan-01.pdf");
  write("Eingang/notiz.txt", "Einkaufsliste");
  write("Eingang/leer.pdf", "");
  write("Eingang/.versteckt", "x");
  write("Eingang/Unterordner/b.pdf", "x");
  ProcessResult r = onLibrary({"inbox", "Eingang", "--once"});
  EXPECT_TRUE(hasStreams(
      r, "Eingang/kopie.pdf" + kInvoiceLine,
      "Eingang/leer.pdf: Die Datei ist leer.\n"
      "Eingang/notiz.txt: \u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, TIFF) noch E-Rechnung "
      "(XML).\n"
      "Eingang/scan-01.pdf: schon in der Bibliothek als Rechnung Stadtwerke M\u00fcnchen "
      "2026-12-08.\n",
      1));
  EXPECT_EQ(
      tree(fx_.dir() / "Eingang"),
      (std::vector<std::string>{".versteckt", "Erledigt", "Erledigt/kopie.pdf", "Fehlgeschlagen",
                                "Fehlgeschlagen/leer.pdf", "Fehlgeschlagen/leer.pdf.txt",
                                "Fehlgeschlagen/notiz.txt", "Fehlgeschlagen/notiz.txt.txt",
                                "Fehlgeschlagen/scan-01.pdf", "Fehlgeschlagen/scan-01.pdf.txt",
                                "Unterordner", "Unterordner/b.pdf"}));
  EXPECT_EQ(fileContent(fx_.dir() / "Eingang/Fehlgeschlagen/leer.pdf.txt"),
            "Die Datei ist leer.\n");
  EXPECT_EQ(documents().size(), 1u);
}

// A watching inbox takes a file once its writer closed it, and one moved
// in; it ends on SIGTERM.
TEST_F(AddTest, InboxTakesFilesWhenComplete) {
  fs::create_directories(fx_.dir() / "Eingang");
  testing::ChildProcess child(PENDRO_PATH, {"--library", root(), "inbox", "Eingang"}, options());
  // Copied in while the inbox starts: taken when closed, or, if it came
  // before the watch, once it has settled.
  copy(kScans + "scan-02.pdf", "Eingang/vorher.pdf");
  ASSERT_TRUE(child.waitForOutput("Eingang/vorher.pdf", std::chrono::seconds(60)));
  const std::string pdf = fileContent(kScans + "scan-01.pdf");
  {
    std::ofstream slow(fx_.dir() / "Eingang/langsam.pdf", std::ios::binary);
    slow << pdf.substr(0, pdf.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(child.outputSoFar().find("langsam"), std::string::npos);
    slow << pdf.substr(pdf.size() / 2);
  }
  ASSERT_TRUE(child.waitForOutput("Eingang/langsam.pdf", std::chrono::seconds(60)));
  copy(kScans + "scan-03.pdf", "bewegt.pdf");
  fs::rename(fx_.dir() / "bewegt.pdf", fx_.dir() / "Eingang/bewegt.pdf");
  ASSERT_TRUE(child.waitForOutput("Eingang/bewegt.pdf", std::chrono::seconds(60)));
  child.signal(SIGTERM);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree(fx_.dir() / "Eingang"),
            (std::vector<std::string>{"Erledigt", "Erledigt/bewegt.pdf", "Erledigt/langsam.pdf",
                                      "Erledigt/vorher.pdf", "Fehlgeschlagen"}));
  EXPECT_EQ(documents().size(), 3u);
}

// A letter as a PDF with its text layer: one of several senders' bills,
// each with its own number, date and amount.
std::string letter(int i) {
  static const char* kSenders[] = {"Stadtwerke Musterstadt GmbH", "Allianz Versicherungs-AG",
                                   "Telekom Deutschland GmbH", "Zahnarztpraxis Dr. Weber",
                                   "Hausverwaltung Krause & Partner"};
  const std::string day = std::to_string(10 + i % 18) + ".0" + std::to_string(1 + i % 9) + ".2026";
  const std::string amount = std::to_string(20 + 7 * i) + "," + std::to_string(10 + i % 90);
  testing::PdfPageSpec page;
  page.runs = {{72, 770, 14, kSenders[i % 5], true},
               {72, 700, 11, "Rechnung Nr. R-2026-" + std::to_string(1000 + i)},
               {72, 680, 11, "Rechnungsdatum: " + day},
               {72, 640, 11, "Sehr geehrte Damen und Herren, wir berechnen Ihnen"},
               {72, 620, 11, "f\u00fcr unsere Leistungen den folgenden Betrag."},
               {72, 580, 11, "Gesamtbetrag: " + amount + " EUR"},
               {72, 560, 11, "Zahlbar innerhalb von 14 Tagen ohne Abzug."}};
  testing::PdfSpec spec;
  spec.pages = {page};
  return testing::writePdf(spec);
}

// Waits, reading the inbox's output as it comes, until `done` holds or
// two minutes have passed.
bool waitUntil(testing::ChildProcess& child, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    child.waitForOutput("\x01", std::chrono::milliseconds(200));
  return done();
}

size_t filesIn(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// Fifty files of every kind, one written slowly over five seconds and one
// held locked for a while: the 47 documents are added, each whole; the
// others fail with their reasons beside them; nothing is lost or left.
TEST_F(AddTest, InboxOfFiftyFilesLosesNothing) {
  std::vector<std::string> documents;
  for (int i = 0; i < 41; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "brief-%02d.pdf", i);
    write(fs::path("Eingang") / name, letter(i));
    documents.push_back(name);
  }
  copy(kReceiptPhoto, "Eingang/kassenbon.jpg");
  const std::string xml = PENDRO_SOURCE_DIR "/src/understanding/testdata/xrechnung/";
  for (const char* id : {"01.02a", "01.03a", "01.05a"}) {
    copy(xml + id + "-INVOICE_ubl.xml", fs::path("Eingang") / (std::string(id) + ".xml"));
    documents.push_back(std::string(id) + ".xml");
  }
  documents.insert(documents.end(), {"kassenbon.jpg", "gesperrt.pdf", "langsam.pdf"});
  write("Eingang/einkaufsliste.txt", "Milch, Brot, Eier\n");
  write("Eingang/leer.pdf", "");
  write("Eingang/kaputt.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog");

  testing::ChildProcess child(PENDRO_PATH, {"--library", root(), "inbox", "Eingang"}, options());
  {
    // Written in five pieces a second apart: taken only once closed.
    const std::string pdf = letter(41);
    std::ofstream slow(fx_.dir() / "Eingang/langsam.pdf", std::ios::binary);
    for (size_t piece = 0; piece < 5; ++piece) {
      slow << pdf.substr(piece * pdf.size() / 5, pdf.size() / 5 + (piece == 4 ? 5 : 0))
           << std::flush;
      child.waitForOutput("\x01", std::chrono::seconds(1));
    }
    EXPECT_EQ(child.outputSoFar().find("langsam"), std::string::npos);
  }
  // Written and closed while another program holds a lock on it: taken
  // once the lock is gone.
  const fs::path locked = fx_.dir() / "Eingang/gesperrt.pdf";
  const int lock = ::open(locked.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::ofstream(locked, std::ios::binary) << letter(42);
  child.waitForOutput("\x01", std::chrono::milliseconds(1500));
  EXPECT_EQ(child.outputSoFar().find("gesperrt"), std::string::npos);
  ::close(lock);

  const fs::path inbox = fx_.dir() / "Eingang";
  ASSERT_TRUE(waitUntil(child, [&] {
    return filesIn(inbox / "Erledigt") + filesIn(inbox / "Fehlgeschlagen") == 47 + 6;
  })) << child.outputSoFar();
  child.signal(SIGTERM);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> failures = lines(r.err);
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures,
            (std::vector<std::string>{
                "Eingang/einkaufsliste.txt: \u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, "
                "TIFF) noch E-Rechnung (XML).",
                "Eingang/kaputt.pdf: keine lesbare PDF-Datei.",
                "Eingang/leer.pdf: Die Datei ist leer."}));
  std::vector<std::string> added;
  for (const std::string& line : lines(r.out)) {
    const size_t arrow = line.find(" \u2192 ");
    ASSERT_NE(arrow, std::string::npos) << line;
    added.push_back(line.substr(0, arrow));
  }
  std::sort(added.begin(), added.end());
  std::vector<std::string> expected;
  for (const std::string& d : documents) expected.push_back("Eingang/" + d);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(added, expected);

  std::vector<std::string> done;
  for (const std::string& d : documents) done.push_back("Erledigt/" + d);
  std::vector<std::string> all = {"Erledigt", "Fehlgeschlagen"};
  all.insert(all.end(), done.begin(), done.end());
  for (const char* f : {"einkaufsliste.txt", "kaputt.pdf", "leer.pdf"}) {
    all.push_back(std::string("Fehlgeschlagen/") + f);
    all.push_back(std::string("Fehlgeschlagen/") + f + ".txt");
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(tree(inbox), all);
  EXPECT_EQ(fileContent(inbox / "Fehlgeschlagen/kaputt.pdf.txt"), "keine lesbare PDF-Datei.\n");

  // Every document whole: its PDF, record and text; no temporary file.
  const std::vector<StoredDocument> stored = this->documents();
  EXPECT_EQ(stored.size(), 47u);
  for (const StoredDocument& d : stored) {
    EXPECT_TRUE(fs::exists(fx_.root() / "Records" / (d.id.toString() + ".json"))) << d.name;
    EXPECT_TRUE(fs::exists(fx_.root() / "Records" / (d.id.toString() + ".txt"))) << d.name;
  }
  EXPECT_EQ(filesIn(fx_.root() / "Documents"), 47u);
  for (const char* folder : {"Documents", "Records"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(fx_.root() / folder))
      EXPECT_FALSE(e.path().filename().string().starts_with(".pendro-")) << e.path();
  }
}

}  // namespace
}  // namespace pendro
