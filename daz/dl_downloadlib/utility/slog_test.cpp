/*
 * Drives the logger through its macros, its stream class and its start and stop calls, then checks
 * what reaches a watcher, the queue, an output hook or a file on disk. The first groups need no
 * writer: SLogCapture collects the finished lines in memory. The SLogWriterTest cases start the
 * writer thread in a temporary directory, log, call slog_finalize and read the file back, as plain
 * text in configuration mode and through the codec in release mode. Logger state is process-wide,
 * so the fixture stops the logger and empties the queue around its tests. A file is complete and
 * cut to length only once slog_finalize has joined the writer, which is why most checks on content
 * come after it.
 */
#include "utility/slog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
// GCC 12 reports a false maybe-uninitialized inside <regex> in sanitizer builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "utility/fs_test_util.h"
#include "utility/log_compress.h"
#include "utility/pal_time.h"
#include "utility/slog_capture.h"
#include "utility/slog_state.h"

namespace {

// Shared by many tests, and its name is part of the expected headers. A test that needs a module
// level of its own makes its own SLogId, since a level set here would carry over into the others.
SLogId s_logId("slog_test");

// Matches 23 characters: 10 for the date, a space, 8 for the time, a colon and 3 for the
// milliseconds. The substr(23) calls below rely on that width to skip the stamp. It has no
// anchors, so it can be built into longer patterns.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";

// Treats the newline as the end of a line, not as a separator: "a\n" gives one line, "a\n\nb"
// gives three with an empty one in the middle, and empty text gives none. The exact line counts in
// the tests depend on this.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last piece without a newline still counts as a line; start then becomes size + 1 and ends
    // the loop.
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Decodes a release log block after block with one codec, as a reader does.
// Fails the test when the blocks do not exactly fill the file.
std::vector<std::string> DecodeReleaseLog(const std::string& bytes) {
  std::vector<std::string> lines;
  // Lives outside the loop because a block can refer back to data of earlier blocks; a new codec
  // for each block would lose that history.
  QuicklzCompress codec;
  size_t pos = 0;
  while (pos < bytes.size()) {
    uint32_t total = 0;
    uint32_t source = 0;
    // Reads the sizes from the header before any decoding. A total of 0 would leave pos where it
    // is and loop forever, and a total past the end means a block that was cut off.
    if (!codec.decompress_size(bytes.data() + pos, static_cast<uint32_t>(bytes.size() - pos),
                               &total, &source, QuicklzCompress::easy_trans) ||
        total == 0 || pos + total > bytes.size()) {
      ADD_FAILURE() << "bad block header at " << pos;
      return lines;
    }
    if (!codec.decompress_qlz(bytes.data() + pos, total, QuicklzCompress::easy_trans)) {
      ADD_FAILURE() << "block at " << pos << " does not decode";
      return lines;
    }
    std::string line(codec.out->cstr(), codec.out->length());
    // A block holds one queued line together with its newline. The newline is checked and then
    // dropped, so the results compare like those of SplitLines.
    EXPECT_EQ(line.back(), '\n');
    line.pop_back();
    lines.push_back(line);
    pos += total;
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const auto& l : lines) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

// --- Levels and names ---

TEST(SLogLevelTest, TagsAndNamesMapBothWays) {
  struct Case {
    int level;
    const char* tag;
  } cases[] = {{0, "TRACE"}, {1, "DEBUG"},       {2, "INFO"},    {3, "WARN"},
               {4, "ERROR"}, {INT_MAX, "NOLOG"}, {5, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(get_log_level_tag(c.level), c.tag) << c.level;
    // The way back is checked for 0 to 4 alone: NOLOG and UNKNOWN are tags that get_log_level does
    // not know, so they come back as 1, as the lines after the loop show for NOLOG.
    if (c.level >= 0 && c.level <= 4) {
      EXPECT_EQ(get_log_level(c.tag), c.level);
    }
  }
  EXPECT_EQ(get_log_level("warn"), 1) << "names are case-sensitive; others mean DEBUG";
  EXPECT_EQ(get_log_level("NOLOG"), 1);
  EXPECT_EQ(get_log_level(nullptr), 1);
}

TEST(StripPrettyFunNameTest, CutsTheFunctionNameOutOfSignatures) {
  // Several signatures have spaces or commas inside template arguments. In "std::map<int, int>
  // Foo::Get()" the space after the comma must not be taken for the start of the name; the one
  // after the closing bracket is.
  struct Case {
    const char* signature;
    const char* name;  // null: no name
  } cases[] = {
      {"virtual void Foo::Bar(int)", "Foo::Bar"},
      {"Foo::Foo(int)", "Foo::Foo"},
      {"std::map<int, int> Foo::Get()", "Foo::Get"},
      {"Foo<int>::Run()", "Foo<int>::Run"},
      {"static int Pool::Take(unsigned int)", "Pool::Take"},
      {"std::vector<std::pair<int, int> > Foo::List() const", "Foo::List"},
      {"Table<std::map<int, int> >::Find(int)", "Table<std::map<int, int> >::Find"},
      {"int main()", "main"},
      {"Foo<int", nullptr},
      {"no_parenthesis", nullptr},
      {"void no_parenthesis", nullptr},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so the check for 0 proves that a failed search writes the
    // length too.
    size_t length = 99;
    const char* name = StripPrettyFunName(c.signature, &length);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.signature;
      EXPECT_EQ(length, 0u) << c.signature;
    } else {
      ASSERT_NE(name, nullptr) << c.signature;
      // The result is compared by pointer and length, because the name is followed by the rest of
      // the signature and not by a terminator.
      EXPECT_EQ(std::string(name, length), c.name) << c.signature;
    }
  }
}

TEST(SLogThreadNumbersTest, ThreadsAreNumberedInTheOrderTheyFirstLog) {
  // A private instance, so numbering starts at 0 whatever threads have logged before this test.
  SLogThreadNumbers numbers;
  EXPECT_EQ(numbers.Get(), 0u);
  // Both helpers stay alive together, so the system cannot hand the second
  // one the first one's id.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // 99 means "not numbered yet"; the wait below uses it to tell when the first helper has its
  // number.
  uint64_t first = 99;
  uint64_t second = 99;
  // Takes its number, publishes it under the lock and then stays parked until release is set. The
  // wait gives up the mutex, which lets the main thread see the number.
  std::thread a([&] {
    uint64_t number = numbers.Get();
    std::unique_lock<std::mutex> lock(m);
    first = number;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return first != 99; });
  }
  // Starts after the first helper is known to have its number, which fixes the order 1, 2. The
  // join makes the plain write to second visible here, so it needs no lock.
  std::thread([&] { second = numbers.Get(); }).join();
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the change cannot slip in between the helper's test of the flag and
    // its going to sleep.
    release = true;
  }
  cv.notify_all();
  a.join();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(numbers.Get(), 0u) << "a thread keeps its number";
}

// --- Line formats (seen through the watcher) ---

TEST(SLogFormatTest, PrintfLinesCarryStampThreadLevelModuleFunctionAndLine) {
  // Has to exist before the first log call, as it collects lines while they are made.
  SLogCapture capture;
  int object = 0;
  SLOG_ERROR(s_logId, "value=%d", 42);
  // The second argument picks the form of the line: with 1 the object's address follows the call
  // site, with 2 the text comes straight after the stamp, without header or space.
  slog_printf(SLOG_LEVEL_WARN, 1, &object, 77, "Owner::Call", s_logId, "with object");
  slog_printf(SLOG_LEVEL_WARN, 2, nullptr, 78, "Owner::Call", s_logId, "bare %s", "message");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  std::string thread = std::to_string(get_thread_id());
  // The macro fills in function and line itself. The function reads TestBody because GoogleTest
  // turns the body of a test into a method of that name.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string("^") + kStamp + " \\[" + thread +
                           "\\]\\[ERROR\\]\\[slog_test\\]\\[TestBody:\\d+\\] value=42$")))
      << lines[0];
  EXPECT_EQ(lines[0].find("slog_test.cpp"), std::string::npos) << "the source file is not printed";
  char pointer[32];
  // The text of %p differs between C libraries, so the expected address is made with the same
  // conversion instead of being spelled out.
  std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(&object));
  EXPECT_EQ(lines[1].substr(23),
            " [" + thread + "][WARN][slog_test][Owner::Call:77][" + pointer + "] with object");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string("^") + kStamp + "bare message$")))
      << lines[2];
}

// The stamp's date and time are made once a second per thread: every stamp
// still names the second it was made in, across a change of second.
TEST(SLogFormatTest, StampsFollowTheClockAcrossSeconds) {
  // Builds the date and time part independently of the logger, up to and including the colon
  // before the milliseconds.
  auto text = [](uint64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char out[64];  // room for any field values, not only a real date's
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d:", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(out);
  };
  std::set<std::string> seconds;
  const std::regex stampPattern(kStamp);
  // Bounded only so that a clock that never moves cannot hang the test.
  for (int i = 0; i < 3000000 && seconds.size() < 2; ++i) {
    // The two clock readings enclose the stamp, so its second must be that of one of them. With
    // 999 ms before and 0 ms of the next second after, either head is accepted.
    const uint64_t before = pal_current_time_ms();
    char buf[64];
    const int n = slog_detail::FormatTimeStamp(buf, sizeof(buf));
    const uint64_t after = pal_current_time_ms();
    const std::string stamp(buf, n);
    ASSERT_TRUE(std::regex_match(stamp, stampPattern)) << stamp;
    // Drops the three millisecond digits and keeps the colon, which is the shape text() returns.
    const std::string head = stamp.substr(0, stamp.size() - 3);
    ASSERT_TRUE(head == text(before) || head == text(after)) << stamp;
    const int milli = std::stoi(stamp.substr(stamp.size() - 3));
    // Milliseconds can be compared only when both readings fall in the same second. Across a
    // change, 999 before and 0 after would leave no value that passes.
    if (head == text(before) && head == text(after)) {
      EXPECT_GE(milli, static_cast<int>(before % 1000)) << stamp;
      EXPECT_LE(milli, static_cast<int>(after % 1000)) << stamp;
    }
    // The set keeps different heads only, so a second entry means the loop has crossed a change of
    // second.
    seconds.insert(head);
  }
  EXPECT_EQ(seconds.size(), 2u);
  // Cut to the room given, always terminated.
  char small[8];
  // The result is the number of characters stored, 7 plus a terminator in 8 bytes, not the 23 that
  // snprintf would report for the uncut stamp. Callers can therefore use it directly as a length.
  EXPECT_EQ(slog_detail::FormatTimeStamp(small, sizeof(small)), 7);
  EXPECT_EQ(std::strlen(small), 7u);
}

TEST(SLogFormatTest, LongMessagesAndModuleNamesAreCut) {
  SLogCapture capture;
  std::string message(6000, 'm');
  slog_printf(SLOG_LEVEL_INFO, 0, __FILE__, 1, "F", s_logId, "%s", message.c_str());
  std::string long_name(100, 'n');
  SLogId long_id(long_name.c_str());
  slog_printf(SLOG_LEVEL_INFO, 0, __FILE__, 1, "F", long_id, "short");
  std::string function(6000, 'f');
  // The function name alone is longer than a line, so the header uses up the room and the message
  // is left out altogether.
  slog_printf(SLOG_LEVEL_INFO, 0, __FILE__, 1, function.c_str(), s_logId, "left out");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 5119u);
  // The pair of checks pins the cut exactly: 63 characters of the name are there, 64 in a row are
  // not.
  EXPECT_NE(lines[1].find("[" + long_name.substr(0, 63) + "]"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find(long_name.substr(0, 64)), std::string::npos);
  EXPECT_EQ(lines[2].size(), 5119u);
  EXPECT_EQ(lines[2].find("left out"), std::string::npos);
}

// The header is put together piece by piece: it is what snprintf gives for
// " [%llu][%s][%.63s][%s:%d] ", cut at the same byte wherever the line
// ends, for any line number and module name.
TEST(SLogFormatTest, HeadersAreThoseOfTheirPrintfFormat) {
  const std::string long_name(100, 'n');
  SLogId long_id(long_name.c_str());
  SLogId empty_id("");
  struct Case {
    SLogId* id;
    int level, line;
    size_t function;
  };
  std::vector<Case> cases = {{&s_logId, SLOG_LEVEL_INFO, 1, 1},
                             {&s_logId, SLOG_LEVEL_ERROR, 0, 8},
                             {&long_id, SLOG_LEVEL_WARN, -12345, 3},
                             {&empty_id, 99, 2147483647, 5},
                             {&s_logId, SLOG_LEVEL_DEBUG, -2147483647 - 1, 0}};
  // Functions long enough for the line to end in the function, at the
  // colon, in the line number and in the closing bracket.
  for (size_t f = 5050; f < 5120; ++f) cases.push_back({&s_logId, SLOG_LEVEL_INFO, 4321, f});
  SLogCapture capture;
  std::vector<std::string> expected;
  const std::string thread = std::to_string(get_thread_id());
  for (const Case& c : cases) {
    const std::string function(c.function, 'f');
    slog_printf(c.level, 0, nullptr, c.line, function.c_str(), *c.id, "tail %d", 7);
    std::vector<char> line(kSLogLineBufferSize);
    // The buffer is shortened by the 23 characters of the stamp, so snprintf cuts where the logger
    // has to.
    int n = std::snprintf(line.data(), line.size() - 23, " [%s][%s][%.63s][%s:%d] tail 7",
                          thread.c_str(), get_log_level_tag(c.level), c.id->name, function.c_str(),
                          c.line);
    // snprintf returns the length the uncut text would have. The smaller of that and the room less
    // one for the terminator is what the buffer really holds.
    expected.push_back(std::string(line.data(), std::min<size_t>(n, line.size() - 24)));
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Must stop the test here: substr throws when its start lies beyond the end of the string.
    ASSERT_GE(lines[i].size(), 23u) << i;
    const std::string body = lines[i].substr(23);
    // A header cut short leaves no room for the message.
    const std::string& want = expected[i];
    // A line below the limit has to match completely. One at 5119 may have been cut, so it is
    // compared as far as it goes, and a longer one fails.
    if (lines[i].size() < 5119u) {
      EXPECT_EQ(body, want) << i;
    } else {
      EXPECT_EQ(lines[i].size(), 5119u) << i;
      EXPECT_EQ(body, want.substr(0, body.size())) << i;
    }
  }
}

TEST(SLogFormatTest, CachedModuleLevelSuppressesLowerLines) {
  SLogId id("quiet");
  // Set directly on the id. INFO is 2 and WARN is 3, so the two INFO lines fall below it, whether
  // they come through the macro or through a direct call.
  id.level = SLOG_LEVEL_WARN;
  SLogCapture capture;
  SLOG_INFO(id, "dropped");
  slog_printf(SLOG_LEVEL_INFO, 0, __FILE__, __LINE__, __FUNCTION__, id, "dropped too");
  SLOG_WARN(id, "kept");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.Count("kept"), 1);
}

// --- Stream lines ---

TEST(SLogStreamTest, StreamLineHasHeaderSiteAndPieces) {
  SLogCapture capture;
  std::string long_name(100, 'n');
  SLogId long_id(long_name.c_str());
  {
    // The inner scope ends the stream before the lines are read: no call here sends the line, it
    // goes out when the stream is destroyed.
    SLogFileStreamImp stream(SLOG_LEVEL_WARN, "WARN", long_id);
    ASSERT_TRUE(stream.enabled());
    // Gives the function cut out of the signature plus the line number, here "[Foo::Bar:12] ".
    slog_stream_feed_site(stream, "virtual void Foo::Bar(int)", 12);
    stream.FeedString("count=", 6);
    stream.FeedFormatData("%u", 7u);
    stream.FeedFormatData(" %lld", -5LL);
    stream.FeedFormatData(" %llu", 6ULL);
    stream.FeedFormatData(" %c", 'x');
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  std::string thread = std::to_string(get_thread_id());
  EXPECT_EQ(lines[0].substr(23),
            " [" + thread + "][WARN][" + long_name + "] [Foo::Bar:12] count=7 -5 6 x")
      << "stream lines keep the whole module name";
}

TEST(SLogStreamTest, NodeGrowsWhenTextOrValueDoesNotFit) {
  SLogCapture capture;
  SLogId id("stream_growth");
  std::string big(2000, 'b');
  {
    SLogFileStreamImp stream(SLOG_LEVEL_INFO, "INFO", id);
    uint32_t room = stream.RemaindBufferSize();
    // room - 5 is unsigned; with less room than that it would wrap round to a huge length.
    ASSERT_GT(room, 5u);
    std::string fill(room - 5, 'f');
    stream.FeedString(fill.data(), static_cast<uint32_t>(fill.size()));
    ASSERT_EQ(stream.RemaindBufferSize(), 5u);
    // Exactly as long as the room: the node grows and the value is whole.
    stream.FeedFormatData("%05d", 12345);
    // 5 bytes were left, 512 were added and 5 were used: 5 + 512 - 5 = 512.
    EXPECT_EQ(stream.RemaindBufferSize(), 512u) << "grown by 512 bytes";
    std::string text(stream.node()->data(), stream.node()->len);
    EXPECT_EQ(text.substr(text.size() - 5), "12345");
    // 2000 bytes against 512 free: one more step of 512 would not be enough, so growth has to
    // follow the length of the text.
    stream.FeedString(big.data(), static_cast<uint32_t>(big.size()));
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  // 2005 is the 5 digits plus the 2000 letters. They end the captured line, so both survive the
  // moves to a larger node.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2005), "12345" + big);
}

TEST(SLogStreamTest, StreamBelowTheModuleLevelDoesNothing) {
  SLogCapture capture;
  SLogId id("stream_quiet");
  id.level = SLOG_LEVEL_ERROR;
  {
    SLogFileStreamImp stream(SLOG_LEVEL_WARN, "WARN", id);
    EXPECT_FALSE(stream.enabled());
    // A disabled stream has no node, so the two feeds below must cope with there being nothing to
    // write into.
    EXPECT_EQ(stream.node(), nullptr);
    stream.FeedString("x", 1);
    stream.FeedFormatData("%d", 1);
  }
  EXPECT_TRUE(capture.lines().empty());
}

// --- Writer ---

class SLogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the logger first, then clears the queue. Lines logged with no writer running stay
    // queued, and a later start would write them ahead of its own.
    slog_finalize();
    clearDataNodeList();
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override {
    // slog_finalize returns at once if no writer was started and then leaves the watcher in place.
    // Hook and watcher are process-wide pointers, so they are reset here in any case.
    slog_finalize();
    slog_set_create_task_hook(nullptr);
    slog_set_watcher(nullptr);
    clearDataNodeList();
  }

  // Writes a configuration file; returns its path.
  std::string WriteConfig(const std::string& body) {
    // The name is fixed, so a second call replaces the file that a running logger reads again on
    // reload. A relative slog_log_name is resolved against this file's folder and so lands in the
    // temporary directory.
    std::string path = dir_.Sub("slog.cfg");
    fs_test::WriteFile(path, body);
    return path;
  }

  std::string Read(const std::string& rel) { return fs_test::ReadFile(dir_.Sub(rel)); }

  fs_test::TempDir dir_;
  // Fixes the umask at 022 so that the 0600 checks mean something: a file created with 0666 would
  // show up as 0644, whatever umask the test run was started with.
  fs_test::ScopedUmask umask_{022};
};

TEST_F(SLogWriterTest, ConfigFileModeWritesPlainLinesAboveItsLevel) {
  // Comments and the line without "=" must be skipped, and the ".." in the log name must be
  // resolved. Keys not given here keep their defaults, which the expected INIT line spells out,
  // such as flush_interval=5000.
  std::string config = WriteConfig(
      "# comment line\n"
      "  / also a comment\n"
      "slog_level=INFO\n"
      "slog_log_name=logs/../app.log\n"
      "slog_log_maxcount=4\n"
      "nonsense line\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  EXPECT_TRUE(slog_is_init());
  EXPECT_EQ(slog_init(config.c_str()), -1) << "a second start is refused";
  EXPECT_EQ(get_slog_log_file_name(), dir_.Sub("app.log"));
  EXPECT_TRUE(is_log_file_exist());
  SLOG_DEBUG(s_logId, "below the threshold");
  SLOG_INFO(s_logId, "info %d", 1);
  SLOG_ERROR(s_logId, "error %d", 2);
  slog_finalize();
  EXPECT_FALSE(slog_is_init());

  std::string text = Read("app.log");
  auto lines = SplitLines(text);
  // INIT line, info, error and UNINIT line; the DEBUG line is below the configured level.
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string("^") + kStamp +
                           "\\[SLOG INIT\\]current config of SLOG:log_level=2,tcp_switch=0,"
                           "tcp_ip=0\\.0\\.0\\.0,tcp_port=55555,tcp_log_level=2,log_file=.*/"
                           "app\\.log,max_log_size=80\\(M\\),max_log_count=4,flush_size=2097152,"
                           "flush_interval=5000,config_update_interval=60,max_tcp_node_num=4500,"
                           "alloc_switch=0$")))
      << lines[0];
  std::string head = " \\[\\d+\\]\\[(INFO|ERROR)\\]\\[slog_test\\]\\[TestBody:\\d+\\] ";
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string("^") + kStamp + head + "info 1$")));
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(std::string("^") + kStamp + head + "error 2$")));
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(std::string("^") + kStamp +
                           "\\[SLOG UNINIT\\]\\.\\.\\.\\d+ Bytes pend when finalize called\\.$")))
      << lines[3];
  EXPECT_FALSE(Contains(lines, "below the threshold"));
  EXPECT_EQ(fs_test::ModeOf(dir_.Sub("app.log")),
            0600);  // logs name tasks and paths: the user's alone
}

TEST_F(SLogWriterTest, LongLineIsCutTo5119CharactersAndANewline) {
  std::string config = WriteConfig("slog_log_name=app.log\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  std::string message(6000, 'x');
  SLOG_WARN(s_logId, "%s", message.c_str());
  slog_finalize();
  auto lines = SplitLines(Read("app.log"));
  ASSERT_EQ(lines.size(), 3u);
  // The newline comes on top of the 5119 characters, so the line takes 5120 bytes in the file and
  // loses no text to its newline.
  EXPECT_EQ(lines[1].size(), 5119u);
  EXPECT_EQ(lines[1].back(), 'x');
}

TEST_F(SLogWriterTest, ReleaseLogDecodesBackToItsLinesInOrder) {
  SLogCapture capture;
  // Neither folder exists yet; slog_release_init makes them before it opens the file.
  std::string path = dir_.Sub("deep/er/server.log");
  ASSERT_EQ(slog_release_init(path.c_str(), 5, 2), 0);
  EXPECT_EQ(get_slog_log_file_name(), path);
  std::vector<std::string> sent;
  // The padding runs from 0 to 360 characters: i = 6 adds 360 times 'g', i = 7 none. At well under
  // 300 bytes a line on average, 3000 lines stay below the 2 MiB limit even uncompressed, so no
  // rotation splits the log.
  for (int i = 0; i < 3000; ++i) {
    // Short and long lines, repeated and varied, so both block headers and
    // references to earlier blocks occur.
    std::string body = "line " + std::to_string(i) + " " +
                       std::string(static_cast<size_t>(i % 7) * 60, 'a' + i % 26);
    SLOG_INFO(s_logId, "%s", body.c_str());
    sent.push_back(body);
  }
  // Release mode writes from INFO upwards, yet the watcher still gets lower levels. The checks
  // below look for the line in the capture and for its absence in the file.
  SLOG_DEBUG(s_logId, "debug reaches the watcher only");
  {
    SLogFileStreamImp stream(SLOG_LEVEL_WARN, "WARN", s_logId);
    slog_stream_feed_site(stream, __PRETTY_FUNCTION__, __LINE__);
    stream.FeedString("streamed", 8);
  }
  EXPECT_EQ(capture.Count("debug reaches the watcher only"), 1);
  slog_finalize();

  std::string bytes = fs_test::ReadFile(path);
  auto lines = DecodeReleaseLog(bytes);
  // The three extra lines are INIT at the front, then the stream line and UNINIT at the end.
  ASSERT_EQ(lines.size(), sent.size() + 3);
  EXPECT_NE(lines.front().find("[SLOG INIT]current config of SLOG:log_level=2"), std::string::npos);
  EXPECT_NE(lines.front().find("max_log_size=2(M),max_log_count=5"), std::string::npos);
  for (size_t i = 0; i < sent.size(); ++i) {
    // Moved by one because the INIT line comes first. Only the end of a line is compared, as stamp
    // and line header vary.
    const std::string& line = lines[i + 1];
    ASSERT_GE(line.size(), sent[i].size());
    ASSERT_EQ(line.substr(line.size() - sent[i].size()), sent[i]) << i;
  }
  // The space between module and site marks a stream line; printf lines put the two brackets next
  // to each other.
  EXPECT_NE(lines[sent.size() + 1].find("[WARN][slog_test] ["), std::string::npos)
      << lines[sent.size() + 1];
  EXPECT_NE(lines[sent.size() + 1].find("TestBody:"), std::string::npos) << lines[sent.size() + 1];
  EXPECT_NE(lines.back().find("[SLOG UNINIT]"), std::string::npos);
  EXPECT_FALSE(Contains(lines, "debug reaches the watcher only"));
  EXPECT_EQ(fs_test::ModeOf(path), 0600);
}

TEST_F(SLogWriterTest, StartingOnAnExistingFileMovesItToNumberOne) {
  std::string path = dir_.Sub("server.log");
  fs_test::WriteFile(path, "previous run");
  ASSERT_EQ(slog_release_init(path.c_str(), 3, 1), 0);
  slog_finalize();
  EXPECT_EQ(Read("server.log.1"), "previous run");
  // INIT and UNINIT alone. The old content is not a valid block, so decoding would fail if the new
  // log had been written into the same file.
  EXPECT_EQ(DecodeReleaseLog(Read("server.log")).size(), 2u);
}

TEST_F(SLogWriterTest, RotationKeepsTheConfiguredNumberOfFiles) {
  std::string config =
      WriteConfig("slog_log_name=app.log\nslog_log_maxsize=1\nslog_log_maxcount=3\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  const int kLines = 3600;  // about 3.6 MiB: the file rotates three times
  std::string pad(1000, 'p');
  for (int i = 0; i < kLines; ++i) SLOG_INFO(s_logId, "seq=%06d %s", i, pad.c_str());
  slog_finalize();

  EXPECT_TRUE(fs_test::Exists(dir_.Sub("app.log.1")));
  EXPECT_TRUE(fs_test::Exists(dir_.Sub("app.log.2")));
  // The count of 3 includes the current file, so the numbers stop at 2: each rotation removes
  // number 2, moves 1 to 2 and then the current file to 1.
  EXPECT_FALSE(fs_test::Exists(dir_.Sub("app.log.3")));
  // The writer compares the size after adding a line, so a rotated file has reached the limit of 1
  // MiB and may be slightly over it.
  EXPECT_GE(Read("app.log.2").size(), 1048576u);
  EXPECT_GE(Read("app.log.1").size(), 1048576u);

  // Oldest file first, the sequence numbers run on without a gap.
  int expected = -1;
  // expected stays at -1 until the first number is found, because the earliest lines went away
  // with the removed file and the first surviving number is not known.
  for (const char* name : {"app.log.2", "app.log.1", "app.log"}) {
    for (const std::string& line : SplitLines(Read(name))) {
      size_t at = line.find("seq=");
      if (at == std::string::npos) continue;
      // Six digits, as written by %06d: "seq=000042" gives 42, since stoi reads base 10 despite
      // the leading zeros.
      int seq = std::stoi(line.substr(at + 4, 6));
      if (expected >= 0) {
        ASSERT_EQ(seq, expected) << name;
      }
      expected = seq + 1;
    }
  }
  // The last number is 3599, so ending at 3600 shows that the tail of the log was written as well.
  EXPECT_EQ(expected, kLines);
}

TEST_F(SLogWriterTest, PreallocatedFileIsCutToTheBytesWritten) {
  std::string config = WriteConfig("slog_log_name=app.log\nalloc_switch=1\nslog_log_maxsize=1\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  // Can be read while the writer runs: it writes over the reserved bytes from the start, and the
  // size stays the same until the stop cuts the file.
  EXPECT_EQ(fs_test::ReadFile(dir_.Sub("app.log")).size(), 1048576u)
      << "a new file is reserved at its rotation size";
  for (int i = 0; i < 50; ++i) SLOG_INFO(s_logId, "line %d", i);
  slog_finalize();
  std::string text = Read("app.log");
  // Reserved space that was not used reads as zero bytes, so finding one would mean the cut at the
  // stop did not take place.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // The 50 lines plus INIT and UNINIT.
  EXPECT_EQ(SplitLines(text).size(), 52u);
}

TEST_F(SLogWriterTest, NothingIsQueuedAfterFinalize) {
  std::string config = WriteConfig("slog_log_name=app.log\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  slog_finalize();
  // Taken after the stop, so it already holds the UNINIT line and must not change again.
  std::string before = Read("app.log");
  SLOG_ERROR(s_logId, "after the end");
  {
    SLogFileStreamImp stream(SLOG_LEVEL_ERROR, "ERROR", s_logId);
    stream.FeedString("stream after the end", 20);
  }
  EXPECT_EQ(slog_queued_lines(), 0u);
  slog_finalize();  // a second stop does nothing
  EXPECT_EQ(Read("app.log"), before);
}

TEST_F(SLogWriterTest, WriterThatCannotStartLeavesTheProcessWithoutAFileLog) {
  // Stands in for thread creation and reports an error without starting a thread. The hook returns
  // the positive error code; the init calls return it negated.
  slog_set_create_task_hook(
      [](void* (*)(void*), uint32_t, void*, pthread_t*) -> int32_t { return EAGAIN; });
  std::string path = dir_.Sub("server.log");
  // Zero for count and size keeps the defaults. The log file is opened before the thread is
  // created, so the failed start must close it again and set the level back to NOLOG.
  EXPECT_EQ(slog_release_init(path.c_str(), 0, 0), -EAGAIN);
  EXPECT_FALSE(slog_is_init());
  SLOG_ERROR(s_logId, "not queued");
  EXPECT_EQ(slog_queued_lines(), 0u);
  std::string config = WriteConfig("slog_log_name=app.log\n");
  EXPECT_EQ(slog_init(config.c_str()), -EAGAIN);
  EXPECT_FALSE(slog_is_init());

  slog_set_create_task_hook(nullptr);
  // A start that works now proves that the failed ones left no "already started" state. The file
  // they created is moved to number 1 first.
  ASSERT_EQ(slog_release_init(path.c_str(), 0, 0), 0);
  SLOG_ERROR(s_logId, "written");
  slog_finalize();
  EXPECT_TRUE(Contains(DecodeReleaseLog(fs_test::ReadFile(path)), "written"));
}

TEST_F(SLogWriterTest, LinesWaitingForAWriterAreCappedOldestFirst) {
  // A path too long to resolve: the configuration mode starts no writer and
  // lines wait in the queue.
  std::string unresolvable = "/" + std::string(5000, 'x');
  // Returns 0 although no writer runs. The level has already been set to DEBUG by then, so the
  // lines below are accepted and pile up.
  ASSERT_EQ(slog_init(unresolvable.c_str()), 0);
  ASSERT_FALSE(slog_is_init());
  const int kExtra = 100;
  for (int i = 0; i < static_cast<int>(kSLogMaxWaitingLines) + kExtra; ++i) {
    SLOG_INFO(s_logId, "waiting %d", i);
  }
  EXPECT_EQ(slog_queued_lines(), kSLogMaxWaitingLines);
  uint32_t count = 0;
  // Hands the queued nodes over to the caller, who has to destroy them.
  LogDataNode* list = getDataNodeList(&count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, kSLogMaxWaitingLines);
  std::string oldest(list->data(), list->len);
  // With 100 lines too many, numbers 0 to 99 are dropped and 100 is the oldest left. The newline
  // in the search text keeps "waiting 1000" from matching.
  EXPECT_NE(oldest.find("waiting " + std::to_string(kExtra) + "\n"), std::string::npos) << oldest;
  while (list != nullptr) {
    // Read before the node is destroyed, as the link is part of it.
    LogDataNode* next = list->next;
    destroyDataNode(list);
    list = next;
  }
  clearDataNodeList();

  // 2000 lines of 5000 bytes make about 10 million bytes, which tests the cap on bytes instead of
  // the one on lines.
  std::string big(5000, 'b');
  for (int i = 0; i < 2000; ++i) SLOG_INFO(s_logId, "%s", big.c_str());
  EXPECT_LE(slog_queued_bytes(), kSLogMaxWaitingBytes);
  // A line with its header is shorter than 6000 bytes. Dropping whole lines should leave the queue
  // less than one line below the cap, so dropping far too much fails here.
  EXPECT_GT(slog_queued_bytes(), kSLogMaxWaitingBytes - 6000);
}

TEST_F(SLogWriterTest, LinesQueuedBeforeTheFirstStartComeFirst) {
  std::string unresolvable = "/" + std::string(5000, 'x');
  ASSERT_EQ(slog_init(unresolvable.c_str()), 0);
  SLOG_INFO(s_logId, "early one");
  SLOG_INFO(s_logId, "early two");
  std::string config = WriteConfig("slog_log_name=app.log\n");
  // Accepted because the first call started no writer. A start resets the configuration but leaves
  // the queue alone, and the INIT line joins it behind the early ones.
  ASSERT_EQ(slog_init(config.c_str()), 0);
  SLOG_INFO(s_logId, "late");
  slog_finalize();
  auto lines = SplitLines(Read("app.log"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("early one"), std::string::npos);
  EXPECT_NE(lines[1].find("early two"), std::string::npos);
  EXPECT_NE(lines[2].find("[SLOG INIT]"), std::string::npos);
  EXPECT_NE(lines[3].find("late"), std::string::npos);
}

TEST_F(SLogWriterTest, ReloadAppliesNewLevelAndReopensARemovedFile) {
  // Reload times come from this clock. The writer notes its starting time before slog_init
  // returns, so the intervals below count from a known point without any sleeping.
  PalManualClock clock;
  ScopedPalClock use(&clock);
  std::string config_body = "slog_log_name=app.log\nslog_level=ERROR\nconfig_update_interval=10\n";
  std::string config = WriteConfig(config_body);
  ASSERT_EQ(slog_init(config.c_str()), 0);
  SLOG_INFO(s_logId, "dropped before reload");
  SLOG_ERROR(s_logId, "error in the first file");

  // Rewriting the file changes nothing by itself; the new level takes effect once
  // CheckUpdateConfig reads it.
  WriteConfig("slog_log_name=app.log\nslog_level=DEBUG\nconfig_update_interval=10\n");
  clock.AdvanceMs(10000);
  CheckUpdateConfig();  // 10 s is not more than 10 s
  SLOG_INFO(s_logId, "still dropped");

  ASSERT_EQ(::unlink(dir_.Sub("app.log").c_str()), 0);
  // 11 s since the start, now more than the interval of 10.
  clock.AdvanceMs(1000);
  CheckUpdateConfig();
  EXPECT_TRUE(fs_test::Exists(dir_.Sub("app.log"))) << "the removed file is opened anew";
  SLOG_INFO(s_logId, "info after reload");
  // The line from the first file is not looked for afterwards, since it may have gone with the
  // removed file.
  slog_finalize();

  std::string text = Read("app.log");
  EXPECT_EQ(text.find('\0'), std::string::npos) << "the new file is cut to its own bytes";
  auto lines = SplitLines(text);
  EXPECT_TRUE(Contains(lines, "info after reload"));
  EXPECT_FALSE(Contains(lines, "dropped before reload"));
  EXPECT_FALSE(Contains(lines, "still dropped"));
  EXPECT_TRUE(Contains(lines, "[SLOG UNINIT]"));
}

TEST_F(SLogWriterTest, LinesOfEachThreadKeepTheirOrder) {
  std::string config = WriteConfig("slog_log_name=app.log\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  const int kThreads = 4;
  const int kPerThread = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kPerThread; ++n) SLOG_INFO(s_logId, "t=%d n=%d", t, n);
    });
  }
  for (auto& th : threads) th.join();
  slog_finalize();

  // A missing key reads as 0, which is the first n each thread logs.
  std::map<int, int> next;
  std::map<int, std::string> number_of;
  // Captures the log thread number, t and n. t is a single digit, so kThreads must not exceed 10.
  std::regex pattern(std::string("^") + kStamp + " \\[(\\d+)\\].* t=(\\d) n=(\\d+)$");
  int seen = 0;
  for (const std::string& line : SplitLines(Read("app.log"))) {
    std::smatch m;
    // Passes over the INIT and UNINIT lines, which carry no thread number.
    if (!std::regex_match(line, m, pattern)) continue;
    int t = std::stoi(m[2]);
    ASSERT_EQ(std::stoi(m[3]), next[t]) << line;
    ++next[t];
    if (number_of.count(t) == 0) number_of[t] = m[1];
    EXPECT_EQ(number_of[t], m[1]) << "one log thread number per thread";
    ++seen;
  }
  EXPECT_EQ(seen, kThreads * kPerThread);
  std::set<std::string> distinct;
  for (auto& [t, number] : number_of) distinct.insert(number);
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
}

TEST_F(SLogWriterTest, EveryBurstReachesTheFileWithoutTheTimer) {
  // The timed flush comes once at the start and then only after an hour:
  // each burst below gets to the file through the writer's wake-up alone,
  // which only the line that finds the queue empty sends.
  std::string config = WriteConfig("slog_log_name=app.log\nslog_flush_interval=3600\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  const int kRounds = 20;
  const int kThreads = 4;
  const int kPerThread = 50;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([round, t] {
        for (int n = 0; n < kPerThread; ++n) SLOG_INFO(s_logId, "r=%d t=%d n=%d", round, t, n);
      });
    }
    // Once the threads are joined, the whole burst has been logged, so the polling below waits for
    // the writer alone.
    for (auto& th : threads) th.join();
    // Bounded only so that a lost wake-up fails instead of hanging.
    bool all = false;
    // At least 1 ms per try gives the writer 20 s or more, against the 10 ms it gathers lines
    // before a flush.
    for (int tries = 0; tries < 20000 && !all; ++tries) {
      const std::string text = Read("app.log");
      all = true;
      for (int t = 0; t < kThreads && all; ++t) {
        // Looks for each thread's last line alone: a thread's lines keep their order, so the ones
        // before it are in the file too.
        const std::string last = "r=" + std::to_string(round) + " t=" + std::to_string(t) +
                                 " n=" + std::to_string(kPerThread - 1) + "\n";
        all = text.find(last) != std::string::npos;
      }
      if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(all) << "round " << round << " waits in the queue";
    EXPECT_EQ(slog_queued_lines(), 0u) << "round " << round;
  }
  slog_finalize();
  int seen = 0;
  for (const std::string& line : SplitLines(Read("app.log"))) {
    if (line.find(" r=") != std::string::npos) ++seen;
  }
  EXPECT_EQ(seen, kRounds * kThreads * kPerThread);
}

// The init and uninit hooks run on the writer thread while the test thread logs, so the hooks take
// the mutex. After slog_finalize the writer is joined and the test reads the fields without it.
struct HookRecord {
  std::mutex mutex;
  int inits = 0;
  int uninits = 0;
  std::vector<std::pair<std::string, int>> lines;
};
// The hooks are plain function pointers, so their lambdas cannot capture the record and reach it
// through this pointer.
HookRecord* g_hook = nullptr;

TEST_F(SLogWriterTest, OutputHookGetsLinesAtItsLevelWhenAllSlotsAreFilled) {
  HookRecord record;
  g_hook = &record;
  // The slots must be filled before slog_init: the writer looks at them once, as it starts, and
  // calls tcp_server_init only if all four are set.
  tcp_server_init = [](void* loop) {
    EXPECT_NE(loop, nullptr);
    std::lock_guard<std::mutex> lock(g_hook->mutex);
    ++g_hook->inits;
    return 0;
  };
  tcp_server_set_config = [](const char*, int, int) { return 0; };
  tcp_server_output_str_to_buffer = [](const char* text, int level) {
    std::lock_guard<std::mutex> lock(g_hook->mutex);
    g_hook->lines.emplace_back(text, level);
  };
  tcp_server_uninit = [] {
    std::lock_guard<std::mutex> lock(g_hook->mutex);
    ++g_hook->uninits;
  };
  // tcp_log_level is read as a number, 3 for WARN, while slog_level takes a name. The INFO line
  // passes the file's level but not the hook's.
  std::string config = WriteConfig("slog_log_name=app.log\nslog_level=DEBUG\ntcp_log_level=3\n");
  ASSERT_EQ(slog_init(config.c_str()), 0);
  SLOG_INFO(s_logId, "below the hook level");
  SLOG_WARN(s_logId, "to the hook");
  {
    SLogFileStreamImp stream(SLOG_LEVEL_ERROR, "ERROR", s_logId);
    stream.FeedString("streamed", 8);
  }
  slog_finalize();
  EXPECT_EQ(tcp_server_init, nullptr) << "the slots are emptied at the stop";
  // Cleared after the stop, when the slots are empty and no hook can still use the record on this
  // stack.
  g_hook = nullptr;
  EXPECT_EQ(record.inits, 1);
  EXPECT_EQ(record.uninits, 1);
  ASSERT_EQ(record.lines.size(), 2u);
  EXPECT_NE(record.lines[0].first.find("to the hook"), std::string::npos);
  EXPECT_NE(record.lines[0].first.back(), '\n') << "printf lines go without their newline";
  EXPECT_EQ(record.lines[0].second, SLOG_LEVEL_WARN);
  EXPECT_EQ(record.lines[1].first.back(), '\n') << "stream lines go with theirs";
  EXPECT_EQ(record.lines[1].second, SLOG_LEVEL_ERROR);
}

TEST_F(SLogWriterTest, SoloLogAppendsStampedLines) {
  std::string path = dir_.Sub("solo.txt");
  // The solo log has its own path and works here without any slog_init.
  slog_set_solo_path(path.c_str());
  slog_solo_printf("x=%d", 5);
  slog_solo_printf("%s", std::string(5000, 's').c_str());
  slog_set_solo_path(nullptr);
  auto lines = SplitLines(fs_test::ReadFile(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(std::string("^\\[") + kStamp + "\\]\\[\\d+\\]:x=5$")))
      << lines[0];
  // The first "]:" ends the thread number, as the stamp's bracket is followed by "[". Taking off
  // its position and its 2 characters leaves the length of the message.
  EXPECT_EQ(lines[1].size() - lines[1].find("]:") - 2, 4095u) << "messages are cut at 4095";
  EXPECT_EQ(fs_test::ModeOf(path), 0600);
}

}  // namespace
