/*
 * Builds a fixed-geometry list of choice rows and moves the selection in two steps: a pressed row
 * marks itself and posts a notification, then the list, itself an observer, settles the marks of
 * its rows on a later event loop turn. The notification centre is shared, so a list also hears
 * presses on rows of other lists and must drop them. Colours live in each widget's palette and are
 * written anew whenever state or theme changes.
 */
#include "ScreenShot/PopOverViewController.h"

#include <QPointer>
#include <QTimer>

#include "JVTheme/ThemeColorManager.h"
#include "Main/ShellNotifications.h"

namespace {
QColor themeColor(int object) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(object), EnumShowState::normal);
}
constexpr int kSelectedLabel = 8;
constexpr int kNormalLabel = 45;
constexpr int kSeparator = 37;

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}
void setFill(QWidget* view, const QColor& color) {
  // A plain child widget doesn't paint its Window colour unless auto-fill is on.
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, color);
  view->setPalette(palette);
}
}  // namespace

void PopItemView::applyColors(bool lit) {
  // Selection outranks `lit`, so passing false is safe for a selected row: it keeps colour 8.
  if (label) setTextColor(label, themeColor(lit || isselect ? kSelectedLabel : kNormalLabel));
}

void PopItemView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!isselect) applyColors(true);
}

void PopItemView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!isselect) applyColors(false);
}

void PopItemView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Set before posting, so observers already see the row as selected; the previously selected row
  // stays marked too until the list's deferred pass.
  isselect = true;
  jv::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ShellNotifications::popItemMouseDown),
      QVariant::fromValue(static_cast<QObject*>(this)));
}

PopOverViewController::PopOverViewController(QWidget* parent)
    : QWidget(parent), customView_(new QWidget(this)) {
  // The callback captures `this`, which is why the destructor must remove the token.
  token_ = jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(ShellNotifications::popItemMouseDown),
      [this](const jv::Notification& note) { itemSelectNotify(note); });
}

PopOverViewController::~PopOverViewController() {
  jv::NotificationCenter::defaultCenter().removeObserver(token_);
}

QList<PopItemView*> PopOverViewController::rows() const {
  return customView_->findChildren<PopItemView*>(QString(), Qt::FindDirectChildrenOnly);
}

void PopOverViewController::reloadItems(const QStringList& choices) {
  sourceData_ = choices;
  // Old rows are deleted at once; pointers from an earlier rows() call dangle afterwards.
  qDeleteAll(customView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  const int count = int(choices.size());
  // The list allows 32 per row but rows are 30 high: three choices give 96, with rows at y 66, 36
  // and 6, the first choice lowest.
  const int height = count * 32;
  resize(width() > 0 ? width() : 120, height);
  customView_->setGeometry(0, 0, 120, height);
  for (int i = 0; i < count; ++i) {
    auto* row = new PopItemView(customView_);
    // Row i sits 30 x i points above the bottom edge.
    row->setGeometry(0, height - 30 * (i + 1), 120, 30);
    row->label = new QLabel(choices[i], row);
    row->label->setAlignment(Qt::AlignCenter);
    QFont font = row->label->font();
    font.setPointSize(13);
    row->label->setFont(font);
    row->label->setGeometry(0, -4, 120, 30);
    // Matched by text: an unknown currentString marks no row, and duplicates of it are all marked.
    row->isselect = choices[i] == currentString;
    row->applyColors(false);
    if (i != 0) {
      row->separator = new QWidget(row);
      row->separator->setGeometry(20, 30 - 10 - 1, 80, 1);
      setFill(row->separator, themeColor(kSeparator));
    }
    // Children added to an already visible parent stay hidden until shown.
    row->show();
  }
}

void PopOverViewController::updateTheme() {
  for (PopItemView* row : rows()) {
    row->applyColors(false);
    if (row->separator) setFill(row->separator, themeColor(kSeparator));
  }
}

void PopOverViewController::itemSelectNotify(const jv::Notification& note) {
  // The row may be deleted before the timer fires; QPointer then reads null and the cast below
  // fails. Passing `this` as context drops the call if the list goes first.
  QPointer<QObject> pressed = note.object.value<QObject*>();
  // After every observer that reacts at once: the panel reads the choice first.
  QTimer::singleShot(0, this, [this, pressed] {
    auto* row = dynamic_cast<PopItemView*>(pressed.data());
    if (!row || !rows().contains(row)) return;
    for (PopItemView* each : rows()) {
      each->isselect = each == row;
      each->applyColors(false);
    }
  });
}
