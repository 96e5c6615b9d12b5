/*
 * Wraps ICU's string type for case changes: each call aliases the input, lets ICU change it and
 * copies the result out.
 */
#include "separation/text16.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pendro::text16 {

namespace {

// `s` without a copy; ICU copies it on the first change.
icu::UnicodeString alias(std::u16string_view s) {
  // A default-constructed view has a null data pointer, so an empty text passes a literal instead.
  // `false` tells ICU that no NUL has to follow the text.
  return icu::UnicodeString(false, s.empty() ? u"" : s.data(), static_cast<int32_t>(s.size()));
}

std::u16string copyOf(const icu::UnicodeString& u) {
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

}  // namespace

std::u16string gefaltet(std::u16string_view s) {
  icu::UnicodeString u = alias(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return copyOf(u);
}

std::u16string klein(std::u16string_view s) {
  icu::UnicodeString u = alias(s);
  u.toLower(icu::Locale::getRoot());
  return copyOf(u);
}

bool hatZiffer(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace pendro::text16
