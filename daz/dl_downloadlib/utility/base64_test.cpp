/*
 * Checks the codec against known vectors in both directions, then the decoder's tolerance for
 * unpadded, cut-off and foreign input.
 */
#include "utility/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Test, Rfc4648VectorsBothWays) {
  const char* const vectors[][2] = {{"", ""},
                                    {"f", "Zg=="},
                                    {"fo", "Zm8="},
                                    {"foo", "Zm9v"},
                                    {"foob", "Zm9vYg=="},
                                    {"fooba", "Zm9vYmE="},
                                    {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(Base64Encode(v[0]), v[1]) << v[0];
    EXPECT_EQ(Base64Decode(v[1]), v[0]) << v[1];
  }
  // Bytes above 0x7F catch sign extension, and the sextets 63, 63, 59, 61 reach the end of the
  // alphabet.
  EXPECT_EQ(Base64Encode("\xff\xfe\xfd"), "//79");
  EXPECT_EQ(Base64Encode("user:"), "dXNlcjo=");
}

// The last two inputs show that decoding stops at a foreign character or padding and does not
// resume after it.
TEST(Base64Test, LenientDecoding) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Zm8", "fo"}, {"Zg", "f"}, {"Zm9vY", "foo"}, {"Zm9v!Zm9v", "foo"}, {"Zg==Zg==", "f"}};
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

}  // namespace
