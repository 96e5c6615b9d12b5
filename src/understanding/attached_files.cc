#include "understanding/attached_files.h"

#include <map>

#include "base/text.h"
#include "library/file_naming.h"

namespace pendro {

namespace {

// "152.384": digits in groups of three, as German writes them.
std::string grouped(size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The extension of a last name part ("pdf" of "a.pdf"): letters and digits
// only, at most 10; empty when there is none such.
std::string extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 10) return {};
  for (char c : ext) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return {};
  }
  return std::string(ext);
}

}  // namespace

namespace {

// The entries of the files attached to `embedded`. A size in `measured`
// (by index) was taken from data read anyway; every other one is counted
// as the data stream by.
std::vector<AttachedFile> pdfEntries(const PdfEmbeddedFiles& embedded,
                                     const std::map<size_t, size_t>& measured) {
  std::vector<AttachedFile> entries;
  const std::vector<PdfAttachment>& listed = embedded.list();
  for (size_t i = 0; i < listed.size(); ++i) {
    AttachedFile f;
    f.name = listed[i].name;
    f.type = listed[i].mimeType.value_or("");
    auto known = measured.find(i);
    f.size = known != measured.end() ? std::optional<size_t>(known->second)
                                     : embedded.size(i, AttachedFiles::maximumBytes);
    entries.push_back(std::move(f));
  }
  return entries;
}

// Appends the entries of the supporting documents of `invoice`.
void appendInvoiceEntries(const EInvoice& invoice, std::vector<AttachedFile>& entries) {
  for (const EInvoice::Attachment& a : invoice.attachments) {
    entries.push_back({.place = AttachedFile::Place::xml,
                       .name = a.name,
                       .type = a.mimeCode,
                       .size = a.data.size(),
                       .description = a.description,
                       .container = invoice.fileName});
  }
}

}  // namespace

AttachedFiles AttachedFiles::ofPdf(const std::filesystem::path& pdf) {
  AttachedFiles files;
  files.pdf_ = std::make_shared<PdfEmbeddedFiles>(pdf);
  const PdfEmbeddedFiles& embedded = *files.pdf_;
  // The reader unpacks the e-invoice's XML (within limits below
  // maximumBytes); the size of what it got is not counted a second time.
  std::map<size_t, size_t> measured;
  std::optional<EInvoice> invoice =
      EInvoiceReader::read(embedded.list(), [&](size_t i, size_t maxBytes) {
        std::optional<std::string> content = embedded.data(i, maxBytes);
        if (content) measured[i] = content->size();
        return content;
      });
  files.list_ = pdfEntries(embedded, measured);
  if (invoice) {
    appendInvoiceEntries(*invoice, files.list_);
    files.invoice_ = std::make_shared<const EInvoice>(std::move(*invoice));
  }
  return files;
}

AttachedFiles AttachedFiles::ofInvoice(EInvoice invoice) {
  AttachedFiles files;
  appendInvoiceEntries(invoice, files.list_);
  files.invoice_ = std::make_shared<const EInvoice>(std::move(invoice));
  return files;
}

std::vector<AttachedFile> AttachedFiles::listOf(const std::filesystem::path& pdf,
                                                const EInvoice* invoice) {
  std::vector<AttachedFile> entries;
  if (!pdf.empty()) entries = pdfEntries(PdfEmbeddedFiles(pdf), {});
  if (invoice) appendInvoiceEntries(*invoice, entries);
  return entries;
}

std::optional<std::string> AttachedFiles::data(size_t index) const {
  if (index >= list_.size()) return std::nullopt;
  const size_t inXml = invoice_ ? invoice_->attachments.size() : 0;
  const size_t inPdf = list_.size() - inXml;
  if (index >= inPdf) return invoice_->attachments[index - inPdf].data;
  return pdf_ ? pdf_->data(index, maximumBytes) : std::nullopt;
}

namespace AttachedFileNames {

std::string printable(std::string_view name) {
  if (!text::isValidUtf8(name)) return std::string(name.size(), '?');
  icu::UnicodeString in = text::toUnicode(name);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
    UChar32 c = in.char32At(i);
    out.append(text::isControlOrFormat(c) ? UChar32('?') : c);
  }
  return text::toUtf8(out);
}

std::string safeName(std::string_view name) {
  std::string last(text::isValidUtf8(name) ? name : std::string_view());
  if (size_t slash = last.find_last_of("/\\"); slash != std::string::npos) last.erase(0, slash + 1);
  std::string ext = extensionOf(last);
  std::string stem = ext.empty() ? last : last.substr(0, last.size() - ext.size() - 1);
  // The store's cleaning of names: no control or format characters, no
  // colons, no leading dots, at most 120 characters; it also takes a
  // ".pdf" off, which the extension here has taken already.
  stem = naming::sanitized(stem);
  if (stem.empty()) stem = "Anlage";
  return ext.empty() ? stem : stem + "." + ext;
}

std::string candidate(std::string_view safe, int n) {
  const std::string ext = extensionOf(safe);
  if (ext.empty()) return naming::candidateFilename(safe, n, "");
  return naming::candidateFilename(safe.substr(0, safe.size() - ext.size() - 1), n, "." + ext);
}

}  // namespace AttachedFileNames

json::Value toJson(const std::vector<AttachedFile>& files) {
  json::Value out = json::Value::array();
  for (const AttachedFile& f : files) {
    json::Value item = json::Value::object({{"name", json::Value::string(f.name)}});
    if (!f.type.empty()) item.set("type", json::Value::string(f.type));
    if (f.size) item.set("size", json::Value::integer(static_cast<int64_t>(*f.size)));
    item.set("place", json::Value::string(f.place == AttachedFile::Place::pdf ? "pdf" : "xml"));
    if (f.description) item.set("description", json::Value::string(*f.description));
    if (!f.container.empty()) item.set("container", json::Value::string(f.container));
    out.arrayValue().push_back(std::move(item));
  }
  return out;
}

std::string describe(const AttachedFile& f) {
  using AttachedFileNames::printable;
  std::string size = f.size ? grouped(*f.size) + " Bytes"
                            : "gr\u00f6\u00dfer als " +
                                  std::to_string(AttachedFiles::maximumBytes >> 20) +
                                  " MB oder nicht lesbar";
  std::string line =
      printable(f.name) + " (" + (f.type.empty() ? "" : printable(f.type) + ", ") + size + ")";
  if (f.place == AttachedFile::Place::pdf) return line + ", an der PDF-Datei";
  line += ", in der E-Rechnung " + printable(f.container);
  if (f.description) line += ": " + printable(*f.description);
  return line;
}

}  // namespace pendro
