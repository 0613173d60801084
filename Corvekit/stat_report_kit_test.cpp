#include <gtest/gtest.h>

#include <string>

#include "Corvekit/stat_report.h"

namespace {

// The report host comes from the user's defaults: whatever it holds stays
// inside the host attribute and adds no element.
TEST(StatReportKitConfig, TheHostIsEscapedInItsAttribute) {
  struct Row {
    const char* host;
    const char* attribute;
  } rows[] = {
      {"", "host=\"\""},
      {"stat.example", "host=\"stat.example\""},
      {"a\"/><server><tcp host=\"evil",
       "host=\"a&quot;/&gt;&lt;server&gt;&lt;tcp host=&quot;evil\""},
      {"x&y'z", "host=\"x&amp;y&apos;z\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    corvekit::StatReportSettings s;
    s.host = r.host;
    s.port = 8081;
    const std::string xml = corvekit::StatReportConfigXml(s);
    EXPECT_NE(xml.find(std::string("<tcp ") + r.attribute + " port=\"8081\"/>"), std::string::npos)
        << xml;
    // One server element, one tcp element.
    EXPECT_EQ(xml.find("<server>"), xml.rfind("<server>"));
    EXPECT_EQ(xml.find("<tcp "), xml.rfind("<tcp "));
  }
}

}  // namespace
