// A note a change of the library writes before its first step and removes
// after its last: what the change is about to do, so that the next change
// can complete it (or undo it) when the process was killed in between.
//
// Notes live in root/.pendro/intents/, one small JSON file per change
// (named by a random id, written in one step), which readers never look
// at. See README, "The library folder", for the format.
#ifndef PENDRO_LIBRARY_INTENT_NOTE_H_
#define PENDRO_LIBRARY_INTENT_NOTE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "library/stored_document.h"

namespace pendro {

struct IntentNote {
  enum class Kind {
    move,    // a PDF of the library gets a new name, then its record
    remove,  // a PDF goes, then its record and text
    absorb,  // a PDF comes from another library, with its record and text
    import,  // a PDF comes from the legacy PDF folder, then its record
    trash,   // a PDF goes into the desktop's trash, then its record and text
    add,     // new documents: each PDF and text from a temporary file, then its record
  };
  // add: one new document.
  struct Part {
    Uuid id;
    std::string pdf;   // the temporary file in Documents that holds the PDF
    std::string text;  // the temporary file in Records that holds the text; empty: none
    std::string to;    // the PDF's file name in Documents
    DocumentRecord record;
    friend bool operator==(const Part&, const Part&) = default;
  };
  Kind kind = Kind::move;
  Uuid id;
  // move, remove: the PDF's file name in Documents before the change;
  // absorb, import: the absolute path it comes from.
  std::string from;
  // The PDF's file name in Documents after the change (not for remove);
  // trash: the home trash folder.
  std::string to;
  // The record to write once the PDF stands at `to` (not for remove).
  std::optional<DocumentRecord> record;
  // absorb: the other library's Records folder, whose record and text of
  // `id` go once this library has both.
  std::string otherRecords;
  // add: the new documents, in order (id, from, to and record unused).
  std::vector<Part> parts;

  friend bool operator==(const IntentNote&, const IntentNote&) = default;
};

// The ending of a note's file name; a note whose change is not ready to be
// completed yet (its files are still being written) ends in kPendingIntent.
inline constexpr const char* kIntentExtension = ".json";
inline constexpr const char* kPendingIntent = ".pending";

// The folder of the notes under a library's root.
std::filesystem::path intentFolder(const std::filesystem::path& root);

// The note as one compact JSON object, and back; none for anything that is
// not a whole note.
std::string encodeIntent(const IntentNote& note);
std::optional<IntentNote> decodeIntent(std::string_view bytes);

}  // namespace pendro

#endif  // PENDRO_LIBRARY_INTENT_NOTE_H_
