// The scan history of the earlier storage form, imported once from a file
// the earlier version left: any bytes import or fail with
// LegacyHistoryError, nothing is written outside the library, and every
// record the import writes reads back.
#include "fuzz/fuzz_support.h"
#include "library/document_library.h"
#include "testing/fake_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  auto files = std::make_shared<pendro::FakeFileSystem>();
  const fs::path legacy = "/Alt";
  const fs::path history = legacy / "scan-history.json";
  files->addFile(history, std::string(pendro::fuzz::bytes(data, size)));
  // The PDFs the histories of the seed corpus name.
  for (const char* name : {"scan-1.pdf", "scan-2.pdf", "Scan 3.pdf"})
    files->addFile(legacy / name, pendro::minimalPdf(1));
  files->addFile("/geheim.pdf", pendro::minimalPdf(1));
  pendro::DocumentLibrary library("/Bibliothek", false, files,
                                  [] { return pendro::Date{800000000}; });
  int imported = 0;
  try {
    imported = library.importLegacyHistory(history, legacy);
  } catch (const pendro::LegacyHistoryError&) {
    PENDRO_FUZZ_CHECK(files->exists(history));  // an undecodable history stays
    return 0;
  }
  PENDRO_FUZZ_CHECK(imported >= 0 && imported <= 3);
  PENDRO_FUZZ_CHECK(files->exists("/geheim.pdf"));
  const std::vector<pendro::StoredDocument> documents = library.documents();
  PENDRO_FUZZ_CHECK(documents.size() == static_cast<size_t>(imported));
  for (const pendro::StoredDocument& document : documents) PENDRO_FUZZ_CHECK(document.hasRecord);
  return 0;
}
