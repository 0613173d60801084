#include "Corvekit/framework/log_helper.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace corvekit {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "log_helper_test.XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string path;
};

// A manual clock: a fixed local second that tests move on by hand.
struct ManualClock {
  std::atomic<int64_t> micros{1700000000LL * 1000000};
  LogHelper::Clock fn() {
    return [this] {
      int64_t us = micros.load();
      return timeval{(time_t)(us / 1000000), (suseconds_t)(us % 1000000)};
    };
  }
  void advanceSeconds(int s) { micros += (int64_t)s * 1000000; }
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

TEST(LogHelperTest, WritesNothingAndMakesNoFileBeforeTheFirstTurnOn) {
  TempFolder tmp;
  LogHelper helper;
  helper.format("debug", "int f()", 1, "dropped %d", 1);
  EXPECT_FALSE(helper.isOpenForTest());
  EXPECT_TRUE(filesIn(tmp.path).empty());
  EXPECT_EQ(LogHelper::kRecreateFailed, helper.recreateLogFile());
  EXPECT_TRUE(filesIn(tmp.path).empty());
}

TEST(LogHelperTest, MakesTheFolderAndWritesThePrefixedLine) {
  TempFolder tmp;
  ManualClock clock;
  LogHelper helper;
  helper.setClockForTest(clock.fn());
  std::string folder = tmp.path + "/daz_log";
  EXPECT_EQ(0, helper.init(folder.c_str()));
  ASSERT_TRUE(helper.isOpenForTest());
  EXPECT_EQ(folder + "/" + helper.getLogFileName(), helper.currentPathForTest());
  helper.format("info", "int32_t dazTaskManager::init(const std::string&)", 42, "hello %s",
                "there");
  EXPECT_EQ(1, helper.uinit());
  std::string text = readAll(helper.currentPathForTest());
  time_t secs = 1700000000;
  tm t{};
  localtime_r(&secs, &t);
  char expected[128];
  snprintf(expected, sizeof(expected),
           "%02d %02d:%02d:%02d 000 [%d][info][dazTaskManager::init:42] hello there\n", t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec, LogHelper::GetThreadIdx());
  EXPECT_EQ(expected, text);
  char name[64];
  snprintf(name, sizeof(name), "daz_%04d-%02d-%02d %02d-%02d-%02d.log", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  EXPECT_EQ(name, helper.getLogFileName());
  // Closed again: later lines are dropped.
  helper.format("info", "f", 1, "late");
  EXPECT_EQ(expected, readAll(helper.currentPathForTest()));
}

TEST(LogHelperTest, TwoFilesInOneSecondAppendToOneName) {
  TempFolder tmp;
  ManualClock clock;
  LogHelper helper;
  helper.setClockForTest(clock.fn());
  helper.init(tmp.path.c_str());
  helper.format("info", "f", 1, "first");
  std::string firstPath = helper.currentPathForTest();
  EXPECT_GT(helper.byteCountForTest(), 0u);
  helper.uinit();
  helper.init(tmp.path.c_str());  // same second
  EXPECT_EQ(firstPath, helper.currentPathForTest());
  EXPECT_EQ(0u, helper.byteCountForTest());  // counts from 0 though the file has content
  helper.format("info", "f", 2, "second");
  helper.uinit();
  std::string text = readAll(firstPath);
  EXPECT_NE(std::string::npos, text.find("first\n"));
  EXPECT_NE(std::string::npos, text.find("second\n"));
  EXPECT_EQ(1u, filesIn(tmp.path).size());
}

TEST(LogHelperTest, TheEleventhFileDeletesTheOldest) {
  TempFolder tmp;
  ManualClock clock;
  LogHelper helper;
  helper.setClockForTest(clock.fn());
  helper.init(tmp.path.c_str());
  std::string oldest = helper.currentPathForTest();
  for (int i = 1; i < 10; ++i) {
    clock.advanceSeconds(1);
    ASSERT_EQ(0, helper.recreateLogFile());
  }
  EXPECT_EQ(10u, filesIn(tmp.path).size());
  EXPECT_TRUE(fs::exists(oldest));
  clock.advanceSeconds(1);
  ASSERT_EQ(0, helper.recreateLogFile());
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_EQ(10u, filesIn(tmp.path).size());
  EXPECT_EQ(10u, helper.filePathsForTest().size());
  EXPECT_EQ(helper.currentPathForTest(), helper.filePathsForTest().back());
}

TEST(LogHelperTest, ReplacesTheFileWhenTheNextLineWouldPassTheMaximum) {
  TempFolder tmp;
  ManualClock clock;
  LogHelper helper;
  helper.setClockForTest(clock.fn());
  helper.init(tmp.path.c_str());
  helper.setMaxFileSizeForTest(100);
  std::string first = helper.currentPathForTest();
  helper.format("info", "f", 1, "%s", std::string(40, 'a').c_str());
  uint64_t afterOne = helper.byteCountForTest();
  clock.advanceSeconds(1);
  helper.format("info", "f", 1, "%s", std::string(40, 'b').c_str());
  std::string second = helper.currentPathForTest();
  EXPECT_NE(first, second);
  helper.uinit();
  EXPECT_EQ(readAll(first).size() + 1, afterOne);  // line and feed, counted one more
  EXPECT_EQ(std::string::npos, readAll(first).find('b'));
  EXPECT_NE(std::string::npos, readAll(second).find('b'));
}

TEST(LogHelperTest, CutsALongMessageAndStillEndsWithALineFeed) {
  TempFolder tmp;
  LogHelper helper;
  helper.init(tmp.path.c_str());
  std::string big(70000, 'x');
  helper.format("warn", "f", 7, "%s", big.c_str());
  helper.format("warn", "f", 8, "%s", std::string(65525, 'y').c_str());
  helper.uinit();
  std::string text = readAll(helper.currentPathForTest());
  size_t feed = text.find('\n');
  ASSERT_NE(std::string::npos, feed);
  EXPECT_EQ((size_t)LogHelper::kMaxLineLength, feed);
  EXPECT_EQ('x', text[feed - 1]);
  EXPECT_EQ((size_t)LogHelper::kMaxLineLength * 2 + 2, text.size());
  EXPECT_EQ('\n', text.back());
}

TEST(LogHelperTest, FunctionNameRows) {
  struct Row {
    const char* signature;
    const char* name;
  } rows[] = {
      {"int32_t dazTaskManager::init(const std::string&, int)", "dazTaskManager::init"},
      {"void f()", "f"},
      {"plainname", "plainname"},
      {"no_space(int a, int b)", "no_space"},
      {"(anonymous)", ""},
      {"static void ns::A::b() const", "ns::A::b"},
      {"", ""},
      {"with space but no paren", "paren"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.name, LogHelper::FunctionName(row.signature)) << row.signature;
  // Cut to 255 characters before the last space is looked for.
  std::string longName = "void " + std::string(300, 'n') + "()";
  EXPECT_EQ(std::string(250, 'n'), LogHelper::FunctionName(longName.c_str()));
  std::string cutAtSpace = std::string(250, 'a') + " " + std::string(10, 'b') + " c()";
  EXPECT_EQ("bbbb", LogHelper::FunctionName(cutAtSpace.c_str()));
}

TEST(LogHelperTest, ThreadIndicesAreNeverReused) {
  int mine = LogHelper::GetThreadIdx();
  EXPECT_EQ(mine, LogHelper::GetThreadIdx());
  int before = LogHelper::ThreadIndexCountForTest();
  // Five threads, each asking after the one before, all alive together: each
  // gets the next number, and asking again gives the same.
  std::atomic<int> asked{0};
  std::atomic<bool> release{false};
  std::vector<int> first(5, -1), again(5, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      while (asked.load() != i) std::this_thread::yield();
      first[i] = LogHelper::GetThreadIdx();
      asked.store(i + 1);
      while (!release.load()) std::this_thread::yield();
      again[i] = LogHelper::GetThreadIdx();
    });
  }
  while (asked.load() != 5) std::this_thread::yield();
  release = true;
  for (auto& t : threads) t.join();
  // Threads alive together hold distinct numbers. A thread whose handle an
  // ended thread had keeps that entry's number (entries are never removed);
  // every other thread gets the next number in the order it asked.
  std::set<int> distinct(first.begin(), first.end());
  EXPECT_EQ(5u, distinct.size());
  int next = before;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(first[i], again[i]);
    EXPECT_NE(mine, first[i]);
    if (first[i] >= before) {
      EXPECT_EQ(next++, first[i]);
    }
  }
  EXPECT_EQ(next, LogHelper::ThreadIndexCountForTest());
}

TEST(LogHelperTest, EightThreadsLoggingAcrossReplacementsWriteWholeLines) {
  TempFolder tmp;
  ManualClock clock;
  LogHelper helper;
  helper.setClockForTest([&clock] {
    int64_t us = (clock.micros += 1000);  // a new second every thousand lines
    return timeval{(time_t)(us / 1000000), (suseconds_t)(us % 1000000)};
  });
  helper.init(tmp.path.c_str());
  helper.setMaxFileSizeForTest(64 * 1024);
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&helper, t] {
      for (int i = 0; i < kLines; ++i) {
        helper.format("info", "void worker()", t, "t%d line %d %s", t, i,
                      std::string(40, 'z').c_str());
        if (t == 0 && i == kLines / 2) helper.recreateLogFile();
      }
    });
  for (auto& th : threads) th.join();
  helper.uinit();
  ASSERT_LE(helper.filePathsForTest().size(), 10u);
  std::set<std::string> files;
  for (auto& p : filesIn(tmp.path)) files.insert(p);
  int lines = 0;
  for (const auto& f : files) {
    std::istringstream in(readAll(f));
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      ASSERT_NE(std::string::npos, line.find("[info][worker:")) << line;
      ASSERT_EQ(std::string(40, 'z'), line.substr(line.size() - 40)) << line;
    }
  }
  EXPECT_EQ(kThreads * kLines, lines);
}

}  // namespace
}  // namespace corvekit
