#include "platform/orbplayer/OrbScreenPut.h"

#include "platform/orbplayer/OrbBackingRelease.h"
#include "platform/orbplayer/OrbFrameLayout.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {
// Named before Xlib's headers, whose Expose macro would take the name.
constexpr QEvent::Type kExposeEvent = QEvent::Expose;
}  // namespace

// Last: Xlib's macros (Bool, Status, None, Expose) would break Qt's
// headers. This file is compiled alone (not batched) for the same reason.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// A frame image's shared memory, by the image's first byte.
struct Segment {
  XShmSegmentInfo info{};
  qsizetype bytesPerLine = 0;
  int rows = 0;
  XImage* header = nullptr;  // the server's view of it, made when first put (GUI thread)
  bool attached = false;
};

struct Segments {
  std::mutex mutex;
  std::unordered_map<const uchar*, Segment> live;
  // Freed images whose memory the server still has attached: let go of on
  // the GUI thread (Xlib is only called there).
  std::vector<Segment> detachLater;
};

Segments& segments() {
  static auto* made = new Segments;
  return *made;
}

// The image's cleanup, on whichever thread drops its last copy: this
// process's mapping goes at once (no put of it is in flight: those hold a
// copy), the server's when the GUI thread next puts.
void freeSegment(void* bits) {
  Segments& all = segments();
  std::lock_guard<std::mutex> guard(all.mutex);
  const auto found = all.live.find(static_cast<const uchar*>(bits));
  shmdt(bits);
  if (found == all.live.end()) return;
  if (found->second.attached) all.detachLater.push_back(found->second);
  all.live.erase(found);
}

void destroyHeader(XImage* header) {
  if (!header) return;
  header->data = nullptr;  // the memory is the segment's, not Xlib's
  XDestroyImage(header);
}

// The X protocol's MIT-SHM completion event as xcb hands it over.
struct ShmCompletionWire {
  uint8_t responseType;
  uint8_t pad0;
  uint16_t sequence;
  uint32_t drawable;
  uint16_t minorEvent;
  uint8_t majorEvent;
  uint8_t pad1;
  uint32_t shmseg;
  uint32_t offset;
};

::Display* x11Display() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace

namespace {

// Whether `w` paints nothing of its own (only its children may): only what
// a widget says counts (a class without a meta object of its own may still
// paint, a transparent style sheet background draws nothing).
bool drawsNothingItself(const QWidget* w) {
  return w->property(kOrbDrawsNothingItself).toBool() && !w->graphicsEffect();
}

// What `w`, at `at` in the view's coordinates, draws within `area`: its
// rectangle, or for a widget that draws nothing itself what its visible
// children draw inside it.
QRegion drawnBy(const QWidget* w, const QPoint& at, const QRect& area) {
  const QRect rect = QRect(at, w->size()) & area;
  if (rect.isEmpty() || !drawsNothingItself(w)) return rect;
  QRegion drawn;
  for (const QObject* child : w->children()) {
    const auto* inside = qobject_cast<const QWidget*>(child);
    if (!inside || inside->isWindow() || inside->isHidden()) continue;
    drawn += drawnBy(inside, at + inside->pos(), rect);
  }
  return drawn;
}

}  // namespace

QRegion orbCoveredRegion(const QWidget* view) {
  QRegion covered;
  if (!view) return covered;
  const QRect area = view->rect();
  auto add = [&](const QObjectList& stacked, qsizetype from, const QWidget* parent) {
    for (qsizetype i = from; i < stacked.size(); ++i) {
      const auto* above = qobject_cast<const QWidget*>(stacked.at(i));
      if (!above || above->isWindow() || above->isHidden()) continue;
      const QPoint at = parent == view ? above->pos() : view->mapFrom(parent, above->pos());
      covered += drawnBy(above, at, area);
    }
  };
  add(view->children(), 0, view);
  for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    if (!parent) break;
    const QObjectList& stacked = parent->children();
    add(stacked, stacked.indexOf(const_cast<QWidget*>(w)) + 1, parent);
  }
  return covered;
}

struct OrbScreenPut::XState {
  ::Display* display = nullptr;
  int completionType = -1;
  Visual* visual = nullptr;
  GC gc = nullptr;
};

bool OrbScreenPut::available() {
  static const bool answer = [] {
    ::Display* display = x11Display();
    return display && XShmQueryExtension(display) == True;
  }();
  return answer;
}

QImage OrbScreenPut::makeImage(const QSize& size, QImage::Format format, qsizetype bytesPerLine) {
  const qsizetype packed = qsizetype(size.width()) * 4;
  if (bytesPerLine <= 0) bytesPerLine = packed;
  if (size.isEmpty() || QImage::toPixelFormat(format).bitsPerPixel() != 32 ||
      bytesPerLine < packed || bytesPerLine % 4 != 0)
    return orb_frame::plainImage(size, format, bytesPerLine);
  const int id = shmget(IPC_PRIVATE, size_t(bytesPerLine) * size.height(), IPC_CREAT | 0600);
  if (id < 0) return orb_frame::plainImage(size, format, bytesPerLine);
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment goes when this process and the
  // server have both let go of it, also when the process is killed.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1))
    return orb_frame::plainImage(size, format, bytesPerLine);
  auto* bits = static_cast<uchar*>(address);
  {
    Segments& all = segments();
    std::lock_guard<std::mutex> guard(all.mutex);
    Segment& segment = all.live[bits];
    segment.info.shmid = id;
    segment.info.shmaddr = static_cast<char*>(address);
    segment.info.readOnly = True;
    segment.bytesPerLine = bytesPerLine;
    segment.rows = size.height();
  }
  return QImage(bits, size.width(), size.height(), bytesPerLine, format, &freeSegment, bits);
}

OrbScreenPut::OrbScreenPut(QObject* parent) : QObject(parent) {
  catchUp_.setSingleShot(true);
  // Longer than a frame of any media: while frames come it never fires.
  catchUp_.setInterval(200);
  connect(&catchUp_, &QTimer::timeout, this, [this] { catchUp(); });
  if (!available()) return;
  x_ = std::make_unique<XState>();
  x_->display = x11Display();
  x_->completionType = XShmGetEventBase(x_->display) + ShmCompletion;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

OrbScreenPut::~OrbScreenPut() {
  // The display goes with the application: after it, nothing is left to
  // let go of.
  if (!x_ || !qGuiApp) return;
  qGuiApp->removeNativeEventFilter(this);
  inFlight_.clear();
  detachFreed();
  if (x_->gc) XFreeGC(x_->display, x_->gc);
  XFlush(x_->display);
}

void OrbScreenPut::detachFreed() {
  Segments& all = segments();
  std::vector<Segment> gone;
  {
    std::lock_guard<std::mutex> guard(all.mutex);
    gone.swap(all.detachLater);
  }
  for (Segment& segment : gone) {
    XShmDetach(x_->display, &segment.info);
    destroyHeader(segment.header);
  }
}

bool OrbScreenPut::windowFits(QWidget* window) {
  const auto id = static_cast<unsigned long>(window->winId());
  if (id == window_) return windowFits_;
  window_ = id;
  windowFits_ = false;
  if (x_->gc) XFreeGC(x_->display, x_->gc);
  x_->gc = nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x_->display, id, &attributes) || !attributes.visual) return false;
  const Visual* visual = attributes.visual;
  // The frames' bytes are B G R X: a window of any other layout (a 32-bit
  // one with alpha, say) is painted as usual.
  windowFits_ = attributes.depth == 24 && visual->c_class == TrueColor &&
                visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                visual->blue_mask == 0xff;
  if (!windowFits_) return false;
  x_->visual = attributes.visual;
  x_->gc = XCreateGC(x_->display, id, 0, nullptr);
  XSetGraphicsExposures(x_->display, x_->gc, False);
  return true;
}

bool OrbScreenPut::put(QWidget* view, const QImage& frame) {
  if (!x_ || failed_ || !view || frame.isNull()) return false;
  detachFreed();
  Segments& all = segments();
  QWidget* window = view->window();
  QWindow* handle = window->windowHandle();
  // A window Qt composes with OpenGL (one holding an OpenGL widget) is
  // drawn whole on each of its flushes: frames put there would not stay.
  if (!handle || handle->surfaceType() != QSurface::RasterSurface || !handle->isExposed() ||
      !view->isVisible() || view->nativeParentWidget() != window ||
      view->devicePixelRatioF() != 1.0 || frame.size() != view->size() || !windowFits(window)) {
    return false;
  }
  XImage* header = nullptr;
  unsigned long segmentId = 0;
  QPoint from;  // where the frame starts in its segment's image
  {
    std::lock_guard<std::mutex> guard(all.mutex);
    // The segment the frame's first pixel lies in: an image of its own, or
    // one over part of another's memory.
    const auto first = reinterpret_cast<std::uintptr_t>(frame.constBits());
    Segment* holding = nullptr;
    qsizetype offset = 0;
    for (auto& [bits, segment] : all.live) {
      const auto start = reinterpret_cast<std::uintptr_t>(bits);
      if (first < start || first - start >= std::uintptr_t(segment.bytesPerLine) * segment.rows)
        continue;
      holding = &segment;
      offset = qsizetype(first - start);
      break;
    }
    if (!holding || frame.bytesPerLine() != holding->bytesPerLine) return false;
    Segment& segment = *holding;
    from = QPoint(int(offset % segment.bytesPerLine / 4), int(offset / segment.bytesPerLine));
    const int width = int(segment.bytesPerLine / 4);
    if (from.x() + frame.width() > width || from.y() + frame.height() > segment.rows) return false;
    if (!segment.attached) {
      segment.header = XShmCreateImage(x_->display, x_->visual, 24, ZPixmap, segment.info.shmaddr,
                                       &segment.info, width, segment.rows);
      if (!segment.header || segment.header->bytes_per_line != segment.bytesPerLine) {
        destroyHeader(segment.header);
        segment.header = nullptr;
        return false;
      }
      XShmAttach(x_->display, &segment.info);
      segment.attached = true;
    }
    header = segment.header;
    segmentId = segment.info.shmseg;
  }
  const QRegion covered = orbCoveredRegion(view);
  const QRegion shown = view->visibleRegion() - covered;
  if (shown.isEmpty()) return false;
  const QPoint origin = view->mapTo(window, QPoint(0, 0));
  int left = shown.rectCount();
  for (const QRect& r : shown) {
    // The server tells when it has read the last part: until then the
    // frame is held, so it is never drawn over while being read.
    XShmPutImage(x_->display, window_, x_->gc, header, from.x() + r.x(), from.y() + r.y(),
                 origin.x() + r.x(), origin.y() + r.y(), r.width(), r.height(),
                 --left == 0 ? True : False);
  }
  XFlush(x_->display);
  inFlight_.push_back({segmentId, frame});
  if (!confirmed_) {
    // Painted as usual too until the server has shown it can read the
    // memory; a server that never answers gets no more puts.
    if (++unconfirmedPuts_ > 60) {
      failed_ = true;
      inFlight_.clear();
    }
    return false;
  }
  ++framesPut_;
  if (!covered.isEmpty()) view->update(covered);
  // A few frames on, a paint of the whole view that was due from before
  // has been done: the backing store's copy under the frames, which nothing
  // reads until the catch-up paints it anew, is let go of.
  if (!backingReleased_ && ++putsAlone_ >= kPutsBeforeRelease) {
    backingReleased_ = true;
    orb_backing::release(window, shown.translated(origin));
  }
  if (view_ != view) view_ = view;
  if (watchedWindow_ != handle) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    handle->installEventFilter(this);
    watchedWindow_ = handle;
  }
  catchUp_.start();
  return true;
}

bool OrbScreenPut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!x_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const ShmCompletionWire*>(message);
  if ((event->responseType & 0x7f) != x_->completionType) return false;
  for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
    if (it->segment != event->shmseg) continue;
    inFlight_.erase(it);
    confirmed_ = true;
    return true;
  }
  return false;
}

bool OrbScreenPut::eventFilter(QObject* watched, QEvent* event) {
  // Qt shows an exposed window from its backing store, whose picture may
  // be behind: it is painted anew.
  if (watched == watchedWindow_ && event->type() == kExposeEvent) catchUp();
  return false;
}

void OrbScreenPut::catchUp() {
  // The paint fills the backing store again; the next run of frames lets
  // it go again.
  backingReleased_ = false;
  putsAlone_ = 0;
  if (view_) view_->update();
}
