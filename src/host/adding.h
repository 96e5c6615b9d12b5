// Bringing inputs into the library as `pendro add` and `pendro inbox` do:
// each input is read, turned into a PDF (host/add_inputs.h) and analysed on
// the next free core, and added as soon as it and every input before it are
// done, so that an interruption keeps every finished document. At most a
// few inputs per core are held in memory at once, however many there are;
// each core keeps one recognition engine from input to input, and a photo
// is recognised once, for its text layer and its analysis together.
//
// A file whose PDF is byte for byte one in the library (SHA-256), or a
// photo whose own bytes are those a document was made from, is not added
// again unless duplicates are allowed.
#ifndef PENDRO_HOST_ADDING_H_
#define PENDRO_HOST_ADDING_H_

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "host/add_inputs.h"
#include "host/interruption.h"
#include "library/document_library.h"

namespace pendro::host {

struct AddOptions {
  std::optional<std::string> name;  // the name a person gave every input
  bool allowDuplicates = false;
};

// A document already in the library.
struct KnownDocument {
  Uuid id;
  std::string name;
};

// What became of one input.
struct AddResult {
  std::string label;                         // the input, as messages name it
  std::optional<StoredDocument> added;       // the new document
  std::optional<KnownDocument> duplicateOf;  // the document it is a copy of
  std::string error;                         // the German reason it was not added
  bool skipped = false;                      // an input of a kind that is not taken
};

// Adds the inputs ("-" read from `in`) on all cores; calls `onResult` on
// the calling thread for each input, in their order, right after it was
// added or failed. With `interruption`, stops taking up new inputs once it
// was requested and makes each change under its lock. Whether every input
// was handled (false: interrupted).
bool addInputs(DocumentLibrary& library, const std::vector<AddInput>& inputs,
               const AddOptions& options, std::istream& in, Interruption* interruption,
               const std::function<void(AddResult&&)>& onResult);

// The line that tells which input became which document:
// "scan.jpg → Beleg REWE 2026-11-28 (Beleg, 2026-11-28, 23,47 €)".
std::string addedLine(const std::string& input, const StoredDocument& document);

// The temporary PDFs of the analyses in hand are removed (before the
// process ends at once).
void removeTemporaryPdfs();

}  // namespace pendro::host

#endif  // PENDRO_HOST_ADDING_H_
