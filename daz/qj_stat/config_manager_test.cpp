/*
 * Checks ConfigManager by loading small XML texts and comparing what its lookups give back. One
 * table covers single documents, each on a new manager; the other tests load more than once into
 * one manager to see what a later load replaces, clears or leaves alone. Doc and Lookup keep the
 * cases short, the first by wrapping fragments in a complete document and the second by folding an
 * event's index and both report times into one string. The deeply nested and cut-off texts are
 * loaded on a thread with a small stack, and one test goes through a real file.
 */
#include "qj_stat/config_manager.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kServer[] = "<server><tcp host=\"127.0.0.1\" port=\"8081\"/></server>";

// extra goes directly under the root, after stat, where load_config looks for the limits, the file
// names and the contexts.
std::string Doc(const std::string& priority, const std::string& stat,
                const std::string& extra = "") {
  return std::string("<config>") + kServer + "<priority>" + priority + "</priority><stat>" + stat +
         "</stat>" + extra + "</config>";
}

// What an event looks up as: "index/report time/start-end report time", or
// "none".
std::string Lookup(const ConfigManager& m, const char* key) {
  // No case expects -9, so an output that a successful lookup left unset would show in the string.
  int32_t index = -9, rt = -9, se = -9;
  if (!m.get_config_stat(key, index, rt, false)) return "none";
  m.get_config_stat(key, index, se, true);
  return std::to_string(index) + "/" + std::to_string(rt) + "/" + std::to_string(se);
}

// max_send and max_storage default to the manager's own defaults and, like the server, are
// compared only for a document that loads.
struct Case {
  const char* name;
  std::string doc;
  bool loads;
  std::vector<std::pair<const char*, std::string>> lookups;  // key (nullptr: none) -> Lookup
  int32_t max_send = 200;
  int32_t max_storage = 2000;
};

TEST(ConfigManagerTest, DocumentTable) {
  const std::string levels123 =
      "<level id=\"1\" report_time=\"0\"/><level id=\"2\" report_time=\"1\"/><level id=\"3\" "
      "report_time=\"-1\"/>";
  // In the case of letters, the id abc becomes 0, so parse_priority finds level 0 already present
  // with report time -2 and adds none of its own; the event's empty priority is 0 too, which gives
  // 4/-2/-2, and a lookup with no key gives 0/-2/-2. In the start-end case, lower has priority 2
  // and start-end 1, so it reads report time 1 from level 2 and 0 from level 1, giving 1/1/0;
  // higher names level 3, which is not below 2, and stays at 2/1/1.
  const Case cases[] = {
      {"only level 2 adds level 0",
       Doc("<level id=\"2\" report_time=\"1\"/>", "<event index=\"5\" key=\"e\" priority=\"2\"/>"),
       true,
       {{"e", "5/1/1"}, {nullptr, "0/0/0"}, {"ProductOnlineStat", "10000/0/0"}}},
      {"duplicate level ids keep the first",
       Doc("<level id=\"1\" report_time=\"-1\"/><level id=\"1\" report_time=\"1\"/>",
           "<event index=\"5\" key=\"e\" priority=\"1\"/>"),
       true,
       {{"e", "5/-1/-1"}}},
      {"level without report_time is skipped, later ones read",
       Doc("<level id=\"1\"/><level id=\"2\" report_time=\"1\"/>",
           "<event index=\"5\" key=\"a\" priority=\"1\"/><event index=\"6\" key=\"b\" "
           "priority=\"2\"/>"),
       true,
       {{"a", "none"}, {"b", "6/1/1"}}},
      {"duplicate event keys keep the first; incomplete events skipped",
       Doc(levels123,
           "<event index=\"5\" key=\"e\" priority=\"1\"/><event index=\"6\" key=\"e\" "
           "priority=\"2\"/>"
           "<event key=\"noindex\" priority=\"1\"/><event index=\"8\" key=\"undefined\" "
           "priority=\"5\"/>"
           "<event index=\"9\" key=\"after\" priority=\"2\"/>"),
       true,
       {{"e", "5/0/0"}, {"noindex", "none"}, {"undefined", "none"}, {"after", "9/1/1"}}},
      {"start-end priority only names a lower level",
       Doc(levels123,
           "<event index=\"1\" key=\"lower\" priority=\"2\" start_end_priority=\"1\"/>"
           "<event index=\"2\" key=\"higher\" priority=\"2\" start_end_priority=\"3\"/>"
           "<event index=\"3\" key=\"missing\" priority=\"2\" start_end_priority=\"-4\"/>"),
       true,
       {{"lower", "1/1/0"}, {"higher", "2/1/1"}, {"missing", "3/1/1"}}},
      {"ProductPlayStat keeps index 7, the others are added",
       Doc(levels123, "<event index=\"7\" key=\"ProductPlayStat\" priority=\"2\"/>"),
       true,
       {{"ProductPlayStat", "7/1/1"},
        {"ProductDownloadStat", "10001/0/0"},
        {"ProductOnlineStat", "10000/0/0"}}},
      {"letters read as 0",
       Doc("<level id=\"abc\" report_time=\"-2\"/>",
           "<event index=\"4\" key=\"e\" priority=\"\"/>"),
       true,
       {{"e", "4/-2/-2"}, {nullptr, "0/-2/-2"}}},
      {"send limit 0", Doc(levels123, "", "<max_send_records>0</max_send_records>"), true, {}, 200},
      {"send limit -3",
       Doc(levels123, "", "<max_send_records>-3</max_send_records>"),
       true,
       {},
       200},
      {"send limit letters",
       Doc(levels123, "", "<max_send_records>many</max_send_records>"),
       true,
       {},
       200},
      {"send limit empty", Doc(levels123, "", "<max_send_records/>"), true, {}, 200},
      {"limits read",
       Doc(levels123, "",
           "<max_send_records>50</max_send_records><max_storage_records> "
           "300</max_storage_records>"),
       true,
       {},
       50,
       300},
      {"storage limit 0",
       Doc(levels123, "", "<max_storage_records>0</max_storage_records>"),
       true,
       {},
       200,
       2000},
      {"no stat element", std::string("<config>") + kServer + "<priority/></config>", false, {}},
      {"no priority element", std::string("<config>") + kServer + "<stat/></config>", false, {}},
      {"no port",
       "<config><server><tcp host=\"h\"/></server><priority/><stat/></config>",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case, because an absent limit element keeps the value of an earlier
    // load.
    ConfigManager m;
    EXPECT_EQ(m.load_config_from_buffer(c.doc.c_str()), c.loads);
    for (const auto& [key, want] : c.lookups)
      EXPECT_EQ(Lookup(m, key), want) << (key ? key : "(no key)");
    if (c.loads) {
      EXPECT_EQ(m.get_max_send_record_num(), c.max_send);
      EXPECT_EQ(m.get_max_storage_record_num(), c.max_storage);
      EXPECT_EQ(m.get_tcp_host_address(), "127.0.0.1");
      EXPECT_EQ(m.get_tcp_port(), 8081);
    }
  }
}

TEST(ConfigManagerTest, ReloadReplacesOrKeeps) {
  ConfigManager m;
  const std::string first =
      Doc("<level id=\"1\" report_time=\"1\"/>", "<event index=\"5\" key=\"old\" priority=\"1\"/>",
          "<storage_name>s.xml</storage_name><seq_id_file_name>seq</seq_id_file_name>"
          "<contexts priority=\"1\"><c index=\"3\" key=\"b\"/><c index=\"3\" key=\"a\"/>"
          "<c index=\"4\" key=\"a\"/><c key=\"x\"/></contexts>");
  ASSERT_TRUE(m.load_config_from_buffer(first.c_str()));
  EXPECT_EQ(m.get_storage_name(), "s.xml");
  EXPECT_EQ(m.get_seq_id_file_name(), "seq");
  // The second entry for a is ignored, so its index stays 3 and no context has id 4; x has no
  // index and is skipped.
  EXPECT_EQ(m.get_config_context_id("a"), 3);
  EXPECT_EQ(m.get_config_context_id("x"), -1);
  EXPECT_EQ(m.get_config_context_id(nullptr), -1);
  EXPECT_STREQ(m.get_config_key(3), "a");  // key order decides between "a" and "b"
  EXPECT_EQ(m.get_config_key(4), nullptr);
  int32_t rt = -9;
  EXPECT_TRUE(m.get_context_stat(rt));
  EXPECT_EQ(rt, 1);
  EXPECT_TRUE(m.check_key_exist("old"));
  EXPECT_FALSE(m.check_key_exist(nullptr));

  // Not well-formed: the previous configuration stays.
  EXPECT_FALSE(m.load_config_from_buffer("<config><server><tcp host=\"x\" port=\"1\"/></server>"));
  EXPECT_TRUE(m.check_key_exist("old"));
  EXPECT_EQ(m.get_tcp_host_address(), "127.0.0.1");

  // Well-formed but without "stat": false, and the events are gone.
  EXPECT_FALSE(m.load_config_from_buffer(
      (std::string("<config>") + kServer + "<priority/></config>").c_str()));
  EXPECT_FALSE(m.check_key_exist("old"));

  // A new document replaces everything but the names it does not set.
  ASSERT_TRUE(m.load_config_from_buffer(
      Doc("", "<event index=\"6\" key=\"new\" priority=\"0\"/>").c_str()));
  EXPECT_FALSE(m.check_key_exist("old"));
  // The document defines no level; parse_priority adds level 0 with report time 0, on which the
  // event is placed.
  EXPECT_EQ(Lookup(m, "new"), "6/0/0");
  EXPECT_EQ(m.get_storage_name(), "s.xml");
  EXPECT_EQ(m.get_config_context_id("a"), -1);
}

// Loads `text` on a thread with a 256 KiB stack, the smallest a caller's
// thread is given: a reader that recursed once per nesting level would
// overflow it within a few thousand levels.
bool LoadOnSmallStack(ConfigManager& m, const char* text) {
  // pthread_create passes a single pointer, so the arguments and the result travel in one struct.
  // It sits in this stack frame, which works only because the thread is joined before the function
  // returns.
  struct Job {
    ConfigManager* m;
    const char* text;
    bool loaded;
  } job{&m, text, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    j->loaded = j->m->load_config_from_buffer(j->text);
    return nullptr;
  };
  if (pthread_create(&thread, &attr, run, &job) != 0) {
    ADD_FAILURE() << "no thread";
    return false;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.loaded;
}

TEST(ConfigManagerTest, DeepNestingAndCutCharactersAreRefused) {
  const std::string good =
      Doc("<level id=\"1\" report_time=\"1\"/>", "<event index=\"5\" key=\"e\" priority=\"1\"/>");
  // Reopens the root by cutting its closing tag, then nests 100,000 stat elements inside it. That
  // adds 1.3 million bytes, so the text is over kMaxConfigBytes as well as deep.
  std::string deep = good.substr(0, good.size() - std::strlen("</config>"));
  for (int i = 0; i < 100000; ++i) deep += "<stat>";
  for (int i = 0; i < 100000; ++i) deep += "</stat>";
  deep += "</config>";
  // Both shorter texts stop at 0xF0, which announces a four-byte UTF-8 character: a reader that
  // stepped over all four would pass the terminating NUL. The explicit 25 is 8 + 14 bytes of tags,
  // two letters and the cut byte.
  const std::string cases[] = {
      deep,
      std::string("<config><storage_name>ab\xf0", 25),
      "<config><server><tcp host=\"h\xf0",
  };
  for (const std::string& text : cases) {
    ConfigManager m;
    ASSERT_TRUE(m.load_config_from_buffer(good.c_str()));
    // An exactly sized copy, so that a read past its end is caught.
    std::vector<char> exact(text.begin(), text.end());
    exact.push_back('\0');
    EXPECT_FALSE(LoadOnSmallStack(m, exact.data())) << text.substr(0, 40);
    EXPECT_EQ(Lookup(m, "e"), "5/1/1") << "a refused text leaves the configuration as it was";
  }
  // Element text is trimmed and its runs of white space read as one space.
  ConfigManager m;
  // The temporary from Doc lives to the end of the full expression, and LoadOnSmallStack joins its
  // thread before that.
  ASSERT_TRUE(LoadOnSmallStack(m, Doc("<level id=\"1\" report_time=\"1\"/>", "",
                                      "<storage_name>\n  my   store.xml\n</storage_name>")
                                      .c_str()));
  EXPECT_EQ(m.get_storage_name(), "my store.xml");
}

TEST(ConfigManagerTest, LoadsFromFile) {
  // mkstemp overwrites the six X in place, so path has to be a writable string and holds the real
  // name afterwards.
  std::string path = (std::filesystem::temp_directory_path() / "qjstat_configXXXXXX").string();
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  const std::string doc =
      "<?xml version=\"1.0\"?>\n" +
      Doc("<level id=\"1\" report_time=\"1\"/>", "<event index=\"5\" key=\"e\" priority=\"1\"/>");
  ASSERT_EQ(write(fd, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
  close(fd);
  ConfigManager m;
  EXPECT_TRUE(m.load_config_from_file(path.c_str()));
  EXPECT_EQ(Lookup(m, "e"), "5/1/1");
  std::remove(path.c_str());
  EXPECT_FALSE(m.load_config_from_file(path.c_str()));
  EXPECT_FALSE(m.load_config_from_file(nullptr));
  // Both failed loads end before anything is parsed, so the event from the first load is still
  // there.
  EXPECT_TRUE(m.check_key_exist("e"));
}

}  // namespace
