#include "host/messages.h"

#include <cerrno>

#include "access/tool_behaviours.h"
#include "library/document_library.h"
#include "library/stored_document.h"
#include "platform/file_system.h"
#include "platform/pdf_document.h"
#include "platform/text_recognizer.h"

namespace pendro::host {

namespace {

std::string verb(const std::string& operation) {
  if (operation == "write" || operation == "append") return "schreiben";
  if (operation == "move") return "verschieben";
  if (operation == "remove") return "l\u00f6schen";
  if (operation == "lock") return "sperren";
  return "lesen";
}

}  // namespace

std::string describeCause(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    switch (code.value()) {
      case EACCES:
      case EPERM:
        return "keine Berechtigung";
      case EROFS:
        return "das Dateisystem ist nur lesbar";
      case ENOENT:
        return "nicht vorhanden";
      case ENOSPC:
        return "kein Platz mehr auf dem Datentr\u00e4ger";
      case EDQUOT:
        return "das Kontingent ist ersch\u00f6pft";
      case EEXIST:
        return "existiert schon";
      case ENOTDIR:
        return "ein Teil des Pfads ist kein Ordner";
      case EISDIR:
        return "ist ein Ordner";
      case ENAMETOOLONG:
        return "der Name ist zu lang";
      case EIO:
        return "Ein-/Ausgabefehler";
    }
  }
  return "Fehler " + std::to_string(code.value()) + " (" + code.message() + ")";
}

std::string describeFailure(const std::exception& error) {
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
  if (auto* e = dynamic_cast<const LegacyHistoryError*>(&error))
    return std::string("Der Scanverlauf ist nicht lesbar: ") + e->what();
  if (dynamic_cast<const CorruptFileError*>(&error)) return "keine lesbare PDF-Datei.";
  if (auto* e = dynamic_cast<const TextRecognitionError*>(&error))
    return std::string("Die Texterkennung ist fehlgeschlagen: ") + e->what();
  if (auto* e = dynamic_cast<const std::system_error*>(&error))
    return "Ein Systemaufruf ist fehlgeschlagen: " + describeCause(e->code()) + ".";
  return error.what();
}

std::string documentLine(const StoredDocument& document) { return "- " + tools::line(document); }

std::string documentCount(size_t n) {
  return std::to_string(n) + (n == 1 ? " Dokument" : " Dokumente");
}

std::string localTime(Date date) {
  return dates::format(date, "yyyy-MM-dd HH:mm:ss", dates::machineTimeZone());
}

}  // namespace pendro::host
