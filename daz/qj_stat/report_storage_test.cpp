/*
 * Exercises the record store from adding to reloading: the limit and order, the levels that decide
 * what is kept and sent, the XML form, damaged input and a process killed while saving. StoreTest
 * ties one config, factory and store to a temporary directory, and most round trips save there and
 * load into a second store. The parse tests pass text directly and need no config. Records from
 * the factory, parse, snapshot and selection each carry a reference that the test releases.
 */
#include "qj_stat/report_storage.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "qj_stat/config_manager.h"
#include "qj_stat/report_factory.h"
#include "qj_stat/report_manager.h"
#include "qj_stat/stat_channel_test_util.h"
#include "qj_stat/stat_test_util.h"
#include "qj_stat/statistic.h"
#include "utility/fs_test_util.h"

namespace {

using qjstat_test::ConfigXml;

class StoreTest : public ::testing::Test {
 protected:
  // Call this before Event or any use of store_: it gives the factory and the store their config.
  // An ASSERT that fails here returns from this helper only, not from the test that called it.
  void Configure(int max_storage) {
    ASSERT_TRUE(config_.load_config_from_buffer(ConfigXml("", 0, max_storage).c_str()));
    factory_.set_config_manager(&config_);
    store_.init(&config_);
    store_.set_report_storage_path(dir_.Sub("store.xml").c_str());
  }
  // The result carries one reference for the caller. The store takes its own, so tests release
  // theirs right after adding.
  ReportNode* Event(const char* key, const char* ext, uint64_t time = 1700000000) {
    return factory_.create_event_node(key, "a1", nullptr, 1, 2, 3, 4, ext, time);
  }
  // The ext data of the records held, front first.
  static std::vector<std::string> Exts(ReportStorage& store) {
    std::vector<std::string> out;
    for (ReportNode* n : store.snapshot()) {
      out.push_back(n->get_ext_data());
      // Gives back the reference that snapshot added.
      n->release();
    }
    return out;
  }

  fs_test::TempDir dir_;
  // Declared before store_, which keeps a pointer to it, so it is destroyed after the store.
  ConfigManager config_;
  ReportFactory factory_;
  ReportStorage store_;
};

TEST_F(StoreTest, KeepsTheMostRecentWithinItsLimitAndReadsBackInOrder) {
  Configure(2);
  // With a limit of 2, adding C evicts A from the back and leaves C, B.
  for (const char* ext : {"A", "B", "C"}) {
    ReportNode* n = Event("Ev", ext);
    store_.add_node(n);
    n->release();
  }
  EXPECT_EQ(Exts(store_), (std::vector<std::string>{"C", "B"}));
  ASSERT_TRUE(store_.save());

  ReportStorage again;
  again.init(&config_);
  again.set_report_storage_path(dir_.Sub("store.xml").c_str());
  ASSERT_TRUE(again.load());
  // The file lists C and then B. load pushes each to the front in turn, so B ends up ahead of C.
  EXPECT_EQ(Exts(again), (std::vector<std::string>{"B", "C"}));
  ReportNode* d = Event("Ev", "D");
  again.add_node(d);
  d->release();
  EXPECT_EQ(Exts(again),
            (std::vector<std::string>{"D", "B"}));  // the full store dropped C, its oldest
}

TEST_F(StoreTest, LevelsDecideWhatIsKeptSentAndReadBack) {
  Configure(2000);
  ReportManager manager;
  manager.init(&config_, nullptr);
  manager.set_storage_path(dir_.Sub("store.xml").c_str());
  ReportNode* never = Event("Never", "never");
  EXPECT_TRUE(manager.add_report(never));  // accepted, and dropped
  never->release();
  EXPECT_EQ(manager.storage().size(), 0u);
  EXPECT_FALSE(manager.save());  // nothing changed

  ReportNode* local = Event("Local", "local");
  ReportNode* ev = Event("Ev", "ev");
  EXPECT_TRUE(manager.add_report(local));
  EXPECT_TRUE(manager.add_report(ev));
  local->release();
  ev->release();
  std::vector<ReportNode*> due;
  // Two records are held, yet one is returned: the level test comes before force, so force cannot
  // bring out a record of level -1.
  EXPECT_EQ(manager.storage().load_first_n_report_nodes(due, 200, 0, 2, true),
            1);  // -1 is never sent
  for (ReportNode* n : due) n->release();
  ASSERT_TRUE(manager.save());
  // ext_data is stored as Base64, so the search uses the encoded form.
  EXPECT_NE(fs_test::ReadFile(dir_.Sub("store.xml")).find("bG9jYWw="),
            std::string::npos);  // "local", saved

  ReportManager reread;
  reread.init(&config_, nullptr);
  reread.set_storage_path(dir_.Sub("store.xml").c_str());
  ASSERT_TRUE(reread.load());
  // The local record is in the file, but parse releases it on seeing level -1.
  EXPECT_EQ(Exts(reread.storage()), (std::vector<std::string>{"ev"}));
}

TEST_F(StoreTest, SelectionFollowsTheNetworkType) {
  Configure(2000);
  // Loads new rules into the same config_ object. The store holds a pointer to it, so no second
  // init is needed.
  ASSERT_TRUE(config_.load_config_from_buffer(
      ConfigXml("", 0, 2000, "<event index=\"11\" key=\"WifiOnly\" priority=\"1\"/>").c_str()));
  for (const char* key : {"Ev", "WifiOnly", "Local"}) {
    ReportNode* n = Event(key, key);
    store_.add_node(n);
    n->release();
  }
  // Type 3 takes the one record of level 0. Type 2, or force on any type, also takes the other
  // sendable one. Local is in no count. In the last row two records are due, but the count of 1
  // ends the loop after the first.
  struct Case {
    uint32_t net;
    bool force;
    int count;
    int taken;
  } cases[] = {{3, false, 200, 1},
               {2, false, 200, 2},
               {1, false, 200, 0},
               {1, true, 200, 2},
               {2, false, 1, 1}};
  for (const Case& c : cases) {
    std::vector<ReportNode*> out;
    EXPECT_EQ(store_.load_first_n_report_nodes(out, c.count, 0, c.net, c.force), c.taken)
        << c.net << c.force;
    // The store still holds its own references, so the next case sees the same three records.
    for (ReportNode* n : out) n->release();
  }
}

TEST_F(StoreTest, FileFormReadsWithPythonAndSurvivesOddRecords) {
  Configure(2000);
  // The cost 0xFFFFFFFF appears in the file as -1 and the heartbeat's 0xFFFFFFFE as -2, the same
  // 32 bits read as signed. Reloading must give the unsigned values back.
  ReportNode* ev =
      factory_.create_event_node("Ev", "x", "", 0xFFFFFFFFu, 0, 0, 7, "a=1,_b=2,,c=3", 1700000000);
  ReportNode* hb =
      factory_.create_heartbeat_node("Hb", 0xFFFFFFFEu, kHeartbeatEnd, "k=v", 1700000001);
  ASSERT_NE(ev, nullptr);
  ASSERT_NE(hb, nullptr);
  // Filtering affects only this view of the data; the file checked below keeps the hidden and
  // empty items.
  EXPECT_EQ(ev->get_filtered_ext_data(), "a=1,c=3");
  store_.add_node(ev);
  store_.add_node(hb);
  ev->release();
  hb->release();
  ASSERT_TRUE(store_.save());

  // The outside reader: python3's xml.etree.
  const std::vector<std::string> lines = qjstat_test::Python(
      "import sys, xml.etree.ElementTree as E, base64\n"
      "for n in E.parse(sys.stdin.readline().strip()).getroot():\n"
      "  print(n.get('type'), n.findtext('index'), n.findtext('cost1'), n.findtext('seqid'),\n"
      "        base64.b64decode(n.findtext('ext_data') or '').decode())\n",
      dir_.Sub("store.xml"));
  ASSERT_GE(lines.size(), 2u);
  // The heartbeat was added last, so it is written first. None marks an element that the record
  // type does not write: cost1 here, seqid for the event.
  EXPECT_EQ(lines[0], "ReportHeartbeatNode 8 None -2 k=v");
  EXPECT_EQ(lines[1], "ReportEventNode 7 -1 None a=1,_b=2,,c=3");

  ReportStorage again;
  again.init(&config_);
  again.set_report_storage_path(dir_.Sub("store.xml").c_str());
  ASSERT_TRUE(again.load());
  std::vector<ReportNode*> nodes = again.snapshot();
  ASSERT_EQ(nodes.size(), 2u);
  // load turned the file's order round, so the event comes first here. The cast gives null if the
  // factory rebuilt another type, which the asserts catch before the pointers are used.
  auto* e = dynamic_cast<ReportEventNode*>(nodes[0]);
  auto* h = dynamic_cast<ReportHeartbeatNode*>(nodes[1]);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(e->cost(0), 0xFFFFFFFFu);
  EXPECT_EQ(e->get_filtered_ext_data(), "a=1,c=3");
  EXPECT_EQ(h->heartbeat_id(), 0xFFFFFFFEu);
  EXPECT_EQ(h->heartbeat_status(), kHeartbeatEnd);
  for (ReportNode* n : nodes) n->release();
}

TEST(StoreParse, SkipsBrokenElementsAndStopsAtTheLimit) {
  const char* common =
      "<index>7</index><process_id>0</process_id><time>5</time><report_time>0</report_time>";
  const std::string event = std::string("<node type=\"ReportEventNode\">") + common +
                            "<ext_data>YT0x</ext_data><attribute1/><attribute2/><cost1>1</cost1>"
                            "<cost2>0</cost2><cost3>0</cost3><cost4>0</cost4></node>";
  // Six elements: a heartbeat lacking a field, an unknown type, no type at all, and three readable
  // events. The first three do not load and so use up none of the limit of 2.
  const std::string text =
      "<root>"
      "<node type=\"ReportHeartbeatNode\">" +
      std::string(common) +
      "<status>1</status></node>"  // no seqid: skipped
      "<node type=\"Other\">" +
      common +
      "</node>"
      "<node>" +
      common + "</node>" + "<node type=\"ReportEventNode\">" + common +
      "<ext_data>YQ</ext_data><attribute1/><attribute2/><cost1>1</cost1>"
      "<cost2>0</cost2><cost3>0</cost3><cost4>0</cost4></node>" +  // "a", padding missing
      event +
      event + "</root>";
  std::vector<ReportNode*> out;
  ASSERT_TRUE(ReportStorage::parse(text.c_str(), 2, out));
  ASSERT_EQ(out.size(), 2u);  // the limit stops the third event
  EXPECT_EQ(out[0]->get_ext_data(), "a");
  EXPECT_EQ(out[1]->get_ext_data(), "a=1");
  // clear drops the pointers without releasing them, so the references must go first.
  for (ReportNode* n : out) n->release();
  out.clear();
  // Malformed or empty text fails the whole parse, unlike a bad element inside a well-formed
  // document, which is just skipped.
  EXPECT_FALSE(ReportStorage::parse("<root><node", 10, out));
  EXPECT_FALSE(ReportStorage::parse("", 10, out));
}

// Runs `fn` on a thread with a 256 KiB stack, the smallest a caller's
// thread is given: a reader that recursed once per nesting level would
// overflow it within a few thousand levels.
template <class Fn>
void OnSmallStack(Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // fn travels through arg instead.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<Fn*>(arg))();
    return nullptr;
  };
  // On failure this returns at once, so the join below never sees a thread that was not created.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  // The thread uses fn through a pointer into this call's frame, so it must end before the
  // function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(StoreParse, DeepNestingAndCutCharactersAreRefusedSafely) {
  const std::string record =
      "<node type=\"ReportEventNode\"><index>7</index><process_id>0</process_id><time>5</time>"
      "<report_time>0</report_time><ext_data>YT0x</ext_data><attribute1/><attribute2/><cost1>1</"
      "cost1>"
      "<cost2>0</cost2><cost3>0</cost3><cost4>0</cost4></node>";
  // A good record stands first, so an empty result shows that the text was refused as a whole and
  // not read up to the nesting.
  std::string deep = "<root>" + record;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  deep += "</root>";
  // Nesting a store never has, inside a record or beside one.
  std::string inRecord = "<root><node type=\"ReportEventNode\"><index>";
  for (int i = 0; i < 2000; ++i) inRecord += "<b>";
  inRecord += "</root>";
  // In UTF-8 the byte 0xF0 opens a four-byte character and 0xE4 a three-byte one; in the cut cases
  // the text ends right after it. The explicit length 25 is 24 bytes of markup plus that byte.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"100,000 levels after a record", deep},
      {"2,000 open levels inside a record", inRecord},
      // The text stops inside a multi-byte character: nothing past it is read.
      {"cut in an element's text", std::string("<root><node type=\"abcd\">\xf0", 25)},
      {"cut in an attribute", "<root><node type=\"a\xf0"},
      {"cut in a name", "<root><no\xe4"},
  };
  for (const Case& c : cases) {
    // An exactly sized copy, so that a read past its end is caught.
    std::vector<char> exact(c.text.begin(), c.text.end());
    exact.push_back('\0');
    // Starts as true, so the check below also fails if parse never ran.
    bool parsed = true;
    std::vector<ReportNode*> out;
    // The call joins its thread before returning, so parsed and out are settled when they are
    // checked.
    OnSmallStack([&] { parsed = ReportStorage::parse(exact.data(), 10, out); });
    EXPECT_FALSE(parsed) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  // A store's own depth reads.
  std::vector<ReportNode*> out;
  OnSmallStack([&] { ReportStorage::parse(("<root>" + record + "</root>").c_str(), 10, out); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->get_ext_data(), "a=1");
  out[0]->release();
}

TEST_F(StoreTest, RecordTextReadsBackAsWritten) {
  Configure(2000);
  // Spaces inside and around, and the characters XML escapes.
  ReportNode* ev =
      factory_.create_event_node("Ev", " two  spaces ", "<&>\"'", 1, 2, 3, 4, "k=v", 1700000000);
  ASSERT_NE(ev, nullptr);
  store_.add_node(ev);
  ev->release();
  ASSERT_TRUE(store_.save());
  ReportStorage again;
  again.init(&config_);
  again.set_report_storage_path(dir_.Sub("store.xml").c_str());
  ASSERT_TRUE(again.load());
  const std::vector<ReportNode*> nodes = again.snapshot();
  ASSERT_EQ(nodes.size(), 1u);
  auto* e = dynamic_cast<ReportEventNode*>(nodes[0]);
  ASSERT_NE(e, nullptr);
  // parse asks tinyxml2 to preserve whitespace; collapsing it would trim the ends and merge the
  // two inner spaces.
  EXPECT_EQ(e->attribute1(), " two  spaces ");
  EXPECT_EQ(e->attribute2(), "<&>\"'");
  EXPECT_EQ(e->get_ext_data(), "k=v");
  for (ReportNode* n : nodes) n->release();
}

TEST(ExtData, HiddenAndEmptyItemsAreNotSent) {
  // Items that are kept are joined again by single commas, so dropping one from the middle, the
  // front or the end leaves no stray comma: ",x," becomes "x".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a=1,_b=2,,c=3", "a=1,c=3"},
               {"_only", ""},
               {"a=1,b=2", "a=1,b=2"},
               {",x,", "x"},
               {"", ""},
               {"_a,_b", ""}};
  for (const Case& c : cases) EXPECT_EQ(qjstat_filter_ext_data(c.in), c.out) << c.in;
}

// A child saves a 2000-record store and sequence ids over and over; it is
// killed at seeded moments. Each time a whole store and a 4-byte id file
// must be left.
TEST(StoreCrash, KillDuringSaveLeavesAWholeStore) {
  fs_test::TempDir dir;
  ConfigManager config;
  ASSERT_TRUE(config.load_config_from_buffer(ConfigXml("", 0, 2000).c_str()));
  const std::string store_path = dir.Sub("store.xml");
  const std::string seq_path = dir.Sub("seq_id");
  // The fixed seed repeats the same save counts and delays on each run, though where the kill
  // lands still depends on scheduling.
  std::mt19937 seeded(20261218);
  for (int round = 0; round < 20; ++round) {
    // Carries one byte from child to parent ahead of each save, so the parent can time the kill by
    // the child's progress.
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child never leaves this branch: its save loop has no exit and SIGKILL ends it, so it
    // does not run on into the parent's checks.
    if (pid == 0) {
      ::close(progress[0]);
      ReportFactory factory;
      factory.set_config_manager(&config);
      ReportStorage store;
      store.init(&config);
      store.set_report_storage_path(store_path.c_str());
      for (int i = 0; i < 2000; ++i) {
        const std::string ext = "round=" + std::to_string(round) + ",i=" + std::to_string(i);
        ReportNode* n =
            factory.create_event_node("Ev", "attr", nullptr, i, 0, 0, 0, ext.c_str(), 1700000000);
        store.add_node(n);
        n->release();
      }
      // The byte goes out before the save, so when byte N arrives, N - 1 rounds of both writes are
      // complete.
      for (uint32_t k = 0;; ++k) {
        (void)!write(progress[1], "s", 1);
        store.save();
        Statistic::write_seq_id_file(seq_path, 100000 + k);
      }
    }
    ::close(progress[1]);
    // Gives 2 to 5. The second byte proves that both files have been written once, so the checks
    // below have something to read even after the earliest kill.
    const int saves = 2 + static_cast<int>(seeded() % 4);  // the first save is whole
    char c;
    // The parent has closed its own write end, so if the child dies early, read returns 0 and the
    // assertion fails instead of waiting forever.
    for (int i = 0; i < saves; ++i) ASSERT_EQ(read(progress[0], &c, 1), 1);
    // Waits between 0 and 19,999 microseconds.
    usleep(seeded() % 20000);  // the seeded point inside the next save
    kill(pid, SIGKILL);
    // Once the child is reaped it can no longer touch the files, so they are read in their final
    // state.
    waitpid(pid, nullptr, 0);
    ::close(progress[0]);

    std::vector<ReportNode*> nodes;
    // The limit equals the number of records saved, so a shorter result means that records were
    // lost.
    ASSERT_TRUE(ReportStorage::parse(fs_test::ReadFile(store_path).c_str(), 2000, nodes))
        << "round " << round;
    EXPECT_EQ(nodes.size(), 2000u) << "round " << round;
    for (ReportNode* n : nodes) n->release();
    EXPECT_EQ(fs_test::ReadFile(seq_path).size(), 4u) << "round " << round;
  }
}

}  // namespace
