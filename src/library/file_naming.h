// How the PDFs of a library are named: the default name of a new scan and
// its recognition, the cleaning of any proposed name into a file stem, the
// scan date added to suggested names, and the re-labelling of titles when a
// document's category changes. Pure string operations; the search for a
// free file name needs a folder listing and lives with the store.
#ifndef PENDRO_LIBRARY_FILE_NAMING_H_
#define PENDRO_LIBRARY_FILE_NAMING_H_

#include <string>
#include <string_view>

#include "base/date.h"
#include "library/document_model.h"

namespace pendro::naming {

// "Scan yyyy-MM-dd HH.mm.ss" on the wall clock of `timeZone` (default: the
// machine's).
std::string defaultName(Date date);
std::string defaultName(Date date, std::string_view timeZone);

// Whether `stem` is a default name: the current form (seconds and a
// collision number optional) or the older "Scan_yyyy-MM-dd_HH-mm-ss".
bool isDefaultName(std::string_view stem);

// Cleans any proposed name into a file stem (possibly empty): no path
// separators or colons, no control or format characters, no ".pdf"
// extension, no leading dots, no surrounding blanks, at most 120
// characters.
std::string sanitized(std::string_view name);

// A file name as names are compared within a folder: in canonical
// composition (NFC) and lower case.
std::string folded(std::string_view filename);

// Whether two names are one name: equal in canonical composition (NFC),
// as the library keeps names. A name typed in a shell may come decomposed.
bool sameName(std::string_view a, std::string_view b);

// The n-th name tried for a file of `stem` (n from 1): stem + ".pdf", then
// stem + " 2.pdf", stem + " 3.pdf", ...; the first that no file in the
// folder goes by (compared folded) is free. Another `extension` (with its
// dot, or empty for none) takes the place of ".pdf".
std::string candidateFilename(std::string_view stem, int n, std::string_view extension = ".pdf");

// The stem to use for a name an analysis suggested: with the scan date
// appended unless the insight has a document date or the name carries a
// date already.
std::string datedName(std::string_view name, const DocumentInsight& insight, Date scannedAt);
std::string datedName(std::string_view name, const DocumentInsight& insight, Date scannedAt,
                      std::string_view timeZone);

// The title re-labelled for a new category: a title that starts with the
// old category's label gets the new one in its place; any other title gets
// the new label in front (none for `other`, which is labelled "Dokument").
std::string retitled(std::string_view title, DocumentCategory from, DocumentCategory to);

// A name that stays inside the folder it is joined to: not empty, not "."
// or "..", without "/" or NUL.
bool isPlainName(std::string_view name);

// A file name without its ".pdf" (the document's name), or without its last
// extension when it has no ".pdf".
std::string stemOf(std::string_view filename);

}  // namespace pendro::naming

#endif  // PENDRO_LIBRARY_FILE_NAMING_H_
