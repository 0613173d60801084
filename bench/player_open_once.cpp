// The player core's open in a process of its own: creates the playback
// engine, opens the media named on the command line and exits as soon as the
// first frame is rendered (software renderer, no sound output). Exit 0 on a
// rendered frame, 1 otherwise. bench_player_open times it as a whole
// process beside `mpv --vo=null --ao=null --frames=1`.
#include <QCoreApplication>

#include "first_frame_watch.h"
#include "platform/orbplayer/OrbPlayerMac.h"
#include "platform/orbplayer/testing/OrbTestMedia.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  OrbPlayerMac::setDefaultOption("ao", "null");
  OrbPlayerMac engine;
  FirstFrameWatch watch;
  engine.setDelegate(&watch);
  if (engine.open(QString::fromLocal8Bit(argv[1])) != 0) return 1;
  jv::testing::runEventLoopUntil([&] { return watch.firstFrame || watch.failed; }, 30000);
  engine.setDelegate(nullptr);
  return watch.firstFrame ? 0 : 1;
}
