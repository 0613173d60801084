#include "task/daz_sqlite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "task/daz_store_json.h"
#include "task/daz_task.h"
#include "task/daz_task_manager.h"
#include "task/daz_test_util.h"
#include "utility/slog_capture.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int RunSqlite(const std::string& db, const std::string& sql) {
  std::string cmd = "sqlite3 '" + db + "' \"" + sql + "\" >/dev/null 2>&1";
  return system(cmd.c_str());
}

int32_t g_events[16];
int32_t g_lastCode;
int32_t CountEvent(int32_t event, void* data) {
  ++g_events[event];
  g_lastCode = *static_cast<int32_t*>(data);
  return 0;
}

std::string Ids(sqlite3* db) {
  sqlite3_stmt* stmt;
  std::string ids;
  sqlite3_prepare_v2(db, "select taskid from daz_task order by taskid;", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW)
    ids += (ids.empty() ? "" : ",") + std::to_string(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return ids;
}

class DazSqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(g_events, 0, sizeof(g_events));
    m_mgr.m_platform = 2;
    Open();
  }
  void TearDown() override {
    delete m_db;
    for (dazTask* t : m_owned) delete t;
  }
  void Open() {
    delete m_db;
    m_db = new dazSqlite(&m_mgr, m_dir.file("daz_map.db"));
    ASSERT_EQ(0, m_db->createOrOpen());
  }
  dazTask* Url(uint64_t id, const std::string& url, const std::string& name = "f.mkv") {
    daz_create_task_param req = DazUrlRequest(m_dir.path(), url, name);
    daz_errno err;
    auto* t = new dazTask(&m_mgr, dazTask::CreateParamDup(&req), &err, false);
    EXPECT_EQ(0, err);
    t->m_taskid = id;
    m_owned.push_back(t);
    return t;
  }
  // Loads the main store into a fresh map (owned by the fixture).
  std::map<uint64_t, dazTask*> Load() {
    std::map<uint64_t, dazTask*> map;
    EXPECT_EQ(0, m_db->loadAllTask(m_db->mainDb(), map));
    for (auto& e : map) m_owned.push_back(e.second);
    return map;
  }

  DazTempDir m_dir;
  dazTaskManager m_mgr;
  dazSqlite* m_db = nullptr;
  std::vector<dazTask*> m_owned;
};

// A new store and its backup copy are made without SQLite's syncs, and
// then run as every store does: a write-ahead log, synchronous=NORMAL.
TEST_F(DazSqliteTest, NewStoresRunWithTheLogAtNormalSync) {
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(1, "http://h/file")));  // makes the backup copy
  ASSERT_NE(nullptr, m_db->backupDb());
  for (sqlite3* db : {m_db->mainDb(), m_db->backupDb()}) {
    auto pragma = [db](const char* sql) {
      sqlite3_stmt* stmt = nullptr;
      std::string value;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
      return value;
    };
    EXPECT_EQ("wal", pragma("PRAGMA journal_mode"));
    EXPECT_EQ("1", pragma("PRAGMA synchronous"));
  }
}

TEST_F(DazSqliteTest, RowsRoundTripWithHostileTexts) {
  const std::string texts[] = {"it's \"quoted\"", "line\nfeed\r\n", "'); drop table daz_task; --",
                               "\xE4\xB8\xAD\xE6\x96\x87 \\ / %s %n", "x' OR '1'='1"};
  uint64_t id = 1;
  for (const std::string& text : texts) {
    dazTask* t = Url(id++, "http://h/" + text, "n " + text);
    std::string ref = text, cookie = "c=" + text, user = text, pw = text, src = text, entry = text;
    daz_STR_DUP(&t->m_create_param->ref_url, ref.c_str());
    daz_STR_DUP(&t->m_create_param->cookie, cookie.c_str());
    daz_STR_DUP(&t->m_create_param->user_name, user.c_str());
    daz_STR_DUP(&t->m_create_param->password, pw.c_str());
    daz_STR_DUP(&t->m_create_param->source, src.c_str());
    daz_STR_DUP(&t->m_create_param->entryid, entry.c_str());
    t->m_changeOriginUrl = text;
    t->m_downloadInfo = text;
    t->m_state = DAZ_TASK_STATE_STOPPED;
    t->m_favour = 4;
    t->m_in_rubbish = true;
    t->m_run_server_bytes = 10;
    t->m_server_bytes = 5;
    ASSERT_EQ(0, m_db->saveTaskToDB(t));
    EXPECT_TRUE(t->m_synchronised);
  }
  auto map = Load();
  ASSERT_EQ(5u, map.size());
  for (uint64_t i = 1; i <= 5; ++i) {
    const std::string& text = texts[i - 1];
    dazTask* t = map[i];
    const daz_create_task_param* p = t->m_create_param;
    EXPECT_EQ("http://h/" + text, daz_str_text(p->url));
    EXPECT_EQ("c=" + text, daz_str_text(p->cookie));
    EXPECT_EQ(text, daz_str_text(p->password));
    EXPECT_EQ(text, daz_str_text(p->entryid));
    EXPECT_EQ(text, t->m_changeOriginUrl);
    EXPECT_EQ(text, t->m_downloadInfo);
    EXPECT_EQ(DAZ_TASK_STATE_STOPPED, t->m_state);
    EXPECT_TRUE(t->m_in_rubbish);
    EXPECT_EQ(4u, t->m_favour);
    EXPECT_EQ(15u, t->m_server_bytes);
    EXPECT_EQ(2u, t->m_platform);
    EXPECT_TRUE(t->m_synchronised);
    EXPECT_EQ(DAZ_FROM_TYPE_DOWNLOAD, p->from_type);
  }
}

// A row written again replaces the whole row where it stands (the table's
// own row number stays, so only its page changes). A table whose task id is
// not a key (one made by hand) cannot take that update: it still takes the
// writes, as it always did.
TEST_F(DazSqliteTest, ARowWrittenAgainIsReplacedWhereItStands) {
  auto rowNumbers = [](sqlite3* db) {
    sqlite3_stmt* stmt;
    std::string numbers;
    sqlite3_prepare_v2(db, "select taskid, rowid from daz_task order by taskid;", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      numbers += std::to_string(sqlite3_column_int64(stmt, 0)) + ":" +
                 std::to_string(sqlite3_column_int64(stmt, 1)) + " ";
    sqlite3_finalize(stmt);
    return numbers;
  };
  dazTask* a = Url(1, "http://h/a", "a.bin");
  dazTask* b = Url(2, "http://h/b", "b.bin");
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  ASSERT_EQ(0, m_db->saveTaskToDB(b));
  const std::string before = rowNumbers(m_db->mainDb());
  a->m_state = DAZ_TASK_STATE_SUCCEEDED;
  a->m_favour = 3;
  daz_STR_DUP(&a->m_create_param->ref_url, "http://h/ref");
  ASSERT_EQ(0, m_db->saveTaskToDB(a));
  EXPECT_EQ(before, rowNumbers(m_db->mainDb()));
  EXPECT_EQ("1,2", Ids(m_db->mainDb()));
  auto map = Load();
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, map[1]->m_state);
  EXPECT_EQ(3u, map[1]->m_favour);
  EXPECT_EQ("http://h/ref", daz_str_text(map[1]->m_create_param->ref_url));
  EXPECT_EQ(DAZ_TASK_STATE_WAITING, map[2]->m_state);

  delete m_db;
  m_db = nullptr;
  for (const char* side : {"", "-wal", "-shm"}) unlink((m_dir.file("daz_map.db") + side).c_str());
  ASSERT_EQ(0, RunSqlite(m_dir.file("daz_map.db"),
                         "create table daz_task (taskid interger,state interger default 0,"
                         "create_time interger default 0,update_time interger default 0,"
                         "type interger default 0,create_param text default '',"
                         "sub_task_info text default '');"));
  Open();
  EXPECT_EQ(0, m_db->saveTaskToDB(a));
  EXPECT_EQ(0, m_db->saveTaskToDB(b));
  EXPECT_EQ("1,2", Ids(m_db->mainDb()));
}

// A close folds and syncs nothing: each store keeps its write-ahead log,
// as a killed process leaves it, and the next open reads every row from
// the logs of both stores.
TEST_F(DazSqliteTest, CloseKeepsTheLogsAndTheNextOpenReadsEveryRow) {
  constexpr uint64_t kRows = 50;
  for (uint64_t id = 1; id <= kRows; ++id) {
    dazTask* t = Url(id, "http://h/file" + std::to_string(id));
    t->m_state = (int32_t)(id % 4);
    ASSERT_EQ(0, m_db->saveTaskToDB(t));
  }
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"})
    ASSERT_EQ(0, access(m_dir.file(file).c_str(), F_OK)) << file;
  m_db->close();
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"})
    EXPECT_EQ(0, access(m_dir.file(std::string(file) + "-wal").c_str(), F_OK)) << file;
  // Each store alone holds every row: the main one as the next open finds
  // it, the backup once it is the only store left.
  Open();
  auto map = Load();
  ASSERT_EQ(kRows, map.size());
  for (uint64_t id = 1; id <= kRows; ++id) EXPECT_EQ((int32_t)(id % 4), map[id]->m_state) << id;
  m_db->close();
  for (const char* side : {"", "-wal", "-shm"})
    ASSERT_EQ(0, unlink(m_dir.file(std::string("daz_map.db") + side).c_str())) << side;
  Open();
  map = Load();
  ASSERT_EQ(kRows, map.size());
  for (uint64_t id = 1; id <= kRows; ++id) EXPECT_EQ((int32_t)(id % 4), map[id]->m_state) << id;
}

TEST_F(DazSqliteTest, CredentialsNeverReachTheStoreFiles) {
  dazTask* t = Url(1, "http://user@h/file");
  daz_STR_DUP(&t->m_create_param->password, "P4ssw0rd-Unique-91");
  daz_STR_DUP(&t->m_create_param->cookie, "SID=C00kie-Unique-42");
  ASSERT_EQ(0, m_db->saveTaskToDB(t));
  t->m_state = 1;
  ASSERT_EQ(0, m_db->saveTaskToDB(t));  // now mirrored into the backup copy too
  m_db->close();
  // A store is its file (and a log, while one is left beside it).
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"}) {
    std::string bytes = ReadFile(m_dir.file(file)) + ReadFile(m_dir.file(file) + "-wal");
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(std::string::npos, bytes.find("P4ssw0rd-Unique-91")) << file;
    EXPECT_EQ(std::string::npos, bytes.find("C00kie-Unique-42")) << file;
    EXPECT_NE(std::string::npos, bytes.find("dazenc1:")) << file;
  }
  struct stat st;
  ASSERT_EQ(0, stat(m_dir.file(".daz_credential.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(32, st.st_size);
  Open();
  auto map = Load();
  EXPECT_EQ("P4ssw0rd-Unique-91", daz_str_text(map[1]->m_create_param->password));
  EXPECT_EQ("SID=C00kie-Unique-42", daz_str_text(map[1]->m_create_param->cookie));
}

// The texts of a URL that must not reach the store files: its user
// information and its query tokens, in every URL the row keeps, and the
// user name. They round-trip exactly; the URL column keeps only the public
// part; the files hold none of them, neither in clear nor in Base64.
TEST_F(DazSqliteTest, UrlSecretsAreKeptProtectedAndRoundTrip) {
  const std::string user = "UrlUser7c1f9e", pass = "UrlPass5b8d2a61", token = "Tok3n9f27c4e81d",
                    refToken = "RefT0ken4e9a1c7", origin = "0rigin8c2e5f1a3",
                    name = "N4meUser2f7e9c1";
  const std::string url =
      "http://" + user + ":" + pass + "@127.0.0.1:8080/v/a.bin?token=" + token + "&x=1#top";
  const std::string ref = "https://site.example/page?ref=" + refToken;
  const std::string changed =
      "http://@127.0.0.2/b.bin?sig=" + origin;  // an empty user information survives too
  dazTask* t = Url(1, url);
  daz_STR_DUP(&t->m_create_param->ref_url, ref.c_str());
  daz_STR_DUP(&t->m_create_param->user_name, name.c_str());
  t->m_changeOriginUrl = changed;
  dazTask* plain = Url(2, "http://127.0.0.1/plain.bin");
  ASSERT_EQ(0, m_db->saveTaskToDB(t));
  ASSERT_EQ(0, m_db->saveTaskToDB(plain));
  t->m_state = 1;
  ASSERT_EQ(0, m_db->saveTaskToDB(t));  // now in the backup copy as well

  const std::string json = m_db->create2JsonByRapidJson(t->m_create_param);
  EXPECT_NE(std::string::npos, json.find("\"url\":\"http://127.0.0.1:8080/v/a.bin?dazenc1:"))
      << json;
  EXPECT_NE(std::string::npos, json.find("\"url_userinfo\":\"dazenc1:")) << json;
  EXPECT_NE(std::string::npos, json.find("\"ref_url\":\"https://site.example/page?dazenc1:"))
      << json;
  EXPECT_EQ(std::string::npos,
            m_db->create2JsonByRapidJson(plain->m_create_param).find("dazenc1:"));
  // HLS playlists keep theirs the same way.
  const std::string hls = "http://" + user + "@127.0.0.1/i.m3u8?auth=" + token;
  daz_create_task_param h{};
  h.type = DAZ_TASK_TYPE_HLS;
  h.hls_url = DazView(hls);
  const std::string hlsJson = m_db->create2JsonByRapidJson(&h);
  EXPECT_EQ("", DazSecretShows(hlsJson, user));
  EXPECT_EQ("", DazSecretShows(hlsJson, token));
  daz_create_task_param back{};
  ASSERT_EQ(0, m_db->json2Create(&back, hlsJson.c_str(), DAZ_TASK_TYPE_HLS));
  EXPECT_EQ(hls, daz_str_text(back.hls_url));
  auto* owned = static_cast<daz_create_task_param*>(calloc(1, sizeof(back)));
  *owned = back;
  dazTask::FreeParam(owned);

  m_db->close();
  for (const char* file : {"daz_map.db", ".daz_map_backup.db"}) {
    const std::string bytes = ReadFile(m_dir.file(file)) + ReadFile(m_dir.file(file) + "-wal");
    ASSERT_FALSE(bytes.empty()) << file;
    for (const std::string& secret : {user, pass, token, refToken, origin, name})
      EXPECT_EQ("", DazSecretShows(bytes, secret)) << file << ": " << secret;
  }
  Open();
  auto map = Load();
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ(url, daz_str_text(map[1]->m_create_param->url));
  EXPECT_EQ(ref, daz_str_text(map[1]->m_create_param->ref_url));
  EXPECT_EQ(name, daz_str_text(map[1]->m_create_param->user_name));
  EXPECT_EQ(changed, map[1]->m_changeOriginUrl);
  EXPECT_EQ("http://127.0.0.1/plain.bin", daz_str_text(map[2]->m_create_param->url));
}

// Rows written before URLs were protected (user information and query in
// the URL, a plain user name and changed origin) load as they were written,
// and are protected at their next save.
TEST_F(DazSqliteTest, RowsWrittenTheOldWayLoadAndAreProtectedWhenSavedAgain) {
  ASSERT_EQ(
      0,
      RunSqlite(
          m_dir.file("daz_map.db"),
          "insert into daz_task (taskid,type,create_param,sub_task_info) values "
          "(1,0,'{\\\"download_path\\\":\\\"/d\\\",\\\"file_name\\\":\\\"a.bin\\\","
          "\\\"url\\\":\\\"http://olduser:OldPass71c9@127.0.0.1/a.bin?token=OldTok3n5e8a\\\","
          "\\\"ref_url\\\":\\\"http://r/?t=OldRef4d2c9b\\\",\\\"user_name\\\":\\\"OldName6a1f\\\","
          "\\\"password\\\":\\\"OldPw8e3b\\\",\\\"from_type\\\":1,\\\"file_size\\\":\\\"5\\\"}',"
          "'{\\\"subtask\\\":[],\\\"grouptask_change_origin_url\\\":\\\"http://u:p@o/"
          "x?s=OldSig2b7d\\\"}'),"
          "(2,3,'{\\\"hls_url\\\":\\\"http://h/"
          "i.m3u8?k=OldHls9c4e\\\",\\\"max_concurrent\\\":2}','{}');"));
  auto map = Load();
  ASSERT_EQ(2u, map.size());
  const daz_create_task_param* p = map[1]->m_create_param;
  EXPECT_EQ("http://olduser:OldPass71c9@127.0.0.1/a.bin?token=OldTok3n5e8a", daz_str_text(p->url));
  EXPECT_EQ("http://r/?t=OldRef4d2c9b", daz_str_text(p->ref_url));
  EXPECT_EQ("OldName6a1f", daz_str_text(p->user_name));
  EXPECT_EQ("OldPw8e3b", daz_str_text(p->password));
  EXPECT_EQ("http://u:p@o/x?s=OldSig2b7d", map[1]->m_changeOriginUrl);
  EXPECT_EQ(5u, p->file_size);
  EXPECT_EQ("http://h/i.m3u8?k=OldHls9c4e", daz_str_text(map[2]->m_create_param->hls_url));

  ASSERT_EQ(0, m_db->saveTaskToDB(map[1]));
  ASSERT_EQ(0, m_db->saveTaskToDB(map[2]));
  ASSERT_EQ(0, RunSqlite(m_dir.file("daz_map.db"), "vacuum;"));
  const std::string bytes = ReadFile(m_dir.file("daz_map.db"));
  for (const char* secret :
       {"OldPass71c9", "OldTok3n5e8a", "OldRef4d2c9b", "OldName6a1f", "OldSig2b7d", "OldHls9c4e"})
    EXPECT_EQ("", DazSecretShows(bytes, secret)) << secret;
  Open();
  auto again = Load();
  EXPECT_EQ("http://olduser:OldPass71c9@127.0.0.1/a.bin?token=OldTok3n5e8a",
            daz_str_text(again[1]->m_create_param->url));
  EXPECT_EQ("http://u:p@o/x?s=OldSig2b7d", again[1]->m_changeOriginUrl);
}

// The store, its backup and the key are the user's alone whatever the
// umask, and files an older build left readable are closed at the open.
TEST_F(DazSqliteTest, StoreFilesAreTheUsersAloneWhateverTheUmask) {
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 0777) : 01000u;
  };
  delete m_db;
  m_db = nullptr;
  DazTempDir dir;
  const mode_t oldMask = umask(0);
  {
    dazSqlite db(&m_mgr, dir.file("daz_map.db"));
    ASSERT_EQ(0, db.createOrOpen());
    dazTask* t = Url(1, "http://h/a");
    ASSERT_EQ(0, db.saveTaskToDB(t));
    ASSERT_EQ(0, db.saveTaskToDB(t));
  }
  for (const char* file : {"daz_map.db", ".daz_map_backup.db", ".daz_credential.key"}) {
    EXPECT_EQ(0600u, modeOf(dir.file(file))) << file;
    chmod(dir.file(file).c_str(), 0644);
  }
  {
    std::ofstream(dir.file("repair.sql")) << "-- an older dump\n";
    chmod(dir.file("repair.sql").c_str(), 0644);
    dazSqlite db(&m_mgr, dir.file("daz_map.db"));
    ASSERT_EQ(0, db.createOrOpen());
    // Closed at the open already, before any write.
    for (const char* file :
         {"daz_map.db", ".daz_map_backup.db", ".daz_credential.key", "repair.sql"})
      EXPECT_EQ(0600u, modeOf(dir.file(file))) << file;
    std::map<uint64_t, dazTask*> map;
    EXPECT_EQ(0, db.loadAllTask(db.mainDb(), map));
    for (auto& e : map) m_owned.push_back(e.second);
    ASSERT_EQ(1u, map.size());
    ASSERT_EQ(0, db.saveTaskToDB(m_owned.back()));
  }
  umask(oldMask);
  for (const char* file : {"daz_map.db", ".daz_map_backup.db", ".daz_credential.key"})
    EXPECT_EQ(0600u, modeOf(dir.file(file))) << file;
}

TEST_F(DazSqliteTest, CredentialForms) {
  // An older store's plain value reads unchanged; a damaged protected value
  // reads empty and the row still loads.
  ASSERT_EQ(
      0, RunSqlite(m_dir.file("daz_map.db"),
                   "insert into daz_task (taskid,type,create_param,sub_task_info) values "
                   "(1,0,'{\\\"url\\\":\\\"http://a\\\",\\\"password\\\":\\\"plain-pw\\\"}','{}'),"
                   "(2,0,'{\\\"url\\\":\\\"http://"
                   "b\\\",\\\"cookie\\\":\\\"dazenc1:AAAAbroken\\\"}','{}');"));
  auto map = Load();
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ("plain-pw", daz_str_text(map[1]->m_create_param->password));
  EXPECT_EQ("", daz_str_text(map[2]->m_create_param->cookie));
  EXPECT_EQ("http://b", daz_str_text(map[2]->m_create_param->url));
  // Under another key a protected value cannot be read back.
  dazCredentialKey other;
  ASSERT_TRUE(other.loadOrCreate(m_dir.file("other.key")));
  std::string sealed = other.protect("secret");
  EXPECT_EQ(0u, sealed.rfind("dazenc1:", 0));
  EXPECT_EQ("secret", other.unprotect(sealed));
  EXPECT_EQ("", m_db->credentialKey().unprotect(sealed));
  EXPECT_NE(sealed, other.protect("secret"));  // a fresh nonce each time
  // One thread protecting under the two keys in turn: each value is its key's.
  const std::string one = m_db->credentialKey().protect("one");
  const std::string two = other.protect("two");
  const std::string three = m_db->credentialKey().protect("three");
  EXPECT_EQ("one", m_db->credentialKey().unprotect(one));
  EXPECT_EQ("two", other.unprotect(two));
  EXPECT_EQ("three", m_db->credentialKey().unprotect(three));
  EXPECT_EQ("", other.unprotect(three));
  dazCredentialKey reloaded;
  ASSERT_TRUE(reloaded.loadOrCreate(m_dir.file("other.key")));
  EXPECT_EQ("secret", reloaded.unprotect(sealed));
}

TEST_F(DazSqliteTest, JsonColumnForms) {
  std::string cid(40, 'a'), gcid(40, 'b'), dir = "/d", hls = "http://h/i.m3u8";
  daz_create_task_param c{};
  c.type = DAZ_TASK_TYPE_CID;
  c.download_path = DazView(dir);
  c.cid_info.cid = DazView(cid);
  c.cid_info.gcid = DazView(gcid);
  c.cid_info.file_size = 111;
  c.file_size = 222;
  std::string cidJson = m_db->create2JsonByRapidJson(&c);
  EXPECT_EQ("{\"download_path\":\"/d\",\"cid\":\"" + cid + "\",\"gcid\":\"" + gcid +
                "\",\"file_size\":\"111\",\"from_type\":0,\"file_size\":\"222\"}",
            cidJson);
  daz_create_task_param back{};
  ASSERT_EQ(0, m_db->json2Create(&back, cidJson.c_str(), DAZ_TASK_TYPE_CID));
  EXPECT_EQ(111u, back.cid_info.file_size);
  EXPECT_EQ(111u, back.file_size);  // the first "file_size" wins
  EXPECT_EQ(DAZ_FROM_TYPE_DOWNLOAD, back.from_type);
  daz_create_task_param* owned = static_cast<daz_create_task_param*>(calloc(1, sizeof(back)));
  *owned = back;
  dazTask::FreeParam(owned);

  daz_create_task_param h{};
  h.type = DAZ_TASK_TYPE_HLS;
  h.hls_url = DazView(hls);
  h.max_concurrent = 5;
  h.bandwidth = 5000000000ull;
  std::string hlsJson = m_db->create2JsonByRapidJson(&h);
  EXPECT_EQ(
      "{\"hls_url\":\"http://h/i.m3u8\",\"max_concurrent\":5,\"bandwidth\":5000000000,"
      "\"from_type\":0,\"file_size\":\"0\"}",
      hlsJson);
  std::string uDir = "/d", uUrl = "http://h/u";
  daz_create_task_param u = DazUrlRequest(uDir, uUrl, "");
  std::string urlJson = m_db->create2JsonByRapidJson(&u);
  EXPECT_EQ("{\"download_path\":\"/d\",\"url\":\"http://h/u\",\"from_type\":1,\"file_size\":\"0\"}",
            urlJson);

  struct {
    const char* json;
    int32_t from;
    uint64_t size;
  } reads[] = {
      {"{\"entryid\":\"x\"}", 4, 0},
      {"{}", 1, 0},
      {"{\"from_type\":\"2\",\"file_size\":4294967296}", 2, 0},  // too big for the 32-bit reading
      {"{\"from_type\":[1],\"file_size\":\"18446744073709551615\"}", 1, UINT64_MAX},
  };
  for (auto& r : reads) {
    daz_create_task_param p{};
    ASSERT_EQ(0, m_db->json2Create(&p, r.json, 0)) << r.json;
    EXPECT_EQ(r.from, p.from_type) << r.json;
    if (r.size != 0 || std::string(r.json).find("4294967296") == std::string::npos)
      EXPECT_EQ(r.size, p.file_size) << r.json;
    else
      EXPECT_NE(4294967296ull, p.file_size);
    auto* o = static_cast<daz_create_task_param*>(calloc(1, sizeof(p)));
    *o = p;
    dazTask::FreeParam(o);
  }
  daz_create_task_param bad{};
  EXPECT_EQ(-1, m_db->json2Create(&bad, "not json", 3));
  EXPECT_EQ(3u, bad.type);

  // Sub-task records: transfer arrays longer or shorter than six entries.
  std::string transfer8 = "[";
  for (int i = 0; i < 8; ++i)
    transfer8 += std::string(i ? "," : "") + "{\"type\":" + std::to_string(i) + ",\"size\":\"" +
                 std::to_string(100 + i) + "\",\"speed\":\"1\"}";
  transfer8 += "]";
  std::string sub =
      "{\"subtask\":[{\"index\":0,\"file_size\":\"9000000000\",\"download_size\":\"5\","
      "\"transfer\":" +
      transfer8 +
      ",\"task_download_info\":\"first\"},{\"index\":1,\"transfer\":[{\"type\":0,\"size\":\"7\"},{"
      "\"type\":1,\"size\":\"8\"}],\"task_download_info\":\"second\"}],\"grouptask_change_origin_"
      "url\":\"http://n\"}";
  dazTask t(&m_mgr);
  ASSERT_EQ(0, dazSqlite::json2Sub(&t, sub.c_str()));
  ASSERT_EQ(2, t.m_subInfo_count);
  EXPECT_EQ(105u, t.m_subInfo[0].transfer[5].size);
  EXPECT_EQ(8u, t.m_subInfo[1].transfer[1].size);
  EXPECT_EQ(0u, t.m_subInfo[1].transfer[2].size);
  EXPECT_EQ(9000000000ull, t.m_file_size);
  EXPECT_EQ("first", t.m_downloadInfo);
  EXPECT_EQ("http://n", t.m_changeOriginUrl);
  EXPECT_EQ(1, t.m_subInfo[0].play_url_refresh);
  EXPECT_EQ(UINT32_MAX, t.m_subInfo[1].dcdn_hub_errcode);
  dazTask u2(&m_mgr);
  EXPECT_EQ(-1, dazSqlite::json2Sub(&u2, "{"));
  EXPECT_EQ(0, u2.m_subInfo_count);

  // Written forms: empty file name and cookie leave their members out, an
  // empty CID is still written.
  dazTask* w = Url(3, "http://h/w", "");
  std::string created = m_db->create2JsonByRapidJson(w->m_create_param);
  EXPECT_EQ(std::string::npos, created.find("file_name"));
  EXPECT_EQ(std::string::npos, created.find("cookie"));
  EXPECT_NE(std::string::npos, m_db->sub2JsonByRapidJson(w).find("\"cid\":\"\""));
}

// Rows are read back from a file that may be damaged or made elsewhere. A
// row naming 100,000 sub-task records (each several kilobytes once loaded),
// a text past the size bound or nesting past the engine's JSON limit reads
// as a text that does not parse: the row still loads, without the records.
TEST_F(DazSqliteTest, HugeOrDeepRowsAreRefused) {
  auto records = [](int n) {
    std::string sub = "{\"subtask\":[";
    for (int i = 0; i < n; ++i) {
      sub += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) +
             ",\"state\":2,\"file_size\":\"1000\",\"daz_file_name\":\"f" + std::to_string(i) +
             "\"}";
    }
    return sub + "]}";
  };
  {
    dazTask t(&m_mgr);
    ASSERT_EQ(0, dazSqlite::json2Sub(&t, records(kDazMaxSubTaskRecords).c_str()));
    ASSERT_EQ(kDazMaxSubTaskRecords, t.m_subInfo_count);
    EXPECT_EQ(1000u * kDazMaxSubTaskRecords, t.m_file_size);
    EXPECT_EQ("f1023", daz_str_text(t.m_subInfo[1023].daz_file_name));
  }
  std::string padded =
      "{\"subtask\":[{\"index\":0,\"cid\":\"" + std::string(kDazMaxStoredJson, 'a') + "\"}]}";
  const std::string hostile[] = {
      records(kDazMaxSubTaskRecords + 1),
      records(100000),  // about 6 MB of text
      padded,
      "{\"subtask\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
      std::string(100000, '['),
  };
  for (const std::string& text : hostile) {
    dazTask t(&m_mgr);
    EXPECT_EQ(-1, dazSqlite::json2Sub(&t, text.c_str())) << text.size();
    EXPECT_EQ(0, t.m_subInfo_count);
    EXPECT_EQ(nullptr, t.m_subInfo);
  }
  daz_create_task_param p{};
  EXPECT_EQ(-1, m_db->json2Create(&p,
                                  ("{\"url\":\"http://h/\",\"x\":" + std::string(700, '[') +
                                   std::string(700, ']') + "}")
                                      .c_str(),
                                  DAZ_TASK_TYPE_URL));
  EXPECT_EQ(0u, p.url.len);
  // Through the loader: the row of 100,000 records loads as a task without
  // records, next to an ordinary one.
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(1, "http://h/a")));
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(2, "http://h/b")));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(m_db->mainDb(),
                                          "update daz_task set sub_task_info=? where taskid=2;", -1,
                                          &stmt, nullptr));
  const std::string huge = records(100000);
  sqlite3_bind_text(stmt, 1, huge.data(), (int)huge.size(), SQLITE_STATIC);
  ASSERT_EQ(SQLITE_DONE, sqlite3_step(stmt));
  sqlite3_finalize(stmt);
  auto map = Load();
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ(1, map[1]->m_subInfo_count);
  EXPECT_EQ(0, map[2]->m_subInfo_count);
  EXPECT_EQ("http://h/b", daz_str_text(map[2]->m_create_param->url));
}

TEST_F(DazSqliteTest, SevenColumnStoreGainsTheNineColumnsOnce) {
  delete m_db;
  m_db = nullptr;
  unlink(m_dir.file("daz_map.db").c_str());
  ASSERT_EQ(
      0,
      RunSqlite(
          m_dir.file("daz_map.db"),
          "create table daz_task (taskid interger primary key,state interger default 0,"
          "create_time interger default 0,update_time interger default 0,type interger default 0,"
          "create_param text default '',sub_task_info text default '');"
          "insert into daz_task (taskid,state,type,create_param,sub_task_info) values "
          "(4,2,0,'{\\\"url\\\":\\\"http://old\\\"}','{\\\"subtask\\\":[{\\\"index\\\":0}]}');"));
  SLogCapture log;
  for (int round = 0; round < 2; ++round) {
    Open();
    auto map = Load();
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ(2u, map[4]->m_platform);  // column 0: the manager's platform
    EXPECT_EQ("http://old", daz_str_text(map[4]->m_create_param->url));
    EXPECT_EQ(1, map[4]->m_subInfo_count);
  }
  EXPECT_EQ(0, log.Count("addIntegerColumn upgradeSql failed"));
  sqlite3_stmt* stmt;
  ASSERT_EQ(SQLITE_OK,
            sqlite3_prepare_v2(m_db->mainDb(), "PRAGMA table_info=daz_task;", -1, &stmt, nullptr));
  int columns = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) ++columns;
  sqlite3_finalize(stmt);
  EXPECT_EQ(16, columns);
}

TEST_F(DazSqliteTest, LoadEdgeCases) {
  dazTaskManager fresh;
  fresh.m_platform = 1;
  dazSqlite empty(&fresh, m_dir.file("daz_map.db"));
  ASSERT_EQ(0, empty.createOrOpen());
  std::map<uint64_t, dazTask*> none;
  ASSERT_EQ(0, empty.loadAllTask(empty.mainDb(), none));
  EXPECT_GE(fresh.taskIdCounter(), 1u);
  empty.close();

  ASSERT_EQ(
      0,
      RunSqlite(
          m_dir.file("daz_map.db"),
          "insert into daz_task "
          "(taskid,type,create_param,sub_task_info,platform,server_bytes,group_task) values "
          "(5,0,'{}','{}',0,-7,0),(9,0,'{}','{}',3,1,0),(7,0,'{}','{}',0,0,0),"
          "(11,0,'{\\\"url\\\":\\\"https://x/grouptask/dumny/subgrouptask/1\\\"}','{}',0,0,9);"));
  auto map = Load();
  EXPECT_EQ(3u, map.size());
  EXPECT_GE(m_mgr.taskIdCounter(), 11u);
  EXPECT_EQ(2u, map[5]->m_platform);
  EXPECT_EQ(3u, map[9]->m_platform);
  EXPECT_EQ(0u, map[5]->m_server_bytes);
  ASSERT_EQ(1u, m_mgr.m_groupMap[9].size());
  dazTask* sub = m_mgr.m_groupMap[9].front();
  EXPECT_TRUE(sub->m_isDummyTask);
  EXPECT_EQ(9u, sub->m_create_param->group_task_id);
  m_owned.push_back(sub);
  m_mgr.m_groupMap.clear();
}

TEST_F(DazSqliteTest, FirstWriteMakesTheBackupCopy) {
  EXPECT_NE(0, access(m_db->backupPath().c_str(), F_OK));
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(1, "http://h/1")));
  EXPECT_EQ(0, access(m_db->backupPath().c_str(), F_OK));
  EXPECT_NE(0, access((m_db->backupPath() + ".tmp").c_str(), F_OK));
  ASSERT_NE(nullptr, m_db->backupDb());
  std::map<uint64_t, dazTask*> fromBackup;
  ASSERT_EQ(0, m_db->loadAllTask(m_db->backupDb(), fromBackup));
  EXPECT_EQ(1u, fromBackup.size());
  for (auto& e : fromBackup) m_owned.push_back(e.second);
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(2, "http://h/2")));
  std::map<uint64_t, dazTask*> again;
  ASSERT_EQ(0, m_db->loadAllTask(m_db->backupDb(), again));
  EXPECT_EQ(2u, again.size());
  for (auto& e : again) m_owned.push_back(e.second);
}

TEST_F(DazSqliteTest, FailedMainWriteFallsBackToTheBackup) {
  m_db->setCallback(&CountEvent);
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(1, "http://h/1")));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(m_db->mainDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr));
  dazTask* t2 = Url(2, "http://h/2");
  EXPECT_EQ(0, m_db->saveTaskToDB(t2));
  EXPECT_NE(0, access(m_db->backupPath().c_str(), F_OK));  // the backup became the main store
  EXPECT_EQ(nullptr, m_db->backupDb());
  EXPECT_EQ(2u, Load().size());
  EXPECT_EQ(0, g_events[DAZ_EVENT_DB_WRITE_FAILED]);

  // Both sides refuse: event 11 once per code, again after a success.
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(3, "http://h/3")));  // new backup copy
  sqlite3_exec(m_db->mainDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
  sqlite3_exec(m_db->backupDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
  EXPECT_EQ(SQLITE_READONLY, m_db->saveTaskToDB(Url(4, "http://h/4")));
  EXPECT_EQ(SQLITE_READONLY, m_db->saveTaskToDB(Url(5, "http://h/5")));
  EXPECT_EQ(1, g_events[DAZ_EVENT_DB_WRITE_FAILED]);
  EXPECT_EQ(SQLITE_READONLY, g_lastCode);
  sqlite3_exec(m_db->mainDb(), "PRAGMA query_only=0;", nullptr, nullptr, nullptr);
  sqlite3_exec(m_db->backupDb(), "PRAGMA query_only=0;", nullptr, nullptr, nullptr);
  ASSERT_EQ(0, m_db->saveTaskToDB(Url(6, "http://h/6")));
  sqlite3_exec(m_db->mainDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
  sqlite3_exec(m_db->backupDb(), "PRAGMA query_only=1;", nullptr, nullptr, nullptr);
  EXPECT_EQ(SQLITE_READONLY, m_db->saveTaskToDB(Url(7, "http://h/7")));
  EXPECT_EQ(2, g_events[DAZ_EVENT_DB_WRITE_FAILED]);

  m_db->close();
  EXPECT_EQ(SQLITE_CANTOPEN, m_db->saveTaskToDB(Url(8, "http://h/8")));
  EXPECT_EQ(3, g_events[DAZ_EVENT_DB_WRITE_FAILED]);
  EXPECT_EQ(-1, m_db->deleteTaskToDB(1));
}

TEST_F(DazSqliteTest, BatchesAreAllOrNothing) {
  ASSERT_EQ(0, m_db->bulkSaveTaskToDB({Url(1, "http://h/1"), Url(2, "http://h/2")}));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(m_db->mainDb(),
                         "create trigger refuse before insert on daz_task when new.taskid=13 "
                         "begin select raise(abort,'refused'); end;",
                         nullptr, nullptr, nullptr));
  EXPECT_EQ(-1,
            m_db->bulkSaveTaskToDB(m_db->mainDb(), {Url(11, "http://h/11"), Url(12, "http://h/12"),
                                                    Url(13, "http://h/13")}));
  EXPECT_EQ(2u, Load().size());
  EXPECT_EQ(-1, m_db->bulkSaveTaskToDB(m_db->mainDb(), {}));
  // A store with no room left says so: a caller waiting for the rows
  // answers that the disk is full.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(m_db->mainDb(), "drop trigger refuse", nullptr, nullptr, nullptr));
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(m_db->mainDb(), "pragma max_page_count=1", nullptr, nullptr, nullptr));
  std::list<dazTask*> many;
  for (uint64_t id = 20; id < 60; ++id) many.push_back(Url(id, "http://h/" + std::to_string(id)));
  EXPECT_EQ(SQLITE_FULL, m_db->bulkSaveTaskToDB(m_db->mainDb(), many));
  EXPECT_EQ(2u, Load().size());
}

TEST_F(DazSqliteTest, DeletesRubbishAndShutDownStops) {
  daz_create_task_param g{};
  g.type = DAZ_TASK_TYPE_GROUP;
  std::string dir = m_dir.path(), name = "G";
  g.download_path = DazView(dir);
  g.file_name = DazView(name);
  daz_errno err;
  auto* group = new dazTask(&m_mgr, dazTask::CreateParamDup(&g), &err, false);
  group->m_taskid = 10;
  dazTask* s1 = Url(11, "http://h/s1");
  dazTask* s2 = Url(12, "http://h/s2");
  s1->m_group_taskid = s2->m_group_taskid = 10;
  dazTask* lone = Url(20, "http://h/lone");
  dazTask* done = Url(21, "http://h/done");
  done->m_state = DAZ_TASK_STATE_SUCCEEDED;
  for (dazTask* t : {group, s1, s2, lone, done}) ASSERT_EQ(0, m_db->saveTaskToDB(t));
  m_mgr.m_taskMap = {{10, group}, {20, lone}, {21, done}};
  m_mgr.m_groupMap[10] = {s1, s2};
  m_owned.push_back(group);

  uint64_t rubbish[] = {10, 99};
  m_db->rubbishTasksToDB(rubbish, 2, true);
  sqlite3_stmt* stmt;
  sqlite3_prepare_v2(m_db->mainDb(), "select count(*) from daz_task where in_rubbish=1;", -1, &stmt,
                     nullptr);
  sqlite3_step(stmt);
  EXPECT_EQ(3, sqlite3_column_int(stmt, 0));
  sqlite3_finalize(stmt);

  m_db->saveAllTask(m_mgr.m_taskMap);
  EXPECT_EQ(DAZ_TASK_STATE_STOPPED, lone->m_state);
  EXPECT_EQ(DAZ_TASK_STATE_SUCCEEDED, done->m_state);

  // A group whose sub-task list is missing keeps every row.
  m_mgr.m_groupMap.clear();
  uint64_t ids[] = {10};
  m_db->deleteTasksFromDB(ids, 1);
  EXPECT_EQ("10,11,12,20,21", Ids(m_db->mainDb()));
  m_mgr.m_groupMap[10] = {s1, s2};
  m_db->deleteTasksFromDB(ids, 1);
  EXPECT_EQ("20,21", Ids(m_db->mainDb()));
  EXPECT_EQ("20,21", Ids(m_db->backupDb()));
  m_mgr.m_taskMap.clear();
  m_mgr.m_groupMap.clear();
}

}  // namespace
