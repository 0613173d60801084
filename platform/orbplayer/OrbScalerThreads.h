// How many threads libmpv's software scaler ("zimg-threads") converts each
// frame with: one where a single thread keeps up with the picture easily,
// libmpv's own choice (a thread per processor) elsewhere.
//
// The scaler hands each frame out in slices to a pool of threads and waits
// for them all; at 1080p and 30 frames a second that hand-over costs about
// a twelfth of the scaling's processor time (measured on a two-processor
// machine) and gives nothing back while one thread needs a quarter of a
// processor for it. The picture is the same either way. Above that pixel
// rate (larger pictures, higher frame rates) the slices keep each frame
// within its time.
#pragma once

#include <QSize>
#include <QString>

namespace orb {

// The most pixels a second (the larger of the decoded picture and the
// drawn one, times the frame rate) one thread scales: 1080p at 30 frames.
inline constexpr double kOneScalerThreadPixelRate = 1920.0 * 1080.0 * 30.0;

// "1" or "auto" for the decoded picture `source`, the drawn `target` (empty
// while unknown) and the media's frame rate `fps` (0 while unknown). While
// the source or the rate is unknown, libmpv's choice.
QString scalerThreadsFor(const QSize& source, const QSize& target, double fps);

}  // namespace orb
