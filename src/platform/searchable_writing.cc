/*
 * Wraps the qpdf steps common to writing searchable PDFs around a caller's page work. A caller
 * such as withTextLayer runs inside readingPdf, loads its bytes into the document from quietPdf,
 * fetches fonts through pageResources and ends with writtenSearchable.
 */
#include "platform/searchable_writing.h"

// Must come before the first qpdf header, which reads it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/searchable_pdf.h"

namespace pendro {

std::unique_ptr<QPDF> quietPdf() {
  auto pdf = std::make_unique<QPDF>();
  // A logger of its own, so that silencing it leaves qpdf's process-wide default logger alone.
  std::shared_ptr<QPDFLogger> silent = QPDFLogger::create();
  silent->setWarn(silent->discard());
  silent->setError(silent->discard());
  pdf->setLogger(silent);
  pdf->setSuppressWarnings(true);
  return pdf;
}

QPDFObjectHandle pageResources(QPDFPageObjectHelper& page, const std::string& kind) {
  QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  if (!resources.getKey(kind).isDictionary())
    resources.replaceKey(kind, QPDFObjectHandle::newDictionary());
  // The handle shares the page's dictionary, so what a caller adds lands in the page.
  return resources;
}

std::string writtenSearchable(QPDF& target) {
  QPDFObjectHandle trailer = target.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(std::string(kSearchableCreator)));
  QPDFWriter writer(target);
  writer.setOutputMemory();
  writer.setStaticID(false);
  writer.write();
  // The caller owns this buffer, which is ready only after write().
  std::unique_ptr<Buffer> out(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

std::string readingPdf(const std::function<std::string()>& make) {
  try {
    return make();
  } catch (const SearchablePdfError&) {
    // SearchablePdfError is a std::exception too; without this clause the next one would wrap its
    // message.
    throw;
  } catch (const std::exception& e) {
    throw SearchablePdfError(std::string("keine lesbare PDF-Datei (") + e.what() + ").");
  }
}

}  // namespace pendro
