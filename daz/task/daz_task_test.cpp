#include "task/daz_task.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>

#include "common/daz_common_settings.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"

namespace {

class DazTaskTest : public ::testing::Test {
 protected:
  // Creates a task from a request (deep-copied, as the manager does) and,
  // when it succeeded, files it in the task map (or its group's list).
  dazTask* Create(const daz_create_task_param& req, daz_errno* err, bool dummy = false) {
    *err = 12345;
    auto* task = new dazTask(&m_mgr, dazTask::CreateParamDup(&req), err, dummy);
    if (*err != 0 && !(dummy && *err == 12345)) {
      delete task;
      return nullptr;
    }
    task->m_taskid = m_mgr.newTaskId();
    task->m_group_taskid = req.group_task_id;
    if (req.group_task_id)
      m_mgr.m_groupMap[req.group_task_id].push_back(task);
    else
      m_mgr.m_taskMap[task->m_taskid] = task;
    return task;
  }
  static std::string Name(const dazTask* t) { return daz_str_text(t->m_subInfo->daz_file_name); }
  void Touch(const std::string& path) { fclose(fopen(path.c_str(), "w")); }

  dazTaskManager m_mgr;
  DazTempDir m_dir;
};

TEST_F(DazTaskTest, LongNamesAreCutKeepingShortSuffixesAndWholeCharacters) {
  std::string euro = "\xE2\x82\xAC";  // 3 bytes
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  } cases[] = {
      {"255 bytes kept", std::string(251, 'a') + ".mkv", std::string(251, 'a') + ".mkv"},
      {"256 bytes, short suffix", std::string(252, 'b') + ".mp4", std::string(239, 'b') + ".mp4"},
      {"suffix of 16 bytes dropped", std::string(240, 'c') + "." + std::string(15, 's'),
       std::string(239, 'c')},
      {"multi-byte characters stay whole",
       [&] {
         std::string s;
         while (s.size() < 300) s += euro;
         return s;
       }(),
       [&] {
         std::string s;
         while (s.size() + 3 <= 239) s += euro;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    std::string url = std::string("http://h/") + c.what;
    daz_create_task_param req = DazUrlRequest(m_dir.path(), url, c.name);
    daz_errno err;
    dazTask* t = Create(req, &err);
    ASSERT_NE(nullptr, t) << c.what;
    EXPECT_EQ(c.expected, daz_str_text(t->m_create_param->file_name)) << c.what;
    if (c.name.size() >= 256) {
      EXPECT_LE(t->m_create_param->file_name.len, 254u);
    }
  }
}

TEST_F(DazTaskTest, UrlTaskNamesAndUniqueness) {
  daz_errno err;
  dazTask* plain = Create(DazUrlRequest(m_dir.path(), "http://h/1", "movie"), &err);
  dazTask* plainTwin = Create(DazUrlRequest(m_dir.path(), "http://h/2", "movie"), &err);
  EXPECT_EQ(2, plain->m_subInfo->file_name_type);
  EXPECT_EQ("movie", Name(plainTwin));  // no uniqueness step without a suffix
  dazTask* mkv = Create(DazUrlRequest(m_dir.path(), "http://h/3", "movie.mkv"), &err);
  dazTask* mkvTwin = Create(DazUrlRequest(m_dir.path(), "http://h/4", "movie.mkv"), &err);
  EXPECT_EQ(1, mkv->m_subInfo->file_name_type);
  EXPECT_EQ("movie.mkv", Name(mkv));
  EXPECT_EQ("movie(1).mkv", Name(mkvTwin));
  dazTask* unnamed = Create(DazUrlRequest(m_dir.path(), "http://h/5", ""), &err);
  EXPECT_EQ(0, unnamed->m_subInfo->file_name_type);
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, unnamed->m_state);
  EXPECT_EQ(1, unnamed->m_subInfo_count);
  EXPECT_EQ(UINT32_MAX, unnamed->m_subInfo->index_hub_errcode);
  EXPECT_EQ(1u, unnamed->m_subTaskTokenParam.size());
  EXPECT_EQ(m_dir.path() + "/movie(1).mkv", mkvTwin->getFullName(0, false));
  EXPECT_EQ(m_dir.path(), mkvTwin->getFullName(-1, false));
  EXPECT_EQ("", unnamed->getFullName(0, false));

  // A name made only of characters invalid in file names becomes empty.
  dazTask* cleaned = Create(DazUrlRequest(m_dir.path(), "http://h/6", "\t\n"), &err);
  EXPECT_EQ(0u, cleaned->m_create_param->file_name.len);
  dazTask* slashes = Create(DazUrlRequest(m_dir.path(), "http://h/7", "a/b:c.txt"), &err);
  EXPECT_EQ("a_b_c.txt", Name(slashes));
}

TEST_F(DazTaskTest, CidTaskNames) {
  daz_create_task_param req{};
  req.type = DAZ_TASK_TYPE_CID;
  std::string dir = m_dir.path(), cid(40, 'a');
  req.download_path = DazView(dir);
  req.cid_info.cid = DazView(cid);
  req.cid_info.file_size = 99;
  daz_errno err;
  dazTask* t = Create(req, &err);
  ASSERT_NE(nullptr, t);
  // The name chosen at construction (before the id) went into the request;
  // without it the id names the file.
  daz_str_free(&t->m_create_param->file_name);
  t->createFileName();
  EXPECT_EQ(5, t->m_subInfo->file_name_type);
  EXPECT_EQ("taskid_" + std::to_string(t->m_taskid), Name(t));
}

TEST_F(DazTaskTest, CreationRefusals) {
  daz_errno err;
  std::string dir = m_dir.path(), url = "http://h/same", cid(40, 'c'), hls = "http://h/index.m3u8";
  ASSERT_NE(nullptr, Create(DazUrlRequest(dir, url, "a.mkv"), &err));
  // A URL is found among the sub-tasks of the groups in the task map.
  daz_create_task_param groupReq{};
  groupReq.type = DAZ_TASK_TYPE_GROUP;
  std::string groupName = "G";
  groupReq.download_path = DazView(dir);
  groupReq.file_name = DazView(groupName);
  dazTask* group = Create(groupReq, &err);
  ASSERT_NE(nullptr, group);
  daz_create_task_param sub = DazUrlRequest(dir, "http://h/sub", "s.mkv");
  sub.group_task_id = group->m_taskid;
  ASSERT_NE(nullptr, Create(sub, &err));
  daz_create_task_param cidReq{};
  cidReq.type = DAZ_TASK_TYPE_CID;
  cidReq.download_path = DazView(dir);
  cidReq.cid_info.cid = DazView(cid);
  ASSERT_NE(nullptr, Create(cidReq, &err));
  daz_create_task_param hlsReq{};
  hlsReq.type = DAZ_TASK_TYPE_HLS;
  hlsReq.download_path = DazView(dir);
  hlsReq.hls_url = DazView(hls);
  hlsReq.max_concurrent = 3;
  ASSERT_NE(nullptr, Create(hlsReq, &err));
  EXPECT_EQ(0, m_mgr.m_taskMap.rbegin()->second->m_hlsCreated);

  daz_create_task_param noCid = cidReq;
  noCid.cid_info.cid = daz_str{};
  daz_create_task_param badType = DazUrlRequest(dir, "http://h/x", "");
  badType.type = 9;
  struct {
    const char* what;
    daz_create_task_param req;
    daz_errno expected;
  } cases[] = {
      {"same URL", DazUrlRequest(dir, url, "b.mkv"), -6001},
      {"URL of a group sub-task", DazUrlRequest(dir, "http://h/sub", ""), -6010},
      {"same CID", cidReq, -6001},
      {"same playlist", hlsReq, -6001},
      {"CID missing", noCid, -1},
      {"unknown type", badType, -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(nullptr, Create(c.req, &err)) << c.what;
    EXPECT_EQ(c.expected, err) << c.what;
  }
}

TEST_F(DazTaskTest, DummyTasksAndPlaceholderUrls) {
  std::string dummyUrl = std::string(kDazDummyUrlPrefix) + "/x/1";
  daz_errno err;
  daz_create_task_param req = DazUrlRequest(m_dir.path(), dummyUrl, "d.mkv");
  req.file_size = 10;
  dazTask* t = Create(req, &err, true);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(12345, err);  // success leaves the code untouched
  EXPECT_TRUE(t->m_isDummyTask);
  EXPECT_EQ(10u, t->m_file_size);
  EXPECT_TRUE(t->m_subTaskTokenParam.empty());
  struct {
    std::string url;
    bool dummy;
  } urls[] = {{dummyUrl, true},
              {"https://any.host.example/grouptask/dumny/subgrouptask/9", true},
              {"http://example.com/grouptask/dummy/subgrouptask/9", false},
              {"http://example.com/movie.mkv", false}};
  for (auto& u : urls) {
    daz_create_task_param p = DazUrlRequest(m_dir.path(), u.url, "");
    dazTask probe(&m_mgr);
    probe.m_create_param = dazTask::CreateParamDup(&p);
    EXPECT_EQ(u.dummy, probe.isDummyUrl()) << u.url;
  }
}

TEST_F(DazTaskTest, NoConflictNames) {
  std::string migrate = m_dir.file("migrate");
  mkdir(migrate.c_str(), 0700);
  m_mgr.setMigrateDstPath(migrate);
  Touch(m_dir.file("a.txt"));
  Touch(migrate + "/a(1).txt");
  mkdir(m_dir.file("Folder").c_str(), 0700);
  daz_errno err;
  dazTask* file = Create(DazUrlRequest(m_dir.path(), "http://h/a", "a.txt"), &err);
  char buf[1024];
  file->GetNoConflictFile(buf, sizeof(buf), "a.txt");
  EXPECT_STREQ("a(2).txt", buf);
  file->GetNoConflictFile(buf, sizeof(buf), "free.txt");
  EXPECT_STREQ("free.txt", buf);
  file->fileNameConflictProcess();
  EXPECT_EQ("a(2).txt", Name(file));
  EXPECT_EQ("a(2).txt", daz_str_text(file->m_create_param->file_name));

  daz_create_task_param group{};
  group.type = DAZ_TASK_TYPE_GROUP;
  std::string dir = m_dir.path(), folder = "Folder";
  group.download_path = DazView(dir);
  group.file_name = DazView(folder);
  dazTask* g = Create(group, &err);
  ASSERT_NE(nullptr, g);
  // The folder on disk is taken: the new group moves aside at once.
  EXPECT_EQ(m_dir.file("Folder(1)"), g->getFullName(0, false));
  EXPECT_FALSE(g->taskFileExist(0));
  g->GetNoConflictFile(buf, sizeof(buf), "Folder");
  EXPECT_STREQ("Folder(1)", buf);

  // Without a migration folder, a file of the name in the process's
  // working folder takes nothing from the download folder.
  m_mgr.setMigrateDstPath("");
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(migrate.c_str()));
  Touch(migrate + "/b.txt");
  file->GetNoConflictFile(buf, sizeof(buf), "b.txt");
  EXPECT_STREQ("b.txt", buf);
  file->GetNoConflictFile(buf, sizeof(buf), "a.txt");
  EXPECT_STREQ("a(1).txt", buf);
  ASSERT_EQ(0, chdir(cwd));
}

TEST(DazTaskCopyTest, GroupCopySkipsNonUrlEntries) {
  std::string dir = "/d", name = "Grp/1", u1 = "http://h/1", u3 = "http://h/3", pw = "secret";
  daz_create_task_param subs[3] = {DazUrlRequest(dir, u1, "one"),
                                   DazUrlRequest(dir, "http://h/2", "two"),
                                   DazUrlRequest(dir, u3, "three")};
  subs[1].type = DAZ_TASK_TYPE_CID;
  subs[2].password = DazView(pw);
  daz_create_group_task_param req{};
  req.group_name = DazView(name);
  req.download_path = DazView(dir);
  req.subfile_count = 3;
  req.subfile = subs;
  req.from_type = DAZ_FROM_TYPE_PLAY;
  create_group_task_param* copy = dazTask::CreateParamDup(&req);
  ASSERT_NE(nullptr, copy);
  ASSERT_EQ(2, copy->count);
  EXPECT_EQ(u1, daz_str_text(copy->subs[0]->url));
  EXPECT_EQ(u3, daz_str_text(copy->subs[1]->url));
  EXPECT_EQ("secret", daz_str_text(copy->subs[1]->password));
  EXPECT_NE(pw.c_str(), copy->subs[1]->password.str);
  EXPECT_EQ("Grp_1", daz_str_text(copy->group->file_name));
  EXPECT_EQ(DAZ_TASK_TYPE_GROUP, (int)copy->group->type);
  EXPECT_EQ(DAZ_FROM_TYPE_PLAY, copy->group->from_type);
  // The container is freed alone; its records belong to the manager.
  for (int32_t i = 0; i < copy->count; ++i) dazTask::FreeParam(copy->subs[i]);
  dazTask::FreeParam(copy->group);
  dazTask::FreeParam(copy);
}

TEST(DazTaskCopyTest, DeepCopiesOwnEveryText) {
  std::string dir = "/d", hls = "http://h/i.m3u8", cid(40, 'e'), gcid(40, 'f'), bcid = "bc",
              ua = "UA";
  daz_create_task_param h{};
  h.type = DAZ_TASK_TYPE_HLS;
  h.download_path = DazView(dir);
  h.hls_url = DazView(hls);
  h.max_concurrent = 4;
  h.bandwidth = 1ull << 40;
  h.user_agent = DazView(ua);
  daz_create_task_param c{};
  c.type = DAZ_TASK_TYPE_CID;
  c.cid_info.cid = DazView(cid);
  c.cid_info.gcid = DazView(gcid);
  c.cid_info.bcid = DazView(bcid);
  c.cid_info.file_size = 7;
  for (daz_create_task_param* p : {&h, &c}) {
    daz_create_task_param* copy = dazTask::CreateParamDup(p);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(daz_str_text(p->url), daz_str_text(copy->url));
    EXPECT_NE(p->url.str, copy->url.str);
    if (p->type == DAZ_TASK_TYPE_HLS) {
      EXPECT_EQ(4, copy->max_concurrent);
      EXPECT_EQ(1ull << 40, copy->bandwidth);
      EXPECT_EQ("UA", daz_str_text(copy->user_agent));
    } else {
      EXPECT_EQ(gcid, daz_str_text(copy->cid_info.gcid));
      EXPECT_EQ("bc", daz_str_text(copy->cid_info.bcid));
      EXPECT_EQ(7u, copy->cid_info.file_size);
    }
    dazTask::FreeParam(copy);
  }
  uint64_t ids[3] = {4, 5, 6};
  std::string name = "G";
  daz_combine_group_task_param comb{};
  comb.taskId = ids;
  comb.count = 3;
  comb.group_name = DazView(name);
  daz_combine_group_task_param* cc = dazTask::CreateParamDup(&comb);
  ASSERT_NE(nullptr, cc);
  EXPECT_EQ(6u, cc->taskId[2]);
  EXPECT_NE(ids, cc->taskId);
  dazTask::FreeParam(cc);
  EXPECT_EQ(nullptr, dazTask::CreateParamDup((const daz_create_task_param*)nullptr));

  dazTaskManager mgr;
  dazTask t(&mgr);
  std::string entry = "e-1";
  daz_create_task_param e{};
  e.entryid = DazView(entry);
  t.m_create_param = dazTask::CreateParamDup(&e);
  t.m_taskid = 31;
  daz_group_subtask_callback_info* info = t.getCallbackInfo();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(31u, info->task_id);
  EXPECT_EQ("e-1", daz_str_text(info->entryid));
  dazTask::freeParam(info);
  dazTask::freeParam(nullptr);
}

}  // namespace
