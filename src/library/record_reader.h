// A fast reader for record files of the usual shape. Listing a library
// decodes every record file on every call, so this reads the bytes straight
// into a DocumentRecord, without building a JSON tree first. It accepts
// only what it can judge with certainty: for anything unusual (a syntax
// error, a value of the wrong type, a repeated key, an escaped key, deep
// nesting) it gives up, and the caller decodes the general way, which has
// the final word. Where it does give a record, it is the record the general
// way gives.
#ifndef PENDRO_LIBRARY_RECORD_READER_H_
#define PENDRO_LIBRARY_RECORD_READER_H_

#include <optional>
#include <string_view>

#include "library/stored_document.h"

namespace pendro::recordreader {

// Reads `bytes` into `out` (a default record); false when unsure, with
// `out` left in any state.
bool readPlainRecord(std::string_view bytes, DocumentRecord& out);
std::optional<DocumentRecord> readPlainRecord(std::string_view bytes);

}  // namespace pendro::recordreader

#endif  // PENDRO_LIBRARY_RECORD_READER_H_
