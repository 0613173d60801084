// The open of a media given on the command line, started before the main
// window is built. Opening and decoding a media in libmpv take as long as
// building the interface does, and the window's open chain only runs once
// the launch files' gathering time is up: started at once, the engine has
// the first picture ready by the time the window can show it.
//
// The engine is prepared as the open chain prepares it (log level, decoder,
// timeouts, end-of-media choice) and opens the media with its notices held,
// so that the window's play state machine takes the open over as its own
// when the gathered files ask for that media (PlaybackController).
//
// Only for a launch whose requests are all local files (a URL given beside
// them would open before the gathered files do), for the media the
// gathering will play (the first of the files in the playlist's order), and
// while the engine draws in software: the OpenGL renderers need the
// window's view before libmpv sets its video output up.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class PlayerEngine;
struct LaunchArguments;

namespace launch_open {

// The media to open before the window for a launch with `plan`; none when
// the chain is to open it as usual.
std::optional<QString> mediaFor(const LaunchArguments& plan);

// Prepares `engine` as the window's start and the open chain do (software
// renderer, its log in `logFolder`), holds its notices and opens `url`;
// false when the engine refused the open (its notices then flow again and
// the chain opens the media itself). Only for an engine that draws in
// software.
bool start(PlayerEngine& engine, const QString& url, const QString& logFolder, bool hostEnablesLog);

}  // namespace launch_open
