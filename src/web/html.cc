/*
 * Builds HTML and query strings by appending to a std::string. The title, action, token, labels
 * and button text go through escape, while body, fields and table are inserted as they are, so
 * callers must pass finished HTML there. page wraps a body in the head, navigation and heading,
 * and postForm puts the frame's token into a form. query writes a raw & between pairs, so its
 * result still needs escape inside an attribute.
 */
#include "web/html.h"

namespace pendro::web {

std::string escape(std::string_view text) {
  std::string out;
  // Only a lower bound: each escaped character makes the result longer than the text.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned keeps c >> 4 within 0..15 for bytes above 0x7F. An ü in UTF-8 (C3
  // BC) becomes %C3%BC, and a space becomes %20, not +.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (value.empty()) continue;
    // Testing out rather than the loop position gives the first written pair its "?" even when
    // earlier pairs were skipped. Only the value is encoded, so keys must be plain URL names.
    out += out.empty() ? "?" : "&";
    out += key + "=" + urlEncode(value);
  }
  return out;
}

namespace {

struct NavEntry {
  const char* path;
  const char* label;
  bool changes;  // hidden in read-only mode
};

constexpr NavEntry kNavigation[] = {
    {"/", "Bibliothek", false},         {"/fristen", "Fristen", false},
    {"/ki-zugang", "KI-Zugang", false}, {"/hinzufuegen", "Hinzuf\u00fcgen", true},
    {"/aufteilen", "Aufteilen", true},
};

}  // namespace

std::string page(const Frame& frame, std::string_view body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta name=\"color-scheme\" content=\"light dark\">"
      "<title>" +
      escape(frame.title) +
      " \u2013 Pendro</title>"
      "<link rel=\"stylesheet\" href=\"/static/pendro.css\">"
      "<script src=\"/static/pendro.js\" defer></script></head><body>"
      "<a class=\"skip\" href=\"#inhalt\">Zum Inhalt springen</a>"
      "<header><nav aria-label=\"Hauptnavigation\"><span class=\"brand\">Pendro</span><ul>";
  for (const NavEntry& e : kNavigation) {
    if (e.changes && frame.readOnly) continue;
    out += "<li><a href=\"" + std::string(e.path) + "\"";
    // Compares the whole path, so a frame whose active matches no entry marks none.
    if (frame.active == e.path) out += " aria-current=\"page\"";
    out += ">" + std::string(e.label) + "</a></li>";
  }
  out += "</ul>";
  if (frame.readOnly) out += "<span class=\"badge\">Nur lesen</span>";
  out += "</nav></header><main id=\"inhalt\"><h1>" + escape(frame.title) + "</h1>";
  out += body;
  out += "</main></body></html>\n";
  return out;
}

std::string postForm(const Frame& frame, const std::string& action, std::string_view fields,
                     const std::string& button, const std::string& buttonClass) {
  std::string out = "<form method=\"post\" action=\"" + escape(action) +
                    "\"><input type=\"hidden\" name=\"csrf\" value=\"" + escape(frame.formToken) +
                    "\">";
  out += fields;
  out += "<button type=\"submit\"";
  // The class attribute appears only when a class is given, and it is written without escaping, so
  // pass a fixed name.
  if (!buttonClass.empty()) out += " class=\"" + buttonClass + "\"";
  out += ">" + escape(button) + "</button></form>";
  return out;
}

std::string wideTable(std::string_view label, std::string_view table) {
  return "<div class=\"breit\" role=\"region\" tabindex=\"0\" aria-label=\"" + escape(label) +
         "\">" + std::string(table) + "</div>";
}

}  // namespace pendro::web
