// The library index kept between processes: what the last process that read
// a library knew of each record file (its stamp and its summary), in one
// file per library in a cache folder outside the library (usually
// ~/.cache/pendro), named from the library's real path.
//
// The cache only saves reading: a process takes a cached summary only for
// a record file whose stamp (device, inode, size, modification and change
// times, links) is still the one cached, and reads every other file again,
// so that its answers are those of a fresh full read. A cache file that is
// damaged, cut short, written by another format or on another machine, or
// for another library, is ignored (and replaced by the next save). Saving
// writes a temporary file beside it and renames it into place, so that a
// reader sees a whole file or none (and removes the temporary files older
// than a minute that a killed process left); a cache folder that cannot be
// written only costs the next process the full read.
//
// Loading maps the file and gives its pages back behind the entries taken,
// so that a process never holds the whole file beside what it makes of it.
// (A file is only ever replaced by a rename, never cut short in place,
// which a mapping would not survive.)
//
// The file: a header (magic, format, machine, library path), the entries,
// each prefixed with its length so that later formats can add fields at an
// entry's end, and a checksum of everything before it.
//
// Beside it, in a file of the same name ending in ".search" and of the
// same layout, the search index: per document the trigram signature of its
// analysis and text (trigram_signature.h) with the stamps of the record and
// text files it was made from. Only the search reads it.
//
// Threading: a CatalogueCache is used by one thread at a time; processes
// share the file through atomic renames only.
#ifndef PENDRO_LIBRARY_CATALOGUE_CACHE_H_
#define PENDRO_LIBRARY_CATALOGUE_CACHE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_index.h"
#include "platform/file_system.h"

namespace pendro {

class CatalogueCache {
 public:
  // The format written; a file of any other is ignored.
  static constexpr uint32_t kFormat = 2;

  // What was known of one record file.
  struct Entry {
    std::string name;  // in Records
    FileStamp stamp;
    std::optional<LibraryIndex::RecordSummary> summary;  // none: no record
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // The search index's entry of one document.
  using SignatureEntry = LibraryIndex::SignatureEntry;

  // Who wrote a cache file: only a file of the same owner is used.
  struct Owner {
    std::string machine;
    std::string library;  // the library's real path
  };

  // The cache of the library at `libraryRoot` in `cacheFolder`. Nothing is
  // read or written here.
  CatalogueCache(std::filesystem::path cacheFolder, const std::filesystem::path& libraryRoot);

  // The file's path; empty when the library's real path is unknown (then
  // nothing is loaded or saved).
  const std::filesystem::path& file() const { return file_; }
  // The search index's file beside it.
  std::filesystem::path signatureFile() const;

  // The entries of the cache file; none when there is none that fits.
  std::optional<std::vector<Entry>> load() const;
  // The same one entry at a time, in the file's order, without holding
  // them all: `take` may move from the entry it is given. False when there
  // is no file that fits, which a file whose sum is right but whose
  // entries are not may show only after some entries were given.
  bool load(const std::function<void(Entry&)>& take) const;
  // Replaces the cache file with these entries. False when it could not
  // be written (the old file, if any, stays whole).
  bool save(const std::vector<Entry>& entries) const;

  // The file's bytes for `entries`, and the entries of such bytes (none
  // unless they are whole and of `owner`).
  static std::string encode(const Owner& owner, const std::vector<Entry>& entries);
  static std::optional<std::vector<Entry>> decode(std::string_view bytes, const Owner& owner);
  static bool decode(std::string_view bytes, const Owner& owner,
                     const std::function<void(Entry&)>& take);

  // The same for the search index.
  std::optional<std::vector<SignatureEntry>> loadSignatures() const;
  bool saveSignatures(const std::vector<SignatureEntry>& entries) const;
  static std::string encodeSignatures(const Owner& owner,
                                      const std::vector<SignatureEntry>& entries);
  static std::optional<std::vector<SignatureEntry>> decodeSignatures(std::string_view bytes,
                                                                     const Owner& owner);

  // The sum that ends a cache file, of the bytes before it.
  static uint64_t checksum(std::string_view bytes);

  // This machine's identity: /etc/machine-id, else its host name.
  static std::string machine();

 private:
  bool saveBytes(const std::filesystem::path& file, const std::string& bytes) const;
  void sweepTemporaries() const;

  std::filesystem::path folder_;
  std::filesystem::path file_;
  Owner owner_;
};

}  // namespace pendro

#endif  // PENDRO_LIBRARY_CATALOGUE_CACHE_H_
