// File name advice and the response header report.
#include <gtest/gtest.h>

#include "data_manager/data_manager_test_util.h"
#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "data_pipe/http_response_header.h"
#include "utility/uri.h"
#include "utility/url_util.h"
#include "utility/setting.h"
#include "data_manager/task_url_quick_info.h"

namespace {

using dm_test::DataManagerTest;

// An HTTP resource of a URL, with test handles on what its pipes would
// change: the target size and a redirect.
class TestHttpResource {
 public:
  TestHttpResource(const std::string& url, uint32_t comeFrom) {
    Uri uri;
    EXPECT_TRUE(Uri::ParseUrl(url, uri)) << url;
    res = std::make_unique<HttpResource>(nullptr, nullptr, nullptr, uri, nullptr);
    res->m_resComeFrom = comeFrom;
  }
  ~TestHttpResource() {
    res->m_pipes.erase(pipe_);
    delete pipe_;
  }
  void Redirect(const std::string& url) {
    Uri target;
    ASSERT_TRUE(Uri::ParseUrl(url, target));
    res->OnRedirect(Pipe(), target);
  }
  void SetTargetSize(uint64_t size) { res->OnAllDataRecved(Pipe(), range(0, size), true); }

  std::unique_ptr<HttpResource> res;

 private:
  HttpDataPipe* Pipe() {
    if (pipe_ == nullptr) {
      pipe_ = new HttpDataPipe(res.get(), nullptr, nullptr, nullptr, nullptr);
      res->m_pipes[pipe_] = DataPipeContext{};
    }
    return pipe_;
  }
  HttpDataPipe* pipe_ = nullptr;
};

RCPtr<HttpResponseHeader> Header(const std::string& fields) {
  std::string text = "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
  return RCPtr<HttpResponseHeader>(
      new HttpResponseHeader(nullptr, text.data(), static_cast<uint32_t>(text.size())));
}

class NameAdviceTest : public DataManagerTest {
 protected:
  void SetUp() override {
    DataManagerTest::SetUp();
    Make(~0ULL);
    On([&] { manager_->SetUrlQuickInfo(&info_); });
  }
  void Record(int weight, const std::string& name, const std::string& type = "", int state = 1) {
    info_.weight = weight;
    info_.fileName = name;
    info_.contentType = type;
    info_.state = state;
  }
  void Url(const std::string& url, int bonus) {
    On([&] { manager_->TryGetFileNameBy(url, bonus); });
  }
  void Headers(TestHttpResource& r, int status, int result, const std::string& fields) {
    On([&] { manager_->OnHttpGetHeader(r.res.get(), status, result, Header(fields)); });
  }

  TaskUrlQuickInfo info_;
};

TEST_F(NameAdviceTest, UrlProposals) {
  // Six characters propose nothing though they name a file; seven do.
  std::string name;
  ASSERT_GT(url::GetFileNameByUrl("ftp/ab", name), 0);
  Url("ftp/ab", 10);
  EXPECT_EQ(info_.weight, 0);
  EXPECT_EQ(info_.fileName, "");
  Url("ftp/abc", 0);
  EXPECT_EQ(info_.fileName, "abc");

  // A page weighs 10 plus the bonus, whatever the URL weight.
  Record(0, "");
  Url("http://h/index.html", 10);
  EXPECT_EQ(info_.weight, 20);
  EXPECT_EQ(info_.fileName, "index.html");
  EXPECT_EQ(info_.contentType, "text/html");

  // A tie is taken.
  Record(60, "old.bin");
  Url("http://h/new.mp4", 10);
  EXPECT_EQ(info_.fileName, "new.mp4");
  EXPECT_EQ(info_.weight, 60);
  Url("http://h/other.mp4", 9);
  EXPECT_EQ(info_.fileName, "new.mp4");

  // Settled: URLs propose nothing.
  Record(10, "a", "", 2);
  Url("http://h/new.mp4", 10);
  EXPECT_EQ(info_.fileName, "a");
}

TEST_F(NameAdviceTest, HeaderProposals) {
  TestHttpResource origin("http://h/get?id=1", RCF_ORIGIN);
  // A header proposal of equal weight is not taken.
  Record(70, "clip.avi", "video/x-msvideo");
  Headers(origin, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "clip.avi");
  // Above it, the extension is replaced.
  Record(69, "clip.avi", "video/x-msvideo");
  Headers(origin, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "clip.mp4");
  EXPECT_EQ(info_.weight, 70);

  // No '.': the extension is appended at 70; the type stays.
  Record(20, "video", "");
  Headers(origin, 206, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "video.mp4");
  EXPECT_EQ(info_.weight, 70);
  EXPECT_EQ(info_.contentType, "");

  // A type the table does not know: the name stays, the weight is taken.
  Record(0, "video", "");
  Headers(origin, 200, 0, "Content-Type: application/octet-stream\r\n");
  EXPECT_EQ(info_.fileName, "video");
  EXPECT_EQ(info_.weight, 70);

  // A header with a file name gives name and type.
  Record(20, "x.bin", "");
  Headers(
      origin, 200, 0,
      "Content-Type: video/mpeg4\r\nContent-Disposition: attachment; filename=\"film.mp4\"\r\n");
  EXPECT_EQ(info_.fileName, "film.mp4");
  EXPECT_EQ(info_.contentType, "video/mpeg4");
  EXPECT_EQ(info_.weight, 70) << "weighed by the record's own extension";
  // The record's extension agrees with the type: 80 from the origin, 50 else.
  TestHttpResource mirror("http://m/x", RCF_MIRROR);
  Record(49, "clip.mp4", "");
  Headers(mirror, 200, 0, "Content-Type: video/mpeg4\r\n");
  EXPECT_EQ(info_.weight, 50);
  Headers(origin, 200, 0, "Content-Type: video/mpeg4\r\n");
  EXPECT_EQ(info_.weight, 80);
  EXPECT_EQ(info_.fileName, "clip.mp4");
}

TEST_F(NameAdviceTest, TheSizeRuleSettlesAbove40) {
  for (int weight : {40, 41}) {
    Record(weight, "film.mp4", "");
    info_.sizeKnown = false;
    On([&] { manager_->OnUrlQuickInfoGetFileSize(1000); });
    EXPECT_TRUE(info_.sizeKnown);
    EXPECT_EQ(info_.state, weight > 40 ? 2 : 1);
    EXPECT_EQ(info_.contentType, weight > 40 ? "video/mpeg4" : "");
  }
}

TEST_F(NameAdviceTest, ResourcesServingAnotherFileOrRedirected) {
  On([&] { File()->m_fileSize = 5000; });
  TestHttpResource mirror("http://m/dir/movie.mkv", RCF_MIRROR);
  mirror.SetTargetSize(4000);
  Record(0, "");
  Headers(mirror, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.weight, 0) << "another file";

  // Not redirected, advice not taken: the initial URL proposes at -5.
  TestHttpResource plain("http://m/dir/movie.mkv", RCF_MIRROR);
  Record(0, "");
  Headers(plain, 200, 0, "");
  EXPECT_EQ(info_.fileName, "movie.mkv");
  EXPECT_EQ(info_.weight, 45);

  // Redirected: nothing from the initial URL.
  TestHttpResource moved("http://m/dir/movie.mkv", RCF_MIRROR);
  moved.Redirect("http://n/elsewhere/x.mkv");
  Record(0, "");
  Headers(moved, 200, 0, "");
  EXPECT_EQ(info_.fileName, "");

  // A redirect answer proposes its Location: +10 for the origin, -10 else.
  TestHttpResource origin("http://h/get", RCF_ORIGIN);
  Record(0, "");
  Headers(origin, 302, 119230, "Location: http://cdn/f/song.mp3\r\n");
  EXPECT_EQ(info_.fileName, "song.mp3");
  EXPECT_EQ(info_.weight, 60);
  Record(0, "");
  Headers(plain, 302, 119231, "Location: http://cdn/f/song.mp3\r\n");
  EXPECT_EQ(info_.weight, 40);
}

TEST_F(NameAdviceTest, ASettledRecordChangesOnlyByTheOrigin) {
  TestHttpResource mirror("http://m/a.bin", RCF_MIRROR), origin("http://h/a.bin", RCF_ORIGIN);
  Record(30, "a", "", 2);
  info_.sizeKnown = true;
  Headers(mirror, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "a");
  Headers(origin, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "a.mp4");
  EXPECT_EQ(info_.contentType, "video/mpeg4") << "filled once settled";
  // State 0: no advice at all.
  Record(0, "a", "", 0);
  Headers(origin, 200, 0, "Content-Type: video/mp4\r\n");
  EXPECT_EQ(info_.fileName, "a");
}

TEST_F(NameAdviceTest, SetOriginalUrlProposesWithTheOriginBonus) {
  On([&] { manager_->SetOriginalUrl("http://h/d/show.mkv?token=1"); });
  EXPECT_EQ(info_.fileName, "show.mkv");
  On([&] { EXPECT_EQ(File()->m_url, "http://h/d/show.mkv?token=1"); });
}

TEST_F(NameAdviceTest, TheHeaderReportIsCappedWithWholePieces) {
  auto* setting = SingletonEx<Setting>::CreateInstance();
  Json::Value doc;
  doc["content"]["download_play"]["b_report_http_responds"] = true;
  setting->SetDocument(doc);
  index_.SetTaskType(13);
  TestHttpResource mirror("http://m/a.bin", RCF_MIRROR), origin("http://h/a.bin", RCF_ORIGIN);
  const std::string longRange = "Content-Range: bytes 0-99/" + std::string(400, '9') + "\r\n";
  On([&] {
    // Result 0, the origin or another task type report nothing.
    manager_->OnHttpGetHeader(mirror.res.get(), 200, 0, Header(longRange));
    manager_->OnHttpGetHeader(origin.res.get(), 416, 130416, Header(longRange));
    EXPECT_EQ(manager_->HttpHeaderReport(), "");
    for (int i = 0; i < 200; ++i)
      manager_->OnHttpGetHeader(mirror.res.get(), 416, 130416, Header(longRange));
    const std::string& report = manager_->HttpHeaderReport();
    EXPECT_LE(report.size(), 51200u);
    EXPECT_GT(report.size(), 51200u - 500);
    EXPECT_EQ(report.back(), '|');
    size_t before = report.size();
    // A shorter piece still fits.
    manager_->OnHttpGetHeader(mirror.res.get(), 416, 130416, Header(""));
    EXPECT_EQ(manager_->HttpHeaderReport().substr(before),
              "416;130416;;;;" + mirror.res->GetResourceId() + ";|");
    manager_->Stop();
    EXPECT_EQ(manager_->HttpHeaderReport(), "");
  });
  SingletonEx<Setting>::DestroyInstance();
}

}  // namespace
