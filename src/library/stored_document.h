// A document as the library store hands it out (StoredDocument, with its
// cloud state), the record file kept beside each PDF (DocumentRecord), the
// store's two errors, and the identity of a file that has no record.
#ifndef PENDRO_LIBRARY_STORED_DOCUMENT_H_
#define PENDRO_LIBRARY_STORED_DOCUMENT_H_

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/json.h"
#include "base/uuid.h"
#include "library/document_model.h"
#include "platform/file_system.h"

namespace pendro {

// The identity of a file without record: the first 16 bytes of the SHA-256
// digest of its name in canonical composition (NFC), as they are. Stable
// across devices and runs, and the same for a decomposed spelling.
Uuid uuidDerivedFromFilename(std::string_view filename);

struct StoredDocument {
  // Where the PDF stands between this device and the cloud.
  class Availability {
   public:
    enum class Kind {
      deviceOnly,       // a local library
      synced,           // downloaded and uploaded
      uploading,        // downloaded, upload in progress
      waitingToUpload,  // downloaded, not uploaded, no upload running
      inCloud,          // only a placeholder is on this device
      failed,           // the last transfer failed; see reason()
    };

    Availability() = default;  // deviceOnly
    static Availability deviceOnly() { return Availability(Kind::deviceOnly); }
    static Availability synced() { return Availability(Kind::synced); }
    static Availability uploading() { return Availability(Kind::uploading); }
    static Availability waitingToUpload() { return Availability(Kind::waitingToUpload); }
    static Availability inCloud() { return Availability(Kind::inCloud); }
    static Availability failed(std::string reason);

    Kind kind() const { return kind_; }
    // The error text of a failed transfer; empty for every other case.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const Availability&, const Availability&) = default;

   private:
    explicit Availability(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::deviceOnly;
    std::string reason_;
  };

  Uuid id;           // the record's id, or derived from the file name
  std::string name;  // file name without ".pdf"
  Date date;         // scan date
  int64_t pageCount = 0;
  std::optional<std::string> sentToAgent;
  std::filesystem::path url;  // absolute location of the PDF
  Availability availability;
  std::optional<DocumentInsight> insight;
  bool isNamedByUser = false;               // a person chose the name: never rename it
  std::optional<std::string> originalName;  // the name before an automatic rename
  bool hasRecord = false;
  bool isAwaitingRecord = false;  // arrived from the cloud; its record may follow
  // SHA-256 (hex) of the file the PDF was made from (a photo), when it was
  // not added as a PDF.
  std::optional<std::string> sourceSha256;

  // The PDF's file name, extension included.
  std::string filename() const { return url.filename().string(); }
  // Whether the id hangs on the file name (no record gave it one).
  bool hasDerivedID() const { return id == uuidDerivedFromFilename(filename()); }
  // Whether the PDF can be opened now; a failed transfer leaves it readable
  // exactly while the file exists.
  bool isReadable(FileSystem& fileSystem) const;
  bool isReadable() const { return isReadable(machineFileSystem()); }

  friend bool operator==(const StoredDocument&, const StoredDocument&) = default;
};

// The name of an availability case in its JSON form ("deviceOnly", ...).
std::string_view caseName(StoredDocument::Availability::Kind kind);

// JSON forms for exchange with other components. An availability is an
// object with exactly one key, the case name. Decoding fails with a short
// description in `error`.
json::Value toJson(const StoredDocument::Availability& availability);
std::optional<StoredDocument::Availability> availabilityFromJson(const json::Value& value,
                                                                 std::string* error = nullptr);
json::Value toJson(const StoredDocument& document);
std::optional<StoredDocument> storedDocumentFromJson(const json::Value& value,
                                                     std::string* error = nullptr);

// "file://" + the percent-encoded absolute path, and back (none for anything
// but an absolute file URL).
std::string fileUrl(const std::filesystem::path& path);
std::optional<std::filesystem::path> pathFromFileUrl(std::string_view url);

// The persisted form of a document: Records/<ID>.json.
struct DocumentRecord {
  Uuid id;
  std::string filename;  // the PDF in Documents, extension included
  Date date;             // scan date
  int64_t pageCount = 0;
  std::optional<std::string> sentToAgent;
  std::optional<DocumentInsight> insight;
  std::optional<bool> namedByUser;  // older naming flag, read when nameChosen is absent
  std::optional<std::string> originalName;
  std::optional<bool> nameChosen;           // the naming flag
  std::optional<std::string> sourceSha256;  // see StoredDocument
  // Size of the PDF when the record was last written: lets the record find
  // its PDF again after a rename on another device.
  std::optional<int64_t> byteCount;

  DocumentRecord() = default;
  // The record of `document`, naming `filename` or else the document's own
  // file; both naming flags carry isNamedByUser; byteCount is left to the
  // writer.
  explicit DocumentRecord(const StoredDocument& document,
                          std::optional<std::string> filename = std::nullopt);

  friend bool operator==(const DocumentRecord&, const DocumentRecord&) = default;
};

// The record file format: one compact JSON object, UTF-8. Reading accepts
// the keys in any order, ignores unknown keys and treats null as absent; a
// missing required key, a wrong type or an unreadable insight make the
// whole file no record.
json::Value toJson(const DocumentRecord& record);
std::optional<DocumentRecord> recordFromJson(const json::Value& value);
std::string encodeRecord(const DocumentRecord& record);
std::optional<DocumentRecord> decodeRecord(std::string_view bytes);

// The errors of the library store, each with its German text for people.
class DocumentLibraryError : public std::exception {
 public:
  // changed: the document's file is no longer the one a result was made
  // from (renamed over, replaced or rewritten meanwhile).
  enum class Code { notFound, recordPending, changed };

  explicit DocumentLibraryError(Code code) : code_(code) {}
  static DocumentLibraryError notFound() { return DocumentLibraryError(Code::notFound); }
  static DocumentLibraryError recordPending() { return DocumentLibraryError(Code::recordPending); }
  static DocumentLibraryError changed() { return DocumentLibraryError(Code::changed); }

  Code code() const { return code_; }
  std::string_view errorDescription() const;
  const char* what() const noexcept override;

  friend bool operator==(const DocumentLibraryError& a, const DocumentLibraryError& b) {
    return a.code_ == b.code_;
  }

 private:
  Code code_;
};

}  // namespace pendro

template <>
struct std::hash<pendro::DocumentLibraryError> {
  size_t operator()(const pendro::DocumentLibraryError& e) const noexcept {
    return static_cast<size_t>(e.code());
  }
};

#endif  // PENDRO_LIBRARY_STORED_DOCUMENT_H_
