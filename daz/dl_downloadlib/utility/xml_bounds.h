// Bounds an XML text must keep before any XML library parses it.
//
// Both XML readers the project uses compare each attribute of an element
// with every attribute before it, and look a namespace prefix up through
// every declaration in scope: one element of 50,000 attributes took
// seconds. A linear walk over the text measures what a parser would meet
// (attributes per element, nesting, namespace declarations in scope) and a
// text beyond the bounds is refused before a parser sees it, so that every
// XML input is read in time linear in its size.
//
// The walk reads bytes, so the text must be in an encoding whose markup
// bytes are ASCII: a text in UTF-16 or UTF-32 (a NUL byte beside its
// markup, or their byte-order marks) or declaring an encoding other than
// UTF-8, US-ASCII or ISO-8859-1 is refused. So is a
// document type with an internal subset (its declarations can add
// attributes and entities that the walk does not see); none of the formats
// read here has one.
#pragma once

#include <cstddef>
#include <string_view>

struct XmlBounds {
  size_t max_bytes = 0;         // each reader sets its own; unset, every text is refused
  size_t max_attributes = 256;  // per element
  size_t max_depth = 256;       // elements open at once
  size_t max_namespaces = 32;   // namespace declarations in scope
};

// Whether `text` keeps the bounds.
bool XmlWithinBounds(std::string_view text, const XmlBounds& bounds);
