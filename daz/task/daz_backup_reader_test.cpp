// The backup file walk against the engine's tree reader: for every text of
// the table, the records handed over are the objects of the tree's last
// "records" array with their import members, and the walk fails where the
// tree reader fails.
#include "task/daz_backup_reader.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "utility/json_text.h"

namespace {

const char* const kFields[] = {"parent_path", "task_type",     "url",     "name",
                               "file_size",   "download_size", "gcid",    "cid",
                               "status",      "from_type",     "selected"};

// What the tree gives for one record: its import members, and its group
// list's objects with theirs.
Json::Value ImportView(const Json::Value& record) {
  Json::Value out(Json::objectValue);
  for (const char* f : kFields) {
    if (record.isMember(f) && !record[f].isObject() && !record[f].isArray()) out[f] = record[f];
  }
  if (record.isMember("group_subtask") && record["group_subtask"].isArray()) {
    Json::Value subs(Json::arrayValue);
    for (const Json::Value& s : record["group_subtask"]) {
      if (s.isObject()) subs.append(ImportView(s));
    }
    out["group_subtask"] = subs;
  }
  return out;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

struct Walk {
  dazBackupReader::Result result;
  std::vector<std::string> records;
  std::string version;
};

Walk Read(const std::string& text, size_t maxTasks = 1000) {
  Walk w;
  dazBackupReader::Callbacks callbacks;
  callbacks.onRecord = [&](const Json::Value& r) {
    w.records.push_back(Compact(r));
    return true;
  };
  callbacks.onReset = [&] { w.records.clear(); };
  std::string platform;
  w.result =
      dazBackupReader::Read(text.data(), text.size(), maxTasks, callbacks, w.version, platform);
  return w;
}

TEST(DazBackupReaderTest, RecordsAreTheTreeReadersRecords) {
  std::string deep = "{\"records\":[{\"x\":";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  deep += "}]}";
  const std::string texts[] = {
      R"({"version":"1.1","platform":"Mac","records":[{"task_type":0,"name":"a","url":"u","file_size":5}]})",
      // Comments, trailing commas, a byte-order mark, padding after the text.
      "\xEF\xBB\xBF{\"records\":[/* one */{\"name\":\"a\",},// two\n{\"name\":\"b\"},],}   \n\n",
      // Members the import does not read, of every type, are left out.
      R"({"records":[{"name":"a","extra":{"deep":[1,2,{"name":"no"}]},"url":["no"],"file_size":1e3}]})",
      // A later key counts: the second "records", the last "name" and
      // "group_subtask".
      R"({"records":[{"name":"gone"}],"version":"1","records":[{"name":"x","name":"y"}],"version":2})",
      R"({"records":[{"task_type":4,"group_subtask":[{"name":"a"}],"group_subtask":[{"name":"b"},7,{"url":"c"}]}]})",
      R"({"records":[{"task_type":4,"group_subtask":[{"name":"a"}],"group_subtask":5}]})",
      // Elements that are no objects are not records.
      R"({"records":[1,"two",[3],null,{"name":"four"}]})",
      R"({"records":{"name":"not a list"}})",
      R"([{"records":[{"name":"not at the root"}]}])",
      // Numbers as the tree types them.
      R"({"records":[{"file_size":18446744073709551615,"download_size":-9223372036854775808,"status":2.5}]})",
      // Broken texts: the tree reader refuses them, and so does the walk.
      R"({"records":[{"name":"cut")",
      R"({"records":[{"name":"a"}]]})",
      "",
      "   ",
      deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    Json::Value tree;
    const bool treeReads = ParseJsonText(text.data(), text.size(), tree);
    const Walk walk = Read(text);
    ASSERT_EQ(walk.result == dazBackupReader::Result::kRead, treeReads);
    if (!treeReads) continue;
    std::vector<std::string> expected;
    const Json::Value& records = tree.isObject() ? tree["records"] : Json::Value::nullSingleton();
    for (Json::ArrayIndex i = 0; records.isArray() && i < records.size(); ++i) {
      if (records[i].isObject()) expected.push_back(Compact(ImportView(records[i])));
    }
    EXPECT_EQ(walk.records, expected);
    const Json::Value& version = tree.isObject() ? tree["version"] : Json::Value::nullSingleton();
    EXPECT_EQ(walk.version, version.isString() ? version.asString() : "");
  }
}

TEST(DazBackupReaderTest, TasksBeyondTheBoundStopTheWalk) {
  struct Case {
    const char* text;
    size_t max;
    dazBackupReader::Result result;
  } cases[] = {
      {R"({"records":[{},{},{}]})", 3, dazBackupReader::Result::kRead},
      {R"({"records":[{},{},{},{}]})", 3, dazBackupReader::Result::kTooManyTasks},
      {R"({"records":[0,0,0,0]})", 3, dazBackupReader::Result::kTooManyTasks},
      // Sub-tasks count, also those that are no objects.
      {R"({"records":[{"group_subtask":[{},1]}]})", 3, dazBackupReader::Result::kRead},
      {R"({"records":[{"group_subtask":[{},1,[]]}]})", 3, dazBackupReader::Result::kTooManyTasks},
      // A replaced list no longer counts once replaced (while it is read, it
      // does).
      {R"({"records":[{"group_subtask":[1,1,1],"group_subtask":[1]},{},{}]})", 4,
       dazBackupReader::Result::kRead},
      {R"({"records":[{"group_subtask":[1,1,1,1],"group_subtask":[1]}]})", 4,
       dazBackupReader::Result::kTooManyTasks},
      {R"({"records":[0,0,0],"records":[0,0,0]})", 3, dazBackupReader::Result::kRead},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text, c.max).result, c.result) << c.text;
}

}  // namespace
