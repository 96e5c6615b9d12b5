#include "library/catalogue_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "base/uuid.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "pendro-catalogue\n";
constexpr std::string_view kSignatureMagic = "pendro-signatures\n";
// The temporary files of a save: "." + the file's name + six random
// characters. One older than this was left by a process that was killed.
constexpr std::string_view kCacheTemporaryPrefix = ".catalogue-";
constexpr time_t kTemporarySeconds = 60;
// No cache file is read beyond this (about 40 times the largest expected).
constexpr size_t kMaximumFileBytes = size_t{1} << 30;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }

 private:
  std::string& out_;
};

// Reads what Writer wrote; every read fails once the bytes run out.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == in_.size(); }
  size_t position() const { return pos_; }
  uint8_t u8() { return take(1) ? static_cast<uint8_t>(in_[pos_ - 1]) : 0; }
  uint32_t u32() { return static_cast<uint32_t>(little(4)); }
  uint64_t u64() { return little(8); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  double f64() {
    uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) ok_ = false;  // no date is written so
    return v;
  }
  bool flag() {
    uint8_t v = u8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  std::string_view str() {
    const uint32_t n = u32();
    if (!take(n)) return {};
    return in_.substr(pos_ - n, n);
  }

 private:
  bool take(size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }
  uint64_t little(int n) {
    if (!take(n)) return 0;
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in_[pos_ - n + i]);
    return v;
  }

  std::string_view in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void writeStamp(Writer& w, const FileStamp& stamp) {
  w.u64(stamp.device);
  w.u64(stamp.inode);
  w.i64(stamp.size);
  w.i64(stamp.modifiedNs);
  w.i64(stamp.changedNs);
  w.u32(stamp.links);
  w.u8(stamp.throughLink);
}

void readStamp(Reader& r, FileStamp& stamp) {
  stamp.device = r.u64();
  stamp.inode = r.u64();
  stamp.size = r.i64();
  stamp.modifiedNs = r.i64();
  stamp.changedNs = r.i64();
  stamp.links = r.u32();
  stamp.throughLink = r.flag();
}

void writeEntry(Writer& w, const CatalogueCache::Entry& e) {
  w.str(e.name);
  writeStamp(w, e.stamp);
  w.u8(e.summary.has_value());
  if (!e.summary) return;
  const LibraryIndex::RecordSummary& s = *e.summary;
  for (uint8_t b : s.id.bytes()) w.u8(b);
  w.str(s.key);
  w.f64(s.date.seconds);
  w.i64(s.pageCount);
  w.u8(s.byteCount.has_value());
  w.i64(s.byteCount.value_or(0));
  w.u8(s.hasInsight);
  w.str(rawValue(s.category));
  w.u8(s.documentDate.has_value());
  w.f64(s.documentDate.value_or(Date{}).seconds);
  w.u32(static_cast<uint32_t>(s.deadlines.size()));
  for (const DocumentFacts::Deadline& d : s.deadlines) {
    w.str(d.label);
    w.f64(d.date.seconds);
  }
}

// One entry from its bytes (fields a later format added at its end are
// skipped by the caller).
bool readEntry(Reader& r, CatalogueCache::Entry& e) {
  e.name = r.str();
  readStamp(r, e.stamp);
  if (!r.flag()) return r.ok();
  LibraryIndex::RecordSummary& s = e.summary.emplace();
  std::array<uint8_t, 16> id{};
  for (uint8_t& b : id) b = r.u8();
  s.id = Uuid(id);
  s.key = r.str();
  s.date = Date{r.f64()};
  s.pageCount = r.i64();
  const bool hasByteCount = r.flag();
  const int64_t byteCount = r.i64();
  if (hasByteCount) s.byteCount = byteCount;
  s.hasInsight = r.flag();
  std::optional<DocumentCategory> category = documentCategory(r.str());
  if (!category) return false;
  s.category = *category;
  const bool hasDocumentDate = r.flag();
  const double documentDate = r.f64();
  if (hasDocumentDate) s.documentDate = Date{documentDate};
  const uint32_t deadlines = r.u32();
  for (uint32_t i = 0; i < deadlines && r.ok(); ++i) {
    DocumentFacts::Deadline& d = s.deadlines.emplace_back();
    d.label = r.str();
    d.date = Date{r.f64()};
  }
  return r.ok();
}

void writeSignatureEntry(Writer& w, const CatalogueCache::SignatureEntry& e) {
  for (uint8_t b : e.id.bytes()) w.u8(b);
  for (const std::optional<FileStamp>* stamp : {&e.record, &e.text}) {
    w.u8(stamp->has_value());
    if (*stamp) writeStamp(w, **stamp);
  }
  const std::vector<uint64_t>& bits = e.signature.bits();
  w.u32(static_cast<uint32_t>(bits.size()));
  for (uint64_t word : bits) w.u64(word);
}

bool readSignatureEntry(Reader& r, CatalogueCache::SignatureEntry& e) {
  std::array<uint8_t, 16> id{};
  for (uint8_t& b : id) b = r.u8();
  e.id = Uuid(id);
  for (std::optional<FileStamp>* stamp : {&e.record, &e.text}) {
    if (r.flag()) readStamp(r, stamp->emplace());
  }
  const uint32_t words = r.u32();
  if (!r.ok() || words > TrigramSignature::kMaximumWords) return false;
  std::vector<uint64_t> bits;
  bits.reserve(std::min<size_t>(words, 1024));
  for (uint32_t i = 0; i < words && r.ok(); ++i) bits.push_back(r.u64());
  e.signature = TrigramSignature(std::move(bits));
  return r.ok();
}

// The header every cache file starts with.
void writeHeader(Writer& w, std::string& out, std::string_view magic,
                 const CatalogueCache::Owner& owner, size_t count) {
  out.append(magic);
  w.u32(CatalogueCache::kFormat);
  w.str(owner.machine);
  w.str(owner.library);
  w.u64(count);
}

// A whole cache file: the header, each entry written by `write` as one
// length-prefixed string (so that a reader can skip what it cannot use),
// and the checksum of all before it. `entryBytes` guesses an entry's size.
template <typename E>
std::string encodeFile(std::string_view magic, const CatalogueCache::Owner& owner,
                       const std::vector<E>& entries, size_t entryBytes,
                       void (*write)(Writer&, const E&)) {
  std::string out;
  out.reserve(256 + entries.size() * entryBytes);
  Writer w(out);
  writeHeader(w, out, magic, owner, entries.size());
  std::string entry;
  for (const E& e : entries) {
    entry.clear();
    Writer ew(entry);
    write(ew, e);
    w.str(entry);
  }
  w.u64(CatalogueCache::checksum(out));
  return out;
}

// The body of a whole cache file of `owner` after its header, and the
// number of entries it says it holds; none when it is not such a file.
// `bodySum` is the sum of the bytes before the file's last eight.
std::optional<std::pair<Reader, uint64_t>> openFile(std::string_view bytes, std::string_view magic,
                                                    const CatalogueCache::Owner& owner,
                                                    uint64_t bodySum) {
  if (bytes.size() < magic.size() + 8 || bytes.substr(0, magic.size()) != magic)
    return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader sum(bytes.substr(body.size()));
  if (sum.u64() != bodySum) return std::nullopt;
  Reader r(body.substr(magic.size()));
  if (r.u32() != CatalogueCache::kFormat || r.str() != owner.machine || r.str() != owner.library)
    return std::nullopt;
  const uint64_t count = r.u64();
  // Each entry takes at least its length: a count beyond that is damage.
  if (!r.ok() || count > body.size() / 4) return std::nullopt;
  return std::pair{r, count};
}

uint64_t bodySum(std::string_view bytes) {
  return CatalogueCache::checksum(bytes.substr(0, bytes.size() < 8 ? 0 : bytes.size() - 8));
}

// A cache file mapped for reading whose pages are given back once done
// with: a file of 100,000 entries would otherwise be held whole beside
// what is made of it.
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<uint64_t>(st.st_size) <= kMaximumFileBytes) {
      void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const char*>(data);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::string_view bytes() const { return {data_, size_}; }

  // The bytes before `offset` are done with: their whole pages leave the
  // process (the file stays in the page cache).
  void release(size_t offset) {
    static const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t end = std::min(offset, size_) / kPage * kPage;
    if (end <= released_ + (size_t{1} << 20) && offset < size_) return;  // a megabyte at a time
    if (end > released_) {
      ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
      released_ = end;
    }
  }

  // The sum of the bytes before the last eight, the pages given back
  // behind it.
  uint64_t bodySum() {
    const size_t body = size_ < 8 ? 0 : size_ - 8;
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr) return CatalogueCache::checksum(bytes().substr(0, body));
    XXH3_64bits_reset(state);
    constexpr size_t kStep = size_t{1} << 20;
    for (size_t at = 0; at < body; at += kStep) {
      XXH3_64bits_update(state, data_ + at, std::min(kStep, body - at));
      release(at + kStep);
    }
    const uint64_t sum = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    released_ = 0;  // the entries are read from the start again
    return sum;
  }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;
};

// The entries of a whole cache file, one at a time, in the file's order;
// false when it is no such file (maybe after some entries were given).
// With `mapping` (the bytes' own), the pages of the entries done with are
// given back as it goes.
template <typename E>
bool decodeFile(std::string_view bytes, std::string_view magic, const CatalogueCache::Owner& owner,
                uint64_t sum, bool (*read)(Reader&, E&), const std::function<void(E&)>& take,
                MappedFile* mapping) {
  std::optional<std::pair<Reader, uint64_t>> file = openFile(bytes, magic, owner, sum);
  if (!file) return false;
  auto& [r, count] = *file;
  for (uint64_t i = 0; i < count; ++i) {
    Reader er(r.str());
    E e{};
    if (!r.ok() || !read(er, e)) return false;
    take(e);
    if (mapping != nullptr) mapping->release(magic.size() + r.position());
  }
  return r.ok() && r.atEnd();
}

// The same from the file at `path`.
template <typename E>
bool loadFile(const fs::path& path, std::string_view magic, const CatalogueCache::Owner& owner,
              bool (*read)(Reader&, E&), const std::function<void(E&)>& take) {
  MappedFile mapping(path);
  if (!mapping.ok()) return false;
  const uint64_t sum = mapping.bodySum();
  return decodeFile(mapping.bytes(), magic, owner, sum, read, take, &mapping);
}

std::optional<std::string> readWhole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaximumFileBytes) {
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

std::string hex(const uint8_t* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

CatalogueCache::CatalogueCache(fs::path cacheFolder, const fs::path& libraryRoot)
    : folder_(std::move(cacheFolder)) {
  std::error_code ec;
  const fs::path real = fs::canonical(libraryRoot, ec);
  if (ec || folder_.empty()) return;
  // Never inside the library: it may be read-only, or synced to others.
  const fs::path folder = fs::weakly_canonical(folder_, ec);
  if (ec) return;
  const auto [inReal, inFolder] =
      std::mismatch(real.begin(), real.end(), folder.begin(), folder.end());
  if (inReal == real.end()) return;
  owner_.machine = machine();
  owner_.library = real.string();
  const std::array<uint8_t, 32> digest = sha256(owner_.library);
  file_ = folder_ / ("catalogue-" + hex(digest.data(), 16));
}

uint64_t CatalogueCache::checksum(std::string_view bytes) {
  // XXH3: the file is no secret, the sum only tells a damaged one, and it
  // is summed at every start at many gigabytes a second.
  return XXH3_64bits(bytes.data(), bytes.size());
}

fs::path CatalogueCache::signatureFile() const {
  if (file_.empty()) return {};
  fs::path out = file_;
  out += ".search";
  return out;
}

std::string CatalogueCache::machine() {
  if (std::optional<std::string> id = readWhole("/etc/machine-id")) {
    while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
    if (!id->empty()) return *id;
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0) return name;
  return "";
}

std::string CatalogueCache::encode(const Owner& owner, const std::vector<Entry>& entries) {
  return encodeFile(kMagic, owner, entries, 160, &writeEntry);
}

bool CatalogueCache::decode(std::string_view bytes, const Owner& owner,
                            const std::function<void(Entry&)>& take) {
  return decodeFile(bytes, kMagic, owner, bodySum(bytes), &readEntry, take, nullptr);
}

std::optional<std::vector<CatalogueCache::Entry>> CatalogueCache::decode(std::string_view bytes,
                                                                         const Owner& owner) {
  std::vector<Entry> entries;
  if (!decode(bytes, owner, [&](Entry& e) { entries.push_back(std::move(e)); }))
    return std::nullopt;
  return entries;
}

std::optional<std::vector<CatalogueCache::Entry>> CatalogueCache::load() const {
  std::vector<Entry> entries;
  if (!load([&](Entry& e) { entries.push_back(std::move(e)); })) return std::nullopt;
  return entries;
}

bool CatalogueCache::load(const std::function<void(Entry&)>& take) const {
  if (file_.empty()) return false;
  return loadFile(file_, kMagic, owner_, &readEntry, take);
}

std::string CatalogueCache::encodeSignatures(const Owner& owner,
                                             const std::vector<SignatureEntry>& entries) {
  return encodeFile(kSignatureMagic, owner, entries, 256, &writeSignatureEntry);
}

std::optional<std::vector<CatalogueCache::SignatureEntry>> CatalogueCache::decodeSignatures(
    std::string_view bytes, const Owner& owner) {
  std::vector<SignatureEntry> entries;
  if (!decodeFile<SignatureEntry>(
          bytes, kSignatureMagic, owner, bodySum(bytes), &readSignatureEntry,
          [&](SignatureEntry& e) { entries.push_back(std::move(e)); }, nullptr))
    return std::nullopt;
  return entries;
}

std::optional<std::vector<CatalogueCache::SignatureEntry>> CatalogueCache::loadSignatures() const {
  if (file_.empty()) return std::nullopt;
  std::vector<SignatureEntry> entries;
  if (!loadFile<SignatureEntry>(signatureFile(), kSignatureMagic, owner_, &readSignatureEntry,
                                [&](SignatureEntry& e) { entries.push_back(std::move(e)); }))
    return std::nullopt;
  return entries;
}

bool CatalogueCache::saveSignatures(const std::vector<SignatureEntry>& entries) const {
  if (file_.empty()) return false;
  return saveBytes(signatureFile(), encodeSignatures(owner_, entries));
}

bool CatalogueCache::save(const std::vector<Entry>& entries) const {
  if (file_.empty()) return false;
  return saveBytes(file_, encode(owner_, entries));
}

void CatalogueCache::sweepTemporaries() const {
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return;
  const int fd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(kCacheTemporaryPrefix)) continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kTemporarySeconds)
      ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);
}

bool CatalogueCache::saveBytes(const fs::path& file, const std::string& bytes) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  sweepTemporaries();
  std::string temporary = (folder_ / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // No flush to the disk: a file left damaged by a crash fails its
  // checksum and costs one full read.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = ::close(fd) == 0 && done == bytes.size();
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace pendro
