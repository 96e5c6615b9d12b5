// Building the server's HTML: escaping, query strings and the frame every
// page shares (head, navigation, the form token for changes).
#ifndef PENDRO_WEB_HTML_H_
#define PENDRO_WEB_HTML_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendro::web {

// Text for an HTML element or a quoted attribute.
std::string escape(std::string_view text);
// A query value, percent-encoded (RFC 3986 unreserved characters stay).
std::string urlEncode(std::string_view text);
// "?a=1&b=2" of the pairs whose value is not empty ("" when none is).
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);

// What a page needs of its request beyond its own parameters.
struct Frame {
  std::string title;      // German, in the <title> and the heading
  std::string active;     // the navigation entry shown as current ("/", "/fristen", ...)
  std::string formToken;  // the session's form token
  bool readOnly = false;  // no forms that change anything
};

// A whole page around `body` (HTML).
std::string page(const Frame& frame, std::string_view body);
// A form that POSTs to `action` with the form token, its fields and a
// button labelled `button`.
std::string postForm(const Frame& frame, const std::string& action, std::string_view fields,
                     const std::string& button, const std::string& buttonClass = "");
// A table (HTML) inside a region that scrolls sideways on its own, named
// `label` for screen readers: at high zoom a wide table scrolls, not the page.
std::string wideTable(std::string_view label, std::string_view table);

}  // namespace pendro::web

#endif  // PENDRO_WEB_HTML_H_
