/*
 * Checks the name lookups, the random helpers, the load id file and the UTF-8 counter against
 * exact expected results. The name tests compare whole strings, blanks included, because the texts
 * go into log lines as they are. The random tests seed the C library's generator and replay its
 * sequence to work out the bytes they expect. The load id tests run on a fixture that gives each
 * test a scratch folder of its own, and they compare the returned id with the bytes on disk.
 */
#include "utility/err_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// The names are spelled out here instead of being taken from the engine's table, so a renamed or
// renumbered code fails the test. Odd spellings such as VEDIO are part of the expected text.
TEST(ErrNamesTest, EveryTableCodeGivesItsExactName) {
  const std::pair<int, const char*> table[] = {
      {0, "SUCCESS"},
      {191, "PAUSED_BY_PRIORITY_TASK"},
      {490, "CANCEL_BY_SDK"},
      {9000, "QJ_NO_ERRNO"},
      {9111, "QJ_TOO_MUCH_TASK"},
      {9112, "QJ_PARAM_ERROR"},
      {9113, "QJ_SCHEMA_NOT_SUPPORT"},
      {9125, "QJ_FILE_NAME_TOO_LONG"},
      {9126, "QJ_ONE_PATH_LEVEL_NAME_TOO_LONG"},
      {9127, "QJ_FULL_PATH_NAME_TOO_LONG"},
      {9128, "QJ_FULL_PATH_NAME_OCCUPIED"},
      {9301, "QJ_NO_ENOUGH_BUFFER"},
      {9303, "QJ_INDEX_NOT_READY"},
      {9401, "QJ_TASK_FILE_NAME_EMPTY"},
      {9402, "QJ_TASK_FILE_NOT_VEDIO"},
      {9410, "QJ_VIDEO_CACHE_FINISH"},
      {111026, "OUT_OF_MEMORY"},
      {111124, "FILE_CFG_INFO_CONFLICT"},
      {111125, "FILE_CFG_URL_CHANGE"},
      {111128, "OPEN_FILE_ERR"},
      {111131, "FILE_CFG_MAGIC_ERROR"},
      {111132, "FILE_CFG_READ_ERROR"},
      {111135, "CFG_RESOLVE_ERROR"},
      {111136, "TASK_FAILURE_NO_DATA_PIPE"},
      {111138, "ERR_BASE64_PARSE_FAIL"},
      {111142, "FILE_SIZE_TOO_SMALL"},
      {111170, "NET_BROKEN_PIPE"},
      {111171, "NET_CONNECTION_REFUSED"},
      {111175, "NET_NORMAL_CLOSE-Server Active Disconnect"},
      {111176, "TASK_FAIL_LONG_TIME_NO_RECV_DATA"},
      {115009, "ERR_QUERY_TOO_MANY_RETRYS"},
      {115015, "rqServerFailedWithCode"},
      {115016, "rqPackPlainError"},
      {115017, "rqServerReturnFailed"},
      {119201, "ERR_RESPONSE_HEADER_INCOMPLETE"},
      {119203, "ERR_DNS_PARSE_FAIL"},
      {119204, "ERR_DNS_PARSE_TIMEOUT"},
      {119207, "ERR_CONNECT_TIMEOUT"},
      {119209, "ERR_RECV_TIMEOUT"},
      {119212, "ERR_TIME_OUT"},
      {119235, "ERR_SEND_TIMEOUT"},
      {199200, "ERR_RESPONSE_HEADER_TO_BIG"},
  };
  // Pins the number of rows, so a row dropped or added by accident stops the build. Change the 42
  // together with the table.
  static_assert(sizeof(table) / sizeof(table[0]) == 42);
  for (const auto& [code, name] : table) {
    EXPECT_EQ(eng_errCodeString(code), std::to_string(code) + " " + name);
  }
}

// The codes include gaps beside named ones, such as 9117, and the lowest int, whose sign and
// digits must come out whole. The trailing blank stays, so -1 gives "-1 ".
TEST(ErrNamesTest, UnknownCodesGiveNumberAndBlankOnly) {
  for (int code : {-1, 1, 9101, 9102, 9117, 111037, 111041, 111077, 160010, 160011, 160013, 120000,
                   INT32_MIN}) {
    EXPECT_EQ(eng_errCodeString(code), std::to_string(code) + " ");
  }
}

TEST(ErrNamesTest, StatusNames) {
  EXPECT_STREQ(eng_taskStatusString(0), "0 idle");
  // 4 is the last named status, so 5 and -1 probe just outside both ends of the range.
  EXPECT_STREQ(eng_taskStatusString(4), "4 stopped");
  EXPECT_STREQ(eng_taskStatusString(5), "unknown");
  EXPECT_STREQ(eng_taskStatusString(-1), "unknown");
  EXPECT_STREQ(eng_queryIndexStatusString(3), "3 QIS_QUERY_HAVENT_INFO");
  EXPECT_STREQ(eng_queryIndexStatusString(4), "unknown");

  const std::pair<int, const char*> http[] = {
      {200, "200 OK "},
      {206, "206 Partial Content "},
      {300, "300 Multiple Choices "},
      {301, "301 Moved Permanently "},
      {302, "302 Move temporarily "},
      {303, "303 See Other "},
      {304, "304 Not Modified "},
      {307, "307 Temporary Redirect "},
      {401, "401 Unauthorized "},
      {403, "403 Forbidden "},
      {404, "404 Not Found "},
      {407, "407 Proxy Authentication Required "},
      {500, "500 Internal Server Error "},
  };
  for (const auto& [code, lead] : http) {
    std::string text = eng_httpStatusString(code);
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
    EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
    // An explanation in Chinese follows: multi-byte characters only.
    std::string rest = text.substr(std::strlen(lead));
    EXPECT_FALSE(rest.empty());
    // A multi-byte character counts once but takes several bytes, so one of them is enough to make
    // the count smaller than the size. Pure ASCII would give equal numbers and fail.
    EXPECT_LT(utf8_strlen2(rest.c_str()), static_cast<int>(rest.size())) << text;
  }
  EXPECT_STREQ(eng_httpStatusString(418), "");
}

TEST(ErrNamesTest, OriginNamesAndMasks) {
  EXPECT_STREQ(eng_rcfString(RCF_UNKNOW), "UNKNOW");
  EXPECT_STREQ(eng_rcfString(RCF_ADD_P2S), "ADD-P2S");
  EXPECT_STREQ(eng_rcfString(RCF_ABANDON), "ABANDON");
  // 4 is a single bit that has no enumerator, while 3 is RCF_ORIGIN and RCF_MIRROR together. The
  // function names one origin at a time, so a combination has no name either.
  EXPECT_STREQ(eng_rcfString(static_cast<ResComeFrom>(4)), "NONE");
  EXPECT_STREQ(eng_rcfString(static_cast<ResComeFrom>(3)), "NONE");

  EXPECT_EQ(eng_resComeFromString(0), " RCF_UNKNOW");
  // 1 + 128 is 129, which is 81 in hex. The names follow from the lowest bit up.
  EXPECT_EQ(eng_resComeFromString(RCF_ORIGIN | RCF_DCDN), "81 RCF_ORIGIN RCF_DCDN");
  // An unnamed bit within the described range still yields an entry, while a mask with nothing but
  // a higher bit, as in the next check, yields the hex number alone.
  EXPECT_EQ(eng_resComeFromString(4), "4 RCF_NONE");
  EXPECT_EQ(eng_resComeFromString(0x80000000u), "80000000");
  // All eleven bits from 1 to 1024 are set, so eleven entries appear. Bits 4, 32 and 64 have no
  // name and give the three RCF_NONE; 0x800 shows up in the hex number but gets no entry.
  EXPECT_EQ(eng_resComeFromString(0x7FF | 0x800),
            "FFF RCF_ORIGIN RCF_MIRROR RCF_NONE RCF_FILE "
            "RCF_PHUB RCF_NONE RCF_NONE RCF_DCDN RCF_ADD-P2P "
            "RCF_ADD-P2S RCF_LAN");
}

TEST(RandomTest, RandomBytesTakesTwoBytesPerDrawLowByteFirst) {
  unsigned char buf[8];
  // The filler makes writes past the requested length visible: bytes 5 to 7 must still be 0xEE
  // afterwards.
  std::memset(buf, 0xEE, sizeof(buf));
  std::srand(7);
  random_bytes(buf, 5);
  // The same seed replays the same sequence, so these draws are the ones random_bytes has just
  // used.
  std::srand(7);
  unsigned v0 = static_cast<unsigned>(std::rand());
  unsigned v1 = static_cast<unsigned>(std::rand());
  unsigned v2 = static_cast<unsigned>(std::rand());
  unsigned v3 = static_cast<unsigned>(std::rand());
  // An odd length uses the low byte of the last draw and drops the rest: v2 supplies byte 4 and
  // nothing else.
  const unsigned char want[8] = {static_cast<unsigned char>(v0),
                                 static_cast<unsigned char>(v0 >> 8),
                                 static_cast<unsigned char>(v1),
                                 static_cast<unsigned char>(v1 >> 8),
                                 static_cast<unsigned char>(v2),
                                 0xEE,
                                 0xEE,
                                 0xEE};
  EXPECT_EQ(0, std::memcmp(buf, want, sizeof(buf)));

  // 5 bytes took 3 draws: the generator continues with the 4th.
  std::srand(7);
  random_bytes(buf, 5);
  EXPECT_EQ(static_cast<unsigned>(std::rand()), v3);

  // Length 0 writes and draws nothing.
  std::srand(7);
  random_bytes(buf, 0);
  EXPECT_EQ(static_cast<unsigned>(std::rand()), v0);
  EXPECT_EQ(buf[5], 0xEE);
}

TEST(RandomTest, SecureBytesComeFromTheCryptographicGenerator) {
  unsigned char a[256];
  unsigned char b[256];
  std::srand(1);
  // Fatal on failure, because the comparisons below mean nothing on a buffer that was not filled.
  ASSERT_TRUE(random_bytes_secure(a, sizeof(a)));
  std::srand(1);
  ASSERT_TRUE(random_bytes_secure(b, sizeof(b)));
  // Unlike random_bytes, reseeding the C library does not repeat the output.
  EXPECT_NE(0, std::memcmp(a, b, sizeof(a)));
  std::set<unsigned char> distinct(a, a + sizeof(a));
  // 256 uniform bytes hold about 162 distinct values on average, so 100 leaves a wide margin
  // against chance while still catching constant or strongly repeating output.
  EXPECT_GT(distinct.size(), 100u);
  // Nothing to fill counts as success, a negative length as failure.
  EXPECT_TRUE(random_bytes_secure(a, 0));
  EXPECT_FALSE(random_bytes_secure(a, -1));
}

TEST(RandomTest, EngineGeneratorAndDistributions) {
  // A different engine type would change the sequence, so the type and its constants are pinned.
  static_assert(std::is_same_v<decltype(g_randEngine), std::minstd_rand>);
  EXPECT_EQ(std::minstd_rand::multiplier, 48271u);
  EXPECT_EQ(std::minstd_rand::modulus, 2147483647u);
  EXPECT_EQ(g_uniformDist16.max(), 65535);
  EXPECT_EQ(g_uniformDist32.max(), 0xFFFFFFFFu);
  EXPECT_EQ(g_uniformDist64.max(), ~0ull);
  // The draws advance the shared engine, so the values depend on what ran before in this process.
  // The checks therefore cover the range and no particular value.
  for (int i = 0; i < 1000; ++i) {
    float f = g_uniformDist_0_1(g_randEngine);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
}

class LoadIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "loadid_XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so tmpl must be writable and
    // holds the real folder afterwards. The file itself is not created, which gives the
    // missing-file case its start.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/load.id";
  }
  void TearDown() override {
    // The file goes first because rmdir removes empty folders only.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The temporary stream is closed at the end of the statement, so the bytes are on disk for the
  // next call. Earlier content is truncated.
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }

  std::string dir_;
  std::string path_;
};

TEST_F(LoadIdTest, MissingFileGetsNewIdThatLaterCallsRead) {
  std::string id;
  EXPECT_TRUE(generate_load_id(path_, 16, id));
  ASSERT_EQ(id.size(), 16u);
  EXPECT_EQ(Read(), id);
  std::string again;
  // False is the sign that the id came from the file, so a second call must not make a new one.
  EXPECT_FALSE(generate_load_id(path_, 16, again));
  EXPECT_EQ(again, id);
}

TEST_F(LoadIdTest, ExactFileIsReadAndShortFileIsReplacedAtItsStart) {
  Write("ABCDEFGH");
  std::string id;
  EXPECT_FALSE(generate_load_id(path_, 8, id));
  EXPECT_EQ(id, "ABCDEFGH");

  // A longer id than the file holds: a new one is written over the start.
  EXPECT_TRUE(generate_load_id(path_, 12, id));
  // The 12 new bytes cover the 8 old ones completely, so the file equals the id even though it is
  // not truncated on writing.
  ASSERT_EQ(id.size(), 12u);
  EXPECT_EQ(Read(), id);
}

TEST(Utf8Test, CountsCharactersByLeadByte) {
  // Six bytes with lengths 1, 2 and 3 give three characters.
  EXPECT_EQ(utf8_strlen2("a\xC3\xA9\xE4\xB8\xAD"), 3);  // a, é, 中
  EXPECT_EQ(utf8_strlen2("\xF0\x9F\x98\x80x"), 2);      // emoji, x
  EXPECT_EQ(utf8_strlen2(""), 0);
  EXPECT_EQ(utf8_strlen2("\x80\x80"), 1);  // stray continuation bytes count as a pair
  // A sequence cut short by the terminator ends the walk there.
  const char cut[] = {'\xE4', '\0', 'a', 'b', '\0'};
  // Stepping three bytes blindly from 0xE4 would jump over the NUL to 'b' and give 2.
  EXPECT_EQ(utf8_strlen2(cut), 1);
}

}  // namespace
