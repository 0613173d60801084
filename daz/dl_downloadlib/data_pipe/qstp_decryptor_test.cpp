// QSTP URLs and the byte-stream cipher, against a python3 codec written on
// its own (fake_qstp/qstp_codec.py) and python3 hashlib; the key header
// against an openssl key pair made for the test.
#include "data_pipe/qstp_decryptor.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utility/uri.h"
#include "utility/setting.h"
#include "utility/python_oracle_test_util.h"
#include "utility/rsa_key_pair_test_util.h"
#include "utility/singleton_ex.h"

#ifndef QSTP_FAKE_DIR
#error "QSTP_FAKE_DIR names the folder of qstp_codec.py"
#endif

namespace qstp_decryptor_test {

// Runs a python3 snippet with the codec imported as `qc`. A failed run is recorded against the
// test and yields an empty string, so the caller carries on.
std::string Codec(const std::string& body) {
  const auto out = RunPythonOracle("import sys\nsys.path.insert(0, '" + std::string(QSTP_FAKE_DIR) +
                                   "')\nimport qstp_codec as qc\n" + body);
  EXPECT_TRUE(out.has_value()) << body;
  return out.value_or("");
}

// The "xp" text of a block, made by the python3 codec. `args`: python
// keyword arguments after the address.
std::string Xp(const std::string& address, const std::string& args = "") {
  // Without `args` the codec's own defaults decide key type, key index and padding of the block.
  return Codec("sys.stdout.write(qc.xp_block(" + PythonBytesLiteral(address) +
               (args.empty() ? "" : ", " + args) + "))");
}

// A URL that does not parse fails the test here, yet a Uri is still returned.
Uri Parse(const std::string& url) {
  Uri uri;
  EXPECT_TRUE(Uri::ParseUrl(url, uri)) << url;
  return uri;
}

// Rows that expect a rejection stop after `ok`; the fields left out are then zero or empty, and
// `quic` is false.
struct UrlCase {
  const char* name;
  std::string url;
  bool ok;
  std::string host;
  uint16_t port;
  uint64_t size;
  bool quic;
};

// Each row goes through ParseQstpURL and through the text form of IsQstpURL, which must agree on
// whether it is a QSTP URL.
TEST(QstpDecryptorTest, UrlCases) {
  const std::string plain = Xp("10.1.2.3:9000");
  // Well-formed base64 for 17 bytes, so it is the multiple-of-16 check that has to turn it away.
  const std::string raw17 = Codec("sys.stdout.write(qc.b64url(bytes(range(17))))");
  const std::vector<UrlCase> cases = {
      {"a plain block", "http://v.test/a.mp4?f=4096&xp=" + plain, true, "10.1.2.3", 9000, 4096,
       false},
      {"xp of 0 bytes", "http://v.test/a.mp4?f=4096&xp=", false},
      {"xp of 17 bytes", "http://v.test/a.mp4?f=4096&xp=" + raw17, false},
      {"host length 0", "http://v.test/a?f=1&xp=" + Xp("h.test:1", "host_length=0"), false},
      {"host length past the block",
       "http://v.test/a?f=1&xp=" + Xp("abc:1", "host_length=13, length=16"), false},
      {"host length exactly the block's rest",
       "http://v.test/a?f=1&xp=" + Xp("10.0.0.1:123", "length=16"), true, "10.0.0.1", 123, 1},
      {"IPv6 with a port", "http://v.test/a?f=1&xp=" + Xp("[::1]:8080"), true, "[::1]", 8080, 1},
      {"IPv6 alone takes the URL's port", "http://v.test:81/a?f=1&xp=" + Xp("[::1]"), true, "[::1]",
       81, 1},
      {"a bracket without its close", "http://v.test/a?f=1&xp=" + Xp("[::1:8080"), false},
      {"a trailing colon takes the URL's port", "http://v.test/a?f=1&xp=" + Xp("h.test:"), true,
       "h.test", 80, 1},
      {"https default port", "https://v.test/a?f=1&xp=" + Xp("h.test"), true, "h.test", 443, 1},
      {"a port of 0", "http://v.test/a?f=1&xp=" + Xp("h.test:0"), false},
      {"a port past 65535", "http://v.test/a?f=1&xp=" + Xp("h.test:70000"), false},
      {"f with a letter gives size 0", "http://v.test/a?f=12a&xp=" + plain, true, "10.1.2.3", 9000,
       0},
      {"no f", "http://v.test/a?xp=" + plain, false},
      {"qc 1 sets QUIC", "http://v.test/a?f=7&qc=1&xp=" + plain, true, "10.1.2.3", 9000, 7, true},
      {"qc 2 does not", "http://v.test/a?f=7&qc=2&xp=" + plain, true, "10.1.2.3", 9000, 7, false},
      {"no query", "http://v.test/a", false},
      {"xp outside the alphabet",
       "http://v.test/a?f=1&xp=" + plain.substr(0, 4) + "+" + plain.substr(5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QstpDecryptor::QstpUrlInfo info;
    EXPECT_EQ(QstpDecryptor::ParseQstpURL(Parse(c.url), info), c.ok);
    // Starts as the opposite of the expected value, so the check fails if the call leaves it
    // unwritten, on rejected URLs too.
    bool quic = !c.quic;
    EXPECT_EQ(QstpDecryptor::IsQstpURL(c.url, quic), c.ok);
    EXPECT_EQ(quic, c.ok && c.quic);
    if (!c.ok) continue;
    EXPECT_EQ(info.host, c.host);
    EXPECT_EQ(info.port, c.port);
    EXPECT_EQ(info.fileSize, c.size);
    EXPECT_EQ(info.quic, c.quic);
    // No row passes a key type or index, so both come from the codec's defaults.
    EXPECT_EQ(info.keyType, 1);
    EXPECT_EQ(info.keyIndex, 1);
  }
}

TEST(QstpDecryptorTest, KeyTypeOfEachPath) {
  QstpDecryptor d;
  d.Init(Parse("http://v.test/a?f=1&xp=" + Xp("h.test:1", "key_index=3")), "", false);
  // QSTP flag 1, key type 1, key index 3, one byte each from the top.
  EXPECT_EQ(d.KeyType(), 0x010103u);
  EXPECT_EQ(d.KeyLength(), 16u);

  // Key type 2 cannot wrap a key: the HTTP path runs and shows its kind below.
  d.Init(Parse("http://v.test/a?f=1&alt=1&g=a&e=b&ui=c&xp=" + Xp("h.test:1", "key_type=2")), "",
         false);
  // The flag and type 2 stay from the failed QSTP attempt, while the low byte is the 1 of "alt".
  EXPECT_EQ(d.KeyType() >> 8, 0x0102u);
  EXPECT_EQ(d.KeyType(), 0x010201u);

  // The HTTP resource never takes the QSTP path.
  d.Init(Parse("http://v.test/a?f=1&xp=" + Xp("h.test:1", "key_index=3")), "", true);
  // The URL has no "alt" either, so the HTTP path finds no key and everything stays zero.
  EXPECT_EQ(d.KeyType(), 0u);
  EXPECT_EQ(d.KeyLength(), 0u);

  // Two decryptors of one URL never share a connection key.
  QstpDecryptor a, b;
  const Uri uri = Parse("http://v.test/a?f=1&xp=" + Xp("h.test:1"));
  // Same URL and same prefix, so a key derived from either would come out equal.
  a.Init(uri, "same", false);
  b.Init(uri, "same", false);
  ASSERT_EQ(a.KeyLength(), 16u);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(a.KeyBytes()), 16),
            std::string(reinterpret_cast<const char*>(b.KeyBytes()), 16));
}

// The MD5 text leaves "f" out and the SHA-256 text has it between g and e, hence "GCID9EXPUSER"
// against "GCID977EXPUSER". The rows of length 0 have an empty "ui", lack the "f" that "alt" 2
// needs, or name an unknown "alt".
TEST(QstpDecryptorTest, HttpPathKeysAreDigestsOfTheUpperCasedTexts) {
  struct Case {
    std::string query;
    uint32_t length;
    std::string oracle;
  } cases[] = {
      {"alt=1&g=gCid9&f=77&e=eXp&ui=uSer", 16, "hashlib.md5(b'GCID9EXPUSER').hexdigest()"},
      {"alt=2&g=gCid9&f=77&e=eXp&ui=uSer", 32, "hashlib.sha256(b'GCID977EXPUSER').hexdigest()"},
      {"alt=1&g=g&e=e&ui=", 0, ""},
      {"alt=2&g=g&e=e&ui=u", 0, ""},
      {"alt=3&g=g&f=1&e=e&ui=u", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    QstpDecryptor d;
    // httpOnly is set, so these keys come from the HTTP path alone.
    d.Init(Parse("http://v.test/a?" + c.query), "", true);
    ASSERT_EQ(d.KeyLength(), c.length);
    if (c.length == 0) {
      char buf[4] = {'a', 'b', 'c', 'd'};
      d.DecryptData(buf, buf, 4);
      EXPECT_EQ(std::string(buf, 4), "abcd") << "no key copies";
      continue;
    }
    auto out = RunPythonOracle("import hashlib,sys\nsys.stdout.write(" + c.oracle + ")");
    ASSERT_TRUE(out.has_value());
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t i = 0; i < c.length; ++i) {
      hex += kHex[d.KeyBytes()[i] >> 4];
      hex += kHex[d.KeyBytes()[i] & 15];
    }
    EXPECT_EQ(hex, *out);
  }
}

TEST(QstpDecryptorTest, CipherMatchesThePythonVersionRoundTripsAndIgnoresSplits) {
  for (uint32_t keyLength : {16u, 32u}) {
    SCOPED_TRACE(keyLength);
    // 5000 is 8 more than a multiple of both 16 and 32, so whole turns and a tail of single bytes
    // both run.
    std::string key(keyLength, '\0'), input(5000, '\0');
    for (uint32_t i = 0; i < keyLength; ++i) key[i] = static_cast<char>(i * 37 + 11);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 131 + (i >> 7));
    QstpDecryptor whole;
    whole.SetKeyForTest(reinterpret_cast<const uint8_t*>(key.data()), keyLength);
    // The copies must be taken before `whole` encrypts, because that changes its key and position.
    QstpDecryptor split = whole, back = whole;
    std::string out(input.size(), '\0');
    whole.EncryptData(input.data(), out.data(), input.size());

    const std::string py =
        Codec("c = qc.StreamCipher(" + PythonBytesLiteral(key) + ")\nsys.stdout.write(c.apply(" +
              PythonBytesLiteral(input) + ").hex())");
    std::string hex;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char ch : out) {
      hex += kHex[ch >> 4];
      hex += kHex[ch & 15];
    }
    EXPECT_EQ(hex, py);

    std::string pieces = input;
    size_t at = 0;
    // The pieces add up to 5000. They start and end inside a turn as well as on its edge: with a
    // 16-byte key the position goes 1, 0, 0, 1, 9, and the empty piece must leave it at 9.
    for (size_t n :
         {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{0}, size_t{3951}}) {
      split.EncryptData(pieces.data() + at, pieces.data() + at, n);  // in place
      at += n;
    }
    ASSERT_EQ(at, input.size());
    EXPECT_EQ(pieces, out) << "the same output however the input is split";

    // `back` still has the first key at position 0, which decrypting from the start of the stream
    // requires.
    back.DecryptData(out.data(), out.data(), out.size());
    EXPECT_EQ(out, input) << "a fresh copy of the key gives the bytes back";
  }
}

// The pair whose public key is the server's key of version 2.
struct TestQstpKeys : TestRsaKeyPair {
  TestQstpKeys() : TestRsaKeyPair("qstp_keys", "qstp_rsa_pub_key_2") {}
};

// The header is opened with the private key in python, and the result must equal the key the
// decryptor holds.
TEST(QstpDecryptorTest, EncryptHeaderWrapsTheConnectionKeyForTheServersPrivateKey) {
  // Has to come before Init, which looks up the public key for index 2.
  TestQstpKeys keys;
  ASSERT_TRUE(keys.ok());
  QstpDecryptor d;
  d.Init(Parse("http://v.test/a?f=1&xp=" + Xp("h.test:1", "key_index=2")), "http://v.test/a",
         false);
  ASSERT_EQ(d.KeyLength(), 16u);
  const std::string header = d.EncryptHeader();
  // Two clear bytes and 128 wrapped ones, the modulus size of a 1024-bit key.
  ASSERT_EQ(header.size(), 130u);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], 2);
  // The key type and index are not part of the wrapped text, so decryption starts at byte 2.
  const auto key = RunPythonOracle(
      "import sys\nfrom cryptography.hazmat.primitives import serialization\n"
      "from cryptography.hazmat.primitives.asymmetric import padding\n"
      "k = serialization.load_pem_private_key(open('" +
      keys.PrivatePemPath() + "','rb').read(), None)\nsys.stdout.write(k.decrypt(" +
      PythonBytesLiteral(header.substr(2)) + ", padding.PKCS1v15()).hex())");
  ASSERT_TRUE(key.has_value());
  std::string hex;
  static const char kHex[] = "0123456789abcdef";
  for (uint32_t i = 0; i < 16; ++i) {
    hex += kHex[d.KeyBytes()[i] >> 4];
    hex += kHex[d.KeyBytes()[i] & 15];
  }
  // No data has gone through `d`, so KeyBytes still shows the key that was wrapped.
  EXPECT_EQ(*key, hex);

  // An index outside the table makes no key and no header.
  QstpDecryptor missing;
  missing.Init(Parse("http://v.test/a?f=1&xp=" + Xp("h.test:1", "key_index=4")), "", false);
  // The URL itself is valid QSTP; only the key is missing, as known indexes end at 3.
  EXPECT_TRUE(missing.IsQstp());
  EXPECT_EQ(missing.KeyLength(), 0u);
  EXPECT_TRUE(missing.EncryptHeader().empty());
  // A broken key in the settings gives no header either.
  SingletonEx<Setting>::GetInstance()->ChangeDocument([](Json::Value& doc) {
    // "AAAA" is valid base64 for three zero bytes, so the lookup succeeds and the failure comes
    // from parsing the DER.
    doc["content"]["server"]["qstp_rsa_pub_key_2"] = "AAAA";
    return 0;
  });
  // `d` made its key while the setting was good; the header fails now because each call reads the
  // public key anew.
  EXPECT_TRUE(d.EncryptHeader().empty());
}

}  // namespace qstp_decryptor_test
