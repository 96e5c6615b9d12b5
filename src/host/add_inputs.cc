/*
 * Turns command-line words into a list of inputs, and one input's bytes into the PDF to be stored.
 * gatherInputs walks folders but opens no file; readInput later loads one input whole, and
 * pdfOfInput sorts its bytes by content, then passes a PDF through, converts a photo and lays
 * recognised text over it, or renders an e-invoice. A missing or unsuitable file is reported as an
 * InputError by reading or converting, not while gathering. The functions share no state beyond
 * the stream and recognizer handed to them.
 */
#include "host/add_inputs.h"

#include <algorithm>
#include <fstream>

#include "base/uuid.h"
#include "host/input.h"
#include "host/input_error.h"
#include "platform/file_system.h"
#include "platform/image_pdf.h"
#include "platform/pdf_page_count.h"
#include "platform/searchable_pdf.h"
#include "platform/text_layer.h"
#include "understanding/document_reader.h"
#include "understanding/e_invoice.h"
#include "understanding/e_invoice_pdf.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path) { return path.filename().string().starts_with("."); }

// Every file below `folder`, relative to it, in name order (folder by
// folder: "a/z.pdf" before "b.pdf"). Only regular files: a pipe or a
// socket that lies there would wait for a writer for ever.
std::vector<fs::path> filesBelow(const fs::path& folder, const fs::path& library) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // The error code overloads keep the walk from throwing: a folder that cannot be opened gives an
  // empty list, and an error on the way ends the walk with the files found so far.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    if (isHidden(entry.path()) ||
        (entry.is_directory(typeError) && samePlace(entry.path(), library))) {
      // Skipping the entry alone would still descend into it, so the files inside a hidden folder
      // or the library would be taken.
      if (entry.is_directory(typeError)) it.disable_recursion_pending();
      continue;
    }
    // A symbolic link to a regular file counts as one, but linked folders are not entered, since
    // the iterator is not told to follow them.
    if (entry.is_regular_file(typeError)) files.push_back(entry.path().lexically_relative(folder));
  }
  // Paths compare component by component, so "a/z.pdf" sorts before "a-b.pdf", which a plain
  // string comparison would reverse.
  std::sort(files.begin(), files.end());
  return files;
}

AddInput fileInput(std::string label, fs::path path) {
  AddInput input{std::move(label), std::move(path), false, std::nullopt};
  // Read from input.path because path has been moved from; "scan.final.pdf" gives "scan.final".
  input.originalName = input.path.stem().string();
  return input;
}

// Skips what may stand before an XML document's root element: blanks,
// the declaration, processing instructions, comments, a document type.
size_t skipProlog(std::string_view s, size_t at) {
  while (at < s.size()) {
    if (std::string_view(" \t\r\n").find(s[at]) != std::string_view::npos) {
      ++at;
      continue;
    }
    std::string_view rest = s.substr(at);
    std::string_view close;
    // The comment form is tested before the general "<!", because a comment may hold a ">" that
    // would otherwise end it early.
    if (rest.starts_with("<?")) {
      close = "?>";
    } else if (rest.starts_with("<!--")) {
      close = "-->";
    } else if (rest.starts_with("<!")) {
      close = ">";
    } else {
      return at;
    }
    size_t end = s.find(close, at + 2);
    // An unclosed construct consumes the rest, which xmlRootElement takes as having no root.
    if (end == std::string_view::npos) return s.size();
    at = end + close.size();
  }
  return at;
}

// A photo read by recognition: the lines of every page for its text
// layer, and the document as the reader takes it from its first pages.
struct PhotoReading {
  std::vector<PageText> pages;
  ReadDocument document;
};

// Reads every page of the image file once, drawn as the document reader
// draws a page it recognises. Throws TextRecognitionError.
std::optional<PhotoReading> readPhoto(std::string_view image, TextRecognizer& recognizer) {
  PhotoReading reading;
  std::vector<std::optional<DocumentReader::PageReading>> readings;
  const bool decoded =
      forEachImagePage(image, DocumentReader::renderedLongSide, [&](const Bitmap& page) {
        std::vector<RecognizedDocument> found = recognizer.recognize(page);
        PageText layer;
        DocumentReader::PageReading text;
        // Set even when nothing is found, so a blank page still counts as recognised.
        text.recognized = true;
        if (!found.empty()) {
          RecognizedDocument& first = found.front();
          DocumentReader::Recognition recognition = DocumentReader::recognitionOf(first);
          text.text = std::move(recognition.text);
          text.heading = std::move(recognition.heading);
          layer.quarterTurns = first.quarterTurns;
          // The lines are moved out last, after recognitionOf has been given the complete result.
          layer.lines = std::move(first.lines);
        }
        // Every page gets a layer, if need be an empty one, so that layers and image pages stay
        // aligned. The readings for the analysis stop at maximumPages.
        reading.pages.push_back(std::move(layer));
        if (readings.size() < static_cast<size_t>(DocumentReader::maximumPages))
          readings.emplace_back(std::move(text));
      });
  if (!decoded) return std::nullopt;
  reading.document = DocumentReader::fromPages(readings, DocumentReader::Services::system());
  return reading;
}

// Refuses an e-invoice that is too large to be read at all.
void checkEInvoiceSize(std::string_view xml) {
  if (xml.size() > EInvoiceReader::maximumFileBytes)
    throw InputError(InputProblem::eInvoiceTooLarge, EInvoiceReader::maximumFileBytes);
}

}  // namespace

std::optional<std::string> readAtMost(std::istream& in, size_t limit) {
  std::string content;
  char buffer[1 << 16];
  // Appends whole blocks of up to 64 KiB, so the result can pass the limit by as much as one
  // block; callers compare its size with the limit. The last, short read fails but still has a
  // gcount, and its bytes are kept.
  while (content.size() <= limit && in.read(buffer, sizeof buffer).gcount() > 0)
    content.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return content;
}

std::vector<AddInput> gatherInputs(const std::vector<std::string>& words,
                                   const fs::path& workingDirectory, const fs::path& library) {
  std::vector<AddInput> inputs;
  for (const std::string& word : words) {
    if (word == "-") {
      inputs.push_back({inputName(word), {}, true, std::nullopt});
      continue;
    }
    const fs::path path = fs::path(word).is_absolute() ? fs::path(word) : workingDirectory / word;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
      // The label keeps the folder as typed, tidied: "./scans" with "a.pdf" becomes "scans/a.pdf".
      // The path to open is built separately from the resolved folder.
      for (const fs::path& file : filesBelow(path, library))
        inputs.push_back(
            fileInput((fs::path(word) / file).lexically_normal().string(), path / file));
    } else {
      inputs.push_back(fileInput(word, path));
    }
  }
  return inputs;
}

std::string readInput(const AddInput& input, std::istream& in) {
  std::optional<std::string> content;
  if (input.fromStandardInput) {
    content = readAtMost(in, kMaximumInputBytes);
  } else {
    std::error_code ec;
    fs::file_status status = fs::status(input.path, ec);
    if (!fs::exists(status)) throw InputError(InputProblem::missing);
    if (fs::is_directory(status)) throw InputError(InputProblem::folder);
    std::ifstream file(input.path, std::ios::binary);
    // A file that does not open leaves content unset, which is reported below as unreadable, just
    // like a failed read.
    if (file) content = readAtMost(file, kMaximumInputBytes);
  }
  if (!content) throw InputError(InputProblem::unreadable);
  if (content->empty()) throw InputError(InputProblem::empty, 0, input.fromStandardInput);
  if (content->size() > kMaximumInputBytes)
    throw InputError(InputProblem::tooLarge, kMaximumInputBytes);
  return std::move(*content);
}

// For "<ubl:Invoice xmlns=...>" the name ends at the blank, and dropping everything up to the
// colon leaves "Invoice". A closing tag, or a name cut off by the end of the bytes, gives none.
std::optional<std::string> xmlRootElement(std::string_view bytes) {
  size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  at = skipProlog(bytes, at);
  if (at >= bytes.size() || bytes[at] != '<') return std::nullopt;
  size_t end = bytes.find_first_of(" \t\r\n/>", at + 1);
  if (end == std::string_view::npos || end == at + 1) return std::nullopt;
  std::string_view name = bytes.substr(at + 1, end - at - 1);
  if (size_t colon = name.rfind(':'); colon != std::string_view::npos)
    name.remove_prefix(colon + 1);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

bool hasPdfHeader(std::string_view bytes) {
  return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

InputKind inputKindOf(std::string_view bytes) {
  if (hasPdfHeader(bytes)) return InputKind::pdf;
  if (imageKindOf(bytes)) return InputKind::image;
  // The root must show within the first 64 KiB; after a longer prolog the input counts as other.
  // The local name alone decides here, so whether it really is an invoice shows when it is parsed
  // or rendered.
  std::optional<std::string> root = xmlRootElement(bytes.substr(0, 64 << 10));
  if (root && (*root == "Invoice" || *root == "CreditNote" || *root == "CrossIndustryInvoice" ||
               *root == "CrossIndustryDocument"))
    return InputKind::eInvoiceXml;
  return InputKind::other;
}

EInvoice eInvoiceOf(std::string_view xml, const std::string& fileName) {
  checkEInvoiceSize(xml);
  std::optional<EInvoice> invoice = EInvoiceReader::parse(xml, EInvoiceReader::maximumFileBytes);
  if (!invoice) throw InputError(InputProblem::notEInvoice);
  invoice->fileName = fs::path(fileName).filename().string();
  return std::move(*invoice);
}

std::string eInvoicePdfOf(std::string_view xml, const std::string& fileName) {
  checkEInvoiceSize(xml);
  std::optional<std::string> pdf = EInvoicePdf::render(xml, fileName);
  if (!pdf) throw InputError(InputProblem::notEInvoice);
  return std::move(*pdf);
}

PdfInput pdfOfInput(std::string bytes, const std::string& fileName, TextRecognizer& recognizer) {
  PdfInput input;
  switch (inputKindOf(bytes)) {
    case InputKind::pdf:
      input.pdf = std::move(bytes);
      break;
    case InputKind::image: {
      // Made before recognition, so that a plain PDF of the photo is at hand if reading it fails.
      std::optional<std::string> pdf = pdfOfImage(bytes);
      if (!pdf) throw InputError(InputProblem::notImage);
      input.sourceSha256 = sha256Hex(bytes);
      std::optional<PhotoReading> reading;
      try {
        reading = readPhoto(bytes, recognizer);
        // If this throws, the reading is dropped too, so a reading is never passed on without its
        // text layer in the PDF. *pdf is not moved here, because the fallback below needs it.
        if (reading) input.pdf = withTextLayer(*pdf, reading->pages);
      } catch (const std::exception&) {
        // Without recognition the PDF is still the whole photo; the
        // analysis says why it could not read it.
        reading.reset();
      }
      if (reading) {
        input.reading = std::move(reading->document);
      } else {
        input.pdf = std::move(*pdf);
      }
      input.madeFromImage = true;
      break;
    }
    case InputKind::eInvoiceXml: {
      input.pdf = eInvoicePdfOf(bytes, fileName);
      input.sourceSha256 = sha256Hex(bytes);
      input.madeFromImage = true;
      // Moved last, as rendering and hashing above still need the bytes. Since madeFromImage is
      // set here too, eInvoiceXml is what tells an e-invoice from a photo.
      input.eInvoiceXml = std::move(bytes);
      break;
    }
    case InputKind::other:
      throw InputError(InputProblem::otherKind);
  }
  // Counts the pages of converted inputs as well, and turns away bytes that carry a PDF header but
  // yield no page count.
  std::optional<int> pages = pdfPageCountOfData(input.pdf);
  if (!pages) throw InputError(InputProblem::notPdf);
  input.pageCount = *pages;
  return input;
}

}  // namespace pendro::host
