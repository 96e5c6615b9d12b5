#include "understanding/scan_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/pdf_writer_testing.h"
#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;
using Reading = DocumentReader::PageReading;

const std::string kLayer = "Diese Seite tr\u00e4gt eine Textebene mit mehr als vierzig Zeichen.";

// Names the page it was shown by the image's width, and keeps count of the
// recognizers made, the threads they ran on and the recognitions running
// at once.
struct Recognitions {
  std::atomic<int> made{0};
  std::atomic<int> running{0};
  std::atomic<int> mostRunning{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> threads;
  bool fail = false;
  // Each recognition waits (up to 10 s) until another runs beside it.
  bool waitForCompany = false;
};

class WidthRecognizer : public TextRecognizer {
 public:
  explicit WidthRecognizer(Recognitions& r) : r_(r) {}
  std::vector<RecognizedDocument> recognize(const Bitmap& image) override {
    {
      std::unique_lock lock(r_.mutex);
      int now = ++r_.running;
      r_.mostRunning = std::max<int>(r_.mostRunning, now);
      r_.threads.insert(std::this_thread::get_id());
      r_.changed.notify_all();
      if (r_.waitForCompany)
        r_.changed.wait_for(lock, std::chrono::seconds(10), [&] { return r_.mostRunning >= 2; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --r_.running;
    if (r_.fail) throw TextRecognitionError("kaputt");
    RecognizedDocument d;
    d.lines = {{"Bild " + std::to_string(image.width), {0.1, 0.8, 0.5, 0.02}}};
    d.title = "Titel " + std::to_string(image.width);
    return {d};
  }

 private:
  Recognitions& r_;
};

// The width in pixels that the reader draws a page of this width at (all
// test pages are 842 points high, the longer side).
int drawnWidth(double points) { return static_cast<int>(points * (2400 / 842.0)); }

class ScanReaderTest : public testing::TempFolderTest {
 protected:
  DocumentReader::Services services() {
    DocumentReader::Services s = DocumentReader::Services::system();
    s.makeRecognizer = [this] {
      ++recognitions_.made;
      return std::make_unique<WidthRecognizer>(recognitions_);
    };
    return s;
  }
  // Page i (from 0) is 400 + 10 i points wide; `layers` gives its text.
  fs::path scan(const std::vector<std::string>& layers, const std::string& creator = "") {
    testing::PdfSpec spec;
    spec.creator = creator;
    for (size_t i = 0; i < layers.size(); ++i) {
      testing::PdfPageSpec page;
      page.mediaBox = {0, 0, 400.0 + 10 * i, 842};
      if (!layers[i].empty()) page.runs.push_back({20, 700, 8, layers[i]});
      spec.pages.push_back(page);
    }
    return save("scan.pdf", testing::writePdf(spec));
  }
  static std::string recognized(int page) {
    return "Bild " + std::to_string(drawnWidth(400.0 + 10 * page));
  }

  Recognitions recognitions_;
};

TEST_F(ScanReaderTest, ReadsEveryPageInOrderByTheReadersRules) {
  // Layers of 40 characters and more are taken; thinner ones and pages
  // without any are recognised.
  std::vector<std::string> layers = {
      kLayer, "Kurz", "", kLayer, std::string(40, 'x'), std::string(39, 'x')};
  ScanReader reader(scan(layers), services());
  ASSERT_EQ(reader.pageCount(), 6);
  for (unsigned threads : {1u, 2u, 4u}) {
    std::atomic<int> done{0};
    std::vector<ScanReader::Page> pages = reader.readPages([&] { ++done; }, threads);
    EXPECT_EQ(done, 6);
    ASSERT_EQ(pages.size(), 6u);
    std::vector<std::optional<Reading>> want = {
        Reading{kLayer, std::nullopt, false},
        Reading{recognized(1), "Titel " + std::to_string(drawnWidth(410)), true},
        Reading{recognized(2), "Titel " + std::to_string(drawnWidth(420)), true},
        Reading{kLayer, std::nullopt, false},
        Reading{std::string(40, 'x'), std::nullopt, false},
        Reading{recognized(5), "Titel " + std::to_string(drawnWidth(450)), true},
    };
    for (size_t i = 0; i < pages.size(); ++i) {
      ASSERT_TRUE(pages[i].reading) << threads << " threads, page " << i;
      EXPECT_EQ(pages[i].reading->text, want[i]->text) << threads << " threads, page " << i;
      EXPECT_EQ(pages[i].reading->heading, want[i]->heading) << threads << " threads, page " << i;
      EXPECT_EQ(pages[i].reading->recognized, want[i]->recognized) << i;
      EXPECT_EQ(pages[i].mediaBox, (PdfBox{0, 0, 400.0 + 10 * i, 842})) << i;
    }
  }
  // One engine per thread at most, never more recognitions at once than
  // threads.
  EXPECT_LE(recognitions_.made, 1 + 2 + 3);
  EXPECT_LE(recognitions_.mostRunning, 4);
}

TEST_F(ScanReaderTest, RecognisesEveryPageOfOwnRecognition) {
  ScanReader reader(scan({kLayer, kLayer}, "Pendro Texterkennung"), services());
  std::vector<ScanReader::Page> pages = reader.readPages({}, 2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].reading->text, recognized(0));
  EXPECT_EQ(pages[1].reading->text, recognized(1));
  EXPECT_TRUE(pages[1].reading->recognized);
}

TEST_F(ScanReaderTest, RecognisesPagesSideBySide) {
  ScanReader reader(scan(std::vector<std::string>(4, "")), services());
  recognitions_.waitForCompany = true;
  reader.readPages({}, 2);
  EXPECT_EQ(recognitions_.mostRunning, 2);
  EXPECT_EQ(recognitions_.made, 2);
  EXPECT_EQ(recognitions_.threads.size(), 2u);
}

TEST_F(ScanReaderTest, FailsOnUnreadableFilesAndRecognitionErrors) {
  EXPECT_THROW(ScanReader(save("kaputt.pdf", "%PDF-1.4 nichts"), services()), CorruptFileError);
  EXPECT_THROW(ScanReader(dir_ / "fehlt.pdf", services()), CorruptFileError);

  ScanReader reader(scan({"", "", "", ""}), services());
  recognitions_.fail = true;
  EXPECT_THROW(reader.readPages({}, 2), TextRecognitionError);
  // The file went away after it was opened: the other threads cannot open it.
  ScanReader gone(scan({"", ""}), services());
  fs::remove(dir_ / "scan.pdf");
  recognitions_.fail = false;
  EXPECT_THROW(gone.readPages({}, 2), CorruptFileError);
}

}  // namespace
}  // namespace pendro
