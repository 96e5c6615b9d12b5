/*
 * Turns exceptions and library values into the German text that commands print. describeFailure
 * tests the exception's dynamic type branch by branch, the first match deciding, and hands input
 * problems to describeInput and file operations to verb. What no branch knows falls through to the
 * exception's own what().
 */
#include "host/messages.h"

#include <cerrno>

#include "access/tool_behaviours.h"
#include "host/input.h"
#include "host/input_error.h"
#include "library/document_library.h"
#include "library/stored_document.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"
#include "platform/text_recognizer.h"

namespace pendro::host {

namespace {

// The infinitive fills the gap after "nicht" in describeFailure, as in "Konnte <path> nicht lesen:
// <cause>." Reading shares the final return with values outside the enum, so the result is never
// null.
const char* verb(FileOperation operation) {
  switch (operation) {
    case FileOperation::write:
    case FileOperation::append:
      return "schreiben";
    case FileOperation::move:
      return "verschieben";
    case FileOperation::remove:
      return "l\u00f6schen";
    case FileOperation::lock:
      return "sperren";
    case FileOperation::read:
      break;
  }
  return "lesen";
}

// The two size messages round differently: tooLarge goes through sizeForPeople, so 512 KiB reads
// "512 kB", while eInvoiceTooLarge shifts by 20 bits and drops any part of a MB. Only the empty
// case looks at standardInput().
std::string describeInput(const InputError& error) {
  switch (error.problem()) {
    case InputProblem::missing:
      return "Die Datei gibt es nicht.";
    case InputProblem::folder:
      return "Das ist ein Ordner, keine Datei.";
    case InputProblem::unreadable:
      break;
    case InputProblem::empty:
      return error.standardInput() ? "Die Standardeingabe ist leer." : "Die Datei ist leer.";
    case InputProblem::tooLarge:
      return "Die Datei ist zu gro\u00df (h\u00f6chstens " + sizeForPeople(error.limit()) + ").";
    case InputProblem::notUtf8:
      return "Der Text ist kein UTF-8.";
    case InputProblem::notImage:
      return "kein lesbares Bild.";
    case InputProblem::eInvoiceTooLarge:
      return "Die E-Rechnung ist gr\u00f6\u00dfer als " + std::to_string(error.limit() >> 20) +
             " MB.";
    case InputProblem::notEInvoice:
      return "keine lesbare E-Rechnung (UBL oder CII).";
    case InputProblem::noEInvoiceData:
      return "keine lesbare E-Rechnung.";
    case InputProblem::otherKind:
      return "\u00fcbersprungen: weder PDF noch Bild (JPEG, PNG, TIFF) noch E-Rechnung (XML).";
    case InputProblem::notPdf:
      return "keine lesbare PDF-Datei.";
  }
  return "Die Datei ist nicht lesbar.";
}

}  // namespace

std::string describeFailure(const std::exception& error) {
  // The cause is held as an exception_ptr, so rethrowing it is the way to reach its type; the
  // recursion then words it like any other failure. It must be non-null and derive from
  // std::exception, as nothing else is caught here.
  if (auto* e = dynamic_cast<const UnfinishedChange*>(&error)) {
    std::string cause;
    try {
      std::rethrow_exception(e->cause());
    } catch (const std::exception& c) {
      cause = describeFailure(c);
    }
    return cause + " Die PDF-Datei hei\u00dft schon \u201E" + e->filename() +
           "\u201C; der n\u00e4chste Befehl, der die Bibliothek \u00e4ndert, schlie\u00dft die "
           "\u00c4nderung ab.";
  }
  if (auto* e = dynamic_cast<const DocumentLibraryError*>(&error))
    return std::string(e->errorDescription());
  if (auto* e = dynamic_cast<const FileSystemError*>(&error)) {
    return "Konnte " + e->path().string() + " nicht " + verb(e->operation()) + ": " +
           describeCause(e->code()) + ".";
  }
  // Needs its own branch, since what() of every InputError is the same fixed English text.
  if (auto* e = dynamic_cast<const InputError*>(&error)) return describeInput(*e);
  if (auto* e = dynamic_cast<const LegacyHistoryError*>(&error))
    return std::string("Der Scanverlauf ist nicht lesbar: ") + e->what();
  if (dynamic_cast<const CorruptFileError*>(&error)) return "keine lesbare PDF-Datei.";
  if (auto* e = dynamic_cast<const TextRecognitionError*>(&error))
    return std::string("Die Texterkennung ist fehlgeschlagen: ") + e->what();
  // Also takes std::filesystem::filesystem_error, which derives from system_error; the message
  // then gives the cause but no path.
  if (auto* e = dynamic_cast<const std::system_error*>(&error))
    return "Ein Systemaufruf ist fehlgeschlagen: " + describeCause(e->code()) + ".";
  return error.what();
}

std::string documentLine(const StoredDocument& document) { return "- " + tools::line(document); }

std::string documentCount(size_t n) {
  // Only exactly 1 is singular, so 0 gives "0 Dokumente".
  return std::to_string(n) + (n == 1 ? " Dokument" : " Dokumente");
}

// Uses the machine's zone, unlike the UTC twins in the JSON output, so the two can show different
// hours or even days for one moment.
std::string localTime(Date date) {
  return dates::format(date, "yyyy-MM-dd HH:mm:ss", dates::machineTimeZone());
}

}  // namespace pendro::host
