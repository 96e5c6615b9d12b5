#include "platform/pdf_embedded_files.h"

// Only the smart pointers of the standard library, none of qpdf's own.
#define POINTERHOLDER_TRANSITION 4
#include <mutex>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <stdexcept>

namespace pendro {

namespace {

// Collects (or, without `out`, counts) unpacked bytes up to a limit and
// stops the unpacking beyond it: qpdf feeds a stream through its filters
// piece by piece, so a hostile file is never unpacked further than the
// limit, and a file that is only measured is never held.
class BoundedSink : public Pipeline {
 public:
  BoundedSink(std::string* out, size_t limit)
      : Pipeline("bounded", nullptr), out_(out), limit_(limit) {}

  void write(unsigned char const* data, size_t length) override {
    if (length > limit_ - count_) {
      over_ = true;
      throw std::length_error("embedded file over its limit");
    }
    count_ += length;
    if (out_) out_->append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  bool over() const { return over_; }
  size_t count() const { return count_; }

 private:
  std::string* out_;
  size_t limit_;
  size_t count_ = 0;
  bool over_ = false;
};

std::optional<int64_t> statedSize(QPDFObjectHandle stream) {
  if (!stream.isStream()) return std::nullopt;
  QPDFObjectHandle size = stream.getDict().getKey("/Params").getKey("/Size");
  if (!size.isInteger()) return std::nullopt;
  return size.getIntValue();
}

}  // namespace

struct PdfEmbeddedFiles::Open {
  QPDF pdf;
  std::vector<QPDFObjectHandle> streams;  // one per listed file
  std::mutex mutex;                       // qpdf objects are not shared safely
};

PdfEmbeddedFiles::PdfEmbeddedFiles(const std::filesystem::path& path) {
  auto open = std::make_unique<Open>();
  try {
    open->pdf.setSuppressWarnings(true);
    open->pdf.processFile(path.c_str());
    QPDFObjectHandle tree = open->pdf.getRoot().getKey("/Names").getKey("/EmbeddedFiles");
    if (!tree.isDictionary()) return;
    std::vector<PdfAttachment> list;
    for (const auto& entry : QPDFNameTreeObjectHelper(tree, open->pdf, false)) {
      QPDFObjectHandle spec = entry.second;
      PdfAttachment file;
      QPDFObjectHandle stream;
      if (spec.isDictionary()) {
        QPDFFileSpecObjectHelper helper(spec);
        file.name = helper.getFilename();
        stream = helper.getEmbeddedFileStream();
        file.declaredSize = statedSize(stream);
        if (stream.isStream()) {
          std::string type = QPDFEFStreamObjectHelper(stream).getSubtype();
          if (!type.empty()) file.mimeType = std::move(type);
        }
      }
      list.push_back(std::move(file));
      open->streams.push_back(stream);
    }
    list_ = std::move(list);
    open_ = std::move(open);
  } catch (const std::exception&) {
    // Unreadable: no embedded files.
    list_.clear();
  }
}

PdfEmbeddedFiles::~PdfEmbeddedFiles() = default;

std::optional<std::string> PdfEmbeddedFiles::data(size_t index, size_t maxBytes) const {
  std::string out;
  if (!unpack(index, maxBytes, &out)) return std::nullopt;
  return out;
}

std::optional<size_t> PdfEmbeddedFiles::size(size_t index, size_t maxBytes) const {
  return unpack(index, maxBytes, nullptr);
}

std::optional<size_t> PdfEmbeddedFiles::unpack(size_t index, size_t maxBytes,
                                               std::string* out) const {
  if (!open_ || index >= list_.size()) return std::nullopt;
  const std::optional<int64_t>& stated = list_[index].declaredSize;
  if (stated && (*stated < 0 || static_cast<uint64_t>(*stated) > maxBytes)) return std::nullopt;
  std::lock_guard lock(open_->mutex);
  QPDFObjectHandle stream = open_->streams[index];
  if (!stream.isStream()) return std::nullopt;
  BoundedSink sink(out, maxBytes);
  try {
    bool unpacked = false;
    if (!stream.pipeStreamData(&sink, &unpacked, 0, qpdf_dl_specialized, true) || !unpacked ||
        sink.over()) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return sink.count();
}

}  // namespace pendro
