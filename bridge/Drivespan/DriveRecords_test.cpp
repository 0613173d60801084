/*
 * Pins down which JSON the bridge records accept, what they hold afterwards and what they encode
 * to. Most decoding cases are tables of JSON text and a verdict, run through expectDecodes; other
 * tests look at the decoded values, at lists and at the enumerations. Encoded values are mostly
 * compared as parsed JSON, so the order of keys in the expected text does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/Drivespan/DriveFileRecords.h"
#include "bridge/Drivespan/DriveInfoRecords.h"
#include "bridge/Drivespan/DrivePlayRecords.h"

namespace jv::bridge {
namespace {

// Only points at its text, which must outlive the check.
struct DecodeCase {
  const char* json;
  bool decodes;
};

// Runs one table against record type R, which the caller must name since no argument reveals it.
// Each failure prints its JSON, so the row can be found.
template <class R>
void expectDecodes(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    auto r = decodeRecord<R>(c.json);
    EXPECT_EQ(r.ok(), c.decodes) << c.json;
    // Malformed text and a field of the wrong type must both end in the decoding domain; the
    // message is left unchecked.
    if (!r.ok()) {
      EXPECT_EQ(r.error().domain, kDecodingErrorDomain) << c.json;
    }
  }
}

// Covers what the optional fields tolerate, namely absence, null and unlisted keys, and what they
// refuse. The last rows show that the top level must be an object: empty text, an array and null
// all fail.
TEST(DriveInfoRecords, DecodeTable) {
  expectDecodes<DriveUserInfo>({
      {"{}", true},
      {R"({"isVip":true,"userId":"u"})", true},
      {R"({"isVip":null})", true},
      {R"({"isVip":1})", false},
      {R"({"emailVerified":"true"})", false},
      {R"({"user_id":"u"})", true},
      {R"({"userId":5})", false},
      {"", false},
      {"[]", false},
      {"null", false},
  });
  // The array under the unlisted key "x" does no harm, while a number under the listed "version"
  // refuses the record.
  expectDecodes<DriveAppInfo>(
      {{R"({"version":"1.2","theme":"dark","x":[1]})", true}, {R"({"version":1.2})", false}});
  expectDecodes<DriveGlobalConfig>(
      {{R"({"user_help":"https://h"})", true}, {R"({"feedback_url":false})", false}});
}

TEST(DriveInfoRecords, EmptyAndSnakeCaseRepliesLeaveFieldsEmpty) {
  // value() on a failed Result throws std::bad_variant_access, so a refusal would also end this
  // test as a failure.
  EXPECT_EQ(decodeRecord<DriveUserInfo>("{}").value(), DriveUserInfo{});
  auto snake = decodeRecord<DriveUserInfo>(R"({"user_id":"u","isVip":true})");
  ASSERT_TRUE(snake.ok());
  // "user_id" is not the key this record reads, so the id is lost without an error while isVip
  // still arrives.
  EXPECT_FALSE(snake.value().userId);
  EXPECT_EQ(snake.value().isVip, true);
}

TEST(PlayerAppInfo, EncodesOnlyWhatIsSetAndReadsItBack) {
  // encode returns a plain Json::Value here, not an optional; the star belongs to writeJson's
  // result.
  EXPECT_EQ(*writeJson(PlayerAppInfo().encode()), "{}");
  PlayerAppInfo two("1.0", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "dark");
  const Json::Value o = two.encode();
  // JsonCpp keeps members sorted by key, so "theme" comes before "version" although the record
  // writes version first.
  EXPECT_EQ(o.getMemberNames(), (std::vector<std::string>{"theme", "version"}));
  // All six fields differ, so two swapped keys or constructor arguments would show in the
  // comparison.
  PlayerAppInfo all("1", "2", "c", "en", "en-US", "light");
  auto back = decodeRecord<PlayerAppInfo>(*writeJson(all.encode()));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), all);
}

// The smallest useful media: an id and the four required flags, with no link.
constexpr const char* kMedia =
    R"({"media_id":"m","need_more_quota":false,"is_origin":false,"is_visible":true,"is_default":false})";

// Pastes the media in as raw JSON, so it must be a complete value, braces included; a broken one
// makes the whole entity fail to parse.
std::string entityWithMedia(const std::string& media) {
  return std::string(R"({"id":"f","medias":[)") + media + "]}";
}

// The strings from entityWithMedia are temporaries that live until the end of the full expression.
// The table is used within that same call, so its c_str() pointers stay valid; a table stored in a
// variable first would leave them dangling.
TEST(DriveFileRecords, DecodeTable) {
  expectDecodes<DriveFileEntity>({
      {"{}", true},
      {R"({"size":"12345"})", true},
      {R"({"size":12345})", false},
      {R"({"medias":null})", true},
      {R"({"medias":[]})", true},
      {R"({"medias":{}})", false},
      {R"({"medias":[null]})", false},
      {R"({"medias":[{"media_id":"m","need_more_quota":false,"is_origin":false,"is_visible":true}]})",
       false},
      {entityWithMedia(kMedia).c_str(), true},
      {entityWithMedia(
           R"({"need_more_quota":false,"is_origin":false,"is_visible":true,"is_default":1})")
           .c_str(),
       false},
      {entityWithMedia(
           R"({"need_more_quota":false,"is_origin":false,"is_visible":true,"is_default":null})")
           .c_str(),
       false},
      {entityWithMedia(
           R"({"need_more_quota":false,"is_origin":false,"is_visible":true,"is_default":true,"link":{"url":7}})")
           .c_str(),
       false},
      {R"({"params":{"height":"720"}})", false},
      {R"({"params":{"height":720}})", true},
      {R"({"params":{"height":720.5}})", false},
      {R"({"params":{"height":9223372036854775808}})", false},
      {R"({"audit":{}})", true},
      {R"({"audit":[]})", false},
      {R"({"unlisted":{"deep":[1,2]}})", true},
  });
}

// Absent, null and empty must stay distinct: [] and {} give present but empty values, while null
// and a missing key give none.
TEST(DriveFileRecords, DecodedValuesKeepTheirFormAndEmptiness) {
  auto e = decodeRecord<DriveFileEntity>(
      R"({"size":"12345","medias":[],"audit":{},"params":{"height":720}})");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().size, "12345");
  // ASSERT stops the test here, since the next line dereferences the optional.
  ASSERT_TRUE(e.value().medias);
  EXPECT_TRUE(e.value().medias->empty());
  ASSERT_TRUE(e.value().audit);
  EXPECT_EQ(*e.value().audit, DriveFileAudit{});
  EXPECT_EQ(e.value().params->height, 720);
  EXPECT_FALSE(e.value().params->width);
  auto nulls = decodeRecord<DriveFileEntity>(R"({"medias":null})");
  EXPECT_FALSE(nulls.value().medias);
  auto m = decodeRecord<DriveFileEntity>(entityWithMedia(kMedia));
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE((*m.value().medias)[0].link);
}

// A list is all or nothing: one bad element refuses the reply, and the good ones before it are not
// returned.
TEST(DriveFileRecords, ListsFailWholeAndWantAnArray) {
  // Two entities, the first with an id alone, the second with an id and a full media.
  const std::string good = std::string("[") + R"({"id":"a"},)" + entityWithMedia(kMedia) + "]";
  auto list = decodeRecordList<DriveFileEntity>(good);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value().size(), 2u);
  EXPECT_TRUE(decodeRecordList<DriveFileEntity>("[]").ok());
  EXPECT_FALSE(decodeRecordList<DriveFileEntity>("{}").ok());
  EXPECT_FALSE(decodeRecordList<DriveFileEntity>(R"([{"id":"a"},null])").ok());
  // "is_visible" is missing two levels down, in a media of the only entity, and that is enough to
  // refuse the list.
  EXPECT_FALSE(
      decodeRecordList<DriveFileEntity>(
          "[" +
          entityWithMedia(R"({"need_more_quota":false,"is_origin":false,"is_default":false})") +
          "]")
          .ok());
  EXPECT_TRUE(decodeRecordList<DriveSubtitles>(R"([{"id":"s","file_hash":"h"}])").ok());
  EXPECT_FALSE(decodeRecordList<DriveSubtitles>(R"([{"id":1}])").ok());
  EXPECT_FALSE(decodeRecordList<DriveSubtitles>("{}").ok());
}

// Positions take any JSON number but no text, and the values of extData take text but no number.
TEST(DrivePlayRecords, DecodeTable) {
  expectDecodes<DrivePlayRecord>({{"{}", true},
                                  {R"({"play_seconds":125.5})", true},
                                  {R"({"play_seconds":125})", true},
                                  {R"({"play_seconds":"125"})", false},
                                  {R"({"fileId":1})", false},
                                  {"", false}});
  expectDecodes<DriveNimbraInfo>({{R"({"extData":{"a":"b"}})", true},
                                  {R"({"extData":{"a":1}})", false},
                                  {R"({"extData":[]})", false}});
  EXPECT_EQ(decodeRecord<DrivePlayRecord>(R"({"play_seconds":125.5})").value().play_seconds, 125.5);
}

// Each row is encoded while the table is built; the loop then compares the results with the
// expected text.
TEST(DrivePlayRecords, EncodeTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<Json::Value> encoded;
    // A null pointer, not an empty string, marks rows that must give no value at all; "{}" stands
    // for a record with nothing set.
    const char* expected;  // nullptr: not encodable
  } cases[] = {
      {DrivePlayRecord("f", std::nullopt, 125, std::nullopt).encode(),
       R"({"fileId":"f","play_seconds":125.0})"},
      {DrivePlayRecord().encode(), "{}"},
      {DrivePlayRecord("f", std::nullopt, std::nan(""), std::nullopt).encode(), nullptr},
      {DrivePlayRecord("f", std::nullopt, 1, inf).encode(), nullptr},
      {DriveResolutionInfo("f", "").encode(), R"({"fileId":"f"})"},
      {DriveResolutionInfo("f", "hd").encode(), R"({"fileId":"f","resId":"hd"})"},
      {DriveNimbraInfo{std::nullopt, std::nullopt, std::map<std::string, std::string>{}}.encode(),
       R"({"extData":{}})"},
  };
  for (const auto& c : cases) {
    if (!c.expected) {
      EXPECT_FALSE(c.encoded);
      continue;
    }
    // Guards the dereference below, and names the row if encode gave none.
    ASSERT_TRUE(c.encoded) << c.expected;
    // JsonCpp never calls an integer and a real equal, so the position given as 125 must be
    // expected as 125.0.
    EXPECT_EQ(*c.encoded, *parseJson(c.expected)) << c.expected;
  }
}

// Probes the edges of the tables: 7 falls in the gap before 100, and 2 is just past the last
// player event.
TEST(DrivePlayRecords, EnumerationsTakeOnlyTheirTables) {
  EXPECT_FALSE(playerStateTypeFrom(7));
  EXPECT_EQ(playerStateTypeFrom(100), PlayerStateType::error);
  EXPECT_EQ(playerStateTypeFrom(0), PlayerStateType::read);
  EXPECT_FALSE(playerEventTypeFrom(2));
  EXPECT_EQ(decodePlayerStateType(Json::Value(4)), PlayerStateType::playing);
  // A real is refused even when its value is whole, since enumerations travel as integers.
  EXPECT_FALSE(decodePlayerStateType(Json::Value(4.0)));
  EXPECT_FALSE(decodePlayerEventType(Json::Value("1")));

  // Whatever cannot be read as a listed type comes out as unknown, not as an error: a number
  // outside the table, text or a missing key. Other keys, such as "value", play no part.
  struct TypeCase {
    const char* params;
    DriveEventType expected;
  } cases[] = {
      {R"({"type":9})", DriveEventType::unknown},
      {R"({"type":-1})", DriveEventType::unknown},
      {R"({"type":"4"})", DriveEventType::unknown},
      {R"({})", DriveEventType::unknown},
      {R"({"type":6})", DriveEventType::playerLogOpen},
      {R"({"type":4,"value":"en"})", DriveEventType::changeLanguage},
  };
  for (const auto& c : cases)
    EXPECT_EQ(driveEventTypeOf(*parseJson(c.params)), c.expected) << c.params;
}

}  // namespace
}  // namespace jv::bridge
