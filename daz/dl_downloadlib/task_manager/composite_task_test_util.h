// Fixture of the composite tasks' engine tests: nginx serving a folder on
// 127.0.0.1 at a capped rate and logging each request in a given format,
// and the real engine started through QJInit over a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bench/local_nginx.h"
#include "net_reactor/loopback_port.h"
#include "task_manager/qj_engine_test_util.h"
#include "utility/fs_test_util.h"

class NginxEngineTest : public ::testing::Test {
 protected:
  // `rate` is nginx's limit_rate; `logFormat` the access log's format.
  NginxEngineTest(const char* rate, const char* logFormat) : rate_(rate), format_(logFormat) {}

  void SetUp() override {
    // nginx's workers may run as another user.
    chmod(dir_.path().c_str(), 0755);
    www_ = dir_.Sub("www");
    ASSERT_EQ(mkdir(www_.c_str(), 0755), 0);
    log_ = dir_.Sub("access.log");
    nginx_ = StartLocalNginxOnFreePort(
        www_, port_, std::string("limit_rate ") + rate_ + "; access_log " + log_ + " test;",
        std::string("log_format test '") + format_ + "';");
    ASSERT_GT(nginx_, 0);
    out_ = dir_.Sub("out");
    ASSERT_EQ(mkdir(out_.c_str(), 0700), 0);
    DownloadMainThread::SetSeams(DownloadMainThread::Seams{});
    TAG_QJ_DOWNLOAD_LIB_INIT_PARAM p = texts_.Param();
    ASSERT_EQ(QJInit(&p), 9000);
    inited_ = true;
  }
  void TearDown() override {
    if (inited_) {
      while (QJUnInit() == 9000) {
      }
    }
    StopLocalNginx(nginx_);
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  fs_test::TempDir dir_;
  InitTexts texts_{dir_.path()};
  const char* rate_;
  const char* format_;
  std::string www_, log_, out_;
  int port_ = 0;
  pid_t nginx_ = -1;
  bool inited_ = false;
};
