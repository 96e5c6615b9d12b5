// The PDF reader on damaged and hostile files (mutations of the bundled
// samples): opening, page count, creator, the text layer of the first
// pages in printed rows, their media boxes, drawing them small, the
// attached files and the e-invoice among them. Nothing may crash, and the
// page count from memory agrees with the one of the opened file.
#include <fstream>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/pdf_document.h"
#include "platform/pdf_page_count.h"
#include "understanding/document_reader.h"
#include "understanding/e_invoice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = pendro::fuzz::bytes(data, size);
  const std::filesystem::path file = pendro::fuzz::scratchFolder() / "input.pdf";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const std::optional<int> counted = pendro::pdfPageCountOfData(bytes);

  std::unique_ptr<pendro::PdfDocument> pdf = pendro::openPdf(file);
  if (!pdf) return 0;
  PENDRO_FUZZ_CHECK(counted == pdf->pageCount());
  if (std::optional<std::string> creator = pdf->creator())
    PENDRO_FUZZ_CHECK(pendro::text::isValidUtf8(*creator));
  for (int index = 0; index < std::min(pdf->pageCount(), pendro::DocumentReader::maximumPages);
       ++index) {
    std::unique_ptr<pendro::PdfPage> page = pdf->page(index);
    if (!page) continue;
    if (std::optional<std::string> text = page->text())
      (void)pendro::DocumentReader::facts(*text, std::nullopt, false);
    (void)page->mediaBox();
    (void)page->draw(48, 64, 0.05);
  }
  const std::vector<pendro::PdfAttachment> attachments = pdf->attachments();
  for (size_t index = 0; index < std::min<size_t>(attachments.size(), 4); ++index) {
    if (std::optional<std::string> content = pdf->attachmentData(index, 1 << 20))
      PENDRO_FUZZ_CHECK(content->size() <= (1 << 20));
  }
  (void)pendro::EInvoiceReader::read(*pdf);
  return 0;
}
