// Black-box tests of pendro scan with SANE's own test scanner, enabled for
// the test alone through SANE_CONFIG_DIR. Pages are scanned at 50 dpi
// (the test scanner's sheet is 80 x 100 mm) so that they are small.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "host/host_testing.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using testing::hasStreams;
using testing::HostTest;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::show;

class ScanTest : public HostTest {
 protected:
  // A SANE configuration naming only the test backend, with `settings`
  // (lines of test.conf) on top of its defaults; `backends` empty names
  // no backend at all.
  void configure(const std::string& settings, const std::string& backends = "test") {
    const fs::path dir = fx_.dir() / "sane";
    fs::create_directories(dir);
    std::ofstream(dir / "dll.conf") << backends << "\n";
    std::ofstream(dir / "test.conf") << "number_of_devices 1\nresolution 50\n" << settings;
  }
  // The options of a run that sees only the configured test scanner.
  ProcessOptions scannerOptions() const {
    ProcessOptions o = options();
    o.env["SANE_CONFIG_DIR"] = (fx_.dir() / "sane").string();
    // SANE unloads its backends at exit; what they still hold then counts
    // as leaked in the sanitizer build, from a library we cannot mend.
    o.env["LSAN_OPTIONS"] = "detect_leaks=0";
    return o;
  }
  ProcessResult scan(std::vector<std::string> args) const {
    ProcessOptions o = scannerOptions();
    args.insert(args.begin(), "scan");
    return testing::runProcess(PENDRO_PATH, args, o);
  }
  std::string out(const std::string& name) const { return (fx_.dir() / name).string(); }
};

TEST_F(ScanTest, ListNamesTheScanners) {
  configure("");
  EXPECT_TRUE(hasStreams(scan({"--list"}),
                         "test:0 \u00b7 Noname frontend-tester \u00b7 virtual device\n", "", 0));
  configure("", "");
  EXPECT_TRUE(hasStreams(scan({"--list"}), "", "Kein Scanner gefunden.\n", 1));
}

// The feeder is the default source when there is one; it is scanned
// until it is empty, into one searchable PDF.
TEST_F(ScanTest, FeederScanBecomesOnePdf) {
  configure("test-picture \"Grid\"\n");
  EXPECT_TRUE(hasStreams(
      scan({"--resolution", "50", "--output", "stapel.pdf"}),
      "10 Seiten gescannt.\nGeschrieben: " + out("stapel.pdf") + " (10 Seiten)\n", "", 0));
  std::unique_ptr<PdfDocument> pdf = openPdf(out("stapel.pdf"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pageCount(), 10);
  EXPECT_EQ(pdf->creator(), "Pendro Texterkennung");
  // 80 x 100 mm.
  EXPECT_NEAR(pdf->page(0)->mediaBox().width, 80 / 25.4 * 72, 2);
  EXPECT_NEAR(pdf->page(0)->mediaBox().height, 100 / 25.4 * 72, 2);

  EXPECT_TRUE(hasStreams(
      scan({"--resolution", "50", "--pages", "2", "--mode", "lineart", "--output", "zwei.pdf"}),
      "2 Seiten gescannt.\nGeschrieben: " + out("zwei.pdf") + " (2 Seiten)\n", "", 0));
  EXPECT_EQ(openPdf(out("zwei.pdf"))->pageCount(), 2);
  EXPECT_TRUE(hasStreams(scan({"--resolution", "50", "--source", "flatbed", "--mode", "color",
                               "--output", "glas.pdf"}),
                         "1 Seite gescannt.\nGeschrieben: " + out("glas.pdf") + " (1 Seite)\n", "",
                         0));
  EXPECT_EQ(openPdf(out("glas.pdf"))->pageCount(), 1);
}

TEST_F(ScanTest, BlankPagesAreLeftOutUnlessKept) {
  configure("test-picture \"Solid white\"\n");
  EXPECT_TRUE(hasStreams(scan({"--resolution", "50", "--output", "leer.pdf"}),
                         "10 Seiten gescannt, 10 leere weggelassen.\n",
                         "Alle gescannten Seiten sind leer; nichts geschrieben.\n", 1));
  EXPECT_FALSE(fs::exists(out("leer.pdf")));
  EXPECT_TRUE(hasStreams(
      scan({"--resolution", "50", "--pages", "2", "--keep-blank", "--output", "leer.pdf"}),
      "2 Seiten gescannt.\nGeschrieben: " + out("leer.pdf") + " (2 Seiten)\n", "", 0));
  EXPECT_EQ(openPdf(out("leer.pdf"))->pageCount(), 2);
}

TEST_F(ScanTest, ScannerStatesInPlainWords) {
  struct Case {
    std::string settings;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"read-status-code \"SANE_STATUS_JAMMED\"\n", {}, "Papierstau im Einzug des Scanners.\n"},
      {"read-status-code \"SANE_STATUS_COVER_OPEN\"\n",
       {},
       "Die Abdeckung des Scanners ist offen.\n"},
      {"read-status-code \"SANE_STATUS_DEVICE_BUSY\"\n",
       {},
       "Der Scanner ist belegt; ein anderes Programm benutzt ihn.\n"},
      {"read-status-code \"SANE_STATUS_NO_DOCS\"\n",
       {},
       "Im Einzug des Scanners liegt kein Papier.\n"},
      {"read-status-code \"SANE_STATUS_IO_ERROR\"\n",
       {},
       "Die Verbindung zum Scanner ist gest\u00f6rt (Ein- und Ausgabefehler).\n"},
      {"",
       {"--device", "gibtsnicht:7"},
       "Den Scanner gibtsnicht:7 gibt es nicht; pendro scan --list nennt die Scanner.\n"},
      {"",
       {"--source", "duplex"},
       "Der Scanner test:0 kennt die Quelle duplex nicht (er bietet: Flatbed, Automatic "
       "Document Feeder).\n"},
  };
  for (const Case& c : cases) {
    configure(c.settings);
    std::vector<std::string> args = {"--resolution", "50", "--output", "s.pdf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_TRUE(hasStreams(scan(args), "", c.err, 1)) << show(args) << c.settings;
    EXPECT_FALSE(fs::exists(out("s.pdf"))) << show(args);
  }
  configure("", "");
  EXPECT_TRUE(hasStreams(scan({"--output", "s.pdf"}), "", "Kein Scanner gefunden.\n", 1));
}

TEST_F(ScanTest, RefusesBadArgumentsBeforeScanning) {
  configure("test-picture \"Grid\"\n");
  std::ofstream(out("da.pdf")) << "alt";
  EXPECT_TRUE(hasStreams(scan({"--output", "da.pdf"}), "",
                         out("da.pdf") + ": Die Datei gibt es schon.\n", 1));
  EXPECT_EQ(machineFileSystem().read(out("da.pdf")), "alt");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--output", "a.pdf", "--into-library"},
                                             {"--output", "a.pdf", "--split"},
                                             {"--output", "a.pdf", "--mode", "bunt"},
                                             {"--output", "a.pdf", "--source", "glas"},
                                             {"--output", "a.pdf", "--resolution", "20"},
                                             {"--output", "a.pdf", "--pages", "0"}}) {
    ProcessResult r = scan(args);
    EXPECT_EQ(r.status, 2) << show(args);
    EXPECT_EQ(r.out, "") << show(args);
  }
  EXPECT_FALSE(fs::exists(out("a.pdf")));
}

TEST_F(ScanTest, IntoLibrary) {
  configure("test-picture \"Grid\"\n");
  ProcessResult r = [&] {
    ProcessOptions o = scannerOptions();
    return testing::runProcess(
        PENDRO_PATH,
        {"--library", root(), "scan", "--resolution", "50", "--pages", "2", "--into-library"}, o);
  }();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::vector<StoredDocument> docs = fx_.library()->documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].pageCount, 2);
  EXPECT_EQ(r.out.rfind("2 Seiten gescannt.\n- id " + docs[0].id.toString(), 0), 0u) << r.out;
}

// Ctrl-C ends a slow feeder scan between two reads: whatever was scanned
// by then is written whole, the rest is never started, nothing is left
// half-written.
TEST_F(ScanTest, InterruptKeepsThePagesScanned) {
  // About three seconds a page.
  configure(
      "test-picture \"Grid\"\nread-delay true\nread-delay-duration 200000\n"
      "read-limit true\nread-limit-size 2000\n");
  ProcessOptions o = scannerOptions();
  testing::ChildProcess scan(PENDRO_PATH, {"scan", "--resolution", "50", "--output", "s.pdf"}, o);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  scan.signal(SIGINT);
  ProcessResult r = scan.finish();
  EXPECT_EQ(r.status, 1);
  std::unique_ptr<PdfDocument> pdf = openPdf(out("s.pdf"));
  const int pages = pdf ? pdf->pageCount() : 0;
  EXPECT_LT(pages, 10);
  const std::string count = std::to_string(pages) + (pages == 1 ? " Seite" : " Seiten");
  if (pages > 0) {
    EXPECT_EQ(r.out, count + " gescannt.\nGeschrieben: " + out("s.pdf") + " (" + count + ")\n");
    EXPECT_EQ(r.err, "Der Scan wurde abgebrochen. Die " + count + " davor sind gesichert.\n");
  } else {
    EXPECT_FALSE(fs::exists(out("s.pdf")));
    EXPECT_EQ(r.err, "Der Scan wurde abgebrochen.\n");
  }
  std::vector<std::string> left = {};
  for (const auto& e : fs::directory_iterator(fx_.dir()))
    if (e.path().filename() != "sane" && e.path().filename() != "s.pdf" && e.is_regular_file())
      left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>()) << "half-written files";
}

// Ctrl-C once the scanner is done ends the recognition still under way:
// every page scanned is written, those not recognised yet without text.
TEST_F(ScanTest, InterruptDuringRecognitionKeepsThePages) {
  configure("test-picture \"Grid\"\n");
  ProcessOptions o = scannerOptions();
  testing::ChildProcess scan(PENDRO_PATH, {"scan", "--resolution", "300", "--output", "s.pdf"}, o);
  ASSERT_TRUE(scan.waitForOutput("10 Seiten gescannt.\n", std::chrono::seconds(60)));
  scan.signal(SIGINT);
  ProcessResult r = scan.finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "10 Seiten gescannt.\nGeschrieben: " + out("s.pdf") + " (10 Seiten)\n");
  const std::string start = "Die Texterkennung wurde abgebrochen; ";
  ASSERT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  const int withoutText = std::stoi(r.err.substr(start.size()));
  EXPECT_GE(withoutText, 1);
  EXPECT_LE(withoutText, 10);
  EXPECT_EQ(r.err, start + std::to_string(withoutText) + (withoutText == 1 ? " Seite" : " Seiten") +
                       " ohne Text gesichert.\n");
  std::unique_ptr<PdfDocument> pdf = openPdf(out("s.pdf"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pageCount(), 10);
  EXPECT_EQ(pdf->creator(), "Pendro Texterkennung");
}

// A scanned stack is cut as pendro split cuts it, behind the same guard:
// the grid pages carry no text, so the proposal is unsafe; the scan is
// then kept in the working directory, and --yes takes the proposal.
TEST_F(ScanTest, IntoLibraryAsAStack) {
  configure("test-picture \"Grid\"\n");
  ProcessOptions o = scannerOptions();
  const std::vector<std::string> args = {"--library", root(),    "scan", "--resolution",
                                         "50",        "--pages", "2",    "--into-library",
                                         "--split"};
  const std::string proposal =
      "2 Seiten gescannt.\n2 Seiten, 1 Dokument\nDokument 1: Seiten 1\u20132\n"
      "Der Vorschlag ist unsicher: nicht jede Seite lie\u00df sich beurteilen.\n";
  EXPECT_TRUE(hasStreams(testing::runProcess(PENDRO_PATH, args, o), proposal,
                         "Der Vorschlag ist unsicher: pr\u00fcfen mit --review oder --cuts, oder "
                         "\u00fcbernehmen mit --yes. Der Scan liegt in " +
                             out("Scan.pdf") + ".\n",
                         1));
  EXPECT_TRUE(fx_.library()->documents().empty());
  EXPECT_EQ(openPdf(out("Scan.pdf"))->pageCount(), 2);

  std::vector<std::string> yes = args;
  yes.push_back("--yes");
  ProcessResult r = testing::runProcess(PENDRO_PATH, yes, o);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(proposal + "- id ", 0), 0u) << r.out;
  ASSERT_EQ(fx_.library()->documents().size(), 1u);
  EXPECT_EQ(fx_.library()->documents()[0].pageCount, 2);
}

}  // namespace
}  // namespace pendro
