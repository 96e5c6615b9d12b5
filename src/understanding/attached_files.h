// The files a document carries besides its pages: those attached to the
// PDF (its embedded files, the XML of an e-invoice among them) and the
// supporting documents an e-invoice's XML holds as base64
// (AdditionalReferencedDocument in CII, AdditionalDocumentReference in
// UBL). Listing them, taking their content out, and the safe file name
// each is written under.
//
// Names and types are the sender's and may hold anything: they are shown
// through printable() and written through safeName(). Every content is read
// only up to maximumBytes, unpacked piece by piece and stopped there.
//
// Thread safety: an AttachedFiles is used from one thread at a time; the
// free functions are pure.
#ifndef PENDRO_UNDERSTANDING_ATTACHED_FILES_H_
#define PENDRO_UNDERSTANDING_ATTACHED_FILES_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/pdf_embedded_files.h"
#include "understanding/e_invoice.h"

namespace pendro {

struct AttachedFile {
  enum class Place {
    pdf,  // attached to the PDF
    xml,  // inside the e-invoice's XML
  };
  Place place = Place::pdf;
  std::string name;  // as the PDF or the XML gives it
  std::string type;  // the MIME type as stated; empty when none is
  // The size in bytes; none when the content cannot be read or is larger
  // than AttachedFiles::maximumBytes.
  std::optional<size_t> size;
  std::optional<std::string> description;  // what the XML says it is
  std::string container;                   // Place::xml: the XML's file name
  friend bool operator==(const AttachedFile&, const AttachedFile&) = default;
};

class AttachedFiles {
 public:
  // A file larger than this is listed but not taken out.
  static constexpr size_t maximumBytes = 64u << 20;

  // The files attached to the PDF at `pdf` and the supporting documents of
  // the e-invoice it carries. A PDF that cannot be read has none.
  static AttachedFiles ofPdf(const std::filesystem::path& pdf);
  // The supporting documents of `invoice` (an e-invoice received as XML);
  // data() gives them from the invoice itself (move it in: it is kept).
  static AttachedFiles ofInvoice(EInvoice invoice);
  // The list alone, as an analysis shows it, with nothing kept to take
  // out: the files attached to the PDF at `pdf` (none when it is empty),
  // then the supporting documents of `invoice` (when given) read from it
  // already.
  static std::vector<AttachedFile> listOf(const std::filesystem::path& pdf,
                                          const EInvoice* invoice);

  // PDF attachments first, in the order of the PDF's name tree, then those
  // of the XML in the order of the XML.
  const std::vector<AttachedFile>& list() const { return list_; }
  // The content of entry `index` of list(); none when there is no such
  // entry or its content cannot be read or is larger than maximumBytes.
  std::optional<std::string> data(size_t index) const;

 private:
  std::shared_ptr<PdfEmbeddedFiles> pdf_;
  // The e-invoice whose supporting documents are the Place::xml entries,
  // in order; none when there are none.
  std::shared_ptr<const EInvoice> invoice_;
  std::vector<AttachedFile> list_;
};

namespace AttachedFileNames {

// The name for people: control and format characters as "?".
std::string printable(std::string_view name);

// The name to write a file under: only its last part (after "/" or "\"),
// no control or format characters, no leading dots (so never "." or
// ".."), no colon, at most 120 characters before an extension of at most
// 10 letters and digits; "Anlage" when nothing is left.
std::string safeName(std::string_view name);

// The n-th name tried for `safe` (n from 1): "a.pdf", "a 2.pdf",
// "a 3.pdf" …
std::string candidate(std::string_view safe, int n);

}  // namespace AttachedFileNames

// The list as JSON: an array of objects with "name", "type" (omitted when
// none), "size" (omitted when unknown), "place" ("pdf" or "xml"),
// "description" and "container" (each omitted when none).
json::Value toJson(const std::vector<AttachedFile>& files);

// One line for people: 'Anhang.pdf (application/pdf, 152.384 Bytes), in
// der E-Rechnung factur-x.xml: Aufschlüsselung'.
std::string describe(const AttachedFile& file);

}  // namespace pendro

#endif  // PENDRO_UNDERSTANDING_ATTACHED_FILES_H_
