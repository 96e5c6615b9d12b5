// What `pendro add` and `pendro inbox` take in: the inputs named on the
// command line (files, folders walked in name order, "-" for standard
// input), and turning one input's bytes into the PDF that is stored.
//
// Threading: the functions keep no state; several inputs may be turned
// into PDFs at once.
#ifndef PENDRO_HOST_ADD_INPUTS_H_
#define PENDRO_HOST_ADD_INPUTS_H_

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognizer.h"
#include "understanding/e_invoice.h"
#include "understanding/read_document.h"

namespace pendro::host {

// One input to add.
struct AddInput {
  std::string label;           // how messages name it: the path as given, "Standardeingabe"
  std::filesystem::path path;  // empty for standard input
  bool fromStandardInput = false;
  // The file's name without its extension: the document's original name;
  // none for standard input.
  std::optional<std::string> originalName;
};

// The inputs the words name, in their order: a folder stands for every
// file below it in name order (hidden files and folders and the library
// folder `library` itself left out), "-" for standard input; a word naming
// nothing stays an input, which reading reports.
std::vector<AddInput> gatherInputs(const std::vector<std::string>& words,
                                   const std::filesystem::path& workingDirectory,
                                   const std::filesystem::path& library);

// The most that is read of one input.
inline constexpr size_t kMaximumInputBytes = size_t{512} << 20;

// The bytes of the input (`in` for standard input). Throws InputError
// (input_error.h) when it is missing, unreadable, a folder, empty, or
// larger than kMaximumInputBytes.
std::string readInput(const AddInput& input, std::istream& in);

// At most `limit` + 1 bytes of `in`, enough to tell that it holds more;
// none when reading fails.
std::optional<std::string> readAtMost(std::istream& in, size_t limit);

// Whether the bytes are a PDF's: its header within the first kilobyte,
// where readers accept it.
bool hasPdfHeader(std::string_view bytes);

// What an input's bytes are.
enum class InputKind { pdf, image, eInvoiceXml, other };

// The kind by content (the file name is not trusted): a PDF header within
// the first kilobyte, an image signature, an XML document whose root is
// an invoice or credit note.
InputKind inputKindOf(std::string_view bytes);

// The local name of an XML document's root element ("Invoice" for
// <ubl:Invoice ...>); none when the bytes are no XML document.
std::optional<std::string> xmlRootElement(std::string_view bytes);

// The e-invoice in `xml`, received as the file `fileName` (a name with a
// path keeps only its last part). Throws InputError: eInvoiceTooLarge over
// EInvoiceReader::maximumFileBytes, notEInvoice when it is no UBL or CII
// the reader takes.
EInvoice eInvoiceOf(std::string_view xml, const std::string& fileName);

// The readable PDF of the e-invoice in `xml`, with `xml` embedded as
// `fileName` (understanding/e_invoice_pdf.h). Throws InputError as
// eInvoiceOf does, std::runtime_error when the PDF cannot be made.
std::string eInvoicePdfOf(std::string_view xml, const std::string& fileName);

// An input as the PDF that goes into the library.
struct PdfInput {
  std::string pdf;
  int pageCount = 0;
  // Set when the PDF was made from the input (a photo): the SHA-256 of
  // the input's own bytes, by which the same file is known again.
  std::optional<std::string> sourceSha256;
  // Whether the PDF was made here (from a photo or an e-invoice).
  bool madeFromImage = false;
  // An e-invoice received as XML: the XML, embedded unchanged in `pdf`,
  // from which the analysis takes its data.
  std::optional<std::string> eInvoiceXml;
  // A photo: what recognition read on its first pages (the text also laid
  // over its pages in `pdf`), from which the analysis takes its text
  // instead of recognising the pages again. None when recognition failed.
  std::optional<ReadDocument> reading;
};

// The one place where an input's bytes become the bytes of the PDF that is
// stored: a PDF is taken as it is, a JPEG, PNG or TIFF is turned into one
// (platform/image_pdf.h), anything else is refused with an InputError
// (input_error.h; InputProblem::otherKind when the input is of a kind that
// is not taken at all, rather than a broken file of a kind that is).
// `fileName` names an e-invoice's XML inside its PDF. A photo's pages are
// read once by `recognizer` (as the document reader reads a page image),
// and its PDF is made upright and searchable from that reading
// (platform/text_layer.h). The recognizer serves this call alone while it
// runs; a caller on several threads gives each its own.
PdfInput pdfOfInput(std::string bytes, const std::string& fileName, TextRecognizer& recognizer);

}  // namespace pendro::host

#endif  // PENDRO_HOST_ADD_INPUTS_H_
