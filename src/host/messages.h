// The German texts the pendro program shows for failures, and the local
// time its readable output uses.
#ifndef PENDRO_HOST_MESSAGES_H_
#define PENDRO_HOST_MESSAGES_H_

#include <exception>
#include <string>
#include <system_error>

#include "base/date.h"
#include "library/stored_document.h"
#include "platform/file_system.h"  // describeCause, which the commands' messages use

namespace pendro::host {

// One German sentence for a failure: the store's own texts for
// DocumentLibraryError and LegacyHistoryError, why an input is not taken
// (InputError), the failed operation, path and cause for file-system and
// system errors.
std::string describeFailure(const std::exception& error);

// A document's line as pendro-cli list shows it: "- id <UUID> · name · …".
std::string documentLine(const StoredDocument& document);

// "1 Dokument", "3 Dokumente".
std::string documentCount(size_t n);

// "yyyy-MM-dd HH:mm:ss" on the machine's wall clock ($TZ when set).
std::string localTime(Date date);

}  // namespace pendro::host

#endif  // PENDRO_HOST_MESSAGES_H_
