// Tells a widget's code when the pointer enters or leaves the widget, without
// subclassing it.
//
// The first mouseTracker(view) attaches a MouseTracker to the view: a child
// object that watches the view's events through an event filter (never an
// overlay widget, which would take the view's clicks). It lives as long as
// the view. The tracker has one observer; a later subscription replaces the
// earlier observer and its options.
//
// What reaches the observer:
//  - the pointer entering the view: entered; leaving it: exited;
//  - with downAsExit, a mouse press inside the view: exited (the press still
//    reaches the view);
//  - a refresh, once after the tracker is attached and once after each batch
//    of moves, resizes and shows of the view (run at the next turn of the
//    event loop): entered or exited according to where the pointer is at that
//    moment; a refresh of a view that is not visible reports nothing.
// Nothing suppresses repeats: an entry after an entry is reported again.
// Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

enum class MouseMoveEvent : int { exited = 0, entered = 1 };

// A set of tracking options over a 64-bit raw value; the empty set is 0.
struct MouseTrackOption {
  qint64 rawValue = 0;

  // A press inside the tracked view is reported as exited.
  static const MouseTrackOption downAsExit;

  constexpr MouseTrackOption() = default;
  constexpr explicit MouseTrackOption(qint64 raw) : rawValue(raw) {}
  // The union of the listed options.
  constexpr MouseTrackOption(std::initializer_list<MouseTrackOption> options) {
    for (MouseTrackOption option : options) rawValue |= option.rawValue;
  }

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(MouseTrackOption member) const {
    return (rawValue & member.rawValue) == member.rawValue;
  }
  constexpr MouseTrackOption unioned(MouseTrackOption other) const {
    return MouseTrackOption(rawValue | other.rawValue);
  }
  constexpr MouseTrackOption intersection(MouseTrackOption other) const {
    return MouseTrackOption(rawValue & other.rawValue);
  }
  constexpr MouseTrackOption symmetricDifference(MouseTrackOption other) const {
    return MouseTrackOption(rawValue ^ other.rawValue);
  }
  constexpr MouseTrackOption subtracting(MouseTrackOption other) const {
    return MouseTrackOption(rawValue & ~other.rawValue);
  }
  constexpr bool isSubset(MouseTrackOption of) const { return subtracting(of).isEmpty(); }
  constexpr bool isSuperset(MouseTrackOption of) const { return of.isSubset(*this); }
  constexpr bool isDisjoint(MouseTrackOption with) const { return intersection(with).isEmpty(); }

  // True when `member` was not wholly in the set before.
  constexpr bool insert(MouseTrackOption member) {
    const bool inserted = !contains(member);
    rawValue |= member.rawValue;
    return inserted;
  }
  // The part of `member` that was in the set, none when nothing was.
  constexpr std::optional<MouseTrackOption> remove(MouseTrackOption member) {
    const MouseTrackOption removed = intersection(member);
    rawValue &= ~member.rawValue;
    return removed.isEmpty() ? std::nullopt : std::optional(removed);
  }
  // Inserts `member`; returns the part of it that was already in the set.
  constexpr std::optional<MouseTrackOption> update(MouseTrackOption member) {
    const MouseTrackOption previous = intersection(member);
    rawValue |= member.rawValue;
    return previous.isEmpty() ? std::nullopt : std::optional(previous);
  }

  friend constexpr bool operator==(MouseTrackOption, MouseTrackOption) = default;
  friend constexpr MouseTrackOption operator|(MouseTrackOption a, MouseTrackOption b) {
    return a.unioned(b);
  }
  friend constexpr MouseTrackOption operator&(MouseTrackOption a, MouseTrackOption b) {
    return a.intersection(b);
  }
  friend constexpr MouseTrackOption operator^(MouseTrackOption a, MouseTrackOption b) {
    return a.symmetricDifference(b);
  }
  friend constexpr MouseTrackOption operator-(MouseTrackOption a, MouseTrackOption b) {
    return a.subtracting(b);
  }
};

inline constexpr MouseTrackOption MouseTrackOption::downAsExit{1};

class MouseTrackable {
 public:
  using Observer = std::function<void(MouseMoveEvent)>;
  virtual ~MouseTrackable() = default;
  // Replaces the observer and the options; reports nothing by itself. An
  // empty observer stops the reports.
  virtual void subscribeMouseMoveEvent(MouseTrackOption options, Observer observer) = 0;
};

class MouseTracker : public QObject, public MouseTrackable {
  Q_OBJECT

 public:
  // Attaches a tracker to `host` (its parent) and schedules the first refresh.
  explicit MouseTracker(QWidget* host);

  void subscribeMouseMoveEvent(MouseTrackOption options, Observer observer) override;

  QWidget* host() const { return host_; }
  MouseTrackOption option() const { return option_; }
  // The last movement reported (exited before any).
  MouseMoveEvent lastEvent() const { return event_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRefresh();
  // Re-announces where the pointer is, if the host is visible.
  void updateTrackingAreas();
  void deliver(MouseMoveEvent event);

  QPointer<QWidget> host_;
  Observer observer_;
  MouseTrackOption option_;
  MouseMoveEvent event_ = MouseMoveEvent::exited;
  bool refreshPending_ = false;
};

// The view's tracker, attached on first use; the same tracker afterwards.
MouseTracker& mouseTracker(QWidget* view);

// Subscribes to the view's tracker with an observer that calls
// handler(event == entered). Replaces any earlier subscription on the view.
void onHover(QWidget* view, std::function<void(bool)> handler, MouseTrackOption option = {});

// The hover subscriptions of one widget, on itself or its children, ended
// together when the widget goes. A widget whose handlers reach its own
// members keeps them in a member of this type (declared last): while a
// widget is destroyed, Qt deletes its children only after the widget's own
// part is gone, and tells the views under the pointer that the pointer
// moved as each child goes; a handler run then would act on a widget that
// is no longer there. Its destructor runs before that, with the widget's
// own part, and stops the reports.
class HoverWatches {
 public:
  HoverWatches() = default;
  HoverWatches(const HoverWatches&) = delete;
  HoverWatches& operator=(const HoverWatches&) = delete;
  ~HoverWatches();

  // onHover(view, handler, option), remembered.
  void on(QWidget* view, std::function<void(bool)> handler, MouseTrackOption option = {});

 private:
  std::vector<QPointer<QWidget>> views_;
};
