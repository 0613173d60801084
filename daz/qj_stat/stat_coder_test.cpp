#include "qj_stat/stat_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qj_stat/stat_test_util.h"
#include "utility/hex_test_util.h"

namespace {

using Encoder = int (*)(const unsigned char*, uint32_t, char*, uint32_t*);
using Decoder = int (*)(const char*, uint32_t, unsigned char*, uint32_t*);

// Encodes with ample room; returns the text, or "<N>" for result code N.
std::string Enc(Encoder f, const std::string& in) {
  std::string out(in.size() * 2 + 16, '\x7f');
  uint32_t len = static_cast<uint32_t>(out.size());
  int rc = f(reinterpret_cast<const unsigned char*>(in.data()), static_cast<uint32_t>(in.size()),
             out.data(), &len);
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  EXPECT_EQ(out[len], '\0');
  return out.substr(0, len);
}

std::string Dec(Decoder f, const std::string& in) {
  std::string out(in.size() + 8, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  int rc = f(in.data(), static_cast<uint32_t>(in.size()),
             reinterpret_cast<unsigned char*>(out.data()), &len);
  if (rc != 0) return "<" + std::to_string(rc) + ">";
  return out.substr(0, len);
}

struct Coder {
  const char* name;
  Encoder enc;
  Decoder dec;
  const char* python;  // expression over b, the input bytes
};

const Coder kCoders[] = {
    {"base64", base64_encode, base64_decode, "base64.b64encode(b)"},
    {"base64url", base64url_encode, base64url_decode, "base64.urlsafe_b64encode(b).rstrip(b'=')"},
    {"base64url_strict", base64url_strict_encode, base64url_strict_decode,
     "base64.urlsafe_b64encode(b)"},
    {"base64_strict", base64_encode, base64_strict_decode, "base64.b64encode(b)"},
    {"base32", base32_encode, base32_decode, "base64.b32encode(b)"},
};

TEST(StatCoderTest, Rfc4648Vectors) {
  const char* inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  struct Row {
    const Coder* coder;
    const char* want[7];
  } rows[] = {
      {&kCoders[0], {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
      {&kCoders[1], {"", "Zg", "Zm8", "Zm9v", "Zm9vYg", "Zm9vYmE", "Zm9vYmFy"}},
      {&kCoders[2], {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
      {&kCoders[4],
       {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"}},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(std::string(r.coder->name) + " " + inputs[i]);
      EXPECT_EQ(Enc(r.coder->enc, inputs[i]), r.want[i]);
      EXPECT_EQ(Dec(r.coder->dec, r.want[i]), inputs[i]);
    }
  }
}

// Random inputs, python3's base64 module encodes them too; every coder
// decodes python's text back.
TEST(StatCoderTest, MatchesPythonOnRandomInputs) {
  std::mt19937 rng(2323);
  std::vector<std::string> inputs;
  std::string hex;
  for (int len = 1; len < 90; len += 4) {
    std::string s(static_cast<size_t>(len), '\0');
    for (char& c : s) {
      c = static_cast<char>(rng());
      if (&c == &s.back()) c = static_cast<char>(c | 1);  // Base32 drops trailing zero bytes
    }
    inputs.push_back(s);
    hex += HexOf(s) + "\n";
  }
  // One python3 run: one line per input, the coders' texts separated by
  // blanks.
  std::string exprs;
  for (const Coder& c : kCoders)
    exprs += std::string(exprs.empty() ? "" : ",") + c.python + ".decode()";
  std::vector<std::string> lines = qjstat_test::Python(
      "import base64,sys\nfor l in sys.stdin.read().split():\n    b=bytes.fromhex(l)\n"
      "    print(" +
          exprs + ")\n",
      hex);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::istringstream words(lines[i]);
    for (const Coder& c : kCoders) {
      SCOPED_TRACE(c.name);
      std::string want;
      words >> want;
      EXPECT_EQ(Enc(c.enc, inputs[i]), want);
      EXPECT_EQ(Dec(c.dec, want), inputs[i]);
    }
  }
}

TEST(StatCoderTest, StrictAndLenientCases) {
  struct Case {
    Decoder f;
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {base64_decode, "lenient skips line breaks", "YW\r\nJj\nZA==  \n", "abcd"},
      {base64_decode, "lenient skips = anywhere", "Y=W=Jj", "abc"},
      {base64_decode, "lenient lone char", "YWJjZ", "<7>"},
      {base64url_decode, "url lenient skips + and /", "-_8+/", std::string("\xfb\xff", 2)},
      {base64_strict_decode, "strict refuses line break", "YW\nJj", "<7>"},
      {base64_strict_decode, "strict YQ= one short", "YQ=", "<7>"},
      {base64_strict_decode, "strict unpadded", "YQ", "<7>"},
      {base64_strict_decode, "strict data after =", "YQ==YQ==", "<7>"},
      {base64_strict_decode, "strict padded", "YQ==", "a"},
      {base64url_strict_decode, "url strict YQ", "YQ", "a"},
      {base64url_strict_decode, "url strict YQ==", "YQ==", "a"},
      {base64url_strict_decode, "url strict refuses +", "a+b/", "<7>"},
      {base64url_strict_decode, "url strict lone char", "YWJjZ", "<7>"},
      {base32_decode, "base32 length", "MY=====", "<7>"},
      {base32_decode, "base32 outside alphabet", "my======", "<16>"},
      {base32_decode, "base32 = reads as 0", "A=A=====", ""},
      {base32_decode, "base32 only zero bytes", "AAAAAAAA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dec(c.f, c.text), c.want);
  }
}

// The room an encoder asks for, and 6 when the output is short.
TEST(StatCoderTest, ShortRoomReportsWhatIsNeeded) {
  const std::string five = "hello";
  struct Case {
    Encoder f;
    uint32_t need;
  } cases[] = {
      {base64_encode, 9}, {base64url_encode, 9}, {base64url_strict_encode, 9}, {base32_encode, 9}};
  for (const Case& c : cases) {
    char out[16];
    uint32_t len = c.need - 1;
    EXPECT_EQ(c.f(reinterpret_cast<const unsigned char*>(five.data()), 5, out, &len), kCoderNoRoom);
    EXPECT_EQ(len, c.need);
    EXPECT_EQ(c.f(reinterpret_cast<const unsigned char*>(five.data()), 5, out, &len), kCoderOk);
  }
  unsigned char bytes[8];
  uint32_t len = 4;
  EXPECT_EQ(base64_decode("aGVsbG8=", 8, bytes, &len), kCoderNoRoom);
  len = 4;
  EXPECT_EQ(base32_decode("NBSWY3DP", 8, bytes, &len), kCoderNoRoom);
  len = 5;
  EXPECT_EQ(base32_decode("NBSWY3DP", 8, bytes, &len), kCoderOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), len), "hello");
}

}  // namespace
