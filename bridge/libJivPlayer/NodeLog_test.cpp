/*
 * Runs NodeLog against a temporary folder and checks the bytes, modes and rotation of its files,
 * then checks the redaction functions on fixed texts. Each log test calls flush() before it reads,
 * since log() only queues and the writer thread may not have reached the file yet.
 */
#include "bridge/libJivPlayer/NodeLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bridge/transport/json_text.h"

namespace jv::bridge {
namespace {

class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "jv-nodelog-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(LogFolder, EntriesStartWithALineFeedAndTheModuleName) {
  NodeLog log(dir_ + "/Zubrek");
  log.log("first");
  log.log("second");
  log.flush();
  EXPECT_EQ(read(log.logPath()), "\n[JivPlayerNode] first\n[JivPlayerNode] second");
}

// The log names what was played: 0600 in a 0700 folder whatever the umask,
// and a file an older build left open is closed by the next entry.
TEST_F(LogFolder, TheLogAndItsFolderAreTheUsersAlone) {
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a file that cannot be read for its mode never matches
    // an expected one.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000u;
  };
  // With a umask of 0 nothing is masked off, so the modes seen are those NodeLog sets itself. The
  // umask belongs to the whole process and is put back only after the writer is done.
  const mode_t old = ::umask(0);
  NodeLog log(dir_ + "/Zubrek");
  log.log("opened /home/u/a.mkv");
  log.flush();
  EXPECT_EQ(modeOf(dir_ + "/Zubrek"), 0700u);
  EXPECT_EQ(modeOf(log.logPath()), 0600u);
  ::chmod(log.logPath().c_str(), 0644);
  log.log("again");
  log.flush();
  ::umask(old);
  EXPECT_EQ(modeOf(log.logPath()), 0600u);
}

TEST_F(LogFolder, RotatesOnlyAboveTheLimitAndKeepsOneBackup) {
  NodeLog log(dir_);
  std::filesystem::create_directories(dir_);
  { std::ofstream(log.backupPath()) << "older"; }
  { std::ofstream(log.logPath(), std::ios::binary) << std::string(NodeLog::kRotateAbove, 'x'); }
  // The file holds exactly 5,242,880 bytes, which is not above the limit, so this entry's 31 bytes
  // are appended and the backup stays as it was.
  log.log("takes one more");
  log.flush();
  const std::string grown = read(log.logPath());
  EXPECT_EQ(grown.size(),
            NodeLog::kRotateAbove + std::string("\n[JivPlayerNode] takes one more").size());
  EXPECT_EQ(read(log.backupPath()), "older");
  // Now the file is 5,242,911 bytes long, so it becomes the backup, replacing "older", and this
  // entry starts a new file.
  log.log("rotates");
  log.flush();
  EXPECT_EQ(read(log.backupPath()), grown);
  EXPECT_EQ(read(log.logPath()), "\n[JivPlayerNode] rotates");
}

TEST_F(LogFolder, LinesFromManyThreadsStayWholeAndInOrder) {
  NodeLog log(dir_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i)
        log.log("t" + std::to_string(t) + " " + std::to_string(i) + " " +
                std::string(100, 'a' + t));
    });
  }
  for (auto& t : threads) t.join();
  log.flush();
  std::istringstream in(read(log.logPath()));
  std::string line;
  // The line feed comes before each entry, so the first line read is empty.
  std::getline(in, line);
  EXPECT_EQ(line, "");
  std::vector<int> next(8, 0);
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    int t = -1, i = -1;
    char tail[128] = {};
    // The assertion stops the test before an unparsed t of -1 could index next. The width of 127
    // leaves room for the terminator in tail.
    ASSERT_EQ(std::sscanf(line.c_str(), "[JivPlayerNode] t%d %d %127s", &t, &i, tail), 3) << line;
    // Threads may interleave freely; only the order within one thread is fixed, so each has its
    // own counter.
    EXPECT_EQ(i, next[t]++);
    EXPECT_EQ(std::string(tail), std::string(100, 'a' + t));
  }
  EXPECT_EQ(lines, 1600);
}

TEST(Redaction, TokensAndUrlQueriesNeverReachTheLog) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"open https://u:p@cdn.example/v/a.mp4?sig=1#x done",
       "open https://cdn.example/v/a.mp4 done"},
      {"jivplayer://com.jivcloud.zubrek.mac.xpcservice?fileKind=local&path=/a",
       "jivplayer://com.jivcloud.zubrek.mac.xpcservice"},
      {"[http://h/p?q] [x]", "[http://h/p] [x]"},
      {"no url here", "no url here"},
  };
  // In the bracketed case the ']' ends the URL, so the query goes but the bracket and the text
  // after it stay.
  for (const auto& c : cases) EXPECT_EQ(withoutUrlSecrets(c.in), c.out);
  const std::string json =
      R"({"medias":[{"link":{"url":"https://cdn/x.mp4?auth=s3cr3t","token":"tok-123"}}],"token":7})";
  const std::string shown = redactedJsonText(json);
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(shown.find("tok-123"), std::string::npos);
  // Comparing parsed values keeps the test independent of spacing. The number 7 under "token" must
  // be masked like the text one.
  EXPECT_EQ(
      *parseJson(shown),
      *parseJson(
          R"({"medias":[{"link":{"url":"https://cdn/x.mp4","token":"***"}}],"token":"***"})"));
}

}  // namespace
}  // namespace jv::bridge
