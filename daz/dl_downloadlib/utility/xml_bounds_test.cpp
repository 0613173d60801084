/*
 * Runs XmlWithinBounds over a table of small and generated documents, each with the answer it must
 * give, mostly in pairs that sit just inside and just outside a bound. A second test parses
 * accepted texts with tinyxml2 and checks that the parser sees as many attributes as were
 * generated. Two helpers build the long inputs.
 */
#include "utility/xml_bounds.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace {

// The index in each name keeps the names distinct, so the element stays well-formed: n = 2 gives
// <e a0="v" a1="v"/>, and n = 0 gives <e/>.
std::string Attributes(size_t n, const std::string& name = "a") {
  std::string out = "<e";
  for (size_t i = 0; i < n; ++i) out += " " + name + std::to_string(i) + "=\"v\"";
  return out + "/>";
}

// `open` may carry attributes or namespace declarations but must open an element named d, since
// the closing tags are fixed. All n elements are open at once in the middle, so n is the depth
// reached.
std::string Nested(size_t n, const std::string& open = "<d>") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += open;
  for (size_t i = 0; i < n; ++i) out += "</d>";
  return out;
}

TEST(XmlBounds, WhatIsRefusedBeforeParsing) {
  XmlBounds b;
  // The default of 0 would refuse even the plain document; the other bounds keep their defaults,
  // which the table's 256 and 32 rely on.
  b.max_bytes = 1 << 20;
  struct Case {
    const char* name;
    std::string text;
    bool within;
  } cases[] = {
      {"a plain document", "<?xml version=\"1.0\"?><r a=\"1\" b='2'><c/>text</r>", true},
      {"as many attributes as allowed", Attributes(256), true},
      {"one attribute more", Attributes(257), false},
      // The element that once took seconds in both readers.
      {"50,000 attributes", Attributes(50000), false},
      {"'=' inside values does not count",
       "<e " + std::string("a=\"") + std::string(1000, '=') + "\" b='>=='/>", true},
      {"'=' in text and comments does not count",
       "<r>" + std::string(1000, '=') + "<!--" + std::string(1000, '=') + "--><![CDATA[" +
           std::string(1000, '=') + "]]></r>",
       true},
      {"nesting as deep as allowed", Nested(256), true},
      {"one level more", Nested(257), false},
      {"empty elements do not nest",
       "<r>" + std::string(10000, ' ') +
           [] {
             // A thousand siblings, yet no more than two elements are open at a time.
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "<e/>";
             return s;
           }() +
           "</r>",
       true},
      {"namespaces in scope", Nested(32, "<d xmlns:p=\"u\">"), true},
      {"one namespace more", Nested(33, "<d xmlns:p=\"u\">"), false},
      {"namespaces of closed elements are out of scope",
       [] {
         // Declares 2000 namespaces in total, but two at most are in scope together, far below the
         // 32 allowed.
         std::string s = "<r>";
         for (int i = 0; i < 1000; ++i) s += "<e xmlns=\"u\" xmlns:q='v'></e>";
         return s + "</r>";
       }(),
       true},
      {"a UTF-16 document", std::string("<\0r\0/\0>\0", 8), false},
      {"a UTF-16 document, big end first", std::string("\0<\0r\0/\0>", 8), false},
      {"a UTF-16 document with its mark", std::string("\xFF\xFE<\0r\0/\0>\0", 10), false},
      {"a UTF-32 document", std::string("<\0\0\0r\0\0\0>\0\0\0", 12), false},
      {"a NUL inside a tag", std::string("<r a\0=\"1\"/>", 11), false},
      {"a declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", true},
      {"a declared Latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r/>", true},
      {"a declared UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r/>", false},
      {"a declared EBCDIC", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"IBM037\"?><r/>", false},
      {"a document type", "<!DOCTYPE plist PUBLIC \"-//A//DTD P//EN\" \"http://a/p.dtd\"><r/>",
       true},
      {"an internal subset", "<!DOCTYPE r [<!ATTLIST r a CDATA \"x\">]><r/>", false},
      {"a '[' quoted in a document type", "<!DOCTYPE r SYSTEM \"a[b\"><r/>", true},
      {"an unclosed tag", "<r a=\"1\" b=\"2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlWithinBounds(c.text, b), c.within) << c.name;
  // The byte bound is inclusive: 3 + 4 + 4 = 11 bytes are refused, 10 pass.
  b.max_bytes = 10;
  EXPECT_TRUE(XmlWithinBounds("<r>1234</r>", b) == false) << "eleven bytes";
  EXPECT_TRUE(XmlWithinBounds("<r>123</r>", b));
}

// What the walk lets through, tinyxml2 reads as it counted.
TEST(XmlBounds, AgreesWithAParserOnTheAttributesItCounts) {
  XmlBounds b;
  b.max_bytes = 1 << 20;
  // Covers no attribute, one, and the largest count the default bound accepts.
  for (size_t n : {0u, 1u, 100u, 256u}) {
    const std::string text = Attributes(n);
    ASSERT_TRUE(XmlWithinBounds(text, b)) << n;
    tinyxml2::XMLDocument doc;
    // Must be an ASSERT: RootElement() is dereferenced below, and a failed parse may leave no
    // root.
    ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    size_t seen = 0;
    for (auto* a = doc.RootElement()->FirstAttribute(); a != nullptr; a = a->Next()) ++seen;
    EXPECT_EQ(seen, n);
  }
}

}  // namespace
