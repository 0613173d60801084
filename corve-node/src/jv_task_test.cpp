#include "jv_task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using jv::corve_node::DAZTaskToJVTask;
using jv::corve_node::TaskOfEvent;

daz_str Str(const std::string& s) { return daz_str{const_cast<char*>(s.c_str()), s.size()}; }

struct Snapshot {
  std::string path = "/downloads", name = "clip.mp4", url = "http://127.0.0.1/clip.mp4",
              gcid = "GCID";
  daz_create_task_param create{};
  daz_sub_task_info sub{};
  daz_task_info info{};
  Snapshot() {
    create.download_path = Str(path);
    create.file_name = Str(name);
    create.url = Str(url);
    sub.failed_code = 9000;
    sub.errno_code = -27;
    sub.gcid = Str(gcid);
    sub.from_type = 4;
    info.task_id = 7;
    info.create_param = &create;
    info.create_time = 100;
    info.update_time = 200;
    info.finish_time = 300;
    info.state = 3;
    info.sub_task_count = 1;
    info.sub_task_info = &sub;
    info.file_size = 1 << 20;
    info.download_size = 1 << 19;
    info.download_speed = 4096;
    info.vip_channel_state = 2;
  }
};

TEST(DAZTaskToJVTask, CopiesTheFifteenValues) {
  Snapshot s;
  auto t = DAZTaskToJVTask(s.info);
  EXPECT_EQ(t.task_id, 7u);
  EXPECT_EQ(t.file_name, "clip.mp4");
  EXPECT_EQ(t.download_path, "/downloads");
  EXPECT_EQ(t.url, "http://127.0.0.1/clip.mp4");
  EXPECT_EQ(t.create_time, 100);
  EXPECT_EQ(t.update_time, 200);
  EXPECT_EQ(t.finish_time, 300);
  EXPECT_EQ(t.state, 3u);
  EXPECT_EQ(t.file_size, 1u << 20);
  EXPECT_EQ(t.download_size, 1u << 19);
  EXPECT_EQ(t.download_speed, 4096u);
  EXPECT_EQ(t.vip_channel_state, 2u);
  EXPECT_EQ(t.error_code, -27);
  EXPECT_EQ(t.from_type, 4u);
  EXPECT_EQ(t.gcid, "GCID");
}

TEST(DAZTaskToJVTask, RecordWithoutSubTaskOrCreateRecordReadsNothingBeyond) {
  Snapshot s;
  s.info.sub_task_count = 0;
  s.info.sub_task_info = nullptr;
  s.info.create_param = nullptr;
  auto t = DAZTaskToJVTask(s.info);
  EXPECT_EQ(t.task_id, 7u);
  EXPECT_EQ(t.error_code, 0);
  EXPECT_TRUE(t.gcid.empty());
  EXPECT_TRUE(t.file_name.empty());
}

// Which events carry a task snapshot: the payload of every other event is
// handed over as it really comes (a bare creation record on the heap, or
// nothing), so reading it as a snapshot shows in the sanitizer build.
TEST(TaskOfEvent, OnlyOrdinaryTaskStateAndNameEventsAreRead) {
  Snapshot s;
  auto bare = std::make_unique<daz_create_task_param>(s.create);
  struct Case {
    uint64_t group;
    daz_event event;
    bool withSnapshot;
    bool delivered;
  };
  const Case cases[] = {
      {0, 0, true, true},   {0, 1, true, true},   {0, 2, true, true},    {0, 3, true, true},
      {0, 4, true, true},   {0, 5, true, true},   {0, 6, false, false},  {0, 7, false, false},
      {0, 9, false, false}, {0, -1, true, false}, {0, 8, false, false},  {0, 10, false, false},
      {5, 0, false, false}, {5, 1, false, false}, {5, 2, false, false},  {5, 3, false, false},
      {5, 4, false, false}, {5, 8, false, false}, {5, 10, false, false},
  };
  for (const auto& c : cases) {
    const void* data =
        c.withSnapshot ? static_cast<const void*>(&s.info) : static_cast<const void*>(bare.get());
    auto task = TaskOfEvent(c.group, c.event, data);
    EXPECT_EQ(task.has_value(), c.delivered) << "group " << c.group << " event " << c.event;
    if (task) {
      EXPECT_EQ(task->file_name, "clip.mp4");
    }
  }
  EXPECT_FALSE(TaskOfEvent(0, 1, nullptr).has_value());
}

// The list text: members in the order of the JavaScript task object, texts
// escaped where JSON needs it (bytes beyond ASCII as they stand), numbers
// as the doubles a JavaScript number holds. (The add-on's node test
// compares the parsed list with the per-task objects.)
TEST(JVTasksToJson, EscapesTextsAndKeepsNumbersAsDoubles) {
  jv::corve_node::JVTask t;
  t.task_id = UINT64_MAX;
  t.file_name = std::string("a\"b\\c\n\x01\0d \xc3\xa9", 12);
  t.create_time = -5;
  t.error_code = -27;
  t.file_size = 1ull << 53;
  t.url = "http://h/x?y=1";
  const std::string text = jv::corve_node::JVTasksToJson({t, jv::corve_node::JVTask{}});
  EXPECT_EQ(0u, text.find("[{\"taskId\":"));
  const double id = strtod(text.c_str() + strlen("[{\"taskId\":"), nullptr);
  EXPECT_EQ(static_cast<double>(UINT64_MAX), id);
  EXPECT_NE(
      std::string::npos,
      text.find("\"fileName\":\"a\\\"b\\\\c\\u000a\\u0001\\u0000d \\u00e9\",\"createTime\":-5,"));
  EXPECT_NE(std::string::npos, text.find("\"fileSize\":9007199254740992,"));
  EXPECT_NE(std::string::npos, text.find("\"errorCode\":-27,"));
  EXPECT_NE(
      std::string::npos,
      text.find("\"url\":\"http://h/x?y=1\"},{\"taskId\":0,\"fileName\":\"\",\"createTime\":0,"));
  EXPECT_EQ("]", text.substr(text.size() - 1));
  EXPECT_EQ("[]", jv::corve_node::JVTasksToJson({}));
}

// Texts cross as ASCII: every code point beyond it as \u escapes (a pair
// for one beyond U+FFFF), each longest broken start of a UTF-8 sequence as
// one U+FFFD, as JavaScript's own decoding of the bytes gives.
TEST(JVTasksToJson, WritesTextsInAsciiAsJavaScriptDecodesThem) {
  struct Case {
    std::string bytes, json;
  } cases[] = {
      {"\xe4\xb8\xad\xe6\x96\x87.mp4", "\\u4e2d\\u6587.mp4"},
      {"\xf0\x9f\x8e\xac", "\\ud83c\\udfac"},
      {"a\xff"
       "b",
       "a\\ufffdb"},
      {"\xe4\xb8", "\\ufffd"},                    // cut short at the end
      {"\xe4\xb8z", "\\ufffdz"},                  // cut short before ASCII
      {"\xc0\xaf", "\\ufffd\\ufffd"},             // overlong: neither byte starts anything
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // beyond U+10FFFF
      {"\xf0\x9f\x8e", "\\ufffd"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\t\x01\x1f\x7f~ ", "\\u0009\\u0001\\u001f\x7f~ "},
      {"x\xe4\xb8\xad\"y\n", "x\\u4e2d\\\"y\\u000a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    jv::corve_node::JVTask t;
    t.file_name = c.bytes;
    const std::string text = jv::corve_node::JVTasksToJson({t});
    EXPECT_NE(std::string::npos, text.find("\"fileName\":\"" + c.json + "\","))
        << c.json << " in " << text;
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80) << c.json;
  }
}

// The briefs' text is the one their JVTask copies give.
TEST(JVTasksToJson, BriefsWriteWhatTheirCopiesWrite) {
  std::string values[2][4] = {{"n\xe4\xb8\xad", "/d", "http://h/a?b=1", "g"}, {"", "", "", ""}};
  daz_task_brief items[2] = {};
  for (int i = 0; i < 2; ++i) {
    daz_task_brief& b = items[i];
    b.task_id = i ? UINT64_MAX : 7;
    b.create_time = i ? -1 : 1700000000;
    b.state = 3;
    b.file_size = 1ull << 60;
    b.error_code = -27;
    b.from_type = 2;
    b.vip_channel_state = 1;
    daz_str* out[] = {&b.file_name, &b.download_path, &b.url, &b.gcid};
    for (int k = 0; k < 4; ++k) *out[k] = daz_str{values[i][k].data(), values[i][k].size()};
  }
  daz_task_brief_list list{};
  list.items = items;
  list.count = 2;
  std::vector<jv::corve_node::JVTask> copies;
  for (const daz_task_brief& b : items) copies.push_back(jv::corve_node::DAZBriefToJVTask(b));
  std::string text = "left from before";
  std::vector<std::pair<size_t, size_t>> texts = {{1, 2}};
  jv::corve_node::BriefsToJson(&list, 250, text, texts);
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ(jv::corve_node::JVTasksToJson(copies), text.substr(texts[0].first, texts[0].second));
  // One text per task: each the array of that one task.
  jv::corve_node::BriefsToJson(&list, 1, text, texts);
  ASSERT_EQ(2u, texts.size());
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(jv::corve_node::JVTasksToJson({copies[i]}),
              text.substr(texts[i].first, texts[i].second));
  jv::corve_node::BriefsToJson(nullptr, 250, text, texts);
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ("[]", text.substr(texts[0].first, texts[0].second));
}

}  // namespace
