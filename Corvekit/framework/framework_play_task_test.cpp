#include "Corvekit/framework/framework_play_task.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvekit {
namespace {

TEST(FrameworkPlayTaskTest, HlsPlayUrlsAreThoseWithAnUrParameter) {
  struct Case {
    const char* url;
    bool hls;
  };
  for (const Case& c : {Case{"http://127.0.0.1:1/play?ur=aHR0cDovL2EvYi5tM3U4", true},
                        Case{"http://127.0.0.1:1/play?us=eA&ur=", true},
                        Case{"http://127.0.0.1:1/play?u=aHR0cA&g=00", false},
                        Case{"http://127.0.0.1:1/play?url=x", false}, Case{"not a url", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsHlsPlayUrl(c.url, static_cast<uint32_t>(std::strlen(c.url))), c.hls);
  }
  EXPECT_FALSE(IsHlsPlayUrl(nullptr, 0));
}

// The caller's buffer is cleared when the command is built, so a request
// that fails leaves no old text behind; without an engine it fails.
TEST(FrameworkPlayTaskTest, CommandClearsTheUrlBufferBeforeItRuns) {
  char buffer[64];
  std::memset(buffer, 'x', sizeof buffer);
  TAG_TASK_PARAM param{};
  unsigned long long id = 7;
  auto* command = new qjdownloadlib::PlayTaskCommand(&param, "trace", &id, buffer, sizeof buffer);
  for (char c : buffer) ASSERT_EQ(c, '\0');
  command->Execute();
  EXPECT_EQ(command->GetErrnoCode(), 9102);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(buffer[0], '\0');
  command->Release();
  // A length of 0 or below touches nothing.
  std::memset(buffer, 'x', sizeof buffer);
  (new qjdownloadlib::PlayTaskCommand(&param, nullptr, &id, buffer, 0))->Release();
  (new qjdownloadlib::PlayTaskCommand(&param, nullptr, &id, buffer, -4))->Release();
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(FacadePlayTask(&param, nullptr, &id, buffer, sizeof buffer), 9102);
}

}  // namespace
}  // namespace corvekit
