// What platform/searchable_pdf.cc and platform/text_layer.cc both do with
// qpdf when they write a searchable PDF: read a PDF without complaints,
// give a page the resources it lacks, write the result with the creator
// kSearchableCreator, and name a PDF qpdf fails on unreadable. Internal to
// the platform library; not installed. Only files compiled with qpdf's
// headers include it.
#ifndef PENDRO_PLATFORM_SEARCHABLE_WRITING_H_
#define PENDRO_PLATFORM_SEARCHABLE_WRITING_H_

#include <functional>
#include <memory>
#include <string>

class QPDF;
class QPDFObjectHandle;
class QPDFPageObjectHelper;

namespace pendro {

// A qpdf document that keeps quiet about the small faults it repairs
// (scanners' PDFs have them); they are no news for the user.
std::unique_ptr<QPDF> quietPdf();

// The page's resources dictionary, holding a dictionary `kind` (/Font,
// /XObject); either is made where the page lacks it.
QPDFObjectHandle pageResources(QPDFPageObjectHelper& page, const std::string& kind);

// `target` with the creator kSearchableCreator, as PDF data (with a new
// file identifier each time).
std::string writtenSearchable(QPDF& target);

// The PDF data `make` returns. A SearchablePdfError passes as it is; any
// other failure (qpdf's, on a damaged PDF) becomes SearchablePdfError
// "keine lesbare PDF-Datei (…)".
std::string readingPdf(const std::function<std::string()>& make);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_SEARCHABLE_WRITING_H_
