#include "platform/pdf_pages.h"

// Only the smart pointers of the standard library, none of qpdf's own.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "platform/pdf_document.h"

namespace pendro {

namespace {

// qpdf reports what it repairs on standard error; a part is judged by
// whether it can be written at all.
std::unique_ptr<QPDF> quietQpdf() {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  return pdf;
}

}  // namespace

PdfPageCopier::PdfPageCopier(const std::filesystem::path& input) : input_(quietQpdf()) {
  try {
    input_->processFile(input.c_str());
  } catch (const std::exception&) {
    throw CorruptFileError();
  }
}

PdfPageCopier::~PdfPageCopier() = default;

int PdfPageCopier::pageCount() const {
  try {
    return static_cast<int>(QPDFPageDocumentHelper(*input_).getAllPages().size());
  } catch (const std::exception&) {
    throw CorruptFileError();
  }
}

std::string PdfPageCopier::copy(int first, int last) const {
  if (first < 1 || last < first || last > pageCount())
    throw std::out_of_range("pages " + std::to_string(first) + "-" + std::to_string(last));
  try {
    std::unique_ptr<QPDF> part = quietQpdf();
    part->emptyPDF();
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*input_).getAllPages();
    QPDFPageDocumentHelper target(*part);
    for (int p = first; p <= last; ++p) target.addPage(pages[p - 1], false);

    QPDFObjectHandle info = input_->getTrailer().getKey("/Info");
    if (info.isDictionary() && info.getKey("/Creator").isString()) {
      QPDFObjectHandle partInfo = QPDFObjectHandle::newDictionary();
      partInfo.replaceKey("/Creator",
                          QPDFObjectHandle::newString(info.getKey("/Creator").getStringValue()));
      part->getTrailer().replaceKey("/Info", part->makeIndirectObject(partInfo));
    }

    QPDFWriter writer(*part);
    writer.setOutputMemory();
    // Stream data goes over byte for byte: not unpacked, not packed anew.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setMinimumPDFVersion(input_->getPDFVersion());
    writer.write();
    std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  } catch (const std::exception&) {
    throw CorruptFileError();
  }
}

}  // namespace pendro
