#include "JVBasicService/MenuItemView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "JVBasicService/MouseTracker.h"
#include "JVBasicService/NSTextField.h"

namespace {

constexpr int kSeparatorHeight = 8;
constexpr int kHighlightInset = 10;
constexpr int kTitleInset = 8;
constexpr qreal kHighlightRadius = 4;
// Marks a menu whose background an item view has already set.
constexpr char kMenuColouredProperty[] = "qj_menuBackgroundColoured";

}  // namespace

// The rounded highlight behind the title.
class MenuItemView::Highlight : public QWidget {
 public:
  explicit Highlight(QWidget* parent) : QWidget(parent) {}

  QColor color() const { return color_; }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kHighlightRadius, kHighlightRadius);
    painter.fillPath(path, color_);
  }

 private:
  QColor color_ = Qt::transparent;
};

MenuItemView::MenuItemView(const QString& title, bool isSeparatorItem,
                           const NSMenuItem::Configuration& config)
    : config(config),
      title_(title),
      isSeparatorItem_(isSeparatorItem),
      background_(config.backgroundColor) {
  const QSizeF minimum = config.minimumItemSize;
  // A menu wider than the item stretches it; the height stays.
  setMinimumWidth(qRound(minimum.width()));
  setFixedHeight(isSeparatorItem ? kSeparatorHeight : qRound(minimum.height()));
  resize(minimumWidth(), height());
}

MenuItemView::~MenuItemView() {
  // The tracker outlives this part of the view; stop it from calling into a
  // view that is being taken apart.
  if (auto* tracker = findChild<MouseTracker*>(QString(), Qt::FindDirectChildrenOnly)) {
    tracker->subscribeMouseMoveEvent({}, nullptr);
  }
}

QSize MenuItemView::sizeHint() const { return QSize(minimumWidth(), height()); }

QLabel* MenuItemView::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = new QLabel(title_, this);
    NSTextField::makeLabel(titleLabel_);
    titleLabel_->setFont(config.titleFont);
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, config.titleColor);
    titleLabel_->setPalette(palette);
  }
  return titleLabel_;
}

QWidget* MenuItemView::highlight() const { return highlight_; }

QColor MenuItemView::highlightColor() const {
  return highlight_ ? highlight_->color() : QColor(Qt::transparent);
}

void MenuItemView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (didSetup_) return;
  setMenuBackgroundColor();
  setup();
}

void MenuItemView::setMenuBackgroundColor() {
  auto* menu = qobject_cast<QMenu*>(window());
  if (!menu || menu->property(kMenuColouredProperty).toBool()) return;
  menu->setProperty(kMenuColouredProperty, true);
  QPalette palette = menu->palette();
  palette.setColor(QPalette::Window, config.backgroundColor);
  palette.setColor(QPalette::Base, config.backgroundColor);
  menu->setPalette(palette);
  menu->setAutoFillBackground(true);
}

void MenuItemView::setup() {
  didSetup_ = true;
  if (isSeparatorItem_) {
    setupSeparatorItem();
    return;
  }

  highlight_ = new Highlight(this);
  auto* titleLayout = new QHBoxLayout(highlight_);
  titleLayout->setContentsMargins(kTitleInset, 0, 0, 0);
  titleLayout->addWidget(titleLabel(), 0, Qt::AlignVCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kHighlightInset, 0, kHighlightInset, 0);
  layout->addWidget(highlight_);
  highlight_->show();

  const bool enabled = menuItem_ && menuItem_->isEnabled();
  QPalette palette = titleLabel_->palette();
  palette.setColor(QPalette::WindowText, enabled ? config.titleColor : config.disabledTitleColor);
  titleLabel_->setPalette(palette);
  if (!enabled) return;

  Highlight* highlight = highlight_;
  mouseTracker(this).subscribeMouseMoveEvent({}, [this, highlight](MouseMoveEvent event) {
    highlight->setColor(event == MouseMoveEvent::entered ? config.hoverColor
                                                         : config.backgroundColor);
  });
}

void MenuItemView::setupSeparatorItem() {
  separatorColor_ = config.separatorColor;
  separator_ =
      QRectF(rect()).adjusted(config.separatorHorizontalPadding, config.separatorVerticlaPadding,
                              -config.separatorHorizontalPadding, -config.separatorVerticlaPadding);
  update();
}

void MenuItemView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (!separator_.isEmpty()) painter.fillRect(separator_, separatorColor_);
}

void MenuItemView::mousePressEvent(QMouseEvent* event) {
  // Kept from the menu: the item is triggered by the handler, later.
  event->accept();
  QTimer::singleShot(kHandlerDelayMs, this, [this] {
    if (mouseDownloadHandler) mouseDownloadHandler();
  });
}

void MenuItemView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

NSMenuItem::Configuration NSMenuItem::Configuration::defaultConfiguration() {
  static const Configuration defaults = [] {
    const QPalette palette = QApplication::palette();
    Configuration config;
    config.backgroundColor = Qt::white;
    config.hoverColor = palette.color(QPalette::Active, QPalette::Highlight);
    config.minimumItemSize = QSizeF(160, 30);
    config.titleFont = QApplication::font();
    config.titleFont.setPixelSize(14);
    config.titleColor = palette.color(QPalette::Active, QPalette::WindowText);
    config.disabledTitleColor = palette.color(QPalette::Disabled, QPalette::WindowText);
    config.separatorColor = palette.color(QPalette::Active, QPalette::Mid);
    return config;
  }();
  return defaults;
}

void NSMenuItem::setConfig(QWidgetAction* item, const Configuration& config) {
  if (auto* view = qobject_cast<MenuItemView*>(item->defaultWidget())) {
    view->config = config;
    return;
  }
  const bool separator = item->isSeparator();
  auto* view = new MenuItemView(item->text(), separator, config);
  view->setMenuItem(item);
  if (separator) {
    // A menu draws its own line for a separator action and hides the action's
    // widget; as a disabled plain item it shows the view and can never be
    // chosen.
    item->setSeparator(false);
    item->setEnabled(false);
  }
  QPointer<QWidgetAction> weakItem(item);
  view->mouseDownloadHandler = [weakItem] {
    if (!weakItem || !weakItem->isEnabled()) return;
    weakItem->trigger();
    // The item may be gone now: its handler may have deleted it.
    if (weakItem) {
      for (QObject* holder : weakItem->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(holder); menu && menu->isVisible()) menu->close();
      }
    }
    // Submenus close with the menus that opened them.
    for (int guard = 0; guard < 32; ++guard) {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) break;
      popup->close();
    }
  };
  item->setDefaultWidget(view);
}
