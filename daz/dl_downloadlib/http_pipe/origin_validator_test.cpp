/*
 * Feeds OriginValidator pairs of parsed answers and checks its verdict on the later one and the
 * If-Range value kept from the first. One table covers strong, weak and absent tags, dates and
 * whole-file answers; a second test passes a version from one judge to another and makes a judge
 * start over.
 */
#include "http_pipe/origin_validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_pipe/http_response_header.h"

namespace {

// Each field in `fields` must end with its own CRLF, because the CRLF added here forms the empty
// line that ends the header. The status line stays 206 even for the 200 cases: Changed judges by
// the status passed to it.
RCPtr<HttpResponseHeader> Answer(const std::string& fields) {
  const std::string text = "HTTP/1.1 206 Partial Content\r\n" + fields + "\r\n";
  return RCPtr<HttpResponseHeader>(
      new HttpResponseHeader(nullptr, text.data(), static_cast<uint32_t>(text.size())));
}

struct VersionCase {
  const char* name;
  std::string first;  // fields of the first answer
  std::string later;  // fields of a later answer
  uint32_t status;    // of the later answer
  bool ifRangeSent;   // with the later request
  bool changed;
  const char* ifRange;  // what later requests carry
};

TEST(OriginValidatorTest, FirstAnswerNamesTheVersionLaterOnesAreJudgedByIt) {
  const std::string etag = "ETag: \"a1\"\r\n";
  const std::string modified = "Last-Modified: Wed, 01 Jan 2025 00:00:00 GMT\r\n";
  const std::vector<VersionCase> cases = {
      {"same etag", etag, etag, 206, true, false, "\"a1\""},
      {"other etag", etag, "ETag: \"b2\"\r\n", 206, true, true, "\"a1\""},
      {"weak form of the same etag", etag, "ETag: W/\"a1\"\r\n", 206, true, false, "\"a1\""},
      {"etag gone", etag, "", 206, true, false, "\"a1\""},
      {"whole file of another version for if-range", etag, "ETag: \"b2\"\r\n", 200, true, true,
       "\"a1\""},
      {"whole file naming no version for if-range", etag, "", 200, true, true, "\"a1\""},
      // A server that serves no ranges ignores If-Range: the same version.
      {"whole file of the same version for if-range", etag, etag, 200, true, false, "\"a1\""},
      {"whole file of the same date for if-range", modified, modified, 200, true, false,
       "Wed, 01 Jan 2025 00:00:00 GMT"},
      {"whole file without if-range", "", "", 200, false, false, ""},
      {"etag before last-modified", etag + modified, modified, 206, true, false, "\"a1\""},
      {"weak etag: last-modified", "ETag: W/\"w\"\r\n" + modified,
       "Last-Modified: Thu, 02 Jan 2025 00:00:00 GMT\r\n", 206, true, true,
       "Wed, 01 Jan 2025 00:00:00 GMT"},
      {"same last-modified", modified, modified, 206, true, false, "Wed, 01 Jan 2025 00:00:00 GMT"},
      {"no validator at all", "", "ETag: \"x\"\r\n", 206, false, false, ""},
  };
  // A new judge per case, so that the first answer names the version again.
  for (const VersionCase& c : cases) {
    OriginValidator v;
    EXPECT_FALSE(v.Changed(*Answer(c.first), 206, false)) << c.name;
    // Checked before the later answer is judged: only the first one sets the value.
    EXPECT_EQ(v.value(), c.ifRange) << c.name;
    EXPECT_EQ(v.Changed(*Answer(c.later), c.status, c.ifRangeSent), c.changed) << c.name;
  }
}

TEST(OriginValidatorTest, ForgetLetsTheNextAnswerNameTheVersionAdoptTakesAnothers) {
  OriginValidator first;
  EXPECT_FALSE(first.Changed(*Answer("ETag: \"a\"\r\n"), 206, false));
  OriginValidator mirror;
  mirror.Adopt(first);
  EXPECT_TRUE(mirror.taken());
  EXPECT_EQ(mirror.value(), "\"a\"");
  // This is the mirror's first own answer, yet it counts as a change, since Adopt already gave it
  // "a".
  EXPECT_TRUE(mirror.Changed(*Answer("ETag: \"b\"\r\n"), 206, true));
  first.Forget();
  EXPECT_FALSE(first.taken());
  // After Forget the tag "b" is taken as the new version instead of being compared with "a".
  EXPECT_FALSE(first.Changed(*Answer("ETag: \"b\"\r\n"), 206, false));
  EXPECT_EQ(first.value(), "\"b\"");
}

}  // namespace
