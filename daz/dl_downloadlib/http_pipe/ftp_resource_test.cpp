// The FTP resource on its own: path candidates, login answers, the scheme it
// serves, and what it does with its pipes' reports (run on an engine
// thread, pipes never opened).
#include "http_pipe/ftp_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "http_pipe/http_pipe_test_util.h"
#include "utility/speed_controller_injector.h"
#include "utility/speed_calculator.h"
#include "utility/pal_time.h"
#include "utility/pal_timer.h"
#include "utility/thread_test_util.h"

using httptest::Sink;

namespace {

// A URL that does not parse is recorded as a test failure, but the Uri is still returned and the
// test goes on with it.
Uri Parse(const std::string& url) {
  Uri uri;
  EXPECT_TRUE(Uri::ParseUrl(url, uri)) << url;
  return uri;
}

// The one sink stands in for the memory manager, the data writer and the events receiver. Without
// a sink all three are null, which is enough for tests that only ask the resource questions. The
// URL's scheme is not checked on this way, since the constructor is called directly and not
// Create.
std::unique_ptr<FtpResource> Make(const std::string& url, Sink* sink = nullptr) {
  return std::make_unique<FtpResource>(sink, sink, nullptr, Parse(url), sink);
}

TEST(FtpResourceInfoTest, PathCandidates) {
  struct Case {
    const char* url;
    std::vector<std::string> paths;
  } cases[] = {
      {"ftp://h/file.bin", {"/file.bin"}},
      // The form encoding writes '/' as %2F and a blank as '+'.
      {"ftp://h/dir/file.bin", {"/dir/file.bin", "/dir%2Ffile.bin"}},
      {"ftp://h/a b.bin", {"/a b.bin", "/a+b.bin"}},
      {"ftp://h/a%20b.bin", {"/a%20b.bin", "/a b.bin", "/a%2520b.bin"}},
      {"ftp://h/ab", {"/ab"}},
      {"ftp://h/%41", {"/%41", "/A", "/%2541"}},
      {"ftp://h/x", {"/x"}},
      // A decoded candidate with a line break or NUL would end the command.
      {"ftp://h/a%0D%0ADELE%20x", {"/a%0D%0ADELE%20x", "/a%250D%250ADELE%2520x"}},
      {"ftp://h/a%00b", {"/a%00b", "/a%2500b"}},
  };
  // The first candidate is the path as the URL has it, then come the decoded form and the encoded
  // form, each left out when it repeats an earlier one. "/a%20b.bin" gives three, because encoding
  // turns '%' itself into %25 and so %20 into %2520, while for "/ab" all forms agree and one
  // remains.
  for (const auto& c : cases) {
    auto r = Make(c.url);
    EXPECT_EQ(r->encode_paths(), c.paths) << c.url;
  }
}

// Several pipes may report the same candidate, so a report counts only when it names the current
// index. The first report on 0 moves to 1 and the second changes nothing; the reports on 1 and
// then 2 use up the three candidates.
TEST(FtpResourceInfoTest, CandidateIndexMovesOnlyForTheCurrentOne) {
  auto r = Make("ftp://h/a%20b.bin");
  std::string path;
  short index = -1;
  r->GetCurrentEncodePath(path, index);
  EXPECT_EQ(index, 0);
  r->NotifyEncodeFail(0, 550);
  r->NotifyEncodeFail(0, 550);  // another pipe already moved on
  r->GetCurrentEncodePath(path, index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(path, "/a b.bin");
  r->NotifyEncodeFail(1, 550);
  r->NotifyEncodeFail(2, 550);
  EXPECT_FALSE(r->HasEncodePathToTry());
  r->GetCurrentEncodePath(path, index);
  EXPECT_EQ(index, 2) << "the last candidate once the list ran out";
}

TEST(FtpResourceTest, LoginAnswers) {
  struct Case {
    const char* url;
    const char* user;
    const char* password;
  } cases[] = {
      {"ftp://h/f", "anonymous", FtpResource::kAnonymousPassword},
      {"ftp://bob@h/f", "bob", ""},
      {"ftp://bob:@h/f", "bob", ""},
      {"ftp://b%40x:p%3As%25w@h/f", "b@x", "p:s%w"},
      {"ftp://a%0D%0APASS:x@h/f", "a\r\nPASS", "x"},
  };
  // Both parts are percent-decoded after the URL is split, so "b%40x" answers "b@x". A URL with a
  // user but no password answers an empty password; the anonymous one is given only when the URL
  // names no user.
  for (const auto& c : cases) {
    auto r = Make(c.url);
    std::string user, password;
    r->OnGetUserName(user);
    r->OnGetPassWord(password);
    EXPECT_EQ(user, c.user) << c.url;
    EXPECT_EQ(password, c.password) << c.url;
  }
  EXPECT_NE(std::string(FtpResource::kAnonymousPassword).find('@'), std::string::npos);
}

// Create is given null for every collaborator, so neither the refusal nor the construction may use
// them. On success the caller's error keeps its earlier value, here 0.
TEST(FtpResourceTest, OnlyPlainFtpIsServed) {
  int error = 0;
  std::unique_ptr<FtpResource> refused(
      FtpResource::Create(nullptr, nullptr, nullptr, Parse("ftps://h/f"), nullptr, &error));
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(error, FtpResource::kSchemeRefused);
  std::unique_ptr<FtpResource> made(
      FtpResource::Create(nullptr, nullptr, nullptr, Parse("ftp://h/f"), nullptr, &error));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(made->GetResourceType(), 1);
  EXPECT_EQ(made->GetInitUrl(), "ftp://h/f");
  const std::string id = made->GetResourceId();
  EXPECT_EQ(id.rfind("ftp:", 0), 0u) << id;
  // Fourteen characters leave at most ten after the prefix "ftp:".
  EXPECT_LE(id.size(), 14u);
  EXPECT_TRUE(made->IsSupportRange(false));
}

// Gives each test a worker thread with a thread timer of its own, on which the resource and its
// pipes are made, used and deleted.
class FtpResourceThreadTest : public EngineThreadTest {
 protected:
  void SetUp() override {
    EngineThreadTest::SetUp();
    owner_ = StartWorker([](void*) { qj_init_thread_timer(); }, nullptr);
  }
  void TearDown() override {
    // The timer belongs to the worker's thread, so it is taken down there, while that thread still
    // runs tasks and before the base class tears down.
    RunOn(owner_, [] { qj_uninit_thread_timer(); });
    EngineThreadTest::TearDown();
  }
  // The resource and one pipe of it, made on the engine thread.
  FtpDataPipe* AddPipe(FtpResource& r) {
    IDataPipe* pipe = nullptr;
    EXPECT_EQ(r.CreateDataPipe(&pipe, DataPipeContext{&sink_, &sink_, &sink_, &sink_}), 0);
    return static_cast<FtpDataPipe*>(pipe);
  }
  // A 16-byte buffer counted by the sink, so that Outstanding shows whether the code under test
  // gave it back.
  char* Buffer() {
    char* b = nullptr;
    sink_.AllocDataBuffer(&b, 16, 1, __FILE__, __LINE__);
    return b;
  }

  Sink sink_;
  pthread_t owner_ = 0;
};

// The data event is posted and the pipe is deleted within the same task, so the event runs after
// its pipe has gone. It must then free the buffer itself, as nobody else holds it.
TEST_F(FtpResourceThreadTest, DataEventOfADeletedPipeReturnsItsBuffer) {
  RunOnAndSettle(owner_, [&] {
    auto r = Make("ftp://127.0.0.1/f", &sink_);
    FtpDataPipe* pipe = AddPipe(*r);
    range chunk(0, 16);
    r->OnRecvData(pipe, Buffer(), &chunk);
    // File state and stability change at once in OnRecvData; they do not wait for the posted
    // event.
    EXPECT_EQ(r->file_state(), 1u);
    EXPECT_TRUE(r->IsStatble());
    r->DeleteDataPipe(pipe);
  });
  EXPECT_EQ(sink_.Outstanding(), 0);
  EXPECT_TRUE(sink_.Data().empty()) << "the data manager never saw it";
}

TEST_F(FtpResourceThreadTest, SizesHeaderRecordAndFailureCounts) {
  RunOnAndSettle(owner_, [&] {
    struct Case {
      uint32_t comeFrom;
      int32_t recordState;
      size_t headers;
    } cases[] = {{RCF_ORIGIN, 0, 1}, {RCF_MIRROR, 0, 0}, {RCF_ORIGIN, 2, 0}};
    // A header text is made up only for an origin resource whose record is still in state 0. The
    // mirror row and the row already in state 2 must leave the record without headers.
    for (const auto& c : cases) {
      auto r = Make("ftp://127.0.0.1/f", &sink_);
      r->m_resComeFrom = c.comeFrom;
      TAG_DOWNLOAD_HEADERS record;
      record.state = c.recordState;
      r->m_pDownloadHeaders = &record;
      FtpDataPipe* pipe = AddPipe(*r);
      EXPECT_EQ(r->OnPipeGetFileSize(pipe, 1000), 0);
      EXPECT_EQ(r->OnPipeGetFileSize(pipe, 1000), 0);
      // The first size is kept and the same size is accepted again. A differing one is refused,
      // and the known size stays 1000.
      EXPECT_EQ(r->OnPipeGetFileSize(pipe, 999), 119223);
      uint64_t size = 0;
      EXPECT_TRUE(r->GetResTargetSize(size));
      EXPECT_EQ(size, 1000u);
      ASSERT_EQ(record.headers.size(), c.headers);
      if (c.headers == 1) {
        EXPECT_EQ(record.state, 2);
        EXPECT_EQ(record.headers[0],
                  "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 1000\r\nConnection: "
                  "close\r\n\r\n");
      }
      // The normal end of a range after data is no failed request.
      r->OnError(pipe, 111175);
      EXPECT_EQ(r->m_requestFailCount, 1) << "no bytes yet";
      // Setting the byte count directly stands for received data. The same code that counted as a
      // failure a moment ago is now ignored, while the other code below counts in spite of the
      // bytes.
      pipe->m_totalRecvBytes = 5;
      r->OnError(pipe, 111175);
      EXPECT_EQ(r->m_requestFailCount, 1);
      r->OnError(pipe, 119208);
      EXPECT_EQ(r->m_requestFailCount, 2);
      r->OnConnectTimeMs(10);
      r->OnConnectTimeMs(21);
      // The average is an integer division: (10 + 21) / 2 gives 15.
      EXPECT_EQ(r->GetAvgConnectTime(), 15u);
      r->DeleteDataPipe(pipe);
    }
  });
}

// Origin pipes join the task's origin controllers only once the task has
// them (the framework build's IDC and VOD tasks make them); other pipes
// never do.
TEST_F(FtpResourceThreadTest, OriginPipesRunUnderTheOriginControllers) {
  SpeedCalculator speed(40, 100);
  struct Row {
    const char* name;
    uint32_t comeFrom;
    bool originControllers;
    size_t controllers;
  } rows[] = {
      {"origin, engine", RCF_ORIGIN, false, 0},
      {"origin, origin controllers", RCF_ORIGIN, true, 1},
      {"mirror, origin controllers", RCF_MIRROR, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The injector is made outside the task, so it outlives the pipe that may have joined its
    // controllers.
    SpeedControllerInjector injector(&speed);
    if (row.originControllers) injector.SetupOriginSpeedController(nullptr);
    RunOnAndSettle(owner_, [&] {
      std::unique_ptr<FtpResource> r = Make("ftp://127.0.0.1/f", &sink_);
      r->m_resComeFrom = row.comeFrom;
      // Origin flag and injector must be set before AddPipe, because the pipe's controllers are
      // checked right after creation, without opening it.
      r->m_pSpeedControllerInjector = &injector;
      FtpDataPipe* pipe = AddPipe(*r);
      ASSERT_NE(pipe, nullptr);
      EXPECT_EQ(pipe->m_speedControllerGroup.size(), row.controllers);
      r->DeleteDataPipe(pipe);
    });
  }
}

// Resource and pipe live outside the first task, so the posted event still finds its pipe when the
// queue runs. They are deleted in a second task, after the event has been seen.
TEST_F(FtpResourceThreadTest, NotExistStopsNewPipes) {
  std::unique_ptr<FtpResource> r;
  FtpDataPipe* pipe = nullptr;
  RunOnAndSettle(owner_, [&] {
    r = Make("ftp://127.0.0.1/f", &sink_);
    pipe = AddPipe(*r);
    r->OnResourceNotExist(pipe);
    IDataPipe* more = nullptr;
    EXPECT_EQ(r->CreateDataPipe(&more, DataPipeContext{&sink_, &sink_, &sink_, &sink_}), -1);
    EXPECT_EQ(more, nullptr);
  });
  EXPECT_TRUE(sink_.Has("notexist"));
  RunOn(owner_, [&] {
    r->DeleteDataPipe(pipe);
    r.reset();
  });
}

TEST(FtpResourceClockTest, FailCountResetsAtMostEverySixSeconds) {
  PalManualClock clock;
  // The manual clock is in place before the resource is made, so the times it takes come from this
  // clock alone.
  PalClock* old = pal_set_clock(&clock);
  auto r = Make("ftp://h/f");
  r->m_requestFailCount = 3;
  r->ResetRequestFailCount(nullptr);
  EXPECT_EQ(r->m_requestFailCount, 0);
  r->m_requestFailCount = 3;
  // The first reset worked at once. 5000 ms later the next is still refused, and at 6000 ms it
  // works again; the refused attempt does not start the interval anew.
  clock.AdvanceMs(5000);
  r->ResetRequestFailCount(nullptr);
  EXPECT_EQ(r->m_requestFailCount, 3);
  clock.AdvanceMs(1000);
  r->ResetRequestFailCount(nullptr);
  EXPECT_EQ(r->m_requestFailCount, 0);
  // The manual clock is a local object, so the former clock must be back before the test returns.
  pal_set_clock(old);
}

}  // namespace
