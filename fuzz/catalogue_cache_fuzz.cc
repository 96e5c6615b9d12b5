// Cache files, which any process of the user may have left in any state:
// any bytes are taken or ignored cleanly; what is taken encodes to bytes
// that give it back; and a library read with whatever the cache holds
// answers as one read in full. The input is read twice: as it is, and with
// the right checksum appended, so that the fuzzer reaches the entries; and
// as the entries of a whole, rightly summed cache file of the example
// library, which the listing takes from the file as it goes. The same for
// the search index beside the catalogue, with a search instead of the
// listing.
#include <cstdio>

#include "access/pendro_tools.h"
#include "fuzz/fuzz_support.h"
#include "library/catalogue_cache.h"
#include "library/document_library.h"

namespace {

namespace fs = std::filesystem;

const pendro::CatalogueCache::Owner kOwner{"fuzz", "/Bibliothek"};

std::string sealed(std::string_view body) {
  std::string out(body);
  uint64_t sum = pendro::CatalogueCache::checksum(body);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(sum >> (8 * i)));
  return out;
}

std::string answer(bool cached, const std::string& tool,
                   const pendro::JSONValue::Object& arguments) {
  auto library = std::make_shared<pendro::DocumentLibrary>(pendro::fuzz::exampleLibrary(), false);
  if (cached) library->useCatalogueCache(pendro::fuzz::scratchFolder() / "cache");
  pendro::PendroTools tools(library, pendro::AIAccess(pendro::fuzz::scratchFolder() / "access"));
  return tools.call(tool, arguments, "fuzz").text;
}

std::string listing(bool cached) { return answer(cached, "list_documents", {}); }

std::string search(bool cached) {
  return answer(cached, "search_documents", {{"query", pendro::JSONValue("rechnung gmbh")}});
}

void signatures(std::string_view input) {
  using pendro::CatalogueCache;
  (void)CatalogueCache::decodeSignatures(input, kOwner);
  std::optional<std::vector<CatalogueCache::SignatureEntry>> entries =
      CatalogueCache::decodeSignatures(sealed(input), kOwner);
  if (!entries) return;
  PENDRO_FUZZ_CHECK(CatalogueCache::decodeSignatures(
                        CatalogueCache::encodeSignatures(kOwner, *entries), kOwner) == entries);
  static const std::string full = search(false);
  CatalogueCache cache(pendro::fuzz::scratchFolder() / "cache", pendro::fuzz::exampleLibrary());
  cache.saveSignatures(*entries);
  PENDRO_FUZZ_CHECK(search(true) == full);
}

// The input's first byte as the number of entries, the rest as the
// entries, in the cache file of the example library.
void rawEntries(std::string_view input) {
  using pendro::CatalogueCache;
  static const std::string full = listing(false);
  CatalogueCache cache(pendro::fuzz::scratchFolder() / "cache", pendro::fuzz::exampleLibrary());
  const CatalogueCache::Owner owner{CatalogueCache::machine(),
                                    fs::canonical(pendro::fuzz::exampleLibrary()).string()};
  std::string body = CatalogueCache::encode(owner, {});
  body.resize(body.size() - 16);  // the count and the sum
  const uint64_t count = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>(count >> (8 * i)));
  body.append(input.substr(input.empty() ? 0 : 1));
  const std::string bytes = sealed(body);
  std::error_code ec;
  fs::create_directories(cache.file().parent_path(), ec);
  std::FILE* file = std::fopen(cache.file().c_str(), "wb");
  if (file == nullptr) return;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) return;
  PENDRO_FUZZ_CHECK(listing(true) == full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pendro::fuzz::bytes(data, size);
  signatures(input);
  rawEntries(input);
  (void)pendro::CatalogueCache::decode(input, kOwner);
  std::optional<std::vector<pendro::CatalogueCache::Entry>> entries =
      pendro::CatalogueCache::decode(sealed(input), kOwner);
  if (!entries) return 0;
  PENDRO_FUZZ_CHECK(pendro::CatalogueCache::decode(pendro::CatalogueCache::encode(kOwner, *entries),
                                                   kOwner) == entries);
  static const std::string full = listing(false);
  pendro::CatalogueCache cache(pendro::fuzz::scratchFolder() / "cache",
                               pendro::fuzz::exampleLibrary());
  cache.save(*entries);
  PENDRO_FUZZ_CHECK(listing(true) == full);
  return 0;
}
