/*
 * Answers the web interface's requests: handlers read the library, the access log or the supplied
 * operations and return a finished Reply. Text from documents and requests has to pass escape
 * before it enters a body, because page inserts the body unchanged. The forms from actions lead to
 * change, which on success redirects with 303 and carries the outcome in the query string, where
 * notice or the undo form picks it up. A paper stack passes through splitForm, review and split,
 * and the key that review receives ties the later requests to it.
 */
#include "web/pages.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "access/tool_behaviours.h"
#include "base/date.h"
#include "platform/page_thumbnail.h"
#include "platform/pdf_document.h"
#include "understanding/dossier.h"

namespace pendro::web {

namespace fs = std::filesystem;

namespace {

constexpr double kDay = 86400.0;
// The result limit for a search whose hits are still to be filtered, so large that the search
// itself should cut nothing off.
constexpr int64_t kEveryDocument = 1'000'000'000;
// Pages drawn on a document's page, and their width in pixels.
constexpr int64_t kShownPages = 20;
constexpr int kPageImageWidth = 900;

// Accepts a complete decimal number within low..high. from_chars takes no leading blank or plus
// sign, and end must reach the end of the text, so "12a", " 12" and "" give nothing, as does a
// value too large for int64_t. With the range 1 to 9999, "0" gives nothing and "2024" gives 2024.
std::optional<int64_t> number(const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::string day(Date d) { return Dossier::german(d); }

std::string localTime(Date d) {
  return dates::format(d, "dd.MM.yyyy HH:mm:ss", dates::machineTimeZone());
}

// The sort date of the list: the date printed on the document, else the
// scan date.
Date sortDate(const StoredDocument& d) {
  return d.insight && d.insight->documentDate ? *d.insight->documentDate : d.date;
}

// The earliest deadline that is not a mere validity date.
std::optional<DocumentFacts::Deadline> nextDeadline(const StoredDocument& d) {
  std::optional<DocumentFacts::Deadline> next;
  if (!d.insight || !d.insight->facts) return next;
  for (const auto& dl : d.insight->facts->deadlines) {
    // Validity dates are recognised by this exact label, and deadlines() tests for the same text,
    // so both places must change together.
    if (dl.label == "G\u00fcltig bis") continue;
    // The strict comparison keeps the first of several deadlines that share a date.
    if (!next || dl.date < next->date) next = dl;
  }
  return next;
}

std::string documentLink(const StoredDocument& d) {
  return "<a href=\"/d/" + d.id.toString() + "\">" + escape(d.name) + "</a>";
}

// The fixed notices a change leaves on the page it leads to.
std::string notice(const std::string& code) {
  // The keys are the values change() puts into the ok parameter. A new outcome needs an entry
  // here, since an unknown code shows nothing. The code itself is not written to the page, only
  // the fixed text.
  static const std::map<std::string, std::string> texts = {
      {"umbenannt", "Umbenannt."},
      {"art", "Art ge\u00e4ndert."},
      {"name-zurueck", "Der fr\u00fchere Name ist zur\u00fcck."},
      {"weitergeleitet", "Als weitergeleitet vermerkt."},
      {"geloescht", "Das Dokument ist gel\u00f6scht."},
      {"zurueckgeholt", "Das Dokument ist aus dem Papierkorb zur\u00fcck."},
  };
  auto it = texts.find(code);
  if (it == texts.end()) return "";
  return "<p class=\"notice\" role=\"status\">" + escape(it->second) + "</p>";
}

// Options for a category select, with the raw value as the submitted value and the label as the
// visible text. An empty selected marks no option, so the browser preselects the first one, which
// is "alle" when withAll is set. Its empty value comes back as an empty art.
std::string categoryOptions(const std::string& selected, bool withAll) {
  std::string out;
  if (withAll) out += "<option value=\"\">alle</option>";
  for (DocumentCategory c : allDocumentCategories()) {
    std::string raw(rawValue(c));
    out += "<option value=\"" + raw + "\"" + (raw == selected ? " selected" : "") + ">" +
           escape(label(c)) + "</option>";
  }
  return out;
}

// The documents found for the list's parameters: at most `wanted`, newest
// first, with the matching of `pendro-cli search` and the filters of
// `pendro-cli list`.
std::vector<StoredDocument> findDocuments(DocumentLibrary& library, const std::string& q,
                                          std::optional<DocumentCategory> category,
                                          std::optional<int64_t> year, size_t wanted) {
  // listDocuments receives both filters along with the limit, so nothing is left to filter or cut
  // here.
  if (q.empty()) {
    return tools::listDocuments(library, category, year, static_cast<int64_t>(wanted)).documents;
  }
  // searchDocuments is not given the category or year, so limiting it to wanted could lose
  // matches. If wanted is 51 and only 10 of the first 51 hits are from the chosen year, later hits
  // of that year would be missing. With a filter, the search therefore runs with the huge limit
  // and the result is cut to wanted at the end.
  const bool filtered = category || year;
  std::vector<StoredDocument> found =
      tools::searchDocuments(library, q, filtered ? kEveryDocument : static_cast<int64_t>(wanted))
          .documents;
  if (!filtered) return found;
  const std::string zone = dates::machineTimeZone();
  std::erase_if(found, [&](const StoredDocument& d) {
    // A document without an insight has no category, so it drops out as soon as one is chosen.
    if (category && (!d.insight || d.insight->category != *category)) return true;
    // The year is taken in the machine's time zone: 31 December 23:30 UTC already counts as the
    // next year in a zone one hour ahead.
    return year && dates::civil(sortDate(d), zone).year != *year;
  });
  if (found.size() > wanted) found.resize(wanted);
  return found;
}

// Appends one term and its value to a dl. Both are escaped here, so callers pass plain text; text
// escaped beforehand would show its entities on the page.
void row(std::string& out, const char* label, const std::string& value) {
  out += "<dt>" + escape(label) + "</dt><dd>" + escape(value) + "</dd>";
}

// The rows from the insight appear only where a value exists, while page count and scan date are
// written for every document, so the list is not empty even before analysis. An amount without a
// currency is shown in EUR.
std::string overview(const StoredDocument& d) {
  std::string out = "<dl>";
  if (const auto& i = d.insight) {
    row(out, "Art", std::string(label(i->category)));
    if (i->issuer) row(out, "Absender", *i->issuer);
    if (i->documentDate) row(out, "Datum", day(*i->documentDate));
    if (i->amount) row(out, "Betrag", Dossier::money(*i->amount, i->currency.value_or("EUR")));
    if (i->summary) row(out, "Zusammenfassung", *i->summary);
    if (i->facts && i->facts->nextStep) row(out, "N\u00e4chster Schritt", *i->facts->nextStep);
  }
  row(out, "Seiten", std::to_string(d.pageCount));
  row(out, "Gescannt", day(d.date));
  if (d.sentToAgent) row(out, "Weitergeleitet an", *d.sentToAgent);
  if (d.originalName) row(out, "Fr\u00fcherer Name", *d.originalName);
  return out + "</dl>";
}

std::string factsSection(const DocumentFacts& f) {
  std::string out;
  // Collected apart from out so that the heading and the dl are written only when at least one row
  // came together. The deadlines and line items below follow the same rule, so facts without
  // content give an empty string.
  std::string details;
  for (const auto& r : f.references) row(details, r.label.c_str(), r.value);
  for (const auto& a : f.amounts)
    row(details, a.label.c_str(), Dossier::money(a.amount, a.currency));
  if (f.taxRate) row(details, "USt-Satz", f.taxRate->toString() + " %");
  if (f.iban) row(details, "IBAN", *f.iban);
  if (f.paymentMethod) row(details, "Zahlungsart", *f.paymentMethod);
  for (const auto& p : f.parties) row(details, "Partei", p);
  if (f.contractStart) row(details, "Beginn", day(*f.contractStart));
  if (f.minimumTerm) row(details, "Laufzeit", *f.minimumTerm);
  if (f.noticePeriod) row(details, "K\u00fcndigungsfrist", *f.noticePeriod);
  if (!details.empty()) out += "<h2>Angaben</h2><dl>" + details + "</dl>";
  if (!f.deadlines.empty()) {
    out += "<h2>Fristen</h2><ul>";
    for (const auto& dl : f.deadlines)
      out += "<li>" + escape(dl.label) + ": " + day(dl.date) + "</li>";
    out += "</ul>";
  }
  if (!f.lineItems.empty()) {
    std::string table =
        "<table><thead><tr><th scope=\"col\">Position</th>"
        "<th scope=\"col\">Betrag</th></tr></thead><tbody>";
    for (const auto& li : f.lineItems) {
      table += "<tr><td>" + escape(li.text) + "</td><td class=\"betrag\">" +
               escape(Dossier::money(li.amount, "EUR")) + "</td></tr>";
    }
    out += "<h2>Positionen</h2>" + wideTable("Positionen", table + "</tbody></table>");
  }
  return out;
}

// The change forms of a document's page, or nothing in read-only mode. The last part of each
// action is the word change() compares with what, and the field names name, art and an are the
// parameters it reads, so both sides must be renamed together.
std::string actions(const Frame& frame, const StoredDocument& d) {
  if (frame.readOnly) return "";
  const std::string base = "/d/" + d.id.toString() + "/";
  std::string out = "<h2>\u00c4ndern</h2><div class=\"actions\">";
  out +=
      postForm(frame, base + "umbenennen",
               "<label>Name<input name=\"name\" required value=\"" + escape(d.name) + "\"></label>",
               "Umbenennen");
  // Only an analysed document has a category to preselect, so without an insight the form is left
  // out.
  if (d.insight) {
    out += postForm(frame, base + "art",
                    "<label>Art<select name=\"art\">" +
                        categoryOptions(std::string(rawValue(d.insight->category)), false) +
                        "</select></label>",
                    "Art \u00e4ndern");
  }
  if (d.originalName) out += postForm(frame, base + "name-zurueck", "", "Namen zur\u00fcckholen");
  out += postForm(frame, base + "weiterleiten", "<label>An<input name=\"an\" required></label>",
                  "Als weitergeleitet vermerken");
  out += postForm(frame, base + "loeschen", "", "L\u00f6schen", "danger");
  return out + "</div>";
}

}  // namespace

// A missing key reads as an empty string, so callers cannot tell it from a parameter that was sent
// empty and treat both alike.
std::string parameter(const Parameters& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// Parts of operations may be empty: add, review, thumbnail and split test their function before
// calling it, and change tests the trash path.
Pages::Pages(std::shared_ptr<DocumentLibrary> library, AIAccess access, Operations operations)
    : library_(std::move(library)),
      access_(std::move(access)),
      operations_(std::move(operations)) {}

Reply Pages::error(const Frame& frame, int status, const std::string& message) {
  // Copied because the title may have to be filled in. A frame that already has a title keeps it,
  // so an error in a titled page still shows that page's heading.
  Frame f = frame;
  if (f.title.empty()) f.title = "Fehler";
  return Reply{status, "text/html; charset=utf-8",
               page(f, "<p class=\"notice error\" role=\"alert\">" + escape(message) +
                           "</p>"
                           "<p><a href=\"/\">Zur Bibliothek</a></p>"),
               "", ""};
}

// One table row per document. Missing values leave an empty cell instead of none, because the six
// cells must line up with the six column headings that library() writes.
std::string Pages::rows(const std::vector<StoredDocument>& documents) const {
  std::string out;
  for (const StoredDocument& d : documents) {
    const auto& i = d.insight;
    std::optional<DocumentFacts::Deadline> due = nextDeadline(d);
    out += "<tr><td>" + (i ? escape(label(i->category)) : std::string()) + "</td><td>" +
           (i && i->issuer ? escape(*i->issuer) : std::string()) + "</td><td>" + documentLink(d) +
           "</td><td>" + day(sortDate(d)) + "</td><td class=\"betrag\">" +
           (i && i->amount ? escape(Dossier::money(*i->amount, i->currency.value_or("EUR")))
                           : std::string()) +
           "</td><td>" + (due ? escape(due->label) + " " + day(due->date) : std::string()) +
           "</td></tr>";
  }
  return out;
}

Reply Pages::library(const Frame& frame, const Parameters& p) const {
  const std::string q = parameter(p, "q");
  const std::string art = parameter(p, "art");
  const std::string jahr = parameter(p, "jahr");
  // An art that names no category, or a jahr outside 1 to 9999, counts as no filter instead of an
  // error. The form and the links below then leave the rejected text out as well.
  std::optional<DocumentCategory> category = documentCategory(art);
  std::optional<int64_t> year = number(jahr, 1, 9999);
  // Anything but a number from 1 to 100000 means page 1. The upper bound also keeps the
  // multiplication for offset small.
  const size_t pageNo = static_cast<size_t>(number(parameter(p, "seite"), 1, 100000).value_or(1));
  const size_t offset = (pageNo - 1) * kPageSize;
  // Asks for everything up to the end of this page plus one more document. That extra one is not
  // shown; its presence alone tells that a next page exists, without counting all matches.
  std::vector<StoredDocument> found =
      findDocuments(*library_, q, category, year, offset + kPageSize + 1);
  const bool more = found.size() > offset + kPageSize;
  // Both ends are clamped to the number found, so a page number past the last page gives an empty
  // list instead of iterators beyond the vector.
  std::vector<StoredDocument> shown(
      found.begin() + static_cast<long>(std::min(offset, found.size())),
      found.begin() + static_cast<long>(std::min(offset + kPageSize, found.size())));

  std::string list;
  if (shown.empty()) {
    list = "<p class=\"muted\">" +
           escape(q.empty() ? "Keine passenden Dokumente."
                            : "Keine Dokumente zu \u201E" + q + "\u201C.") +
           "</p>";
  } else {
    // The caption counts from 1: with an offset of 50 and 20 rows it reads 51–70.
    list = wideTable(
        "Dokumente",
        "<table><caption class=\"muted\">Dokumente " + std::to_string(offset + 1) + "\u2013" +
            std::to_string(offset + shown.size()) +
            "</caption><thead><tr><th scope=\"col\">Art</th><th scope=\"col\">Absender</th>"
            "<th scope=\"col\">Titel</th><th scope=\"col\">Datum</th><th scope=\"col\">Betrag</th>"
            "<th scope=\"col\">Frist</th></tr></thead><tbody>" +
            rows(shown) + "</tbody></table>");
  }
  // Builds the link to page n with the current search. Empty values are dropped by query, so page
  // 1 has no seite parameter and an unfiltered first page is just "/". The result contains raw &
  // characters, hence the escape where it goes into href.
  auto link = [&](size_t n) {
    return "/" + query({{"q", q},
                        {"art", category ? art : ""},
                        {"jahr", year ? jahr : ""},
                        {"seite", n > 1 ? std::to_string(n) : ""}});
  };
  std::string paging;
  if (pageNo > 1)
    paging += "<a rel=\"prev\" href=\"" + escape(link(pageNo - 1)) + "\">\u2190 Neuere</a>";
  if (more)
    paging += "<a rel=\"next\" href=\"" + escape(link(pageNo + 1)) + "\">\u00c4ltere \u2192</a>";
  if (!paging.empty()) list += "<nav class=\"paging\" aria-label=\"Seiten\">" + paging + "</nav>";
  // Returns the list and its paging without the surrounding page: exactly the markup that
  // otherwise fills the liste div below. Changes to the list therefore have to work in both
  // places.
  if (parameter(p, "teil") == "liste") return Reply{200, "text/html; charset=utf-8", list, "", ""};

  std::string body = notice(parameter(p, "ok"));
  // A document just put into the trash can come back from here.
  if (std::optional<Uuid> gone = Uuid::parse(parameter(p, "papierkorb")); gone && !frame.readOnly) {
    // The id from the URL is only parsed here. Whether the document is still in the trash is
    // looked up by change() once the button is pressed, which answers 404 if it is not.
    body +=
        "<div class=\"notice\" role=\"status\"><p>Das Dokument liegt im Papierkorb.</p>" +
        postForm(frame, "/d/" + gone->toString() + "/zurueckholen", "", "R\u00fcckg\u00e4ngig") +
        "</div>";
  }
  // A GET form, so the search ends up in the address and can be reloaded or bookmarked. It has no
  // seite field, so a new search starts at page 1.
  body +=
      "<form class=\"filter\" role=\"search\" action=\"/\" method=\"get\">"
      "<label>Suche<input type=\"search\" name=\"q\" id=\"suche\" autocomplete=\"off\" value=\"" +
      escape(q) + "\"></label><label>Art<select name=\"art\">" +
      categoryOptions(category ? art : "", true) +
      "</select></label><label>Jahr<input type=\"number\" name=\"jahr\" min=\"1\" max=\"9999\" "
      "inputmode=\"numeric\" value=\"" +
      escape(year ? jahr : "") + "\"></label><button type=\"submit\">Suchen</button></form>";
  body += "<div id=\"liste\" aria-live=\"polite\">" + list + "</div>";
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

Reply Pages::document(const Frame& frame, const Uuid& id, const Parameters& p) const {
  std::optional<StoredDocument> d;
  std::optional<std::string> text;
  // Document and text are fetched in the same read so that they belong to the same state of the
  // library. The callback starts by clearing d, so a run that does not find the id cannot leave a
  // document from an earlier run; text is used only when d is set.
  library_->read([&](DocumentLibrary::View& view) {
    d.reset();
    std::optional<size_t> i = view.find(id);
    if (!i) return;
    d = view.document(*i);
    text = view.text(*i);
  });
  if (!d) return error(frame, 404, "Dieses Dokument gibt es nicht.");
  // The frame is copied to put the document's name into title and heading. The token and the
  // read-only flag come along, and actions() needs both.
  Frame f = frame;
  f.title = d->name;
  const std::string pdf = "/d/" + id.toString() + "/pdf";
  std::string body = notice(parameter(p, "ok"));
  body += "<div class=\"document\"><section aria-label=\"Seiten\" class=\"scan\"><p><a href=\"" +
          pdf + "\">PDF \u00f6ffnen</a> \u00b7 <a href=\"" + pdf +
          "?download=1\">PDF herunterladen</a></p>";
  // Limits the images, not the document: 25 pages give 20 images and the note about further pages,
  // 20 pages give 20 images and no note. The images load lazily, so the browser can put off those
  // far down.
  const int64_t shownPages = std::min<int64_t>(d->pageCount, kShownPages);
  for (int64_t n = 1; n <= shownPages; ++n) {
    body += "<img src=\"/d/" + id.toString() + "/seite/" + std::to_string(n) + "\" alt=\"Seite " +
            std::to_string(n) + " von " + escape(d->name) + "\" loading=\"lazy\">";
  }
  if (d->pageCount > shownPages) {
    body += "<p class=\"muted\">Weitere Seiten im PDF.</p>";
  }
  body += "</section><section aria-label=\"Dossier\">";
  body += "<h2>\u00dcberblick</h2>" + overview(*d);
  if (d->insight && d->insight->facts) body += factsSection(*d->insight->facts);
  if (!d->insight) body += "<p class=\"muted\">Noch nicht analysiert.</p>";
  body += actions(f, *d);
  // A document with no text, or with an empty one, gets no full-text section at all.
  if (text && !text->empty()) {
    body += "<details><summary>Volltext</summary><pre>" + escape(*text) + "</pre></details>";
  }
  body += "</section></div>";
  return Reply{200, "text/html; charset=utf-8", page(f, body), "", ""};
}

// Looks up the document's file and checks its location before handing out the path; pdf() and
// pageImage() both go through here. An unknown id, a failed check and a missing file all give
// nullopt. document is optional and written only on success.
std::optional<fs::path> Pages::servedFile(const Uuid& id, StoredDocument* document) const {
  std::optional<StoredDocument> d;
  library_->read([&](DocumentLibrary::View& view) {
    std::optional<size_t> i = view.find(id);
    d = i ? std::optional(view.document(*i)) : std::nullopt;
  });
  if (!d) return std::nullopt;
  // Only a file inside the library's Documents folder is ever served,
  // whatever a record or a link says.
  std::error_code ec;
  // Both paths are resolved first, so ".." and symbolic links are followed before the comparison.
  // The parent has to be the folder itself: Documents/a.pdf passes, Documents/sub/a.pdf does not.
  // Comparing without resolving would refuse files whenever the root itself is reached through a
  // link.
  const fs::path folder = fs::weakly_canonical(library_->root() / "Documents", ec);
  const fs::path file = fs::weakly_canonical(d->url, ec);
  if (ec || file.parent_path() != folder || !fs::is_regular_file(file, ec)) return std::nullopt;
  if (document) *document = std::move(*d);
  return file;
}

Reply Pages::pdf(const Uuid& id, bool download) const {
  // The same plain answer for an unknown id, a refused path and an unreadable file, so the reply
  // does not tell which it was.
  Reply reply{404, "text/plain; charset=utf-8", "Nicht gefunden.\n", "", ""};
  StoredDocument d;
  std::optional<fs::path> file = servedFile(id, &d);
  if (!file) return reply;
  // Binary mode keeps the bytes unchanged on Windows, where text mode would translate line ends.
  // The whole file is held in memory for the reply.
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that could not be opened leaves the stream failed, and the 404 prepared above is
  // returned.
  if (!in) return reply;
  reply = Reply{200, "application/pdf", bytes.str(), "", ""};
  // The name is sent twice. The plain filename replaces each non-ASCII byte, quote and backslash
  // by "_", since the latter two have a meaning inside the quoted string; filename* carries the
  // full name percent-encoded. "Prüfung.pdf" becomes "Pr__fung.pdf", because ü is two bytes in
  // UTF-8, and "Pr%C3%BCfung.pdf".
  std::string ascii;
  for (unsigned char c : d.filename())
    ascii += c < 0x80 && c != '"' && c != '\\' ? static_cast<char>(c) : '_';
  reply.disposition = std::string(download ? "attachment" : "inline") + "; filename=\"" + ascii +
                      "\"; filename*=UTF-8''" + urlEncode(d.filename());
  return reply;
}

Reply Pages::pageImage(const Uuid& id, const std::string& pageText) const {
  Reply missing{404, "text/plain; charset=utf-8", "Nicht gefunden.\n", "", ""};
  std::optional<int64_t> n = number(pageText, 1, 100000);
  // The library is asked only when the page number is valid, so a malformed number costs no
  // lookup.
  std::optional<fs::path> file = n ? servedFile(id, nullptr) : std::nullopt;
  if (!file) return missing;
  try {
    std::unique_ptr<PdfDocument> document = openPdf(*file);
    // Page numbers in the address start at 1, those of the PDF at 0: seite/1 draws page 0. A null
    // document or page passes through as an empty result and ends in the 404 below.
    std::unique_ptr<PdfPage> page = document ? document->page(static_cast<int>(*n) - 1) : nullptr;
    std::optional<std::string> png = page ? pageThumbnail(*page, kPageImageWidth) : std::nullopt;
    if (!png) return missing;
    return Reply{200, "image/png", std::move(*png), "", ""};
  } catch (const std::exception&) {
    // A PDF that throws while being opened or drawn counts as a missing image, so one bad file
    // leaves a gap in the page instead of failing the request.
    return missing;
  }
}

Reply Pages::deadlines(const Frame& frame) const {
  // Deadlines stay listed for 14 days after they pass. Counting from the start of today, not from
  // now, keeps the limit the same all day.
  const Date from =
      dates::startOfDay(Date::now(), dates::machineTimeZone()).plusSeconds(-14 * kDay);
  // Pairs a deadline with its document's position in the view, because one document can contribute
  // several rows.
  struct Due {
    uint32_t document;
    DocumentFacts::Deadline deadline;
  };
  std::vector<Due> due;
  std::vector<StoredDocument> documents;
  library_->read([&](DocumentLibrary::View& view) {
    // Starts from empty so that a repeated run of the callback does not list deadlines twice.
    due.clear();
    for (size_t i = 0; i < view.documents().size(); ++i) {
      // Works from the summaries, so full documents are fetched only for the rows that remain
      // after the cut.
      const LibraryIndex::RecordSummary* s = view.summary(i);
      if (s == nullptr) continue;
      for (const auto& dl : s->deadlines) {
        if (dl.label != "G\u00fcltig bis" && dl.date >= from)
          due.push_back({static_cast<uint32_t>(i), dl});
      }
    }
    // Sorted before the cut, so the 500 that stay are the earliest ones. The stable sort leaves
    // deadlines of the same date in the order of the view.
    std::stable_sort(due.begin(), due.end(),
                     [](const Due& a, const Due& b) { return a.deadline.date < b.deadline.date; });
    if (due.size() > 500) due.resize(500);
    // The positions are indexes into this view, so the documents have to be fetched before the
    // callback ends. The table below reads documents[k] for due[k], which relies on one document
    // per position in the same order, repeats included.
    std::vector<uint32_t> positions;
    for (const Due& x : due) positions.push_back(x.document);
    documents = view.documents(positions);
  });
  std::string body;
  if (due.empty()) {
    body = "<p class=\"muted\">Keine offenen Fristen.</p>";
  } else {
    std::string table =
        "<table><thead><tr><th scope=\"col\">F\u00e4llig</th><th scope=\"col\">Frist</th>"
        "<th scope=\"col\">Dokument</th><th scope=\"col\">Absender</th></tr></thead><tbody>";
    const Date now = Date::now();
    for (size_t k = 0; k < due.size(); ++k) {
      const StoredDocument& d = documents[k];
      table += "<tr><td>" + day(due[k].deadline.date) +
               (due[k].deadline.date < now ? " <span class=\"muted\">(vorbei)</span>" : "") +
               "</td><td>" + escape(due[k].deadline.label) + "</td><td>" + documentLink(d) +
               "</td><td>" + (d.insight && d.insight->issuer ? escape(*d.insight->issuer) : "") +
               "</td></tr>";
    }
    body = wideTable("Fristen", table + "</tbody></table>");
  }
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

// Shows the switch and the access log. The log is visible in read-only mode too; only the form
// that switches is left out.
Reply Pages::aiAccess(const Frame& frame) const {
  const bool on = access_.isEnabled();
  std::string body = "<p>KI-Zugang: <strong>" + std::string(on ? "an" : "aus") + "</strong></p>";
  if (!frame.readOnly) {
    // The hidden an field holds the state to change to, not the current one: "0" while access is
    // on, "1" while it is off. Sending the form twice from the same page therefore sets the same
    // state again instead of toggling back.
    body += postForm(
        frame, "/ki-zugang",
        std::string("<input type=\"hidden\" name=\"an\" value=\"") + (on ? "0" : "1") + "\">",
        on ? "Ausschalten" : "Einschalten");
  }
  std::vector<AIAccess::Entry> entries = access_.recent(200);
  // The table shows the entries in the reverse of the order in which recent returned them.
  std::reverse(entries.begin(), entries.end());
  body += "<h2>Zugriffsprotokoll</h2>";
  if (entries.empty()) {
    body += "<p class=\"muted\">Noch keine Zugriffe.</p>";
  } else {
    std::string table =
        "<table><thead><tr><th scope=\"col\">Zeit</th><th scope=\"col\">Programm</th>"
        "<th scope=\"col\">Werkzeug</th><th scope=\"col\">Anfrage</th>"
        "<th scope=\"col\">Dokumente</th></tr></thead><tbody>";
    for (const AIAccess::Entry& e : entries) {
      std::string docs;
      // Each name is escaped on its own, since escaping the joined text would turn the br
      // separators into visible text.
      for (const std::string& d : e.documents) docs += (docs.empty() ? "" : "<br>") + escape(d);
      table += "<tr><td>" + localTime(e.at) + "</td><td>" + escape(e.client) + "</td><td>" +
               escape(e.tool) + "</td><td>" + escape(e.asked) + "</td><td>" + docs + "</td></tr>";
    }
    body += wideTable("Zugriffsprotokoll", table + "</tbody></table>");
  }
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

Reply Pages::addForm(const Frame& frame) const {
  std::string body =
      "<p>PDFs, Bilder (JPEG, PNG, TIFF) oder E-Rechnungen (XML) ausw\u00e4hlen; sie werden "
      "hinzugef\u00fcgt und analysiert wie mit <code>pendro add</code>.</p>";
  // Written out by hand because postForm sets no enctype, and a browser sends file contents only
  // with multipart/form-data. The token field must keep the name csrf that postForm uses.
  body +=
      "<form method=\"post\" action=\"/hinzufuegen\" enctype=\"multipart/form-data\">"
      "<input type=\"hidden\" name=\"csrf\" value=\"" +
      escape(frame.formToken) +
      "\"><label>Dateien<input type=\"file\" name=\"dateien\" multiple required "
      "accept=\".pdf,.xml,.jpg,.jpeg,.png,.tif,.tiff\"></label>"
      "<p><button type=\"submit\">Hinzuf\u00fcgen</button></p></form>";
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

Reply Pages::add(const Frame& frame, const std::vector<Upload>& uploads) const {
  // 501 stands for a server started without this operation, 400 for a form sent without a file.
  if (!operations_.add) return error(frame, 501, "Hinzuf\u00fcgen ist hier nicht verf\u00fcgbar.");
  if (uploads.empty()) return error(frame, 400, "Es wurde keine Datei gesendet.");
  std::vector<std::string> lines = operations_.add(uploads);
  std::string body = "<ul>";
  // The operation reports its outcome as lines of plain text, which are shown as they come, one
  // list item each.
  for (const std::string& line : lines) body += "<li>" + escape(line) + "</li>";
  body += "</ul><p><a href=\"/\">Zur Bibliothek</a></p>";
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

Reply Pages::switchAccess(const Frame& frame, const Parameters& p) const {
  // Only "1" switches access on; a missing or different value switches it off.
  std::error_code ec = access_.setEnabled(parameter(p, "an") == "1");
  if (ec)
    return error(frame, 500, "Der KI-Zugang lie\u00df sich nicht umschalten: " + ec.message());
  // After a 303 the browser fetches the page with GET, so reloading it does not send the form
  // again.
  return Reply{303, "", "", "/ki-zugang", ""};
}

// Carries out one change on a document, chosen by the word in what. Success answers with a
// redirect, to the document itself or, after deletion, to the list, and the ok code tells notice()
// what to say. Errors thrown by the library are turned into error pages at the end.
Reply Pages::change(const Frame& frame, const Uuid& id, const std::string& what,
                    const Parameters& p) const {
  const std::string back = "/d/" + id.toString();
  try {
    if (what == "umbenennen") {
      library_->rename(id, parameter(p, "name"));
      return Reply{303, "", "", back + "?ok=umbenannt", ""};
    }
    if (what == "art") {
      std::optional<DocumentCategory> category = documentCategory(parameter(p, "art"));
      // Checked before the library is touched, and the message lists the possible values.
      if (!category)
        return error(frame, 400, "Unbekannte Art. M\u00f6glich: " + categoryList() + ".");
      library_->setCategory(*category, id);
      return Reply{303, "", "", back + "?ok=art", ""};
    }
    if (what == "name-zurueck") {
      library_->restoreOriginalName(id);
      return Reply{303, "", "", back + "?ok=name-zurueck", ""};
    }
    if (what == "weiterleiten") {
      const std::string agent = parameter(p, "an");
      if (agent.empty()) return error(frame, 400, "Es fehlt, an wen weitergeleitet wurde.");
      library_->markForwarded(id, agent);
      return Reply{303, "", "", back + "?ok=weitergeleitet", ""};
    }
    if (what == "loeschen") {
      // Comes before both ways of deleting, so it applies with and without a trash folder.
      library_->settled(id);
      if (operations_.trash.empty()) {
        library_->deleteDocument(id);
        return Reply{303, "", "", "/?ok=geloescht", ""};
      }
      // With a trash folder the id goes back to the list as papierkorb, from which library()
      // builds the undo form. Without one there is nothing to undo, and the list shows only the
      // geloescht notice.
      library_->trashDocument(id, operations_.trash);
      return Reply{303, "", "", "/?papierkorb=" + id.toString(), ""};
    }
    // Without a trash folder this word is treated like an unknown one and ends in the 404 at the
    // bottom.
    if (what == "zurueckholen" && !operations_.trash.empty()) {
      std::optional<DocumentLibrary::TrashedDocument> trashed =
          library_->latestTrashed(id.toString(), operations_.trash);
      if (!trashed) return error(frame, 404, "Dieses Dokument liegt nicht im Papierkorb.");
      library_->restoreFromTrash(*trashed, operations_.trash);
      return Reply{303, "", "", back + "?ok=zurueckgeholt", ""};
    }
  } catch (const DocumentLibraryError& e) {
    // An unknown document is 404. Other refusals by the library are 409: the request was
    // understood but does not fit the document's state. Other exceptions fall to the next handler
    // and become 500.
    return error(frame, e.code() == DocumentLibraryError::Code::notFound ? 404 : 409,
                 std::string(e.errorDescription()));
  } catch (const std::exception& e) {
    return error(frame, 500, std::string("Die \u00c4nderung ist fehlgeschlagen: ") + e.what());
  }
  return error(frame, 404, "Diese Seite gibt es nicht.");
}

namespace {

// The form a stack key must have: exactly 32 digits or lower-case letters a to f. thumbnail() and
// split() test it before passing the key on, so the keys that review() writes into its addresses
// must have this form, or those requests end in 404.
bool isKey(const std::string& key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// "3,5" -> {3, 5}: cuts before pages 2..pageCount, each once, in order;
// none when a part is no such page.
std::optional<std::vector<int>> parseCuts(const std::string& text) {
  std::vector<int> cuts;
  size_t start = 0;
  // An empty text skips the loop and gives an empty list, which means no cuts, not an error. A
  // comma at the end is accepted, as "3," stops after 3, but "3,,5" has an empty part and is
  // rejected.
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    // The lower bound is 2 because there is nothing to cut before page 1. The page count is not
    // known here, so the upper bound is a fixed one and operations_.split may receive a page
    // beyond the end of the stack.
    std::optional<int64_t> page = number(text.substr(start, end - start), 2, 100000);
    if (!page) return std::nullopt;
    cuts.push_back(static_cast<int>(*page));
    start = end + 1;
  }
  std::sort(cuts.begin(), cuts.end());
  // unique removes only neighbouring duplicates, so the sort has to come first: "5,3,5" becomes 3,
  // 5.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

}  // namespace

// First step of splitting a stack. Like addForm it writes the form itself, because the upload
// needs multipart/form-data.
Reply Pages::splitForm(const Frame& frame) const {
  std::string body =
      "<p>Einen gescannten Papierstapel als PDF w\u00e4hlen: Pendro schl\u00e4gt vor, wo er in "
      "Dokumente zu schneiden ist; die Schnitte lassen sich vor dem \u00dcbernehmen \u00e4ndern."
      "</p><form method=\"post\" action=\"/aufteilen\" enctype=\"multipart/form-data\">"
      "<input type=\"hidden\" name=\"csrf\" value=\"" +
      escape(frame.formToken) +
      "\"><label>Stapel (PDF)<input type=\"file\" name=\"stapel\" required accept=\".pdf\">"
      "</label><p><button type=\"submit\">Pr\u00fcfen</button></p></form>";
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

// Shows the uploaded stack page by page with the proposed cuts between the pages. Nothing is taken
// into the library here: the form at the end posts the cuts to the address with the stack's key,
// and split() does the rest.
Reply Pages::review(const Frame& frame, const Upload& stack) const {
  if (!operations_.review) return error(frame, 501, "Aufteilen ist hier nicht verf\u00fcgbar.");
  StackReview r;
  try {
    r = operations_.review(stack);
  } catch (const std::exception& e) {
    // What the operation throws is taken as a problem with the uploaded file, so its message is
    // shown with status 422.
    return error(frame, 422, e.what());
  }
  // Finds the cut for a page while the loop below runs through them. The pointers refer into
  // r.cuts, so that vector must not change from here on.
  std::map<int, const StackReview::Cut*> cuts;
  for (const StackReview::Cut& c : r.cuts) cuts[c.beforePage] = &c;
  // There is one document more than there are cuts: cuts before pages 3 and 5 make 3 documents,
  // pages 1-2, 3-4 and 5 onwards.
  std::string body = "<p>" + escape(stack.filename) + ": " + std::to_string(r.pageCount) +
                     (r.pageCount == 1 ? " Seite" : " Seiten") + ", <span id=\"teile\">" +
                     std::to_string(r.cuts.size() + 1) + " Dokumente</span>.</p>";
  if (r.uncertain)
    body +=
        "<p class=\"notice\">Der Vorschlag ist unsicher: nicht jede Seite lie\u00df sich "
        "beurteilen.</p>";
  if (r.doubt) body += "<p class=\"notice\">Vielleicht fehlt ein Schnitt.</p>";
  body +=
      "<p class=\"muted\">Ein Klick auf die Fuge zwischen zwei Seiten setzt oder entfernt "
      "einen Schnitt.</p><div class=\"pages\">";
  for (int n = 1; n <= r.pageCount; ++n) {
    // Every joint between two pages gets a button, whether or not a cut is proposed there: 4 pages
    // have 3 joints, before pages 2, 3 and 4. aria-pressed holds the state, true for a proposed
    // cut, and the reasons appear in the label.
    if (n > 1) {
      auto it = cuts.find(n);
      std::string label = "Schnitt vor Seite " + std::to_string(n);
      if (it != cuts.end()) {
        label += ": " + it->second->reasons + (it->second->uncertain ? " (unsicher)" : "");
      }
      body += "<button type=\"button\" class=\"cut\" data-vor=\"" + std::to_string(n) +
              "\" aria-pressed=\"" + (it != cuts.end() ? "true" : "false") + "\" title=\"" +
              escape(label) + "\" aria-label=\"" + escape(label) + "\">\u2702</button>";
    }
    body += "<figure><img src=\"/aufteilen/" + r.key + "/seite/" + std::to_string(n) +
            "\" alt=\"Seite " + std::to_string(n) + "\"><figcaption>" + std::to_string(n) +
            "</figcaption></figure>";
  }
  body += "</div>";
  // Written in the form parseCuts() reads, such as "3,5". Sent unchanged, the field accepts the
  // proposal, and no cuts give an empty value.
  std::string proposed;
  for (const StackReview::Cut& c : r.cuts) {
    proposed += (proposed.empty() ? "" : ",") + std::to_string(c.beforePage);
  }
  body += postForm(
      frame, "/aufteilen/" + r.key,
      "<input type=\"hidden\" name=\"schnitte\" id=\"schnitte\" value=\"" + proposed + "\">",
      "\u00dcbernehmen");
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

// The image of one page of a stack under review, which is not in the library yet and so is found
// by its key instead of a document id.
Reply Pages::thumbnail(const std::string& key, const std::string& pageText) const {
  Reply missing{404, "text/plain; charset=utf-8", "Nicht gefunden.\n", "", ""};
  std::optional<int64_t> n = number(pageText, 1, 100000);
  if (!operations_.thumbnail || !isKey(key) || !n) return missing;
  std::optional<std::string> png = operations_.thumbnail(key, static_cast<int>(*n));
  if (!png) return missing;
  return Reply{200, "image/png", std::move(*png), "", ""};
}

// Last step of splitting: takes the cuts as sent, which may differ from the proposal, and hands
// them with the key to the operation. An unavailable operation and a malformed key get the same
// 404.
Reply Pages::split(const Frame& frame, const std::string& key, const Parameters& p) const {
  if (!operations_.split || !isKey(key)) return error(frame, 404, "Diese Seite gibt es nicht.");
  std::optional<std::vector<int>> cuts = parseCuts(parameter(p, "schnitte"));
  // One bad entry rejects the whole list, because leaving it out would join two documents without
  // a word.
  if (!cuts) return error(frame, 400, "Die Schnitte sind keine Seitenzahlen.");
  std::vector<std::string> lines;
  try {
    lines = operations_.split(key, *cuts);
  } catch (const std::exception& e) {
    // The failure of the operation itself, reported with its own message as in review().
    return error(frame, 422, e.what());
  }
  std::string body = "<p>In die Bibliothek aufgenommen:</p><ul>";
  for (const std::string& line : lines) body += "<li>" + escape(line) + "</li>";
  body += "</ul><p><a href=\"/\">Zur Bibliothek</a></p>";
  return Reply{200, "text/html; charset=utf-8", page(frame, body), "", ""};
}

}  // namespace pendro::web
