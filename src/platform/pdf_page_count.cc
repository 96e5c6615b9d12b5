#include "platform/pdf_page_count.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>

#include <climits>
#include <memory>

namespace pendro {

namespace {

// poppler reports every damaged file on standard error; a listing of a
// library with a broken PDF must stay quiet.
void silencePoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)once;
}

std::optional<int> pagesOf(poppler::document* loaded) {
  std::unique_ptr<poppler::document> doc(loaded);
  // A document locked by a password has no readable page tree (poppler
  // crashes when asked for it).
  if (doc == nullptr || doc->is_locked()) return std::nullopt;
  return doc->pages();
}

}  // namespace

std::optional<int> pdfPageCount(const std::filesystem::path& path) {
  silencePoppler();
  return pagesOf(poppler::document::load_from_file(path.string()));
}

std::optional<int> pdfPageCountOfData(std::string_view data) {
  silencePoppler();
  if (data.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  return pagesOf(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
}

}  // namespace pendro
