#include "utility/xml_bounds.h"

#include <cctype>
#include <vector>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The encoding an XML declaration names; none when it names none.
bool DeclaredEncodingReadable(std::string_view declaration) {
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  size_t i = at + 8;
  while (i < declaration.size() && IsSpace(declaration[i])) ++i;
  if (i >= declaration.size() || declaration[i] != '=') return false;
  ++i;
  while (i < declaration.size() && IsSpace(declaration[i])) ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return false;
  const size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return false;
  const std::string_view name = declaration.substr(i + 1, close - i - 1);
  for (std::string_view known : {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859-1", "latin1"}) {
    if (EqualNoCase(name, known)) return true;
  }
  return false;
}

}  // namespace

bool XmlWithinBounds(std::string_view text, const XmlBounds& bounds) {
  if (text.size() > bounds.max_bytes) return false;
  // UTF-16 and UTF-32 (with a byte-order mark or without): a NUL beside
  // the markup's ASCII, which the walk sees after every '<' and in every
  // tag. A NUL in text content the parsers refuse themselves.
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return false;
  if (!text.empty() && text[0] == '\0') return false;
  size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  if (text.substr(at, 5) == "<?xml") {
    const size_t end = text.find("?>", at);
    if (!DeclaredEncodingReadable(text.substr(at, end == std::string_view::npos ? end : end - at)))
      return false;
  }
  // Namespace declarations of each open element, and their sum.
  std::vector<size_t> declared;
  size_t inScope = 0;
  // Past the end of the text a parser stops with an error: what is left is
  // never parsed further, so the walk is done.
  auto skipTo = [&](size_t from, std::string_view end) {
    const size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
  };
  while (at < text.size()) {
    const size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    if (open + 1 < text.size() && text[open + 1] == '\0') return false;
    const std::string_view rest = text.substr(open);
    if (rest.substr(0, 4) == "<!--") {
      at = skipTo(open + 4, "-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      at = skipTo(open + 9, "]]>");
    } else if (rest.substr(0, 2) == "<?") {
      at = skipTo(open + 2, "?>");
    } else if (rest.substr(0, 2) == "<!") {
      // A declaration: quoted texts may hold '>'; a '[' opens an internal
      // subset.
      size_t i = open + 2;
      char quote = 0;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          return false;
        } else if (c == '>') {
          break;
        }
      }
      at = i + 1;
    } else if (rest.substr(0, 2) == "</") {
      if (!declared.empty()) {
        inScope -= declared.back();
        declared.pop_back();
      }
      at = skipTo(open + 2, ">");
    } else {
      // A start tag: an attribute is a name, '=' and a quoted value, and
      // '=' stands nowhere else outside the values.
      size_t attributes = 0;
      size_t namespaces = 0;
      size_t i = open + 1;
      char quote = 0;
      bool expectValue = false;
      size_t floor = open + 1;  // names are looked for back to here only
      for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
          if (c == quote) {
            quote = 0;
            floor = i + 1;
          }
          continue;
        }
        if (c == '>') break;
        if (c == '\0') return false;
        if (c == '=') {
          if (++attributes > bounds.max_attributes) return false;
          // The name before the '=': an xmlns or xmlns:prefix declares.
          size_t nameEnd = i;
          while (nameEnd > floor && IsSpace(text[nameEnd - 1])) --nameEnd;
          size_t nameStart = nameEnd;
          while (nameStart > floor && !IsSpace(text[nameStart - 1])) --nameStart;
          floor = i + 1;
          const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
          if (name == "xmlns" || name.substr(0, 6) == "xmlns:") ++namespaces;
          expectValue = true;
        } else if (expectValue && (c == '"' || c == '\'')) {
          quote = c;
          expectValue = false;
        }
      }
      if (inScope + namespaces > bounds.max_namespaces) return false;
      const bool empty = i < text.size() && i > open + 1 && text[i - 1] == '/';
      if (!empty) {
        if (declared.size() >= bounds.max_depth) return false;
        declared.push_back(namespaces);
        inScope += namespaces;
      }
      at = i + 1;
    }
  }
  return true;
}
