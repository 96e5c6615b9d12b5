// Test support: random changes of a library folder of every kind that
// other programs make (documents added and removed, PDFs renamed, records
// and texts rewritten in place or in one step, made unreadable, reached
// through links and other hard links, the Records folder replaced), each
// made by a child process, for tests that compare a long-lived reader with
// a fresh one after every change.
#ifndef PENDRO_ACCESS_LIBRARY_CHANGES_TESTING_H_
#define PENDRO_ACCESS_LIBRARY_CHANGES_TESTING_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "access/library_fixture_testing.h"

namespace pendro::testing {

// Runs `change` in a child process, as another program changing the
// library would, and waits for it.
inline void inAnotherProcess(const std::function<void()>& change) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      change();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// As the store writes: a hidden temporary file renamed over the old one.
inline void writeAtomically(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  writeFile(temp, content);
  std::filesystem::rename(temp, path);
}

// The names in `folder` that end in `suffix`, sorted; hidden ones only
// when asked for.
inline std::vector<std::string> entries(const std::filesystem::path& folder,
                                        std::string_view suffix, bool hidden = false) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        (name[0] == '.') == hidden) {
      out.push_back(name);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The words the analyses and texts are made of, and searches look for.
inline constexpr const char* kWords[] = {"Strom", "Rechnung",     "Müller", "Zahnarzt",
                                         "Miete", "Versicherung", "Steuer", "Gehalt",
                                         "Gas",   "Kündigung"};

// Changes one library at random, from a seed. `now` is the time the
// analyses' dates and deadlines are made around.
class LibraryChanges {
 public:
  LibraryChanges(LibraryFixture& fixture, unsigned seed, Date now)
      : now(now), fixture_(fixture), random_(seed) {}

  Date now;
  static constexpr int kKinds = 17;

  // A library of `count` documents, some of whose records have a second
  // hard link outside the Records folder (changed in place through it,
  // which a watch of the Records folder does not see).
  void fill(int count) {
    for (int i = 0; i < count; ++i) addDocument();
    std::filesystem::create_directories(fixture_.root() / "Anderswo");
    for (const std::string& json : entries(records(), ".json")) {
      if (pick(3) == 0) {
        std::filesystem::create_hard_link(records() / json,
                                          fixture_.root() / "Anderswo" / ("hart-" + json));
      }
    }
  }

  std::filesystem::path records() const { return fixture_.root() / "Records"; }
  std::filesystem::path documents() const { return fixture_.root() / "Documents"; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <typename T>
  const T& pickFrom(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
  }

  DocumentInsight insight() {
    DocumentInsight in = makeInsight(
        static_cast<DocumentCategory>(pick(13)), std::string(kWords[pick(10)]) + " GmbH",
        Date{now.seconds - pick(800) * 86400.0}, std::to_string(pick(500)) + ".50");
    in.summary = std::string("Es geht um ") + kWords[pick(10)];
    in.keywords = {kWords[pick(10)]};
    DocumentFacts facts;
    facts.deadlines = {{"Zahlung", Date{now.seconds + (pick(60) - 20) * 86400.0}}};
    if (pick(3) == 0) facts.deadlines.push_back({"Gültig bis", Date{now.seconds + 86400.0}});
    in.facts = facts;
    return in;
  }

  void addDocument() {
    const std::string name = "Dokument " + std::to_string(next_++);
    std::optional<DocumentInsight> analysis;
    if (pick(4) != 0) analysis = insight();
    std::optional<std::string> text;
    if (pick(3) != 0) text = std::string("Volltext ") + kWords[pick(10)] + " " + kWords[pick(10)];
    fixture_.add(name, analysis, text, Date{now.seconds - pick(1000) * 3600.0});
  }

  // One random change, decided here and made by another process; what it
  // was, in words.
  std::string change() { return change(pick(kKinds)); }
  // The same, of the kind `kind` (0 to kKinds - 1).
  std::string change(int kind) {
    const std::vector<std::string> jsons = entries(records(), ".json");
    const std::vector<std::string> texts = entries(records(), ".txt");
    const std::vector<std::string> pdfs = entries(documents(), ".pdf");
    const std::string json = jsons.empty() ? "" : pickFrom(jsons);
    const std::string pdf = pdfs.empty() ? "" : pickFrom(pdfs);
    const std::string txt = texts.empty() ? "" : pickFrom(texts);
    const DocumentInsight other = insight();
    const int number = next_++;
    const std::string word = kWords[pick(10)];
    inAnotherProcess([&] {
      switch (kind) {
        case 0:  // a new document with record and text
          fixture_.add("Neu " + std::to_string(number), other, "Neuer Text " + word);
          break;
        case 1:  // a PDF without record
          writeFile(documents() / ("Scan " + std::to_string(number) + ".pdf"), "%PDF-1.4 x");
          break;
        case 2:  // a record removed
          if (!json.empty()) std::filesystem::remove(records() / json);
          break;
        case 3:  // a PDF removed
          if (!pdf.empty()) std::filesystem::remove(documents() / pdf);
          break;
        case 4:  // a PDF renamed elsewhere: its record follows by byte count
          if (!pdf.empty())
            std::filesystem::rename(documents() / pdf, documents() / ("Umbenannt " + pdf));
          break;
        case 5:    // a record rewritten in place, as long as it was
        case 6: {  // ... or replaced in one step
          if (json.empty()) break;
          std::optional<DocumentRecord> r = decodeRecord(readFile(records() / json));
          if (!r) break;
          r->insight = other;
          if (kind == 5) writeFile(records() / json, encodeRecord(*r));
          if (kind == 6) writeAtomically(records() / json, encodeRecord(*r));
          break;
        }
        case 7:  // a text replaced in place
          if (!txt.empty()) writeFile(records() / txt, "Anderer Text " + word);
          break;
        case 8:  // a text replaced in one step, or a new one
          writeAtomically(records() / (json.empty() ? "x.txt" : json.substr(0, 36) + ".txt"),
                          "Ersetzt " + word);
          break;
        case 9:  // a record made unreadable, or readable again
          if (!json.empty()) {
            struct stat st;
            ::stat((records() / json).c_str(), &st);
            ::chmod((records() / json).c_str(), (st.st_mode & 0777) == 0 ? 0644 : 0);
          }
          break;
        case 10: {  // a second record for a PDF, with an id of its own
          if (pdf.empty()) break;
          DocumentRecord r;
          r.id = Uuid::random();
          r.filename = pdf;
          r.date = Date{now.seconds - number};
          r.pageCount = 2;
          r.insight = other;
          writeFile(records() / (r.id.toString() + ".json"), encodeRecord(r));
          break;
        }
        case 11:  // a cloud placeholder beside the PDFs
          writeFile(documents() / (".Wolke " + std::to_string(number) + ".pdf.icloud"), "");
          break;
        case 12: {  // a record reached through a link to a file elsewhere in the library
          if (json.empty()) break;
          std::filesystem::create_directories(fixture_.root() / "Anderswo");
          std::filesystem::path target = fixture_.root() / "Anderswo" / json;
          if (std::filesystem::is_symlink(records() / json)) {
            std::optional<DocumentRecord> r = decodeRecord(readFile(target));
            if (!r) break;
            r->insight = other;
            writeFile(target, encodeRecord(*r));  // through the other path only
          } else {
            std::filesystem::rename(records() / json, target);
            std::filesystem::create_symlink(target, records() / json);
          }
          break;
        }
        case 13: {  // a record changed in place through another hard link
          std::filesystem::path alias = fixture_.root() / "Anderswo" / ("hart-" + json);
          if (json.empty() || !std::filesystem::exists(alias)) break;
          std::optional<DocumentRecord> r = decodeRecord(readFile(alias));
          if (!r) break;
          r->insight = other;
          const std::string bytes = encodeRecord(*r);
          std::ofstream(alias, std::ios::binary | std::ios::in | std::ios::out) << bytes;
          std::filesystem::resize_file(alias, bytes.size());  // in place: the same file
          break;
        }
        case 14:  // a broken record
          writeFile(records() / (Uuid::random().toString() + ".json"), "{\"id\":");
          break;
        case 15: {  // a placeholder downloaded: the PDF takes its place
          const std::vector<std::string> placeholders = entries(documents(), ".pdf.icloud", true);
          if (placeholders.empty()) break;
          const std::string& placeholder = placeholders.front();
          const std::string name = placeholder.substr(1, placeholder.size() - 8);
          writeFile(documents() / name, "%PDF-1.4 geladen");
          std::filesystem::remove(documents() / placeholder);
          break;
        }
        default:  // the Records folder replaced by a copy of itself
          std::filesystem::rename(records(), fixture_.root() / "Records.alt");
          std::filesystem::create_directories(records());
          for (const auto& e :
               std::filesystem::directory_iterator(fixture_.root() / "Records.alt")) {
            std::filesystem::copy(e.path(), records() / e.path().filename(),
                                  std::filesystem::copy_options::copy_symlinks);
          }
          std::filesystem::remove_all(fixture_.root() / "Records.alt");
          break;
      }
    });
    return kChangeNames[kind];
  }

 private:
  static constexpr const char* kChangeNames[kKinds] = {"a document added",
                                                       "a PDF without record added",
                                                       "a record removed",
                                                       "a PDF removed",
                                                       "a PDF renamed",
                                                       "a record rewritten in place",
                                                       "a record replaced",
                                                       "a text rewritten in place",
                                                       "a text replaced or added",
                                                       "a record's permissions",
                                                       "a second record for a PDF",
                                                       "a placeholder added",
                                                       "a record through a link",
                                                       "a record through a hard link",
                                                       "a broken record added",
                                                       "a placeholder downloaded",
                                                       "the Records folder replaced"};

  LibraryFixture& fixture_;
  std::mt19937 random_;
  int next_ = 0;
};

}  // namespace pendro::testing

#endif  // PENDRO_ACCESS_LIBRARY_CHANGES_TESTING_H_
