#include "access/tool_behaviours.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "understanding/dossier.h"

namespace pendro::tools {

namespace {

constexpr const char* kDot = " \u00B7 ";

std::string utcDay(Date d) { return dates::format(d, "yyyy-MM-dd", "UTC"); }

// Newest first; stable, so equal dates keep the library's order.
void sortNewestFirst(std::vector<StoredDocument>& docs) {
  std::stable_sort(docs.begin(), docs.end(), [](const StoredDocument& a, const StoredDocument& b) {
    return sortDate(a) > sortDate(b);
  });
}

std::string searchText(const StoredDocument& d, const std::string* fullText) {
  std::vector<std::string> parts{d.name};
  if (const auto& i = d.insight) {
    if (i->issuer) parts.push_back(*i->issuer);
    parts.emplace_back(label(i->category));
    parts.emplace_back(rawValue(i->category));
    if (i->summary) parts.push_back(*i->summary);
    if (!i->keywords.empty()) parts.push_back(text::join(i->keywords, " "));
  }
  if (fullText) parts.push_back(*fullText);
  return text::lower(text::nfc(text::join(parts, " ")));
}

}  // namespace

Date sortDate(const StoredDocument& d) {
  if (d.insight && d.insight->documentDate) return *d.insight->documentDate;
  return d.date;
}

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
  std::vector<StoredDocument> docs = library.documents();
  std::vector<Uuid> ids;
  ids.reserve(docs.size());
  for (const auto& d : docs) ids.push_back(d.id);
  auto texts = library.texts(ids);

  std::vector<std::string> words;
  for (auto& w : text::split(text::lower(text::nfc(query)), " ")) {
    if (!w.empty()) words.push_back(std::move(w));
  }
  // Building and scanning the search texts is the bulk of the work; it runs
  // on every core, each thread on its own slice of the documents.
  std::vector<char> isHit(docs.size(), 0);
  auto scan = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      auto t = texts.find(docs[i].id);
      std::string haystack = searchText(docs[i], t == texts.end() ? nullptr : &t->second);
      isHit[i] = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        return haystack.find(w) != std::string::npos;
      });
    }
  };
  size_t threads =
      docs.size() < 512 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> workers;
  size_t slice = (docs.size() + threads - 1) / threads;
  for (size_t k = 1; k < threads; ++k) {
    workers.emplace_back(scan, std::min(docs.size(), k * slice),
                         std::min(docs.size(), (k + 1) * slice));
  }
  scan(0, std::min(docs.size(), slice));
  for (auto& w : workers) w.join();
  std::vector<StoredDocument> hits;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (isHit[i]) hits.push_back(std::move(docs[i]));
  }
  sortNewestFirst(hits);
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  std::string text = listing(hits, "Keine Dokumente zu \u201E" + query + "\u201C.");
  return {std::move(text), std::move(hits)};
}

Answer listDocuments(DocumentLibrary& library, const std::optional<DocumentCategory>& category,
                     std::optional<int64_t> year, int64_t limit) {
  std::vector<StoredDocument> docs = library.documents();
  std::vector<StoredDocument> kept;
  const std::string zone = dates::machineTimeZone();
  for (auto& d : docs) {
    if (category && !(d.insight && d.insight->category == *category)) continue;
    if (year && dates::civil(sortDate(d), zone).year != *year) continue;
    kept.push_back(std::move(d));
  }
  sortNewestFirst(kept);
  if (kept.size() > static_cast<size_t>(limit)) kept.resize(static_cast<size_t>(limit));
  std::string text = listing(kept, "Keine passenden Dokumente.");
  return {std::move(text), std::move(kept)};
}

Answer getDocument(DocumentLibrary& library, const StoredDocument& document) {
  std::optional<std::string> t = library.text(document.id);
  return {Dossier::markdown(document, t), {document}};
}

Answer upcomingDeadlines(DocumentLibrary& library, int64_t days, Date now) {
  std::vector<StoredDocument> docs = library.documents();
  const Date from = dates::startOfDay(now, dates::machineTimeZone()).plusSeconds(-1209600.0);
  const Date to = now.plusSeconds(static_cast<double>(days) * 86400.0);

  struct Pair {
    const StoredDocument* document;
    DocumentFacts::Deadline deadline;
  };
  std::vector<Pair> pairs;
  for (const auto& d : docs) {
    if (!d.insight || !d.insight->facts) continue;
    const DocumentFacts::Deadline* earliest = nullptr;
    for (const auto& dl : d.insight->facts->deadlines) {
      if (dl.label == "G\u00fcltig bis" || dl.date < from || dl.date > to) continue;
      if (!earliest || dl.date < earliest->date) earliest = &dl;
    }
    if (earliest) pairs.push_back({&d, *earliest});
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.deadline.date < b.deadline.date; });

  Answer answer;
  std::vector<std::string> lines;
  for (const auto& p : pairs) {
    answer.documents.push_back(*p.document);
    lines.push_back("- " + utcDay(p.deadline.date) + kDot + p.deadline.label + kDot +
                    line(*p.document));
  }
  answer.text = lines.empty() ? "Keine offenen Fristen in den n\u00e4chsten " +
                                    std::to_string(days) + " Tagen."
                              : text::join(lines, "\n");
  return answer;
}

Answer documentFile(const StoredDocument& document) { return {document.url.string(), {document}}; }

}  // namespace pendro::tools
