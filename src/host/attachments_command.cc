// pendro attachments: the files a PDF, an e-invoice in XML or a document
// of the library carries (attached to the PDF, or inside the XML), listed
// and taken out into a folder.
#include <fstream>
#include <ostream>
#include <set>

#include "base/json.h"
#include "host/add_inputs.h"
#include "host/commands.h"
#include "host/input.h"
#include "host/input_error.h"
#include "host/messages.h"
#include "library/file_naming.h"
#include "platform/file_system.h"
#include "understanding/attached_files.h"

namespace pendro::host {

namespace fs = std::filesystem;

namespace {

// The beginning of a file, enough to tell a PDF from XML.
std::string headOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(8192, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// The attachments of the e-invoice in the XML file at `path`. Reads no
// more than an e-invoice may have, so that a huge file is refused as
// quickly. Throws InputError.
AttachedFiles ofXmlFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::optional<std::string> xml =
      in ? readAtMost(in, EInvoiceReader::maximumFileBytes) : std::nullopt;
  if (!xml) throw InputError(InputProblem::unreadable);
  return AttachedFiles::ofInvoice(eInvoiceOf(*xml, path.filename().string()));
}

// The files of what `word` names: a PDF, an e-invoice in XML, or the id of
// a document of the library. Throws InputError for a file not taken.
AttachedFiles attachedFiles(Context& ctx, const std::string& word) {
  const fs::path path = ctx.path(word);
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    std::optional<Uuid> id = Uuid::parse(word);
    if (!id) throw InputError(InputProblem::missing);
    std::optional<fs::path> pdf;
    ctx.library()->read([&](DocumentLibrary::View& view) {
      pdf.reset();  // read() may run this again
      if (std::optional<size_t> i = view.find(*id)) pdf = view.document(*i).url;
    });
    if (!pdf) throw DocumentLibraryError::notFound();
    return AttachedFiles::ofPdf(*pdf);
  }
  if (fs::is_directory(status)) throw InputError(InputProblem::folder);
  const std::string head = headOf(path);
  if (hasPdfHeader(head)) return AttachedFiles::ofPdf(path);
  if (EInvoiceReader::looksLikeEInvoice(head)) return ofXmlFile(path);
  throw Failure(word + ": weder eine PDF-Datei noch eine E-Rechnung in XML.");
}

// The same, with the word named in the message of an input not taken.
AttachedFiles attachedFilesOf(Context& ctx, const std::string& word) {
  try {
    return attachedFiles(ctx, word);
  } catch (const InputError& e) {
    throw Failure(word + ": " + describeFailure(e));
  }
}

// Writes `data` into `folder` under the first free name for `safe`,
// skipping the names the folder holds in any letter case, and the next one
// when another process takes a name first. Never overwrites.
fs::path writeFree(const fs::path& folder, const std::string& safe, const std::string& data,
                   std::set<std::string>& taken) {
  for (int n = 1;; ++n) {
    std::string name = AttachedFileNames::candidate(safe, n);
    if (taken.count(naming::folded(name))) continue;
    try {
      writeNewFile(folder / name, data);
      taken.insert(naming::folded(name));
      return folder / name;
    } catch (const FileSystemError& e) {
      if (e.code() != std::errc::file_exists) throw;
      taken.insert(naming::folded(name));
    }
  }
}

// Takes every file out into `folder`; all are read first, so that a file
// that cannot be read leaves the folder as it was.
std::vector<fs::path> extract(Context& ctx, const AttachedFiles& files, const std::string& target) {
  const fs::path folder = ctx.path(target);
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw Failure("Den Ordner " + folder.string() + " gibt es nicht.");
  std::vector<std::string> contents;
  for (size_t i = 0; i < files.list().size(); ++i) {
    std::optional<std::string> data = files.data(i);
    if (!data) {
      throw Failure(AttachedFileNames::printable(files.list()[i].name) +
                    ": Der Anhang ist gr\u00f6\u00dfer als " +
                    std::to_string(AttachedFiles::maximumBytes >> 20) +
                    " MB oder nicht lesbar; es wurde nichts geschrieben.");
    }
    contents.push_back(std::move(*data));
  }
  std::set<std::string> taken;
  for (const std::string& name :
       machineFileSystem().listNames(folder).value_or(std::vector<std::string>()))
    taken.insert(naming::folded(name));
  std::vector<fs::path> written;
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string safe = AttachedFileNames::safeName(files.list()[i].name);
    written.push_back(writeFree(folder, safe, contents[i], taken));
  }
  return written;
}

}  // namespace

int runAttachments(Context& ctx) {
  const AttachedFiles files = attachedFilesOf(ctx, ctx.words[0]);
  std::vector<fs::path> written;
  if (std::optional<std::string> folder = ctx.option("extract"))
    written = extract(ctx, files, *folder);
  if (ctx.flag("json")) {
    json::Value list = toJson(files.list());
    for (size_t i = 0; i < written.size(); ++i)
      list.arrayValue()[i].set("file", json::Value::string(written[i].string()));
    ctx.io.out << json::write(list) << "\n";
    return 0;
  }
  if (files.list().empty()) ctx.io.out << "Keine Anh\u00e4nge.\n";
  for (const AttachedFile& f : files.list()) ctx.io.out << describe(f) << "\n";
  for (const fs::path& p : written) ctx.io.out << "Geschrieben: " << p.string() << "\n";
  return 0;
}

}  // namespace pendro::host
