/*
 * Checks the cache on two levels. The first tests pass entries through the encode and decode
 * functions in memory, then cut, alter or relabel the bytes and expect no result at all instead of
 * a partial one. The later tests use a fixture with a real temporary directory, where save and
 * load meet links, leftover files and a path that cannot be created. Both levels share the same
 * sample entries, and compare whole entries by value, so a field lost on the way makes a test
 * fail.
 */
#include "library/catalogue_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "testing/temp_folder.h"

namespace pendro {
namespace {

namespace fs = std::filesystem;

// Builds equal entries on each call, so a caller can encode one copy and compare with another. The
// first fills the summary, with non-ASCII text, a half-second date and stamp times above 2^53,
// which would lose digits if they passed through a double. The second has no summary, which must
// come back as absent and not as an empty one.
std::vector<CatalogueCache::Entry> sampleEntries() {
  CatalogueCache::Entry plain;
  plain.name = "0B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F.json";
  plain.stamp = FileStamp{2049, 1234567, 812, 1765000000123456789, 1765000000223456789, 1, false};
  LibraryIndex::RecordSummary& s = plain.summary.emplace();
  s.id = *Uuid::parse("0B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F");
  s.key = "Rechnung Stadtwerke München.pdf";
  s.date = Date{800000000.5};
  s.pageCount = 3;
  s.byteCount = 48213;
  s.hasInsight = true;
  s.category = DocumentCategory::invoice;
  s.documentDate = Date{799990000};
  s.deadlines = {{"Zahlbar bis", Date{801000000}}, {"Kündigung", Date{802000000}}};
  CatalogueCache::Entry unreadable;
  unreadable.name = "kaputt.json";
  unreadable.stamp = FileStamp{2049, 99, 5, 1, 2, 1, false};
  return {plain, unreadable};
}

const CatalogueCache::Owner kOwner{"5d41402abc4b2a76b9719d911017c592", "/home/max/Bibliothek"};

TEST(CatalogueCacheTest, GivesBackWhatItWasGiven) {
  const std::string bytes = CatalogueCache::encode(kOwner, sampleEntries());
  EXPECT_EQ(CatalogueCache::decode(bytes, kOwner), sampleEntries());
  // An empty list is a valid file: the result must be a present, empty vector, which differs from
  // the nullopt of a refused file.
  EXPECT_EQ(CatalogueCache::decode(CatalogueCache::encode(kOwner, {}), kOwner),
            std::vector<CatalogueCache::Entry>());
}

TEST(CatalogueCacheTest, IgnoresFilesOfOthersAndDamagedFiles) {
  const std::string bytes = CatalogueCache::encode(kOwner, sampleEntries());
  // Machine and library are changed one at a time, so that a match on just one of them is not
  // enough.
  EXPECT_FALSE(CatalogueCache::decode(bytes, {"anderer-rechner", kOwner.library}));
  EXPECT_FALSE(CatalogueCache::decode(bytes, {kOwner.machine, "/home/max/Andere"}));
  // Runs from the empty input up to one byte short of the whole, the only length that must decode.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(CatalogueCache::decode(bytes.substr(0, length), kOwner)) << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    // XOR with a nonzero mask always changes the byte, for example 0x41 to 0x51, so no round tests
    // undamaged bytes. The positions include the closing checksum itself.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(CatalogueCache::decode(damaged, kOwner)) << at;
  }
  std::string otherFormat = bytes;
  otherFormat[17] = static_cast<char>(CatalogueCache::kFormat + 1);
  EXPECT_FALSE(CatalogueCache::decode(otherFormat, kOwner));
}

TEST(CatalogueCacheTest, KeepsTheSearchIndexWhole) {
  CatalogueCache::SignatureEntry withText;
  withText.id = *Uuid::parse("0B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F");
  withText.record = FileStamp{2049, 1234567, 812, 1765000000123456789, 1765000000223456789, 1};
  withText.text = FileStamp{2049, 1234568, 4000, 1765000000323456789, 1765000000423456789, 1};
  withText.signature = TrigramSignature::of({"stadtwerke", "rechnung über 12,50 eur"});
  // Only the id is set, so default stamps and an empty signature must survive the round trip too.
  CatalogueCache::SignatureEntry bare;
  bare.id = *Uuid::parse("1B7E4C1D-9F2A-4E3B-8C5D-6A7B8C9D0E1F");
  const std::vector<CatalogueCache::SignatureEntry> entries{withText, bare};
  const std::string bytes = CatalogueCache::encodeSignatures(kOwner, entries);
  EXPECT_EQ(CatalogueCache::decodeSignatures(bytes, kOwner), entries);
  EXPECT_FALSE(CatalogueCache::decodeSignatures(bytes, {"anderer-rechner", kOwner.library}));
  // Neither file is taken for the other.
  EXPECT_FALSE(CatalogueCache::decode(bytes, kOwner));
  // The catalogue is empty here, so the refusal cannot come from an entry that fails to parse.
  EXPECT_FALSE(CatalogueCache::decodeSignatures(CatalogueCache::encode(kOwner, {}), kOwner));
  for (size_t length = 0; length < bytes.size(); length += 7) {
    EXPECT_FALSE(CatalogueCache::decodeSignatures(bytes.substr(0, length), kOwner)) << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(CatalogueCache::decodeSignatures(damaged, kOwner)) << at;
  }
}

class CatalogueCacheFolderTest : public ::testing::Test {
 protected:
  CatalogueCacheFolderTest() : dir_(folder_.path()) { fs::create_directories(dir_ / "library"); }
  testing::TempDir folder_;
  // Must stay declared after folder_: members are initialised in declaration order, and the
  // constructor reads folder_ to set this one.
  fs::path dir_;
};

TEST_F(CatalogueCacheFolderTest, SavesOneFilePerLibraryOutsideIt) {
  // The cache folder does not exist yet; loading must cope with that, and saving must create both
  // levels.
  CatalogueCache cache(dir_ / "cache" / "pendro", dir_ / "library");
  EXPECT_FALSE(cache.load());
  ASSERT_TRUE(cache.save(sampleEntries()));
  EXPECT_EQ(cache.load(), sampleEntries());
  // The same library through a link: the same file.
  fs::create_directory_symlink(dir_ / "library", dir_ / "link");
  EXPECT_EQ(CatalogueCache(dir_ / "cache" / "pendro", dir_ / "link").file(), cache.file());
  // Nothing but the cache file is left in the folder.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir_ / "cache" / "pendro")) files.push_back(e.path());
  // Compares the full listing, so a temporary file left by the save would show up as a second
  // element.
  EXPECT_EQ(files, std::vector<fs::path>{cache.file()});
  // Never inside the library.
  CatalogueCache inside(dir_ / "library" / ".cache", dir_ / "library");
  // A cache folder within the library leaves the path empty, which makes save fail before it
  // creates any folder.
  EXPECT_TRUE(inside.file().empty());
  EXPECT_FALSE(inside.save(sampleEntries()));
  EXPECT_FALSE(fs::exists(dir_ / "library" / ".cache"));
}

TEST_F(CatalogueCacheFolderTest, SweepsTheTemporariesOfKilledProcesses) {
  CatalogueCache cache(dir_ / "cache" / "pendro", dir_ / "library");
  fs::create_directories(dir_ / "cache" / "pendro");
  // Temporary names are a dot, the target's file name, a dot and a six-character suffix: a target
  // "x" gives ".x.a1B2c3", and its search index ".x.search.Zz9Yy8".
  const std::string stem = "." + cache.file().filename().string();
  const fs::path old = dir_ / "cache" / "pendro" / (stem + ".a1B2c3");
  const fs::path oldSearch = dir_ / "cache" / "pendro" / (stem + ".search.Zz9Yy8");
  const fs::path writing = dir_ / "cache" / "pendro" / (stem + ".q7W8e9");
  const fs::path other = dir_ / "cache" / "pendro" / ".fremd";
  // Each stream is a temporary that closes at the end of its statement, so no late write can reset
  // the times set below.
  for (const fs::path& p : {old, oldSearch, writing, other}) std::ofstream(p) << "halb";
  // The file named by writing keeps its fresh time, while other is aged as well, so that only its
  // name can save it from the sweep.
  for (const fs::path& p : {old, oldSearch, other})
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  // Saving the catalogue alone must also sweep the search index's old temporaries.
  ASSERT_TRUE(cache.save(sampleEntries()));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(oldSearch));
  EXPECT_TRUE(fs::exists(writing));  // perhaps still being written
  EXPECT_TRUE(fs::exists(other));    // not ours
  EXPECT_EQ(cache.load(), sampleEntries());
}

// A regular file in the path makes creating the folder fail even for root, which permission bits
// would not do.
TEST_F(CatalogueCacheFolderTest, AnUnwritableFolderOnlyFailsTheSave) {
  // A file where the cache folder's parent should be: no one can write there.
  std::ofstream(dir_ / "cache") << "kein Ordner";
  CatalogueCache cache(dir_ / "cache" / "pendro", dir_ / "library");
  EXPECT_FALSE(cache.save(sampleEntries()));
  EXPECT_FALSE(cache.load());
}

}  // namespace
}  // namespace pendro
