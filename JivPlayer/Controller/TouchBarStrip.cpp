/*
 * Builds a row of Qt widgets from the bar the TouchBarManager holds and keeps them in step with
 * it. rebuild() makes one control per shown item and ends in refresh(), which copies each item's
 * state onto its control; the manager's changed callback calls refresh() again after later
 * changes. User input goes the other way: clicks run the item's action, and mouse drags become
 * touches on the shared TouchbarSlider. The volume item opens a popup that edits its own item in
 * the same manner. The manager must outlive the strip, which holds it by reference and writes to
 * it on destruction.
 */
#include "Controller/TouchBarStrip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include "View/ThemeImages.h"
#include "Controller/TouchBarStripSize.h"
#include "JVTheme/ThemeColorManager.h"
#include "TouchBar/TouchBarIdentifiers.h"

namespace {

const char* const kButtonStyle =
    "QToolButton { color: white; background: rgba(255,255,255,40); border: none; border-radius: "
    "5px;"
    " padding: 2px 10px; min-width: 36px; }"
    "QToolButton:pressed { background: rgba(255,255,255,90); }"
    "QToolButton:disabled { color: rgba(255,255,255,90); background: rgba(255,255,255,18); }"
    "QLabel { color: white; }";

}  // namespace

// ---- Icons ------------------------------------------------------------------

QIcon TouchBarStrip::iconFor(const QString& image) {
  // Asked on every refresh (each progress tick): looked up once per name.
  // Kept to the end of the process: icons must not outlive the application
  // object in static destructors.
  static auto* cache = new std::map<QString, QIcon>;
  // The result of lookUpIcon() is stored whatever it is, so a name that gave an empty icon is not
  // looked up a second time.
  const auto found = cache->find(image);
  if (found != cache->end()) return found->second;
  return (*cache)[image] = lookUpIcon(image);
}

QIcon TouchBarStrip::lookUpIcon(const QString& image) {
  ensureThemeImages();
  namespace t = touchbar;
  // The number after the six characters of the prefix is the theme image's id: "theme:12" gives
  // 12. Text that is no number gives 0, as toInt() does on failure.
  if (image.startsWith(QLatin1String("theme:"))) {
    const int id = image.mid(6).toInt();
    return QIcon(QPixmap::fromImage(
        ThemeColorManager::image(static_cast<EnumImage>(id), static_cast<EnumShowState>(0))));
  }
  // template_ is a reference, so the static table relies on the image name constants living as
  // long as it does.
  struct Entry {
    const QString& template_;
    const char* freedesktop;
    const char* bundled;
  };
  static const Entry entries[] = {
      {t::kImagePlay, "media-playback-start", "icon_play_hover_dark"},
      {t::kImagePause, "media-playback-pause", "icon_pause_hover_dark"},
      {t::kImageEnterFullScreen, "view-fullscreen", "touchbar_fullscreen_enter"},
      {t::kImageExitFullScreen, "view-restore", "touchbar_fullscreen_exit"},
      {t::kImageSkipBack, "media-skip-backward", "icon_backward_hover_dark"},
      {t::kImageSkipAhead, "media-skip-forward", "icon_forward_hover_dark"},
      {t::kImageFolder, "folder-open", "button_openfile_hover_dark"},
      {t::kImageVolumeMedium, "audio-volume-medium", "icon_volume_hover_dark"},
      {t::kImageVolumeMute, "audio-volume-muted", "icon_volume_mute_hover_dark"},
  };
  for (const Entry& e : entries) {
    if (e.template_ != image) continue;
    QIcon bundled;
    // Both scales go into one icon, so Qt can pick the picture that suits the screen's pixel
    // density. A file that can't be read is left out, and the icon still works with the other one.
    for (const char* scale : {"", "@2x"}) {
      // Qt's own PNG reader, the format not detected: detecting it would
      // load every image plug-in to ask each whether it reads the file.
      QImageReader reader(
          QStringLiteral(":/images/%1%2.png").arg(QLatin1String(e.bundled), QLatin1String(scale)),
          "png");
      reader.setAutoDetectImageFormat(false);
      const QImage picture = reader.read();
      if (!picture.isNull()) bundled.addPixmap(QPixmap::fromImage(picture));
    }
    // The bundled icon is only the fallback: fromTheme() returns it when the desktop theme has no
    // icon of that name.
    return QIcon::fromTheme(QString::fromLatin1(e.freedesktop), bundled);
  }
  return QIcon();
}

// ---- Progress slider --------------------------------------------------------

TouchBarSliderView::TouchBarSliderView(std::shared_ptr<TouchbarSlider> slider, QWidget* parent)
    : QWidget(parent), slider_(std::move(slider)) {
  setObjectName(QStringLiteral("touchBarProgressSlider"));
  setMinimumWidth(120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kTouchBarStripHeight);
}

// Turns a widget x into a percentage of the width, then keeps it within the slider's range: at
// width 400, x 100 gives 25. During a drag the pointer can leave the widget, so x may be negative
// or beyond the width; the clamp then gives the nearer end. A widget without width returns 0
// before the division.
double TouchBarSliderView::valueAt(double x) const {
  if (width() <= 0) return 0;
  return std::clamp(x / width() * 100.0, slider_->minValue, slider_->maxValue);
}

void TouchBarSliderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  slider_->cell.draw(p, slider_->drawingInput(QSizeF(size())));
  // A disabled slider is drawn as usual and then dimmed with translucent black.
  if (!slider_->enabled) p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void TouchBarSliderView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // A press that is refused here leaves dragging_ false, so the moves and the release that follow
  // it do nothing either.
  if (event->button() != Qt::LeftButton || !slider_->enabled) return;
  dragging_ = true;
  // The touch opens before the value changes, so the action for the first value already runs
  // within a touch.
  slider_->touchesBegan();
  slider_->changeValue(valueAt(event->position().x()), TouchbarSlider::began);
  update();
}

void TouchBarSliderView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!dragging_) return;
  slider_->changeValue(valueAt(event->position().x()), TouchbarSlider::moved);
  update();
}

void TouchBarSliderView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Releasing another button during a drag does not end it; only the left button that began it
  // does.
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  // Cleared before the model is told, because the final action runs outside code that may hide or
  // deactivate the window. That would come back through cancelTouch(), which now returns at once,
  // so the touch ends a single time.
  dragging_ = false;
  slider_->touchesEnded();
  finalAction();
  update();
}

void TouchBarSliderView::finalAction() {
  // As the platform's slider does once its touch is over: the action once
  // more, now without a finger on it (the window resumes a playback the
  // scrub paused).
  slider_->changeValue(slider_->doubleValue(), TouchbarSlider::ended);
}

// Several events can report the same lost drag, such as a deactivation followed by a hide. The
// first one clears dragging_ and the rest find nothing to cancel. The value stays where the last
// move put it.
void TouchBarSliderView::cancelTouch() {
  if (!dragging_) return;
  dragging_ = false;
  slider_->touchesCancelled();
  finalAction();
  update();
}

void TouchBarSliderView::hideEvent(QHideEvent* event) {
  cancelTouch();
  QWidget::hideEvent(event);
}

void TouchBarSliderView::changeEvent(QEvent* event) {
  // This event comes on gaining activation as well as on losing it, so the state is checked; the
  // next line does the same for enabling.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) cancelTouch();
  if (event->type() == QEvent::EnabledChange && !isEnabled()) cancelTouch();
  QWidget::changeEvent(event);
}

bool TouchBarSliderView::event(QEvent* event) {
  // A pop-up taking the pointer away ends the drag without a release.
  if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::UngrabMouse) cancelTouch();
  return QWidget::event(event);
}

// ---- Volume popover -----------------------------------------------------------

TouchBarVolumePopup::TouchBarVolumePopup(std::shared_ptr<TouchBarItem> item, QWidget* parent)
    : QFrame(parent, Qt::Popup), item_(std::move(item)) {
  setObjectName(QStringLiteral("touchBarVolumePopup"));
  setStyleSheet(QStringLiteral("QFrame#touchBarVolumePopup { background: black; }") +
                QLatin1String(kButtonStyle));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  speaker_ = new QToolButton(this);
  speaker_->setObjectName(QStringLiteral("touchBarVolumeSpeaker"));
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("touchBarVolumeSlider"));
  // QSlider works in whole numbers, so the item's limits lose any fraction here.
  slider_->setRange(static_cast<int>(item_->minValue), static_cast<int>(item_->maxValue));
  slider_->setPageStep(static_cast<int>(item_->altIncrement));
  slider_->setMinimumWidth(200);
  level_ = new QLabel(this);
  level_->setObjectName(QStringLiteral("touchBarVolumeLevel"));
  level_->setMinimumWidth(40);
  row->addWidget(speaker_);
  row->addWidget(slider_, 1);
  row->addWidget(level_);
  connect(speaker_, &QToolButton::clicked, this, [this] {
    // The item's action changes the model; refresh() then shows the result, whether or not the
    // window reports the change itself.
    if (item_->minimumValueAccessoryAction) item_->minimumValueAccessoryAction();
    refresh();
  });
  // Only the user's changes count: the window's own updates set the value
  // with signals blocked.
  connect(slider_, &QSlider::actionTriggered, this, [this] {
    // QSlider emits actionTriggered before it updates its value, so value() would still be the old
    // one here; sliderPosition() is already the new one.
    item_->integerValue = slider_->sliderPosition();
    if (item_->action) item_->action();
    refresh();
  });
  connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
    item_->integerValue = value;
    if (item_->action) item_->action();
    refresh();
  });
  refresh();
}

void TouchBarVolumePopup::refresh() {
  speaker_->setIcon(TouchBarStrip::iconFor(item_->minimumValueAccessoryImage));
  const QSignalBlocker block(slider_);
  // While the user holds the handle the model's value is not written back, since that would pull
  // the handle from under the pointer. The icon and the level text still follow the model.
  if (!slider_->isSliderDown()) slider_->setValue(item_->integerValue);
  level_->setText(item_->label);
}

// ---- Strip ----------------------------------------------------------------------

TouchBarStrip::TouchBarStrip(TouchBarManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager), layout_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("touchBarStrip"));
  setFixedHeight(kTouchBarStripHeight);
  // The strip never makes the window wider: it shows only in windows that
  // have room (TouchBarStripSize.h).
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setStyleSheet(QLatin1String(kButtonStyle));
  layout_->setContentsMargins(6, 2, 6, 2);
  layout_->setSpacing(6);
  // The callback captures this, so it must not be called once the strip is gone; the destructor
  // clears it.
  manager_.changed = [this] { refresh(); };
  rebuild();
}

TouchBarStrip::~TouchBarStrip() { manager_.changed = nullptr; }

// A minimum width of 0 keeps the controls' summed widths from becoming the least width of the
// window.
QSize TouchBarStrip::minimumSizeHint() const { return QSize(0, kTouchBarStripHeight); }

void TouchBarStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void TouchBarStrip::rebuild() {
  // The controls are deleted at once, not later, so this must not run from a signal of one of
  // them. A control already destroyed reads as null through its QPointer, and deleting null does
  // nothing.
  for (auto& [id, control] : controls_) delete control.data();
  controls_.clear();
  items_.clear();
  const auto bar = manager_.touchBar();
  // The order of these identifiers is the order of the controls in the row.
  shown_ = bar->shownIdentifiers();
  using K = TouchBarItem::Kind;
  for (const QString& id : shown_) {
    const auto item = bar->itemForIdentifier(id);
    if (!item) continue;
    items_[id] = item;
    QWidget* control = nullptr;
    if (item->kind == K::imageButton || item->kind == K::textButton || item->kind == K::popover) {
      auto* button = new QToolButton(this);
      // Pointer controls, as the bar's own: the keyboard stays with the
      // window (a button with it took Space for a click of its own).
      button->setFocusPolicy(Qt::NoFocus);
      button->setFixedHeight(kTouchBarStripHeight - 4);
      button->setIconSize(QSize(20, 20));
      if (item->kind == K::popover) {
        connect(button, &QToolButton::clicked, this, [this] { openVolumePopover(); });
      } else {
        // The lambda shares ownership of the item and reads its action at the click, so an action
        // set after the button was made is the one that runs.
        connect(button, &QToolButton::clicked, this, [item] {
          if (item->action) item->action();
        });
      }
      control = button;
    } else if (item->kind == K::slider && item->slider) {
      control = new TouchBarSliderView(item->slider, this);
    } else if (item->kind == K::label) {
      auto* label = new QLabel(this);
      label->setAlignment(Qt::AlignCenter);
      QFont font = label->font();
      font.setPixelSize(12);
      label->setFont(font);
      control = label;
    }
    // An item of another kind, or a slider item without a slider model, gets no widget but stays
    // in items_; refresh() passes over it.
    if (!control) continue;
    control->setObjectName(id);
    // Only the slider stretches, so it takes the width the other controls leave.
    layout_->addWidget(control, item->kind == K::slider ? 1 : 0);
    controls_[id] = control;
  }
  refresh();
}

void TouchBarStrip::refresh() {
  using K = TouchBarItem::Kind;
  for (const auto& [id, item] : items_) {
    QWidget* control = controls_[id];
    if (!control) continue;
    if (auto* button = qobject_cast<QToolButton*>(control)) {
      const QString image =
          item->kind == K::popover ? item->collapsedRepresentationImage : item->image;
      // The name last shown is kept on the button, so frequent refreshes set a new icon only when
      // the name has changed, as when play turns into pause.
      if (button->property("touchBarImage").toString() != image || image.isEmpty()) {
        button->setIcon(iconFor(image));
        button->setProperty("touchBarImage", image);
      }
      button->setText(item->title);
      // A title wins over an image: with a title the button shows text alone, even if an icon is
      // set.
      button->setToolButtonStyle(item->title.isEmpty() ? Qt::ToolButtonIconOnly
                                                       : Qt::ToolButtonTextOnly);
      button->setToolTip(item->customizationLabel);
      button->setEnabled(item->enabled);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      label->setText(item->text);
      label->setToolTip(item->customizationLabel);
      // With several width constraints the last one counts; with none the label keeps its natural
      // width.
      if (!item->widthConstraints.empty())
        label->setFixedWidth(static_cast<int>(*item->widthConstraints.back()));
    } else if (auto* slider = dynamic_cast<TouchBarSliderView*>(control)) {
      slider->setToolTip(item->customizationLabel);
      slider->update();
    }
  }
  // The popup has an item of its own, which is not in items_, so the loop above does not reach it.
  if (volumePopup_) volumePopup_->refresh();
}

QWidget* TouchBarStrip::controlFor(const QString& identifier) const {
  const auto it = controls_.find(identifier);
  return it == controls_.end() ? nullptr : it->second.data();
}

TouchBarSliderView* TouchBarStrip::progressView() const {
  // The slider class declares no Q_OBJECT, so qobject_cast can't be used for it. The result is
  // null when the bar shows no progress control.
  return dynamic_cast<TouchBarSliderView*>(controlFor(touchbar::kProgressButton));
}

void TouchBarStrip::openVolumePopover() {
  const auto it = items_.find(touchbar::kVolumeButton);
  if (it == items_.end() || !it->second->popoverTouchBar) return;
  const auto slider = it->second->popoverTouchBar->itemForIdentifier(touchbar::kVolumeSlider);
  if (!slider) return;
  // Made at the first opening and reused afterwards; the strip is its parent and destroys it.
  if (!volumePopup_) volumePopup_ = new TouchBarVolumePopup(slider, this);
  // The texts are brought up to date before adjustSize(), so the popup is measured with what it
  // will show.
  volumePopup_->refresh();
  QWidget* button = controlFor(touchbar::kVolumeButton);
  volumePopup_->adjustSize();
  const QPoint anchor =
      button ? button->mapToGlobal(QPoint(button->width(), 0)) : mapToGlobal(QPoint(width(), 0));
  // The anchor is the button's top right corner, and the popup's bottom right corner is put there.
  // With the anchor at (900, 700) and a popup of 300 by 40, it moves to (600, 660) and opens
  // upwards.
  volumePopup_->move(anchor - QPoint(volumePopup_->width(), volumePopup_->height()));
  volumePopup_->show();
}

void TouchBarStrip::showEvent(QShowEvent* event) {
  manager_.setVisible(true);
  QWidget::showEvent(event);
}

void TouchBarStrip::hideEvent(QHideEvent* event) {
  manager_.setVisible(false);
  QWidget::hideEvent(event);
}
