#include "hls_task/hls_url_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

size_t FirstByWalk(const std::vector<std::string>& urls, const std::string& text) {
  for (size_t i = 0; i < urls.size(); ++i) {
    if (urls[i].find(text) != std::string::npos) return i;
  }
  return HlsUrlIndex::npos;
}

std::vector<std::string_view> Views(const std::vector<std::string>& urls) {
  return std::vector<std::string_view>(urls.begin(), urls.end());
}

TEST(HlsUrlIndex, FindsTheFirstUrlHoldingTheText) {
  const std::vector<std::string> urls = {"http://h/a/audio.aac", "http://h/a/sub.vtt",
                                         "http://h/b/audio.aac", "http://h/key"};
  const HlsUrlIndex index(Views(urls));
  const struct {
    const char* text;
    size_t first;
  } cases[] = {
      {"", 0},
      {"audio.aac", 0},
      {"b/audio", 2},
      {"sub", 1},
      {"key", 3},
      {"http://h/", 0},
      {"aachttp", HlsUrlIndex::npos},  // never across two URLs
      {"vtt", 1},
      {"missing", HlsUrlIndex::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(index.FirstContaining(c.text), c.first) << c.text;
  EXPECT_EQ(index.FirstContaining(std::string_view("aac\0http", 8)), HlsUrlIndex::npos);
  EXPECT_EQ(HlsUrlIndex({}).FirstContaining(""), HlsUrlIndex::npos);
}

TEST(HlsUrlIndex, AgreesWithAWalkOverEveryUrl) {
  std::mt19937 random(122);
  auto text = [&](size_t most) {
    std::string out(random() % (most + 1), 'a');
    for (char& c : out) c = "ab/\0"[random() % 4];
    return out;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> urls;
    for (int i = 0, n = static_cast<int>(random() % 8); i < n; ++i) urls.push_back(text(12));
    const HlsUrlIndex index(Views(urls));
    for (int k = 0; k < 200; ++k) {
      const std::string t = text(5);
      ASSERT_EQ(index.FirstContaining(t), FirstByWalk(urls, t)) << round << " " << k;
    }
  }
}

}  // namespace
