// Writes captured frames as an animated GIF or animated PNG through FFmpeg:
// every frame shows 0.1 s and the animation repeats without end. A GIF gets
// one palette made from all its frames (palettegen, paletteuse).
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace animated_image {

enum class Kind { gif, apng };

// The file extension of `kind`: "gif" or "png".
QString extension(Kind kind);

// Encodes `frames`, each scaled to width x height, into the file at `path`.
// True only when the whole file was written; the file may be partial
// otherwise (callers write to a temporary name).
bool encode(const QList<QImage>& frames, int width, int height, Kind kind, const QString& path);

// Encodes into a temporary file in `folder` and publishes it under the
// capture name for `now`; the published path, or nothing (and no file) on any
// failure.
std::optional<QString> save(const QList<QImage>& frames, int width, int height, Kind kind,
                            const QString& folder, const QDateTime& now);

}  // namespace animated_image
