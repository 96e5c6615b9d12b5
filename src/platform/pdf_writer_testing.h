// A small PDF writer for test fixtures: pages with lines of text in the
// standard Helvetica fonts, a full-page image, a creator entry, attached
// files, optional RC4 password protection, and deliberately broken page
// trees; and a page so written, drawn into a bitmap. Header-only so that
// tests of several modules and the fixture tool can share it.
#ifndef PENDRO_PLATFORM_PDF_WRITER_TESTING_H_
#define PENDRO_PLATFORM_PDF_WRITER_TESTING_H_

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf_document.h"

namespace pendro::testing {

struct PdfTextRun {
  double x = 72;
  double y = 770;
  double size = 11;
  std::string text;  // UTF-8; written in WinAnsi, others become '?'
  bool bold = false;
};

// An image drawn over the whole media box. `data` is already encoded with
// `filter` (empty for raw samples).
struct PdfImage {
  int width = 0;
  int height = 0;
  int bitsPerComponent = 8;
  std::string colorSpace = "DeviceGray";
  std::string filter;       // "FlateDecode", "DCTDecode", "CCITTFaxDecode" or ""
  std::string decodeParms;  // dictionary text, e.g. "<</K -1/Columns 100>>"
  std::string data;
};

struct PdfPageSpec {
  PdfBox mediaBox{0, 0, 595, 842};
  std::vector<PdfTextRun> runs;
  std::optional<PdfImage> image;
  int rotate = 0;
  // The page tree points at an object that does not exist.
  bool missing = false;
};

// A file attached to the document the way PDF/A-3 e-invoices carry their
// XML: a file specification with the embedded stream, listed in the
// catalogue's EmbeddedFiles name tree and in its /AF array.
struct PdfFileAttachment {
  std::string name;  // UTF-8
  std::string data;  // stored unfiltered
  std::string mimeType = "text/xml";
  // The size the file specification states (/Params /Size): the data's
  // length when unset; negative writes no size at all.
  std::optional<int64_t> declaredSize;
};

struct PdfSpec {
  std::vector<PdfPageSpec> pages;
  std::string creator;       // empty: no Creator entry
  std::string userPassword;  // non-empty: RC4 (40 bit) with this user password
  std::vector<PdfFileAttachment> attachments;
};

namespace pdf_writer_detail {

inline std::string md5(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

inline std::string rc4(std::string_view key, std::string_view data) {
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<uint8_t>(key[i % key.size()])) & 0xff;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 0xff]);
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The code points of UTF-8 text (lenient: no validation).
inline std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t cp = c;
    int len = 1;
    if (c >= 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xc0) {
      len = 2;
      cp = c & 0x1f;
    }
    for (int k = 1; k < len && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3f);
    i += len;
    out += static_cast<char32_t>(cp);
  }
  return out;
}

// A PDF text string as common writers make one: PDFDocEncoding (written
// here as Latin-1, which agrees on every letter) when it suffices, else
// UTF-16BE behind its byte order mark.
inline std::string textString(std::string_view utf8) {
  std::u32string cps = codePoints(utf8);
  if (std::all_of(cps.begin(), cps.end(), [](char32_t cp) { return cp <= 0xff; })) {
    return std::string(cps.begin(), cps.end());
  }
  std::string out = "\xFE\xFF";
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xff);
  };
  for (char32_t cp : cps) {
    if (cp >= 0x10000) {
      unit(0xd800 + ((cp - 0x10000) >> 10));
      unit(0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      unit(cp);
    }
  }
  return out;
}

// UTF-8 to WinAnsiEncoding, '?' for what it lacks.
inline std::string winAnsi(std::string_view utf8) {
  std::string out;
  for (char32_t cp : codePoints(utf8)) {
    if (cp < 0x80 || (cp >= 0xa0 && cp <= 0xff)) {
      out += static_cast<char>(cp);
      continue;
    }
    switch (cp) {
      case 0x20ac:
        out += '\x80';
        break;
      case 0x201a:
        out += '\x82';
        break;
      case 0x201e:
        out += '\x84';
        break;
      case 0x2026:
        out += '\x85';
        break;
      case 0x2018:
        out += '\x91';
        break;
      case 0x2019:
        out += '\x92';
        break;
      case 0x201c:
        out += '\x93';
        break;
      case 0x201d:
        out += '\x94';
        break;
      case 0x2022:
        out += '\x95';
        break;
      case 0x2013:
        out += '\x96';
        break;
      case 0x2014:
        out += '\x97';
        break;
      default:
        out += '?';
    }
  }
  return out;
}

inline std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A PDF name object for `text`: "/" and every delimiter, blank or
// non-ASCII byte written as #XX.
inline std::string name(std::string_view text) {
  std::string out = "/";
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7f ||
        std::string_view("/#()<>[]{}%").find(c) != std::string_view::npos) {
      out += '#' + hex(std::string_view(reinterpret_cast<const char*>(&c), 1));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string literal(std::string_view bytes) {
  std::string out = "(";
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

}  // namespace pdf_writer_detail

// The bytes of a PDF file for `spec`.
inline std::string writePdf(const PdfSpec& spec) {
  namespace d = pdf_writer_detail;
  static const std::string kPadding(
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
      "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
      32);
  const bool encrypt = !spec.userPassword.empty();
  const std::string fileId = d::md5("pendro fixture " + spec.creator);
  std::string key, ownerEntry, userEntry;
  const int32_t permissions = -44;
  if (encrypt) {
    auto pad = [&](const std::string& pw) { return (pw + kPadding).substr(0, 32); };
    std::string ownerKey = d::md5(pad(spec.userPassword + "-owner")).substr(0, 5);
    ownerEntry = d::rc4(ownerKey, pad(spec.userPassword));
    std::string p(4, '\0');
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((permissions >> (8 * i)) & 0xff);
    key = d::md5(pad(spec.userPassword) + ownerEntry + p + fileId).substr(0, 5);
    userEntry = d::rc4(key, kPadding);
  }
  auto crypt = [&](int object, std::string_view data) -> std::string {
    if (!encrypt) return std::string(data);
    std::string salt = key;
    salt += static_cast<char>(object & 0xff);
    salt += static_cast<char>((object >> 8) & 0xff);
    salt += static_cast<char>((object >> 16) & 0xff);
    salt += std::string(2, '\0');
    return d::rc4(d::md5(salt).substr(0, 10), data);
  };
  auto str = [&](int object, std::string_view text) {
    return encrypt ? "<" + d::hex(crypt(object, text)) + ">" : d::literal(text);
  };

  // Objects: 1 catalog, 2 page tree, 3 and 4 fonts, then per page the page,
  // its content and its image; then per attachment its file specification
  // and its stream; then the information and encryption entries.
  std::vector<std::string> objects(4);
  std::vector<int> pageObjects;
  const int firstPage = 5;
  int next = firstPage;
  for (const PdfPageSpec& page : spec.pages) {
    pageObjects.push_back(page.missing ? 900000 : next);
    if (!page.missing) next += page.image ? 3 : 2;
  }
  std::string kids;
  for (int n : pageObjects) kids += std::to_string(n) + " 0 R ";
  objects[0] = "<</Type/Catalog/Pages 2 0 R>>";
  objects[1] = "<</Type/Pages/Count " + std::to_string(spec.pages.size()) + "/Kids[" + kids + "]>>";
  objects[2] = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>";
  objects[3] = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>";
  for (const PdfPageSpec& page : spec.pages) {
    if (page.missing) continue;
    int self = static_cast<int>(objects.size()) + 1;
    const PdfBox& b = page.mediaBox;
    std::string content;
    if (page.image) {
      content += "q " + d::number(b.width) + " 0 0 " + d::number(b.height) + " " + d::number(b.x) +
                 " " + d::number(b.y) + " cm /Im1 Do Q\n";
    }
    for (const PdfTextRun& run : page.runs) {
      content += "BT /" + std::string(run.bold ? "F2 " : "F1 ") + d::number(run.size) + " Tf " +
                 d::number(run.x) + " " + d::number(run.y) + " Td " +
                 d::literal(d::winAnsi(run.text)) + " Tj ET\n";
    }
    std::string resources = "/Font<</F1 3 0 R/F2 4 0 R>>";
    if (page.image) resources += "/XObject<</Im1 " + std::to_string(self + 2) + " 0 R>>";
    objects.push_back(
        "<</Type/Page/Parent 2 0 R/MediaBox[" + d::number(b.x) + " " + d::number(b.y) + " " +
        d::number(b.x + b.width) + " " + d::number(b.y + b.height) + "]" +
        (page.rotate ? "/Rotate " + std::to_string(page.rotate) : "") + "/Resources<<" + resources +
        ">>/Contents " + std::to_string(self + 1) + " 0 R>>");
    std::string body = crypt(self + 1, content);
    objects.push_back("<</Length " + std::to_string(body.size()) + ">>\nstream\n" + body +
                      "\nendstream");
    if (page.image) {
      const PdfImage& im = *page.image;
      std::string data = crypt(self + 2, im.data);
      std::string dict = "<</Type/XObject/Subtype/Image/Width " + std::to_string(im.width) +
                         "/Height " + std::to_string(im.height) + "/ColorSpace/" + im.colorSpace +
                         "/BitsPerComponent " + std::to_string(im.bitsPerComponent);
      if (!im.filter.empty()) dict += "/Filter/" + im.filter;
      if (!im.decodeParms.empty()) dict += "/DecodeParms" + im.decodeParms;
      dict += "/Length " + std::to_string(data.size()) + ">>";
      objects.push_back(dict + "\nstream\n" + data + "\nendstream");
    }
  }
  if (!spec.attachments.empty()) {
    // A name tree lists its keys in ascending order.
    std::vector<size_t> order(spec.attachments.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::string> keys;
    for (const PdfFileAttachment& a : spec.attachments) keys.push_back(d::textString(a.name));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::string names, files;
    for (size_t i : order) {
      const PdfFileAttachment& a = spec.attachments[i];
      int fileSpec = static_cast<int>(objects.size()) + 1;
      std::string ref = std::to_string(fileSpec + 1) + " 0 R";
      objects.push_back("<</Type/Filespec/F" + str(fileSpec, keys[i]) + "/UF" +
                        str(fileSpec, keys[i]) + "/AFRelationship/Alternative/EF<</F " + ref +
                        "/UF " + ref + ">>>>");
      std::string data = crypt(fileSpec + 1, a.data);
      int64_t size = a.declaredSize.value_or(static_cast<int64_t>(a.data.size()));
      std::string params = size >= 0 ? "/Params<</Size " + std::to_string(size) + ">>" : "";
      objects.push_back("<</Type/EmbeddedFile/Subtype" + d::name(a.mimeType) + params + "/Length " +
                        std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream");
      names += str(1, keys[i]) + " " + std::to_string(fileSpec) + " 0 R ";
      files += std::to_string(fileSpec) + " 0 R ";
    }
    objects[0] = "<</Type/Catalog/Pages 2 0 R/Names<</EmbeddedFiles<</Names[" + names +
                 "]>>>>/AF[" + files + "]>>";
  }
  int info = 0;
  if (!spec.creator.empty()) {
    info = static_cast<int>(objects.size()) + 1;
    objects.push_back("<</Creator" + str(info, spec.creator) + "/Producer" +
                      str(info, "pendro fixtures") + ">>");
  }
  int encryptObject = 0;
  if (encrypt) {
    encryptObject = static_cast<int>(objects.size()) + 1;
    objects.push_back("<</Filter/Standard/V 1/R 2/O<" + d::hex(ownerEntry) + ">/U<" +
                      d::hex(userEntry) + ">/P " + std::to_string(permissions) + ">>");
  }

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R";
  if (info) out += "/Info " + std::to_string(info) + " 0 R";
  if (encryptObject) out += "/Encrypt " + std::to_string(encryptObject) + " 0 R";
  out += "/ID[<" + d::hex(fileId) + "><" + d::hex(fileId) + ">]>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The page drawn by poppler at `scale` pixels per point, through a PDF
// file written at `scratch` and removed again; none when it cannot be
// drawn.
inline std::optional<Bitmap> drawPage(const PdfPageSpec& page, double scale,
                                      const std::filesystem::path& scratch) {
  PdfSpec spec;
  spec.pages = {page};
  {
    std::ofstream out(scratch, std::ios::binary);
    out << writePdf(spec);
  }
  std::optional<Bitmap> bitmap;
  if (auto doc = openPdf(scratch)) {
    if (auto first = doc->page(0)) {
      bitmap = first->draw(static_cast<int>(page.mediaBox.width * scale),
                           static_cast<int>(page.mediaBox.height * scale), scale);
    }
  }
  std::filesystem::remove(scratch);
  return bitmap;
}

}  // namespace pendro::testing

#endif  // PENDRO_PLATFORM_PDF_WRITER_TESTING_H_
