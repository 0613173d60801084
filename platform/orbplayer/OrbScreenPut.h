// Software frames put straight onto the player window's X drawable, past
// Qt's backing store.
//
// A frame painted the usual way is copied whole into the window's backing
// store on the GUI thread, and the backing store is then sent to the X
// server: at 1080p and 30 frames a second that copy is about a tenth of the
// player's CPU. When the frame's image lives in shared memory the X server
// takes it from there itself (MIT-SHM), as an X video output does: the
// frame goes from libmpv's renderer to the server with no copy in between.
//
// Widgets drawn over the picture (translucent controls, subtitles, tips)
// are still composed by Qt: the part of the view they cover is repainted
// the usual way (the frame under them into the backing store, then they),
// and only the rest of the view is put straight. The backing store's copy
// of the picture falls behind while frames are put; one ordinary paint
// brings it up to date when frames stop coming (pause, end) and when the
// window is exposed, so that nothing Qt shows from it is stale for long.
// Meanwhile the memory of the backing store's copy is handed back.
//
// Only where it surely works: the xcb platform with the X server's shared
// memory, a 24-bit true-colour window, device pixels equal to the view's.
// The first frames are put and painted both; frames are put alone once the
// server has confirmed a put (its completion event), so a server that
// cannot read the memory (a remote display) never leaves the view unpainted.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>

// The part of `view` (in its own coordinates) that visible widgets stacked
// above it cover: later siblings of the view and of each of its ancestors,
// with everything inside them, up to its window. A widget that says it
// draws nothing itself (the property kOrbDrawsNothingItself set to true:
// no paint of its own, no background but a transparent one) covers only
// what its children do: a full-width strip whose only drawing is a tab in
// its middle, say.
inline constexpr const char* kOrbDrawsNothingItself = "orbDrawsNothingItself";
QRegion orbCoveredRegion(const QWidget* view);

class OrbScreenPut : public QObject, public QAbstractNativeEventFilter {
 public:
  // Whether this process shows its windows on an X server with shared
  // memory; asked on the GUI thread, once.
  static bool available();
  // An image of `size` and `format` in memory the X server can read, its
  // rows `bytesPerLine` apart (0: packed); a plain image when the segment
  // cannot be made. Any thread.
  static QImage makeImage(const QSize& size, QImage::Format format, qsizetype bytesPerLine = 0);

  explicit OrbScreenPut(QObject* parent = nullptr);
  ~OrbScreenPut() override;

  // Shows `frame` (the view's size in device pixels; an image of
  // makeImage(), or one over part of its memory) in `view`. True when
  // it was put and the view needs no paint of its own but for the covered
  // part, which it has asked for; false when the caller paints as usual.
  bool put(QWidget* view, const QImage& frame);

  // How many frames were put alone (for the tests and benches).
  quint64 framesPut() const { return framesPut_; }

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct XState;
  // Lets the server go of the segments of images freed since (GUI thread).
  void detachFreed();
  bool windowFits(QWidget* window);
  void catchUp();

  std::unique_ptr<XState> x_;  // none without an X server with shared memory
  // Frames the server may still be reading, oldest first, with the segment
  // each was put from.
  struct InFlight {
    unsigned long segment;
    QImage frame;
  };
  std::deque<InFlight> inFlight_;
  bool confirmed_ = false;  // the server has completed a put
  bool failed_ = false;     // it never did
  int unconfirmedPuts_ = 0;
  quint64 framesPut_ = 0;
  // The backing store's memory under the frames is handed back after this
  // many frames put alone, once per run of frames (see OrbBackingRelease).
  static constexpr int kPutsBeforeRelease = 3;
  int putsAlone_ = 0;
  bool backingReleased_ = false;
  unsigned long window_ = 0;  // the X window the puts go to, checked
  bool windowFits_ = false;
  QPointer<QWidget> view_;
  QPointer<QObject> watchedWindow_;
  QTimer catchUp_;  // one ordinary paint once frames stop coming
};
