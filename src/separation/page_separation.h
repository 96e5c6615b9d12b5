// Where a scan of a paper stack is to be cut into separate documents.
//
// A stack scanned in one go arrives as one multi-page file that may hold
// several documents: invoices, receipts with their card slips, letters,
// statements. `propose` classifies every page (blank, separator sheet,
// undecidable, readable), reads the fields and the page counter of every
// readable page, and walks the pages keeping the running document's sender,
// number, total and counter. Each proposed cut carries the reasons that made
// it. Two flags tell the host application whether some pages could not be
// judged safely (`uncertain`) and whether a cut may be missing (`doubt`). The
// user confirms or corrects the cuts; `ranges` turns confirmed cut positions
// into page ranges.
//
// Everything is pure and deterministic for given inputs and a given date.
// Texts are UTF-16 (UTF-8 overloads are offered); page sizes are in points.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendro::PageSeparation {

// Why a cut was proposed. `newFooter` and `newKind` are never proposed here;
// they belong to the vocabulary the host application stores and shows.
enum class Reason {
  newSender,
  newInvoiceNumber,
  newTotal,
  pageCounter,
  newSheet,
  blankPage,
  separatorSheet,
  newFooter,
  newKind,
};

// Every reason, in declaration order.
const std::vector<Reason>& allReasons();
// The stored form: "neuer_absender", "neue_rechnungsnummer", ...
std::string_view rawValue(Reason reason);
// The reason of a stored form, or none.
std::optional<Reason> reasonFromRawValue(std::string_view raw);
// The German label shown to the user (UTF-8): "Neuer Absender", ...
std::string_view label(Reason reason);

// One proposed cut.
struct Cut {
  // 1-based number of the page that begins a new document (at least 2).
  int beforePage = 2;
  // The first of `reasons`.
  Reason reason = Reason::newSender;
  // Never empty, in the order in which the rules found them.
  std::vector<Reason> reasons = {Reason::newSender};
  // Always false in proposals made here; the host application may set it.
  bool uncertain = false;
  bool operator==(const Cut&) const = default;
};

// The proposal for one scan.
struct Proposal {
  // Ascending by `beforePage`.
  std::vector<Cut> cuts;
  // Some pages could not be judged safely.
  bool uncertain = false;
  // A cut may be missing: a letterhead names another company while the page
  // counter says the document continues.
  bool doubt = false;
  bool operator==(const Proposal&) const = default;
};

// A page size in points.
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// The pages of one document, 1-based and inclusive.
struct PageRange {
  int first = 1;
  int last = 1;
  bool operator==(const PageRange&) const = default;
};

// The proposed cuts for the pages of one scan. `pageSizes` are used only when
// there is exactly one size per page; a size whose width or height is not a
// positive finite number tells nothing about the page's format. `ownNames`
// are the user's own company names, never taken as a sender. `heute`
// (yyyy-MM-dd) is today's date for the date reader, absent for the current
// day.
Proposal propose(const std::vector<std::u16string>& pageTexts,
                 std::optional<std::span<const Size>> pageSizes,
                 const std::vector<std::u16string>& ownNames,
                 std::optional<std::u16string_view> heute = std::nullopt);
Proposal propose(const std::vector<std::string>& utf8PageTexts,
                 std::optional<std::span<const Size>> pageSizes,
                 const std::vector<std::string>& utf8OwnNames,
                 std::optional<std::string_view> heute = std::nullopt);

// The page ranges of the documents of a scan of `pageCount` pages cut before
// the given pages. Cut positions of 1 or less, beyond the page count, and
// duplicates are ignored; no ranges for a page count of 0 or less.
std::vector<PageRange> ranges(int pageCount, const std::vector<int>& cuts);

}  // namespace pendro::PageSeparation
