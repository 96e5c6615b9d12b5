// Reading the page streams of the separation corpus (testdata/streams): the
// page texts and sizes of one scan with its true document boundaries. The
// format is described in testdata/streams/README.txt.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "separation/page_separation.h"

namespace pendro::PageSeparation::corpus {

// `pages` and `sizes` share their index, while `trueCuts` counts pages from 1 like
// `Cut::beforePage`, so the two can be compared directly.
struct Stream {
  std::string name;
  std::vector<std::string> pages;
  // One size per page when every page marker gives one; otherwise none.
  std::optional<std::vector<Size>> sizes;
  std::vector<std::string> ownNames;
  // 1-based first pages of every document but the first.
  std::vector<int> trueCuts;
};

// The body of a marker line "=== BODY ===", or none.
inline std::optional<std::string> markerBody(const std::string& line) {
  const std::string open = "=== ";
  const std::string close = " ===";
  // The length test comes first because "=== ===" has 7 characters and would pass both other tests
  // by sharing its blank. The lengths subtracted below would then wrap around.
  if (line.size() < open.size() + close.size() || line.rfind(open, 0) != 0 ||
      line.compare(line.size() - close.size(), close.size(), close) != 0) {
    return std::nullopt;
  }
  return line.substr(open.size(), line.size() - open.size() - close.size());
}

// Parses "WxH" ("595x842", "226.8x600"); none when it is not two numbers.
inline std::optional<Size> parseSize(const std::string& text) {
  // The text is split at the first 'x', and each half must be a number to its last character. Sign
  // and zero are not judged here: "0x0" parses as a size of 0 by 0.
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const std::string w = text.substr(0, x);
  const std::string h = text.substr(x + 1);
  char* end = nullptr;
  const double width = std::strtod(w.c_str(), &end);
  // `strtod` turns an empty string into 0 and stops at its end, so "x842" would pass as width 0
  // without the test for empty.
  if (w.empty() || *end != '\0') return std::nullopt;
  const double height = std::strtod(h.c_str(), &end);
  if (h.empty() || *end != '\0') return std::nullopt;
  return Size{width, height};
}

// Parses one stream; `error` names the first fault, if any.
inline Stream parseStream(const std::string& name, const std::string& content, std::string* error) {
  // `error` must not be null and should arrive empty. Parsing goes on after a fault and still
  // returns a stream, so callers have to look at `error` before they use the result.
  Stream stream;
  stream.name = name;
  // Gets one entry per page marker, empty when the marker gives no readable size, so it stays in
  // step with the pages.
  std::vector<std::optional<Size>> sizes;
  std::vector<std::string> lines;
  bool inPage = false;
  bool documentOpen = false;
  bool documentHasPage = false;
  // Closes the open page, if there is one, and stores its lines joined by line breaks, with none
  // at the end. A page without lines is stored as an empty text, so it still counts in the page
  // numbers.
  const auto finishPage = [&] {
    if (!inPage) return;
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
    stream.pages.push_back(std::move(text));
    lines.clear();
    inPage = false;
  };
  std::istringstream in(content);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Files are read in binary mode, so the CR of a CRLF line end is still there and would keep a
    // marker from being recognised.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::optional<std::string> body = markerBody(line);
    if (!body) {
      // Inside a page, blank lines and lines starting with '#' are page text. Outside, they are
      // skipped and other text is a fault.
      if (inPage) {
        lines.push_back(line);
      } else if (!line.empty() && line[0] != '#' && error->empty()) {
        *error = name + ":" + std::to_string(number) + ": text outside a page";
      }
      continue;
    }
    // Has to run before the marker is evaluated, because the cut position below is taken from the
    // number of finished pages.
    finishPage();
    if (*body == "document") {
      if (documentOpen && !documentHasPage && error->empty()) {
        *error = name + ":" + std::to_string(number) + ": document without pages";
      }
      if (documentOpen) stream.trueCuts.push_back(static_cast<int>(stream.pages.size()) + 1);
      documentOpen = true;
      documentHasPage = false;
    } else if (body->rfind("own ", 0) == 0) {
      // An own-name marker also ends the open page, so text after it needs a new page marker.
      stream.ownNames.push_back(body->substr(4));
    } else if (*body == "page" || body->rfind("page ", 0) == 0) {
      // Matching "page" alone or "page " with its blank leaves a body such as "pages" to the
      // unknown markers.
      if (!documentOpen && error->empty()) {
        *error = name + ":" + std::to_string(number) + ": page before the first document";
      }
      std::optional<Size> size;
      if (*body != "page") {
        size = parseSize(body->substr(5));
        if (!size && error->empty()) {
          *error = name + ":" + std::to_string(number) + ": unreadable size";
        }
      }
      sizes.push_back(size);
      inPage = true;
      documentHasPage = true;
    } else if (error->empty()) {
      *error = name + ":" + std::to_string(number) + ": unknown marker";
    }
  }
  // No marker follows the last page, so it is closed here.
  finishPage();
  if (documentOpen && !documentHasPage && error->empty()) {
    *error = name + ": last document without pages";
  }
  // One page without a size leaves the whole stream without sizes, as does a stream without pages.
  bool allSized = !sizes.empty();
  for (const auto& s : sizes) allSized = allSized && s.has_value();
  if (allSized) {
    stream.sizes.emplace();
    for (const auto& s : sizes) stream.sizes->push_back(*s);
  }
  return stream;
}

// Every stream file (*.txt except README.txt) of a folder, by file name.
inline std::vector<Stream> loadStreams(const std::filesystem::path& folder, std::string* error) {
  // Directory iteration has no defined order. The sorted set makes the order of streams, and which
  // fault is reported first, repeatable.
  std::set<std::filesystem::path> files;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened yields an empty iteration instead of an exception,
  // and the fault is reported after the loop.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto& path = entry.path();
    if (path.extension() == ".txt" && path.filename() != "README.txt") files.insert(path);
  }
  if (ec && error->empty()) *error = folder.string() + ": " + ec.message();
  std::vector<Stream> streams;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // All files share one `error`, so it holds the fault of the first bad file while the later
    // ones are still parsed.
    streams.push_back(parseStream(path.filename().string(), content.str(), error));
  }
  return streams;
}

// How well proposed cuts match the true ones over many streams.
struct Score {
  // The three cut counts are summed over all streams before any ratio is formed, so a stream with
  // many cuts weighs more in F1. `perfect` counts each stream once.
  int streams = 0;
  int perfect = 0;
  int truePositives = 0;
  int falsePositives = 0;
  int falseNegatives = 0;

  void add(const std::vector<int>& proposed, const std::vector<int>& truth) {
    // As sets, repeated positions count once and order does not matter.
    const std::set<int> p(proposed.begin(), proposed.end());
    const std::set<int> t(truth.begin(), truth.end());
    ++streams;
    if (p == t) ++perfect;
    // The conditional picks the counter to raise. Proposed {3} against true {2, 4} adds one false
    // positive here and two false negatives below.
    for (int c : p) (t.contains(c) ? truePositives : falsePositives) += 1;
    for (int c : t) falseNegatives += p.contains(c) ? 0 : 1;
  }
  double perfectShare() const { return streams == 0 ? 0 : double(perfect) / streams; }
  double precision() const {
    const int n = truePositives + falsePositives;
    // Without proposed cuts none is wrong, so the value is 1 rather than a division by zero.
    // Recall does the same without true cuts.
    return n == 0 ? 1 : double(truePositives) / n;
  }
  double recall() const {
    const int n = truePositives + falseNegatives;
    return n == 0 ? 1 : double(truePositives) / n;
  }
  double f1() const {
    const double p = precision();
    const double r = recall();
    // Both are 0 when cuts were proposed and expected but none matched, and the harmonic mean
    // would then divide by zero.
    return p + r == 0 ? 0 : 2 * p * r / (p + r);
  }
};

// The cut positions of a proposal.
inline std::vector<int> cutPositions(const Proposal& proposal) {
  std::vector<int> positions;
  for (const Cut& c : proposal.cuts) positions.push_back(c.beforePage);
  return positions;
}

}  // namespace pendro::PageSeparation::corpus
