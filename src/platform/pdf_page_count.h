// Page counts of PDF files through poppler, for the library store (which
// needs nothing else from a PDF).
#ifndef PENDRO_PLATFORM_PDF_PAGE_COUNT_H_
#define PENDRO_PLATFORM_PDF_PAGE_COUNT_H_

#include <filesystem>
#include <optional>
#include <string_view>

namespace pendro {

// The number of pages of the PDF at `path`; none when the file cannot be
// opened as a PDF (missing, not a PDF, truncated, locked by a password).
std::optional<int> pdfPageCount(const std::filesystem::path& path);
// The same for a PDF held in memory.
std::optional<int> pdfPageCountOfData(std::string_view data);

}  // namespace pendro

#endif  // PENDRO_PLATFORM_PDF_PAGE_COUNT_H_
