// Shrinks a GIF with gifsicle (size, optimisation level, colours) and
// optimises an animated PNG with apngopt, both run as outside tools with an
// argument vector (never through a shell). A run succeeds when the tool exits
// with status 0 and the output file has bytes in it; what a tool prints is
// only logged (apngopt always prints its banner).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class CompressGif {
 public:
  // Argument keys.
  static constexpr const char* kInputPath = "inputPathkey";
  static constexpr const char* kOutputPath = "outputPathkey";
  static constexpr const char* kWidth = "widthkey";
  static constexpr const char* kHeight = "heightkey";
  static constexpr const char* kOptimize = "opkey";
  static constexpr const char* kColors = "colorkey";
  static constexpr const char* kZ = "zkey";

  // The shared instance, running the tools installed in /usr/bin.
  static CompressGif& share();

  explicit CompressGif(QString toolFolder = QStringLiteral("/usr/bin"));

  // gifsicle -i <in> [--resize WxH] [-O<n>] [--colors <n>] --output <out>.
  bool compress(const QVariantMap& arguments);
  // apngopt <in> [-z<n>] <out>.
  bool gifToapng(const QVariantMap& arguments);

  // The command lines, or nothing when the arguments do not make one.
  static std::optional<QStringList> compressArguments(const QVariantMap& arguments);
  static std::optional<QStringList> gifToapngArguments(const QVariantMap& arguments);

  // Runs the tool at `toolPath` in its own folder with `arguments`, reading
  // its output while it runs; true when it exited with 0 and `outputPath` was
  // written with bytes.
  bool runTask(const QStringList& arguments, const QString& toolPath, const QString& outputPath);

  QString gifsicleName = QStringLiteral("gifsicle");
  QString apngoptName = QStringLiteral("apngopt");

 private:
  QString toolPath(const QString& name) const;

  QString toolFolder_;
};
