/*
 * Reads and stores the chosen window-size type, builds the list's rows and places the list under
 * its button. A pick runs from a row's handler through the caller's `pick` to
 * changeWindowSizeWith, which acts through the ports and then refreshes the button; ports left
 * empty are skipped. The front toggle at the end only finds a menu item and leaves triggering it
 * to the caller.
 */
#include "Controller/WindowSizeList.h"

#include <QAction>

WindowSizeType WindowSizeList::storedType() const {
  const QJsonValue value = defaults_().value(QString::fromLatin1(kTypeKey));
  if (!value.isString()) return WindowSizeType::defaultSize;
  return windowSizeTypeFromRaw(value.toString()).value_or(WindowSizeType::defaultSize);
}

int WindowSizeList::imageOf(WindowSizeType type) {
  switch (type) {
    case WindowSizeType::defaultSize:
      return 29;
    case WindowSizeType::longSide:
      return 30;
    case WindowSizeType::width:
      return 31;
  }
  return 29;
}

std::vector<std::unique_ptr<WindowSizeEvent>> WindowSizeList::rows(
    const std::function<QString(const QString&)>& localized,
    const std::function<void(const WindowSizeEvent&)>& pick) const {
  const WindowSizeType stored = storedType();
  std::vector<std::unique_ptr<WindowSizeEvent>> out;
  for (WindowSizeType type :
       {WindowSizeType::defaultSize, WindowSizeType::longSide, WindowSizeType::width}) {
    auto row = std::make_unique<WindowSizeEvent>(type, localized);
    row->isSelected = type == stored;
    // The handler keeps a plain pointer to its own row. Moving the unique_ptr into the vector
    // leaves the row's address unchanged, so the pointer holds as long as the row lives.
    const WindowSizeEvent* self = row.get();
    row->mouseDownHandler = [pick, self] {
      if (pick) pick(*self);
    };
    out.push_back(std::move(row));
  }
  return out;
}

QRect WindowSizeList::listFrame(const QRect& button, int rowCount) {
  const double centre = button.x() + 0.5 * button.width();
  // For a button at x 500, y 200 of 32 by 32 the centre is 516, so the list starts at x 466 and y
  // 236.
  return QRect(int(centre - kListWidth / 2.0), button.y() + button.height() + 4, kListWidth,
               kRowHeight * rowCount);
}

// `item` is read after the list has been told to close, so it must survive that call. The button
// is refreshed last because its image comes from the stored type, which has to be written first.
void WindowSizeList::changeWindowSizeWith(const WindowSizeEvent* item) {
  if (ports_.resignList) ports_.resignList();
  const WindowSizeType type = item ? item->type : storedType();
  if (ports_.applyWindowSize) ports_.applyWindowSize(type);
  if (item) defaults_().set(QString::fromLatin1(kTypeKey), rawValueOf(type));
  updateWindowSizeButton(0);
}

void WindowSizeList::updateWindowSizeButton(int state) {
  if (ports_.setButtonImage) ports_.setButtonImage(imageOf(storedType()), state);
}

QString WindowFrontToggle::targetTitleKey(bool frontAlways) {
  return frontAlways ? QStringLiteral("menu_item_title_front_always")
                     : QStringLiteral("menu_item_title_front_never");
}

QAction* WindowFrontToggle::targetItem(const QMenu* frontMenu, bool frontAlways,
                                       const std::function<QString(const QString&)>& localized) {
  if (!frontMenu) return nullptr;
  const QString title = localized(targetTitleKey(frontAlways));
  // Compares displayed texts, so `localized` must give the same wording the menu was built with;
  // the first match wins.
  for (QAction* item : frontMenu->actions()) {
    if (item->text() == title) return item;
  }
  return nullptr;
}
