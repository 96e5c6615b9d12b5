// Record files, which other devices and programs write: any bytes decode or
// fail cleanly; the fast reader gives no record or the record the general
// decoding gives; a decoded record encodes to bytes that decode to it; and
// the library store lists a folder holding such a record file.
#include "fuzz/fuzz_support.h"
#include "library/document_library.h"
#include "library/record_reader.h"
#include "library/stored_document.h"
#include "testing/fake_file_system.h"

namespace {

namespace fs = std::filesystem;

// The PDFs the records of the seed corpus name.
const std::vector<std::string>& knownFilenames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(pendro::fuzz::exampleLibrary() / "Documents"))
      out.push_back(entry.path().filename().string());
    return out;
  }();
  return names;
}

void listLibraryWith(std::string_view recordBytes) {
  auto files = std::make_shared<pendro::FakeFileSystem>();
  const fs::path root = "/Bibliothek";
  for (const std::string& name : knownFilenames())
    files->addFile(root / "Documents" / name, pendro::minimalPdf(1));
  const std::string id = "0B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F";
  files->addFile(root / "Records" / (id + ".json"), std::string(recordBytes));
  files->addFile(root / "Records" / (id + ".txt"), std::string(recordBytes));
  pendro::DocumentLibrary library(root, false, files, [] { return pendro::Date{800000000}; });
  for (const pendro::StoredDocument& document : library.documents()) {
    PENDRO_FUZZ_CHECK(!document.name.empty() || document.filename() == ".pdf");
    (void)library.text(document.id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  std::optional<pendro::DocumentRecord> record = pendro::decodeRecord(input);
  if (std::optional<pendro::DocumentRecord> plain = pendro::recordreader::readPlainRecord(input)) {
    PENDRO_FUZZ_CHECK(record.has_value());
    PENDRO_FUZZ_CHECK(*plain == *record);
  }
  if (record) {
    std::optional<pendro::DocumentRecord> again =
        pendro::decodeRecord(pendro::encodeRecord(*record));
    PENDRO_FUZZ_CHECK(again.has_value());
    PENDRO_FUZZ_CHECK(*again == *record);
  }
  listLibraryWith(input);
  return 0;
}
