/*
 * Runs tables of inputs through the decoding constructors of PlayerError and PlayerResult, and
 * spot checks through the number lookups of PlayerContext. Each table row pairs an input with the
 * outcome expected of it, and a loop builds the object and compares. The loops stream the id or
 * text into the failure message, so a failure points at its row. The tests share no state and can
 * run in any order.
 */
#include "JVPlayerCore/PlayerError.h"

#include <gtest/gtest.h>

#include "JVPlayerCore/PlayerContext.h"
#include "JVPlayerCore/PlayerResult.h"

namespace {

using Code = PlayerError::Code;
using Action = PlayerError::Action;
using Error = PlayerError::Error;

// One id with the three parts expected from it; std::nullopt marks a part the id must not yield.
struct ErrorCase {
  qint64 id;
  std::optional<Code> code;
  std::optional<Action> action;
  std::optional<Error> error;
};

// The parts decode separately: 215 has no code, yet splits into 200 and 15 and so still gives an
// action and an error.
TEST(PlayerErrorTest, DecodesCodeActionAndErrorFromTheId) {
  const ErrorCase cases[] = {
      {3, Code::RangeInvalid, Action::DoNothing, Error::Internal},
      {101, Code::IndexException, Action::RefreshURL, Error::InvalidURL},
      {102, Code::FileNotExist, Action::RefreshURL, Error::NotExist},
      {104, Code::LinkExpired, Action::RefreshURL, Error::Expired},
      {150, std::nullopt, Action::RefreshURL, std::nullopt},
      {205, Code::Thawing, Action::RetryLater, Error::Thawing},
      {206, Code::IPConcurrencyLimit, Action::RetryLater, Error::IPConcurrencyLimit},
      {207, Code::LinkConcurrencyLimit, Action::RetryLater, Error::LinkConcurrencyLimit},
      {210, Code::Error210, Action::RetryLater, Error::RequestRangeParams},
      {309, std::nullopt, std::nullopt, std::nullopt},
      {0, std::nullopt, Action::DoNothing, Error::OK},
      {109, std::nullopt, Action::RefreshURL, std::nullopt},  // 9 has no case
      {1015, std::nullopt, std::nullopt, std::nullopt},       // hundreds 1000
      {215, std::nullopt, Action::RetryLater, Error::NotInUAWhitelist},
      {1009, std::nullopt, std::nullopt, std::nullopt},
      {-150, std::nullopt, std::nullopt, std::nullopt},  // -100, remainder -50
  };
  for (const auto& c : cases) {
    const PlayerError e(c.id);
    EXPECT_EQ(e.code, c.code) << c.id;
    EXPECT_EQ(e.action, c.action) << c.id;
    EXPECT_EQ(e.error, c.error) << c.id;
    // The id is kept even when nothing else decodes, as for 309.
    EXPECT_EQ(e.errorId, c.id) << c.id;
  }
  // Default construction leaves all four parts unset, unlike PlayerError(0), which decodes to
  // DoNothing and OK.
  const PlayerError empty;
  EXPECT_FALSE(empty.code || empty.action || empty.error || empty.errorId);
}

struct ResultCase {
  QString text;
  PlayerResult::Case kind;
  QString description;
};

// The last two rows fall through to abnormal, because a capital X or an empty text matches none of
// the known results.
TEST(PlayerResultTest, NamesTheEndFromTheEnginesText) {
  const ResultCase cases[] = {
      {"0x0", PlayerResult::Case::autoCompleted, ""},
      {"0x1", PlayerResult::Case::normalClose, ""},
      {"0x80000001", PlayerResult::Case::openFailed, "OPENRROR"},
      {"0x80000002", PlayerResult::Case::abnormal, "SEEKERROR"},
      {"0x80000003", PlayerResult::Case::abnormal, "READEFRAMERROR"},
      {"0x80000004", PlayerResult::Case::abnormal, "CREATEGRAPHERROR"},
      {"0x80000005", PlayerResult::Case::abnormal, "DECODEERROR"},
      {"0x80000006", PlayerResult::Case::abnormal, "HARDDECODERROR"},
      {"0X0", PlayerResult::Case::abnormal, "OTHERERROR"},
      {"", PlayerResult::Case::abnormal, "OTHERERROR"},
  };
  for (const auto& c : cases) {
    const PlayerResult result(c.text);
    EXPECT_EQ(result.kind(), c.kind) << c.text.toStdString();
    EXPECT_EQ(result.abnormalDescription(), c.description) << c.text.toStdString();
  }
  // An unknown text is kept unchanged, so it can still be read although its description is only
  // OTHERERROR.
  EXPECT_EQ(PlayerResult("0X0").text(), "0X0");
  // Two abnormal results differ by text alone, and the factory and the constructor agree on an
  // unknown text.
  EXPECT_NE(PlayerResult("a"), PlayerResult("b"));
  EXPECT_EQ(PlayerResult("a"), PlayerResult::abnormal("a"));
  EXPECT_EQ(PlayerResult("0x1"), PlayerResult("0x1"));
}

TEST(PlayerContextTest, NumbersOutsideTheTablesGiveNothing) {
  EXPECT_EQ(PlayerContext::state(0), PlayerContext::State::ready);
  EXPECT_EQ(PlayerContext::state(6), PlayerContext::State::closing);
  // One past the last known state, 6, gives nothing, as does a negative number.
  EXPECT_EQ(PlayerContext::state(7), std::nullopt);
  EXPECT_EQ(PlayerContext::state(-1), std::nullopt);
  EXPECT_EQ(PlayerContext::speed(125), PlayerContext::Speed::speed_1_25x);
  // 110 has no case and is not rounded to a neighbouring speed.
  EXPECT_EQ(PlayerContext::speed(110), std::nullopt);
  EXPECT_EQ(PlayerContext::stretchMode(3), PlayerContext::StretchMode::clipPart);
  EXPECT_EQ(PlayerContext::stretchMode(4), std::nullopt);
  EXPECT_EQ(PlayerContext::caseName(PlayerContext::State::openning), "openning");
}

}  // namespace
