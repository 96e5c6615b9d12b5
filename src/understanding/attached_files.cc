#include "understanding/attached_files.h"

#include <unicode/uchar.h>

#include "base/text.h"
#include "library/file_naming.h"

namespace pendro {

namespace {

bool isControlOrFormat(UChar32 c) {
  int8_t type = u_charType(c);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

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

AttachedFiles AttachedFiles::ofPdf(const std::filesystem::path& pdf) {
  AttachedFiles files = ofPdf(pdf, nullptr);
  if (files.pdf_) {
    const PdfEmbeddedFiles& embedded = *files.pdf_;
    std::optional<EInvoice> invoice = EInvoiceReader::read(
        embedded.list(), [&](size_t i, size_t maxBytes) { return embedded.data(i, maxBytes); });
    if (invoice) files.addInvoice(*invoice);
  }
  return files;
}

AttachedFiles AttachedFiles::ofPdf(const std::filesystem::path& pdf, const EInvoice* invoice) {
  AttachedFiles files;
  files.pdf_ = std::make_shared<PdfEmbeddedFiles>(pdf);
  const std::vector<PdfAttachment>& listed = files.pdf_->list();
  for (size_t i = 0; i < listed.size(); ++i) {
    AttachedFile f;
    f.name = listed[i].name;
    f.type = listed[i].mimeType.value_or("");
    f.size = files.pdf_->size(i, maximumBytes);
    files.list_.push_back(std::move(f));
  }
  if (invoice) files.addInvoice(*invoice);
  return files;
}

AttachedFiles AttachedFiles::ofInvoice(const EInvoice& invoice) {
  AttachedFiles files;
  files.addInvoice(invoice);
  return files;
}

void AttachedFiles::addInvoice(const EInvoice& invoice) {
  for (const EInvoice::Attachment& a : invoice.attachments) {
    list_.push_back({.place = AttachedFile::Place::xml,
                     .name = a.name,
                     .type = a.mimeCode,
                     .size = a.data.size(),
                     .description = a.description,
                     .container = invoice.fileName});
    xmlData_.push_back(a.data);
  }
}

std::optional<std::string> AttachedFiles::data(size_t index) const {
  if (index >= list_.size()) return std::nullopt;
  size_t inPdf = list_.size() - xmlData_.size();
  if (index >= inPdf) return xmlData_[index - inPdf];
  return pdf_ ? pdf_->data(index, maximumBytes) : std::nullopt;
}

namespace AttachedFileNames {

std::string printable(std::string_view name) {
  if (!text::isValidUtf8(name)) return std::string(name.size(), '?');
  icu::UnicodeString in = text::toUnicode(name);
  icu::UnicodeString out;
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
    UChar32 c = in.char32At(i);
    out.append(isControlOrFormat(c) ? UChar32('?') : c);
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
  if (n <= 1) return std::string(safe);
  std::string ext = extensionOf(safe);
  std::string_view stem = ext.empty() ? safe : safe.substr(0, safe.size() - ext.size() - 1);
  return std::string(stem) + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext);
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
