#include "access/tool_behaviours.h"

#include <algorithm>

#include "access/search_words.h"
#include "base/parallel.h"
#include "base/text.h"
#include "understanding/dossier.h"

namespace pendro::tools {

namespace {

using View = DocumentLibrary::View;

constexpr const char* kDot = " \u00B7 ";
constexpr double kDay = 86400.0;

std::string utcDay(Date d) { return dates::format(d, "yyyy-MM-dd", "UTC"); }

// Whether every word occurs in the document's search text, reading its
// parts only while words are missing: the name, then (unless the search
// index rules the document out) the analysis (from the tag the read gave
// the record, or from the record read again), then the full text.
bool matches(const View& view, size_t i, const SearchWords& words) {
  SearchWords::Found found = words.none();
  words.find(searchForm(view.name(i)), found);
  if (words.allFound(found)) return true;
  if (!view.mayContain(i, words.missing(found))) return false;
  if (const LibraryIndex::RecordSummary* s = view.summary(i); s && s->hasInsight) {
    std::optional<uint64_t> tag = view.tag(i);
    if (tag && found.size() == 1) {
      found[0] |= *tag;
    } else if (std::optional<DocumentRecord> record = view.record(i); record && record->insight) {
      words.find(analysisSearchText(*record->insight), found);
    }
    if (words.allFound(found)) return true;
  }
  if (std::optional<std::string> text = view.text(i)) words.find(searchForm(*text), found);
  return words.allFound(found);
}

// Whether a date falls in a calendar year of a time zone. Dates well
// inside the year's bounds are decided by the bounds; the calendar itself
// decides within two days of them (no time zone is a day off), and for
// dates and years beyond the usual calendar.
class CalendarYear {
 public:
  CalendarYear(int64_t year, std::string zone) : year_(year), zone_(std::move(zone)) {
    plain_ = year >= 1 && year <= 9999;
    if (plain_) {
      start_ = dates::fromCivil({static_cast<int>(year), 1, 1, 0, 0, 0}, zone_);
      end_ = dates::fromCivil({static_cast<int>(year) + 1, 1, 1, 0, 0, 0}, zone_);
    }
  }

  bool contains(Date d) const {
    if (plain_ && d.seconds >= start_.seconds + 2 * kDay && d.seconds < end_.seconds - 2 * kDay)
      return true;
    if (plain_ && (d.seconds < start_.seconds - 2 * kDay || d.seconds >= end_.seconds + 2 * kDay) &&
        d >= kFirstYear && d < kLastYear)
      return false;
    return dates::civil(d, zone_).year == year_;
  }

 private:
  // The usual calendar: years 1 to 9999 (and a day to spare).
  static constexpr Date kFirstYear{-63113904000.0 + 2 * kDay};  // 0001-01-03
  static constexpr Date kLastYear{252423993600.0 - 2 * kDay};   // 9999-12-30

  int64_t year_;
  std::string zone_;
  bool plain_ = false;
  Date start_, end_;
};

}  // namespace

std::string line(const StoredDocument& d) {
  std::vector<std::string> parts{"id " + d.id.toString(), d.name};
  if (const auto& i = d.insight) {
    parts.emplace_back(label(i->category));
    if (i->issuer) parts.push_back(*i->issuer);
    if (i->documentDate) parts.push_back(utcDay(*i->documentDate));
    if (i->amount) parts.push_back(Dossier::money(*i->amount, i->currency.value_or("EUR")));
  }
  return text::join(parts, kDot);
}

std::string listing(const std::vector<StoredDocument>& documents, const std::string& empty) {
  if (documents.empty()) return empty;
  std::string out = std::to_string(documents.size()) + " Dokumente:\n";
  for (size_t i = 0; i < documents.size(); ++i) {
    if (i > 0) out += "\n";
    out += "- " + line(documents[i]);
  }
  return out;
}

Answer searchDocuments(DocumentLibrary& library, const std::string& query, int64_t limit) {
  const SearchWords words(query);
  LibraryIndex::Request request;
  if (words.none().size() == 1) {
    // The analysis' part of the search text is checked while the records
    // are read anyway.
    request.tag = [&words](const DocumentRecord& r) -> uint64_t {
      if (!r.insight) return 0;
      SearchWords::Found found = words.none();
      words.find(analysisSearchText(*r.insight), found);
      return found[0];
    };
  }
  const size_t wanted = static_cast<size_t>(limit);
  Answer answer;
  library.read(
      [&](View& view) {
        const std::vector<uint32_t>& order = view.newestFirst();
        // The newest documents first, in growing slices checked on every
        // core: a query that most documents match ends with the first
        // slice; one that few match reads every text once.
        std::vector<uint32_t> hits;
        for (size_t next = 0, slice = 32; next < order.size() && hits.size() < wanted;
             slice = std::min<size_t>(slice * 4, 4096)) {
          const size_t end = std::min(order.size(), next + slice);
          std::vector<char> isHit(end - next, 0);
          parallel::forEachSmallItem(
              end - next, [&](size_t k) { isHit[k] = matches(view, order[next + k], words); });
          for (size_t k = 0; k < isHit.size() && hits.size() < wanted; ++k) {
            if (isHit[k]) hits.push_back(order[next + k]);
          }
          next = end;
        }
        answer.documents = view.documents(hits);
      },
      request);
  answer.text = listing(answer.documents, "Keine Dokumente zu \u201E" + query + "\u201C.");
  return answer;
}

Answer listDocuments(DocumentLibrary& library, const std::optional<DocumentCategory>& category,
                     std::optional<int64_t> year, int64_t limit) {
  std::optional<CalendarYear> inYear;
  if (year) inYear.emplace(*year, dates::machineTimeZone());
  const size_t wanted = static_cast<size_t>(limit);
  Answer answer;
  library.read([&](View& view) {
    std::vector<uint32_t> shown;
    for (uint32_t i : view.newestFirst()) {
      if (category) {
        const LibraryIndex::RecordSummary* s = view.summary(i);
        if (s == nullptr || !s->hasInsight || s->category != *category) continue;
      }
      if (inYear && !inYear->contains(view.documents()[i].sortDate)) continue;
      shown.push_back(i);
      if (shown.size() == wanted) break;
    }
    answer.documents = view.documents(shown);
  });
  answer.text = listing(answer.documents, "Keine passenden Dokumente.");
  return answer;
}

Answer upcomingDeadlines(DocumentLibrary& library, int64_t days, Date now) {
  const Date from = dates::startOfDay(now, dates::machineTimeZone()).plusSeconds(-14 * kDay);
  const Date to = now.plusSeconds(static_cast<double>(days) * kDay);
  struct Pair {
    size_t document;
    DocumentFacts::Deadline deadline;
  };
  std::vector<Pair> pairs;
  Answer answer;
  library.read([&](View& view) {
    pairs.clear();
    for (size_t i = 0; i < view.documents().size(); ++i) {
      const LibraryIndex::RecordSummary* s = view.summary(i);
      if (s == nullptr) continue;
      const DocumentFacts::Deadline* earliest = nullptr;
      for (const auto& dl : s->deadlines) {
        if (dl.label == "G\u00fcltig bis" || dl.date < from || dl.date > to) continue;
        if (!earliest || dl.date < earliest->date) earliest = &dl;
      }
      if (earliest) pairs.push_back({i, *earliest});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
      return a.deadline.date < b.deadline.date;
    });
    std::vector<uint32_t> shown;
    for (const Pair& p : pairs) shown.push_back(static_cast<uint32_t>(p.document));
    answer.documents = view.documents(shown);
  });
  std::vector<std::string> lines;
  for (size_t k = 0; k < pairs.size(); ++k) {
    lines.push_back("- " + utcDay(pairs[k].deadline.date) + kDot + pairs[k].deadline.label + kDot +
                    line(answer.documents[k]));
  }
  answer.text = lines.empty() ? "Keine offenen Fristen in den n\u00e4chsten " +
                                    std::to_string(days) + " Tagen."
                              : text::join(lines, "\n");
  return answer;
}

std::optional<Answer> getDocument(DocumentLibrary& library, const Uuid& id) {
  std::optional<StoredDocument> document;
  std::optional<std::string> text;
  library.read([&](View& view) {
    document.reset();
    std::optional<size_t> i = view.find(id);
    if (!i) return;
    document = view.document(*i);
    text = view.text(*i);
  });
  if (!document) return std::nullopt;
  return Answer{Dossier::markdown(*document, text), {*document}};
}

std::optional<Answer> documentFile(DocumentLibrary& library, const Uuid& id) {
  std::optional<StoredDocument> document;
  library.read([&](View& view) {
    std::optional<size_t> i = view.find(id);
    document = i ? std::optional(view.document(*i)) : std::nullopt;
  });
  if (!document) return std::nullopt;
  return Answer{document->url.string(), {*document}};
}

}  // namespace pendro::tools
