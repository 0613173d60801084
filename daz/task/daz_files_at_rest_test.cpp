// What a run leaves on disk: downloads through the daz_ API over the real
// download library from nginx on 127.0.0.1, with credentials in the URL, a
// token query, a cookie, a referrer with a token and user name and password
// fields; one task finishes, one is stopped half way (its config stays).
// Then every file the run wrote in the engine's folder and beside the
// downloads (store, backup, key, configs, logs, statistics) is walked: files
// 0600, the engine's folders 0700, under an open umask, and no secret in the
// clear or in Base64.
#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "task/daz.h"
#include "task/daz_real_engine_test_util.h"
#include "task/daz_test_util.h"
#include "task_manager/p2sp_task_test_util.h"

namespace {

// Every file and folder below `root` (links are not followed).
void Walk(const std::string& root,
          const std::function<void(const std::string&, const struct stat&)>& visit) {
  DIR* dir = opendir(root.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = root + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    visit(path, st);
    if (S_ISDIR(st.st_mode)) Walk(path, visit);
  }
  closedir(dir);
}

class DazFilesAtRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DazCloseOutsideHosts();
    m_oldMask = umask(0);               // every mode below is the engine's own choice
    chmod(m_dir.path().c_str(), 0755);  // nginx's workers may run as another user
    ASSERT_EQ(0, mkdir(m_nginx.www().c_str(), 0755));
    p2sptest::WritePattern(m_nginx.www() + "/whole.bin", 1 << 20);
    p2sptest::WritePattern(m_nginx.www() + "/half.bin", 24 << 20);
    m_sys = m_dir.path() + "/sys";
    m_out = m_dir.path() + "/out";
    ASSERT_EQ(0, mkdir(m_sys.c_str(), 0700));
    ASSERT_EQ(0, mkdir(m_out.c_str(), 0755));
    DazEventLog::Get().Clear();
  }
  void TearDown() override {
    if (m_inited) daz_uninit();
    m_nginx.Stop();
    umask(m_oldMask);
  }

  uint64_t Create(const std::string& name) {
    const std::string url = "http://" + kUser + ":" + kPass + "@127.0.0.1:" + Port() + "/" + name +
                            "?token=" + kToken + "&qjtc=0";
    daz_create_task_param req = DazUrlRequest(m_out, url, name);
    req.cookie = DazKeep("SID=" + kCookie);
    req.ref_url = DazKeep("http://127.0.0.1/page?rt=" + kRefToken);
    req.user_name = DazKeep(kFieldUser);
    req.password = DazKeep(kFieldPass);
    uint64_t id = 0;
    EXPECT_EQ(0, daz_create_task(&req, &id));
    return id;
  }
  std::string Port() const {
    const std::string u = m_nginx.Url("x");
    return u.substr(strlen("http://127.0.0.1:"),
                    u.find('/', strlen("http://")) - strlen("http://127.0.0.1:"));
  }

  const std::string kUser = "UsrInUrl6d1c8a", kPass = "PwInUrl3e9b7f25",
                    kToken = "QueryTok4c2a9e71", kCookie = "CookieVal8f3d2b6",
                    kRefToken = "RefTok5a7c1e93", kFieldUser = "FieldUsr2b8e4d",
                    kFieldPass = "FieldPw7d4a1c9e";
  DazTempDir m_dir;
  DazNginx m_nginx{m_dir.path()};
  std::string m_sys, m_out;
  bool m_inited = false;
  mode_t m_oldMask = 022;
};

TEST_F(DazFilesAtRestTest, NoSecretInAnyFileTheRunWroteAndAllOfThemPrivate) {
  ASSERT_TRUE(m_nginx.Start("4m", m_dir.path() + "/access.log")) << m_nginx.errors();
  daz_init_param p = DazEngineInit(m_sys, m_out);
  p.data_dir = DazKeep(m_sys);  // as the add-on starts it: statistics beside the store
  p.stat_cfg_dir = DazKeep(m_sys);
  ASSERT_EQ(0, daz_init(&p));
  m_inited = true;
  ASSERT_EQ(0, daz_set_event_callback(&DazEventLog::Callback, DAZ_CALLBACK_TASK_EVENT));
  const std::string log = m_sys + "/log/engine.log";
  ASSERT_EQ(0, daz_set_release_log(1, log.c_str(), (uint32_t)log.size(), 2, 3));

  const uint64_t whole = Create("whole.bin"), half = Create("half.bin");
  ASSERT_NE(0u, whole);
  ASSERT_NE(0u, half);
  uint64_t both[] = {whole, half};
  ASSERT_EQ(0, daz_start_task(both, 2, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(whole, DAZ_EVENT_TASK_SUCCESS));
  ASSERT_TRUE(DazPollTask(half, [](const DazSnapshot& s) { return s.downloaded >= (4u << 20); }));
  ASSERT_EQ(0, daz_stop_task(&half, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(half, DAZ_EVENT_TASK_STOPPED));
  // Started again, it resumes where its config says: the config still tells
  // its URL although it keeps none of the URL's secrets.
  const uint64_t kept = DazTaskSnapshot(half).downloaded;
  ASSERT_GT(kept, 0u);
  DazEventLog::Get().Clear();
  ASSERT_EQ(0, daz_start_task(&half, 1, 0));
  ASSERT_TRUE(
      DazPollTask(half, [&](const DazSnapshot& s) { return s.downloaded >= kept + (2u << 20); }));
  ASSERT_EQ(0, daz_stop_task(&half, 1, 0));
  ASSERT_TRUE(DazEventLog::Get().Wait(half, DAZ_EVENT_TASK_STOPPED));
  std::vector<DazSent> halfRequests;
  for (const DazSent& s : DazReadAccessLog(m_dir.path() + "/access.log"))
    if (s.uri == "/half.bin" && s.bytes > 0) halfRequests.push_back(s);
  ASSERT_FALSE(halfRequests.empty());
  // nginx logs a request when its connection ends, so the first run's request
  // can be logged after the second run's: count, do not look at the order.
  const auto fromStart = std::count_if(halfRequests.begin(), halfRequests.end(),
                                       [](const DazSent& s) { return s.from == 0; });
  EXPECT_EQ(fromStart, 1) << "the second run fetched from byte 0 again";
  // The credentials did reach the server (so they were really in play).
  EXPECT_NE(std::string::npos, DazReadFile(m_dir.path() + "/access.log").find("/whole.bin 200"));
  ASSERT_EQ(0, daz_uninit());
  m_inited = false;

  std::vector<std::string> seen;
  const std::vector<std::string> secrets = {kUser,     kPass,      kToken,    kCookie,
                                            kRefToken, kFieldUser, kFieldPass};
  auto check = [&](const std::string& path, const struct stat& st, bool engineFolder) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (S_ISDIR(st.st_mode)) {
      if (engineFolder) {
        EXPECT_EQ(0700u, st.st_mode & 0777) << path;
      }
      return;
    }
    if (!S_ISREG(st.st_mode)) return;
    seen.push_back(path);
    const std::string bytes = DazReadFile(path);
    for (const std::string& secret : secrets)
      EXPECT_EQ("", DazSecretShows(bytes, secret)) << path << ": " << secret;
    // The downloaded data itself is the user's document, made as any
    // download is; everything the engine keeps about it is private.
    const bool data = !engineFolder && name[0] != '.';
    if (!data) {
      EXPECT_EQ(0600u, st.st_mode & 0777) << path;
    }
  };
  Walk(m_sys, [&](const std::string& path, const struct stat& st) { check(path, st, true); });
  Walk(m_out, [&](const std::string& path, const struct stat& st) { check(path, st, false); });
  std::string list;
  for (const std::string& s : seen) list += s + "\n";
  // The walk met what it must judge: the store, its backup, the key, the
  // log and the stopped task's config.
  for (const char* part : {"/daz_map.db", "/.daz_map_backup.db", "/.daz_credential.key",
                           "/log/engine.log", "/.half.bin.js"})
    EXPECT_NE(std::string::npos, list.find(part)) << part << " not among:\n" << list;
  std::cout << list;
}

}  // namespace
