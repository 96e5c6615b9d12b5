/*
 * Checks and repairs the strings of a ReadDocument through one shared walk, so that both cover the
 * same fields; a text field added to the struct must be added to that walk, or neither will see
 * it.
 */
#include "understanding/read_document.h"

#include "base/text.h"

namespace pendro {

namespace {

// Calls `visit` with every text of `document`, until it returns false.
template <typename Document, typename Visit>
bool everyText(Document& document, Visit visit) {
  if (!visit(document.text)) return false;
  if (document.heading && !visit(*document.heading)) return false;
  for (auto& money : document.amounts) {
    if (!visit(money.currency) || !visit(money.line)) return false;
  }
  for (auto& mention : document.dates) {
    if (!visit(mention.line)) return false;
  }
  for (auto& email : document.emails) {
    if (!visit(email)) return false;
  }
  return true;
}

}  // namespace

bool hasValidText(const ReadDocument& document) {
  return everyText(document, [](const std::string& s) { return text::isValidUtf8(s); });
}

ReadDocument withValidText(ReadDocument document) {
  everyText(document, [](std::string& s) {
    if (!text::isValidUtf8(s)) s = text::validUtf8(s);
    // Returning true keeps the walk going after a repair, so later strings are reached too.
    return true;
  });
  return document;
}

}  // namespace pendro
