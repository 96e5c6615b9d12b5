/*
 * Keeps a file tree in memory so that tests can run file code without a disk. Setup calls fill
 * nodes_, a sorted map from normalized path to node, and arrange refusals; the file operations
 * then answer from the same nodes and count what was asked of them. Methods that take mutex_ lean
 * on helpers such as find, put and checkChange, which do not lock and expect it to be held. Dates
 * come from now_, which moves only through setNow. The end of the code builds small PDF files as
 * test content.
 */
#include "testing/fake_file_system.h"

#include <algorithm>

#include "platform/pdf_page_count.h"

namespace pendro {

namespace fs = std::filesystem;

namespace {

std::error_code errc(std::errc e) { return std::make_error_code(e); }

// The character after the folder's key must be a slash, so "/ab" is not inside "/a" although it
// starts with it. The root key already ends in its slash and needs its own case.
bool isInside(const std::string& key, const std::string& folderKey) {
  if (folderKey == "/") return key.size() > 1 && key[0] == '/';
  return key.size() > folderKey.size() + 1 && key.compare(0, folderKey.size(), folderKey) == 0 &&
         key[folderKey.size()] == '/';
}

bool isDirectChild(const std::string& key, const std::string& folderKey) {
  if (!isInside(key, folderKey)) return false;
  size_t start = folderKey == "/" ? 1 : folderKey.size() + 1;
  return key.find('/', start) == std::string::npos;
}

}  // namespace

// Makes different spellings of a path one map key: "/a/./b/" becomes "/a/b".
std::string FakeFileSystem::key(const fs::path& path) {
  std::string k = path.lexically_normal().string();
  while (k.size() > 1 && k.back() == '/') k.pop_back();
  return k;
}

FakeFileSystem::Node* FakeFileSystem::find(const fs::path& path) {
  std::string k = key(path);
  if (k == "/") {
    // The root exists without an entry in nodes_, which ends the climb through missing parents.
    static Node root{Kind::folder, {}, ResourceValues{}, false, false, 0};
    return &root;
  }
  auto it = nodes_.find(k);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Creates missing parents, then starts the node afresh: replacing an entry drops its content,
// values and denied flags, and its new sequence number moves it to the end of listings.
FakeFileSystem::Node& FakeFileSystem::put(const fs::path& path, Kind kind) {
  fs::path parent = fs::path(key(path)).parent_path();
  if (key(parent) != key(path)) ensureFolder(parent);
  Node& n = nodes_[key(path)];
  n = Node{};
  n.kind = kind;
  n.sequence = nextSequence_++;
  if (kind != Kind::danglingLink) {
    n.values = ResourceValues{};
    n.values->creationDate = now_;
    n.values->modificationDate = now_;
  }
  return n;
}

// An entry of another kind at this place is replaced by a folder, so createDirectories has to look
// for files in the way first.
void FakeFileSystem::ensureFolder(const fs::path& folder) {
  Node* n = find(folder);
  if (n != nullptr && n->kind == Kind::folder) return;
  put(folder, Kind::folder);
}

// Unlike addFile, a rewrite here keeps the creation date along with the cloud state.
void FakeFileSystem::putFile(const fs::path& path, std::string content) {
  Node* existing = find(path);
  ResourceValues keep;
  // Copied before put, which resets the very node that existing points to.
  if (existing != nullptr && existing->values) keep = *existing->values;
  Node& n = put(path, Kind::file);
  if (existing != nullptr) n.values = keep;  // a rewrite keeps its cloud state
  n.values->modificationDate = now_;
  n.values->fileSize = static_cast<int64_t>(content.size());
  n.content = std::move(content);
}

void FakeFileSystem::setNow(Date now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

void FakeFileSystem::addFolder(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  ensureFolder(folder);
}

void FakeFileSystem::addFile(const fs::path& path, std::string content) {
  std::lock_guard lock(mutex_);
  Node& n = put(path, Kind::file);
  n.values->fileSize = static_cast<int64_t>(content.size());
  n.content = std::move(content);
}

// Stores the file the way iCloud leaves it when the content is only in the cloud: "/a/b.pdf" is
// entered as "/a/.b.pdf.icloud", and no node is made for "/a/b.pdf" itself.
void FakeFileSystem::addPlaceholder(const fs::path& path) {
  std::lock_guard lock(mutex_);
  fs::path p(key(path));
  Node& n = put(p.parent_path() / ("." + p.filename().string() + ".icloud"), Kind::file);
  n.content = "placeholder";
  n.values->fileSize = static_cast<int64_t>(n.content.size());
  n.values->downloadingStatus = DownloadingStatus::notDownloaded;
  n.values->isUploaded = true;
  n.values->isUploading = false;
}

void FakeFileSystem::addDanglingLink(const fs::path& path) {
  std::lock_guard lock(mutex_);
  put(path, Kind::danglingLink);
}

// Returns the stored values themselves, so a test edits them in place. Where there are none, as
// after makeValuesUnreadable, fresh ones are created and the entry has values again.
ResourceValues& FakeFileSystem::values(const fs::path& path) {
  std::lock_guard lock(mutex_);
  Node* n = find(path);
  if (n == nullptr)
    throw FileSystemError(FileOperation::read, path, errc(std::errc::no_such_file_or_directory));
  if (!n->values) n->values = ResourceValues{};
  return *n->values;
}

void FakeFileSystem::makeValuesUnreadable(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (Node* n = find(path)) n->values.reset();
}

void FakeFileSystem::denyListing(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  ensureFolder(folder);
  find(folder)->unlistable = true;
}

// Does nothing for a missing path, so the file must be added first; writing it again later clears
// the mark.
void FakeFileSystem::denyReading(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (Node* n = find(path)) n->unreadable = true;
}

void FakeFileSystem::refuseDownloads(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseDownloads_ = refuse;
}

// Protects only entries directly in the folder: with "/a" denied, a write to "/a/x" fails and one
// to "/a/sub/x" passes.
void FakeFileSystem::denyWriting(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  ensureFolder(folder);
  readOnlyFolders_.push_back(key(folder));
}

void FakeFileSystem::setCapacity(std::optional<int64_t> bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
}

int FakeFileSystem::lockCount() const {
  std::lock_guard lock(mutex_);
  return lockCount_;
}

int FakeFileSystem::changesWithoutLock() const {
  std::lock_guard lock(mutex_);
  return changesWithoutLock_;
}

std::vector<std::pair<fs::path, fs::path>> FakeFileSystem::ubiquitousMoves() const {
  std::lock_guard lock(mutex_);
  return ubiquitousMoves_;
}

// Has to run before the tree is touched, so that a refused change leaves it as it was. A lock on
// any path satisfies the count, and a refused attempt without a lock is counted too.
void FakeFileSystem::checkChange(FileOperation operation, const fs::path& path) {
  if (locksHeld_ == 0) ++changesWithoutLock_;
  std::string folder = key(fs::path(key(path)).parent_path());
  if (std::find(readOnlyFolders_.begin(), readOnlyFolders_.end(), folder) !=
      readOnlyFolders_.end()) {
    throw FileSystemError(operation, path, errc(std::errc::permission_denied));
  }
}

std::vector<fs::path> FakeFileSystem::downloadRequests() const {
  std::lock_guard lock(mutex_);
  return downloadRequests_;
}

void FakeFileSystem::clearDownloadRequests() {
  std::lock_guard lock(mutex_);
  downloadRequests_.clear();
}

int FakeFileSystem::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int FakeFileSystem::pdfOpenCount() const {
  std::lock_guard lock(mutex_);
  return pdfOpens_;
}

// Returns direct children in the order they were created, moved in or last rewritten. Nullopt
// means the folder cannot be listed; an empty folder gives an empty vector.
std::optional<std::vector<DirectoryEntry>> FakeFileSystem::list(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  Node* f = find(folder);
  if (f == nullptr || f->kind != Kind::folder || f->unlistable) return std::nullopt;
  std::string folderKey = key(folder);
  std::vector<std::pair<uint64_t, DirectoryEntry>> found;
  // Everything inside the folder sorts together, right after its prefix.
  const std::string prefix = folderKey == "/" ? folderKey : folderKey + "/";
  // For "/a" the scan starts behind "/a.txt" and ends before "/ab"; deeper entries such as
  // "/a/b/c" lie within the range and are skipped.
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (!isDirectChild(it->first, folderKey)) continue;
    DirectoryEntry e;
    e.path = fs::path(it->first);
    e.name = e.path.filename().string();
    e.values = it->second.values;
    found.emplace_back(it->second.sequence, std::move(e));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DirectoryEntry> entries;
  entries.reserve(found.size());
  for (auto& [sequence, e] : found) entries.push_back(std::move(e));
  return entries;
}

std::optional<ResourceValues> FakeFileSystem::resourceValues(const fs::path& path) {
  std::lock_guard lock(mutex_);
  Node* n = find(path);
  return n == nullptr ? std::nullopt : n->values;
}

std::optional<std::string> FakeFileSystem::read(const fs::path& path) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so failed reads count as well.
  ++reads_;
  Node* n = find(path);
  if (n == nullptr || n->kind != Kind::file || n->unreadable) return std::nullopt;
  return n->content;
}

// A dangling link does not exist here, although find sees it and a move will not overwrite it.
bool FakeFileSystem::exists(const fs::path& path) {
  std::lock_guard lock(mutex_);
  Node* n = find(path);
  return n != nullptr && n->kind != Kind::danglingLink;
}

bool FakeFileSystem::isDirectory(const fs::path& path) {
  std::lock_guard lock(mutex_);
  Node* n = find(path);
  return n != nullptr && n->kind == Kind::folder;
}

bool FakeFileSystem::isReadable(const fs::path& path) {
  std::lock_guard lock(mutex_);
  Node* n = find(path);
  return n != nullptr && n->kind != Kind::danglingLink && !n->unreadable && !n->unlistable;
}

std::optional<int> FakeFileSystem::pdfPageCount(const fs::path& path) {
  std::string content;
  {
    // The lock covers only copying the content; the pages are counted on the copy after its
    // release.
    std::lock_guard lock(mutex_);
    ++pdfOpens_;
    Node* n = find(path);
    if (n == nullptr || n->kind != Kind::file || n->unreadable) return std::nullopt;
    content = n->content;
  }
  return pdfPageCountOfData(content);
}

// The whole path is checked before anything is created, so a failure leaves no half-built folders.
// The path must be absolute, since the climb ends only at "/".
bool FakeFileSystem::createDirectories(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // Fails where a file stands in the way.
  for (fs::path p = fs::path(key(folder)); key(p) != "/"; p = p.parent_path()) {
    Node* n = find(p);
    if (n != nullptr && n->kind != Kind::folder) return false;
  }
  ensureFolder(folder);
  return true;
}

bool FakeFileSystem::startDownloading(const fs::path& path) {
  std::lock_guard lock(mutex_);
  // A refused request is recorded too, and the node's download status stays as it is.
  downloadRequests_.push_back(path);
  return !refuseDownloads_;
}

// The parent must already exist, unlike for addFile. The checks all come before putFile, so a
// throw leaves the old content in place.
void FakeFileSystem::writeAtomically(const fs::path& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  Node* parent = find(fs::path(key(path)).parent_path());
  if (parent == nullptr || parent->kind != Kind::folder) {
    throw FileSystemError(FileOperation::write, path, errc(std::errc::no_such_file_or_directory));
  }
  Node* n = find(path);
  if (n != nullptr && n->kind == Kind::folder) {
    throw FileSystemError(FileOperation::write, path, errc(std::errc::is_a_directory));
  }
  checkChange(FileOperation::write, path);
  if (capacity_) {
    int64_t used = 0;
    for (const auto& [k, node] : nodes_) used += static_cast<int64_t>(node.content.size());
    // The old content is replaced and does not count: with a capacity of 100 and 90 bytes used, 30
    // of them by this file, up to 40 new bytes fit.
    if (n != nullptr) used -= static_cast<int64_t>(n->content.size());
    if (used + static_cast<int64_t>(data.size()) > *capacity_) {
      throw FileSystemError(FileOperation::write, path, errc(std::errc::no_space_on_device));
    }
  }
  putFile(path, std::string(data));
}

void FakeFileSystem::append(const fs::path& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  Node* parent = find(fs::path(key(path)).parent_path());
  if (parent == nullptr || parent->kind != Kind::folder) {
    throw FileSystemError(FileOperation::append, path, errc(std::errc::no_such_file_or_directory));
  }
  Node* n = find(path);
  if (n != nullptr && n->kind != Kind::file) {
    throw FileSystemError(FileOperation::append, path, errc(std::errc::is_a_directory));
  }
  checkChange(FileOperation::append, path);
  // The old content is copied into the argument before putFile resets the node.
  putFile(path, (n != nullptr ? n->content : std::string()) + std::string(data));
}

void FakeFileSystem::move(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mutex_);
  moveLocked(from, to);
}

void FakeFileSystem::setUbiquitous(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mutex_);
  moveLocked(from, to);
  // Reached only when the move succeeded, because moveLocked throws on failure.
  ubiquitousMoves_.emplace_back(from, to);
  ResourceValues& v = *find(to)->values;
  v.downloadingStatus = DownloadingStatus::current;
  v.isUploaded = false;
  v.isUploading = false;
}

// Expects mutex_ to be held. An existing target is never overwritten, and an entry cannot move
// beneath itself, which would cut its subtree off from the root. Both ends are checked before the
// first change; without a lock, one move therefore counts as two changes.
void FakeFileSystem::moveLocked(const fs::path& from, const fs::path& to) {
  std::string fromKey = key(from), toKey = key(to);
  if (find(from) == nullptr || fromKey == "/") {
    throw FileSystemError(FileOperation::move, from, errc(std::errc::no_such_file_or_directory));
  }
  if (find(to) != nullptr)
    throw FileSystemError(FileOperation::move, to, errc(std::errc::file_exists));
  Node* parent = find(fs::path(toKey).parent_path());
  if (parent == nullptr || parent->kind != Kind::folder || isInside(toKey, fromKey)) {
    throw FileSystemError(FileOperation::move, to, errc(std::errc::no_such_file_or_directory));
  }
  checkChange(FileOperation::move, from);
  checkChange(FileOperation::move, to);
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == fromKey || isInside(it->first, fromKey)) {
      // The rest of the key is kept: moving "/a" to "/b/c" turns "/a/x/y" into "/b/c/x/y".
      moved.emplace_back(toKey + it->first.substr(fromKey.size()), std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [k, n] : moved) {
    if (k == toKey) n.sequence = nextSequence_++;  // listed last, like a new entry
    nodes_[k] = std::move(n);
  }
}

// Removes a folder with everything in it; only the top path is checked against the read-only
// folders.
void FakeFileSystem::remove(const fs::path& path) {
  std::lock_guard lock(mutex_);
  std::string k = key(path);
  if (find(path) == nullptr || k == "/") {
    throw FileSystemError(FileOperation::remove, path, errc(std::errc::no_such_file_or_directory));
  }
  checkChange(FileOperation::remove, path);
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == k || isInside(it->first, k)) {
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
}

// Holds the claim on one key until destroyed. The file system must outlive it, because the
// destructor writes to its owner.
class FakeFileSystem::Lock : public FileLock {
 public:
  Lock(FakeFileSystem& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
  ~Lock() override {
    std::lock_guard lock(owner_.mutex_);
    owner_.locked_[key_] = false;
    --owner_.locksHeld_;
    // Waiters for different paths share one condition. Waking a single one might pick a waiter for
    // another path and leave the right one asleep.
    owner_.lockReleased_.notify_all();
  }

 private:
  FakeFileSystem& owner_;
  std::string key_;
};

// Creates a missing lock file, then blocks while another Lock holds the same key. It is not
// re-entrant: a thread that asks again for a path it holds waits forever.
std::unique_ptr<FileLock> FakeFileSystem::lockExclusively(const fs::path& path) {
  std::unique_lock lock(mutex_);
  std::string k = key(path);
  Node* parent = find(fs::path(k).parent_path());
  if (parent == nullptr || parent->kind != Kind::folder) {
    throw FileSystemError(FileOperation::lock, path, errc(std::errc::no_such_file_or_directory));
  }
  Node* file = find(path);
  if (file == nullptr) {
    std::string folder = key(fs::path(k).parent_path());
    // Checked here without checkChange, which with no lock held yet would count creating the lock
    // file as a change without a lock.
    if (std::find(readOnlyFolders_.begin(), readOnlyFolders_.end(), folder) !=
        readOnlyFolders_.end()) {
      throw FileSystemError(FileOperation::lock, path, errc(std::errc::permission_denied));
    }
    putFile(path, "");
  } else if (file->kind != Kind::file) {
    throw FileSystemError(FileOperation::lock, path, errc(std::errc::is_a_directory));
  }
  // Waiting releases mutex_, which the holder's destructor needs to give the lock back.
  lockReleased_.wait(lock, [&] { return !locked_[k]; });
  locked_[k] = true;
  ++locksHeld_;
  ++lockCount_;
  return std::make_unique<Lock>(*this, k);
}

namespace {

// Entry i of objects becomes object i + 1: the catalog is 1, the page tree 2, and the pages start
// at 3. The padding is written as a comment line of padding + 1 bytes.
std::string pdfWithPadding(int pageCount, size_t padding) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pageCount; ++i) {
    if (i > 0) kids += ' ';
    kids += std::to_string(3 + i) + " 0 R";
  }
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) +
                    " >>");
  for (int i = 0; i < pageCount; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  }
  std::string out = "%PDF-1.4\n";
  if (padding > 0) out += "%" + std::string(padding - 1, 'x') + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the position of its first byte; without
    // padding the first one is 9, the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // Entries of the cross-reference table must be exactly 20 bytes long. The offset is therefore
    // filled up to ten digits, 9 becoming 0000000009, and the blank before the line break has to
    // stay.
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

// Gives at least one page, even for a count of 0 or less, and at least minimumSize bytes. The
// result may be a little longer: a file 100 bytes short gets padding 100, which adds 101 bytes or
// more.
std::string minimalPdf(int pageCount, size_t minimumSize) {
  pageCount = std::max(pageCount, 1);
  std::string pdf = pdfWithPadding(pageCount, 0);
  // The padding comment needs two bytes at least ("%" and the line break);
  // the offset digits may grow with it, so aim again until the size fits.
  size_t padding = 0;
  while (pdf.size() < minimumSize) {
    padding += std::max<size_t>(minimumSize - pdf.size(), padding == 0 ? 2 : 1);
    pdf = pdfWithPadding(pageCount, padding);
  }
  return pdf;
}

}  // namespace pendro
