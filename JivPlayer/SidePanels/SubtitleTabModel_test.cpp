/*
 * Drives the model with recording hooks in place of the engine and the subtitle service, so no
 * widget, media or network is needed. The first test puts an earlier and a next entry into the
 * model and compares the order of the close and vote calls; the second counts how often the
 * automatic choice reaches the apply hook.
 */
#include "SidePanels/SubtitleTabModel.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

Subtitle onlineSubtitle(const char* gcid) {
  SubtitleResponse::Subtitle record;
  record.gcid = QString::fromLatin1(gcid);
  record.name = QStringLiteral("%1.srt").arg(gcid);
  return Subtitle::online(record.name, QStringLiteral("MEDIA"), record);
}

// Applying an entry closes the subtitle applied before only when the online
// records of the two differ; the new one is always voted for.
TEST(SubtitleTabModel, CloseRequestsForTheSubtitleLeftBehind) {
  // The two tracks of the table tell the rule apart: track to file closes nothing, as neither has
  // an online record, while track to online does, because one side has a record and the other has
  // none.
  const Subtitle a = onlineSubtitle("A"), b = onlineSubtitle("B");
  const Subtitle track = Subtitle::builtIn("English", 0);
  const Subtitle file = Subtitle::plugIn("x.srt", "/m/x.srt");
  struct {
    const char* name;
    std::optional<Subtitle> last;
    Subtitle next;
    QStringList calls;
  } const cases[] = {
      {"nothing applied before", std::nullopt, a, {"vote"}},
      {"online to a track", a, track, {"close A.srt", "vote"}},
      {"online to another online", a, b, {"close A.srt", "vote"}},
      {"the same online again", a, a, {"vote"}},
      {"track to file", track, file, {"vote"}},
      {"track to online", track, a, {"close English 1", "vote"}},
  };
  for (const auto& c : cases) {
    QStringList calls;
    SubtitleTabModel::Hooks hooks;
    hooks.closeSubtitle = [&](const Subtitle& s) {
      // An entry without an online record is logged by its detail name, hence "close English 1"
      // for the track.
      calls << "close " + (s.onlineRecord() ? s.onlineRecord()->name : s.detailName());
    };
    hooks.voteSubtitle = [&](const Subtitle&) { calls << "vote"; };
    SubtitleTabModel model(hooks);
    model.list = {Subtitle::close(), c.next};
    model.lastSubtitle = c.last;
    model.selectIndex = 1;
    model.applySelectedSubtitle();
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(SubtitleTabModel, TheAutomaticChoiceFindsItsEntryOrNone) {
  int applied = 0;
  SubtitleTabModel::Hooks hooks;
  hooks.apply = [&](const Subtitle&, std::function<void(bool)>) { ++applied; };
  SubtitleTabModel model(hooks);
  model.list = {Subtitle::close(), Subtitle::builtIn("English", 0),
                Subtitle::builtIn("Chinese", 1)};
  EXPECT_EQ(model.chooseDefault(Subtitle::builtIn("Chinese", 1)), 2);
  EXPECT_EQ(applied, 1);
  // An entry missing from the list clears the earlier choice of row 2 and applies nothing, so the
  // count stays at 1.
  EXPECT_EQ(model.chooseDefault(Subtitle::plugIn("gone.srt", "/gone.srt")), -1);
  EXPECT_EQ(model.chooseDefault(std::nullopt), -1);
  EXPECT_EQ(model.selectIndex, -1);
  EXPECT_EQ(applied, 1);
}

}  // namespace
