// Through the real playback engine on libmpv: the embedded track names of an
// ffmpeg-made MKV with two text tracks, and a cloud media whose online
// subtitle is fetched into the cache and loaded into the engine.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/PlayerCore_test_util.h"
#include "Subtitle/SubtitleTestSupport_test_util.h"
#include "Subtitle/SubtitleVM.h"
#include "bridge/Drivespan/DrivespanTestSupport_test_util.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

namespace {

using namespace subtitle_testing;

// Two text tracks inside, named for their languages.
std::optional<QString> makeTwoTrackMkv(const QString& folder) {
  // No result here, or from a failed run below, makes the test skip instead of fail, since the
  // media cannot be made without ffmpeg.
  if (!jv::testing::OrbTestMedia::ffmpegAvailable()) return std::nullopt;
  const QString a = folder + "/a.srt", b = folder + "/b.srt", mkv = folder + "/two.mkv";
  jv::testing::TestHome::writeFile(a, "1\n00:00:00,000 --> 00:00:01,500\nHello\n");
  jv::testing::TestHome::writeFile(b, "1\n00:00:00,000 --> 00:00:01,500\n你好\n");
  QProcess ffmpeg;
  // Input 0 is the generated picture, 1 is a.srt and 2 is b.srt. The order of the maps fixes the
  // order of the subtitle streams, and the titles name them, which is why the test expects
  // "English" at index 0 and "Chinese" at index 1.
  ffmpeg.start("ffmpeg", {"-hide_banner",
                          "-loglevel",
                          "error",
                          "-nostdin",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc2=size=160x120:rate=25:duration=2",
                          "-i",
                          a,
                          "-i",
                          b,
                          "-map",
                          "0:v",
                          "-map",
                          "1:s",
                          "-map",
                          "2:s",
                          "-c:v",
                          "libx264",
                          "-preset",
                          "ultrafast",
                          "-pix_fmt",
                          "yuv420p",
                          "-c:s",
                          "srt",
                          "-metadata:s:s:0",
                          "language=eng",
                          "-metadata:s:s:0",
                          "title=English",
                          "-metadata:s:s:1",
                          "language=chi",
                          "-metadata:s:s:1",
                          "title=Chinese",
                          mkv});
  // waitForFinished also returns false when the program could not be started or runs longer than
  // two minutes.
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return std::nullopt;
  return mkv;
}

class SubtitleEngineTest : public jv::bridge::testing::BridgeTest {
 protected:
  // Declared first, so that it is built before the other two members and destroyed after them.
  jv::testing::TestHome home;
  FakeService fake;
  jv::bridge::testing::FakeHost host;
};

TEST_F(SubtitleEngineTest, ACloudMediaLoadsItsListAndItsOnlineSubtitleReachesTheEngine) {
  QTemporaryDir folder;
  const auto mkv = makeTwoTrackMkv(folder.path());
  if (!mkv) GTEST_SKIP() << "ffmpeg could not make the test media";
  OrbPlayerMac::setDefaultOption("ao", "null");
  OrbPlayerManager manager;
  auto status = std::make_shared<jv::testing::RecordingStatus>();
  manager.setPlayerDelegate(status);
  // Opened paused: the clip is two seconds long, and on a busy machine it
  // could play to its end before the online subtitle is applied.
  ASSERT_EQ(manager.orbPlayerSetConfig(8, "0"), 0);
  ASSERT_EQ(manager.orbPlayerOpen(*mkv, false), 0);
  ASSERT_TRUE(jv::testing::runEventLoopUntil([&] { return status->calls.contains("6"); }));

  auto facade = makeFacade();
  jv::bridge::DriveFileEntity file;
  file.id = "FILEID";
  file.hash = "MEDIAHASH";
  const auto kind = jv::bridge::FileKind::cloud(file, std::nullopt);
  SubtitleEnvironment environment;
  // The track list comes from the real engine, so the embedded names under test are read from the
  // file; only the cloud and online answers are supplied by host and fake.
  environment.builtInSubtitleList = [&] {
    return manager.player().getPlay(PlayCommand::Getter::Case::builtInSubtitle);
  };
  environment.setConfig = [&](qint64 id, const QString& value) {
    return manager.orbPlayerSetConfig(id, value);
  };
  environment.durationMs = [&] { return manager.orbPlayerGetDuration(); };
  environment.currentFileKind = [&] { return std::optional(kind); };
  environment.drivespan = [&] { return facade; };
  SubtitleEnvironment::install(environment);
  host.answerText("getCloudSubtitles", "[]");
  fake.setMode(
      {{"records", QJsonArray{recordJson("SUBG", "在线.srt", 0, fake.fileUrl("movie.srt"))}}});
  PlayInfo::fileName = "two.mkv";
  PlayInfo::duration = 2;
  PlayInfo::urlFrom = URLOpenFrom::cloudFile;
  // The same text as file.hash above. It also names the cache folder, so the subtitle is expected
  // under MEDIAHASH/SUBG further down.
  PlayInfo::gcid = "MEDIAHASH";

  SubtitleVM vm;
  vm.loadSubtitles();
  // The flag is static: left true by an earlier test it would end this wait at once, hence the
  // reset at the end.
  ASSERT_TRUE(waitFor([] { return SubtitleService::subtitleListLoaded; }));
  // A copy, so the entries compared after apply are those of this first load, whatever happens to
  // the model's list.
  const auto list = vm.subtitles.value();
  // The close entry, two embedded tracks and one online record; the cloud drive answered with an
  // empty list and adds nothing.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].is<Subtitle::Close>());
  EXPECT_EQ(list[1], Subtitle::builtIn("English", 0));
  EXPECT_EQ(list[2], Subtitle::builtIn("Chinese", 1));
  ASSERT_TRUE(list[3].is<Subtitle::Online>());

  // Stays empty until the callback runs, so the wait ends on either answer and a refusal is
  // reported as false, not as a timeout.
  std::optional<bool> applied;
  vm.apply(list[3], [&](bool ok) { applied = ok; });
  ASSERT_TRUE(waitFor([&] { return applied.has_value(); }));
  EXPECT_TRUE(*applied);
  const QString cached = SubtitleService::subtitleCachePath("MEDIAHASH") + "/SUBG/在线.srt";
  // The engine is polled separately from the callback, so the test does not rely on the file being
  // listed the moment apply answers.
  ASSERT_TRUE(waitFor([&] {
    return manager.player().getPlay(PlayCommand::Getter::Case::builtInSubtitle).contains(cached);
  }));
  // The added file is listed by path; the embedded names stay two.
  EXPECT_EQ(vm.subtitleService.builtInSubtitles(), (std::vector<Subtitle>{list[1], list[2]}));
  // The id kept after apply is the one from the subtitle's own record, not the id of the media.
  EXPECT_EQ(vm.subtitleService.subGCID, "SUBG");

  // The installed functions refer to manager, kind and facade, which are local to this test, so
  // they are replaced before those go out of scope.
  SubtitleEnvironment::install(SubtitleEnvironment::standard());
  SubtitleService::subtitleListLoaded = false;
  PlayInfo::fileName.reset();
  PlayInfo::gcid.clear();
  PlayInfo::urlFrom = URLOpenFrom::local;
  EXPECT_EQ(manager.orbPlayerClose(), 0);
  // A result of 0 does not end the closing: the event loop has to keep running until the recorder
  // has its entry, while manager still exists.
  ASSERT_TRUE(jv::testing::runEventLoopUntil([&] { return status->calls.contains("3"); }));
}

}  // namespace
