// The cast media server against nginx: curl fetches the same 512 MiB file
// from both, whole and in 1 MiB ranges (one curl, one connection, 512
// requests), in the same run. nginx runs as its users run it (a worker per
// CPU, sendfile on). Each figure is the median of kRounds runs, the two
// servers taking turns; printed: each rate, the load average and the ratio
// of the media server to nginx with its goal (at least 0.90), met or missed.
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "local_nginx.h"
#include "run_stats.h"
#include "platform/dlna/MediaServer.h"

namespace {

constexpr qint64 kSize = 512LL * 1024 * 1024;
constexpr qint64 kRange = 1024 * 1024;
constexpr int kRounds = kMinRuns;

// Bytes per second of one curl run over `args`; 0 when it fails.
double curlRate(const QStringList& args, qint64 bytes) {
  QElapsedTimer clock;
  clock.start();
  QProcess curl;
  curl.start(QStringLiteral("curl"), args);
  if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
    std::fprintf(stderr, "curl %s: exit %d\n", qPrintable(args.last()), curl.exitCode());
    return 0;
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  return seconds > 0 ? bytes / seconds : 0;
}

// curl writes what it fetches to `out`, a file on disk as a renderer's
// player would keep it, not /dev/null.
double whole(const QString& url, const QString& out) {
  return curlRate({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), out, url}, kSize);
}

// All 512 ranges from one curl: a config file with one transfer each.
double ranges(const QString& url, const QString& configPath, const QString& out) {
  QFile config(configPath);
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  for (qint64 offset = 0; offset < kSize; offset += kRange) {
    config.write(QStringLiteral("url = \"%1\"\nrange = \"%2-%3\"\noutput = \"%4\"\n")
                     .arg(url)
                     .arg(offset)
                     .arg(offset + kRange - 1)
                     .arg(out)
                     .toUtf8());
    if (offset + kRange < kSize) config.write("next\n");
  }
  config.close();
  return curlRate({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-K"), configPath},
                  kSize);
}

// Medians of kRounds turns of `ours` and `theirs` (rates; a failed run
// counts as 0, the slowest).
std::pair<double, double> alternating(const std::function<double()>& ours, const std::function<double()>& theirs) {
  const auto runs = alternateRuns(kRounds, {ours, theirs});
  return {medianOf(runs[0]), medianOf(runs[1])};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/jv-bench-cast-XXXXXX"));
  // nginx's workers run as another user: they need to read the folder.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup);
  const QString path = dir.filePath(QStringLiteral("media.ogv"));
  {
    std::ofstream out(path.toStdString(), std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + i / 4096) & 0xff);
    for (qint64 written = 0; written < kSize; written += qint64(block.size()))
      out.write(block.data(), block.size());
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadOther | QFileDevice::ReadGroup);
  dlna::MediaServer server;
  if (!server.start(QStringLiteral("127.0.0.1"))) {
    std::fprintf(stderr, "media server did not start\n");
    return 1;
  }
  const QString ours = server.serveFile(path, {});
  const int port = FreeLoopbackPort();
  const pid_t nginx = StartUsersNginx(dir.path().toStdString(), port);
  if (nginx <= 0) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  const QString theirs = QStringLiteral("http://127.0.0.1:%1/media.ogv").arg(port);
  const QString config = dir.filePath(QStringLiteral("ranges.curl"));
  const QString out = dir.filePath(QStringLiteral("fetched.ogv"));

  printLoadAverage("before");
  const auto [oursWhole, nginxWhole] =
      alternating([&] { return whole(ours, out); }, [&] { return whole(theirs, out); });
  const auto [oursRanges, nginxRanges] =
      alternating([&] { return ranges(ours, config, out); }, [&] { return ranges(theirs, config, out); });
  StopLocalNginx(nginx);

  std::printf("whole file:   media server %.1f MiB/s, nginx %.1f MiB/s\n", oursWhole / 1048576,
              nginxWhole / 1048576);
  std::printf("1 MiB ranges: media server %.1f MiB/s, nginx %.1f MiB/s\n", oursRanges / 1048576,
              nginxRanges / 1048576);
  printGoal("media_server_whole / nginx_whole", nginxWhole > 0 ? oursWhole / nginxWhole : 0, GoalKind::atLeast,
            0.90, kRounds);
  printGoal("media_server_ranges / nginx_ranges", nginxRanges > 0 ? oursRanges / nginxRanges : 0,
            GoalKind::atLeast, 0.90, kRounds);
  return oursWhole > 0 && nginxWhole > 0 && oursRanges > 0 && nginxRanges > 0 ? 0 : 1;
}
