/*
 * Collects the texts of a widget tree through one shared walk that hands each text, with a name
 * for its owner, to a callback. textsShown keeps the texts that are not empty, and rawKeysShown
 * keeps those found in the language tables. Visibility is not checked, so hidden widgets are read
 * too.
 */
#include "View/RawKeyWalk.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QWidget>
#include <functional>

#include "View/FlatSegmentControl.h"
#include "JVBasicService/LocalizedString.h"

namespace jv::testing {

namespace {

void walk(const QWidget* root,
          const std::function<void(const QString& who, const QString& text)>& visit) {
  QList<const QWidget*> widgets{root};
  // findChildren leaves out the root itself, which is why the list starts with it; the search
  // covers all depths.
  for (const QWidget* w : root->findChildren<QWidget*>()) widgets << w;
  // One action can sit on several widgets and menus. Remembering it reports its texts once and
  // also ends the recursion if a menu leads back to itself.
  QSet<const QAction*> actionsSeen;
  // Held in a std::function so that the lambda can call itself by name for submenus.
  std::function<void(const QAction*)> action = [&](const QAction* a) {
    if (!a || actionsSeen.contains(a)) return;
    actionsSeen.insert(a);
    const QString who =
        QStringLiteral("action ") + (a->objectName().isEmpty() ? a->text() : a->objectName());
    visit(who, a->text());
    // An action's tool tip is its text unless one was set.
    if (a->toolTip() != a->text()) visit(who, a->toolTip());
    visit(who, a->statusTip());
    if (const QMenu* menu = a->menu()) {
      visit(who, menu->title());
      for (const QAction* sub : menu->actions()) action(sub);
    }
  };
  for (const QWidget* w : widgets) {
    const QString who = w->objectName().isEmpty()
                            ? QString::fromLatin1(w->metaObject()->className())
                            : w->objectName();
    visit(who, w->toolTip());
    visit(who, w->windowTitle());
    visit(who, w->accessibleName());
    if (const auto* label = qobject_cast<const QLabel*>(w)) visit(who, label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) visit(who, button->text());
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
      visit(who, edit->text());
      visit(who, edit->placeholderText());
    }
    // A menu that is a child widget and also hangs on an action has its title visited twice, so
    // results may hold duplicates.
    if (const auto* menu = qobject_cast<const QMenu*>(w)) visit(who, menu->title());
    // A segment control paints its titles: both those drawn now and those
    // its next rebuild draws.
    if (const auto* segments = dynamic_cast<const FlatSegmentControl*>(w)) {
      for (const auto& tab : segments->tabs()) visit(who, tab.title);
      for (const QString& title : segments->titles()) visit(who, title);
    }
    for (const QAction* a : w->actions()) action(a);
  }
}

}  // namespace

QStringList textsShown(const QWidget* root) {
  QStringList out;
  walk(root, [&](const QString&, const QString& text) {
    if (!text.isEmpty()) out << text;
  });
  return out;
}

QStringList rawKeysShown(const QWidget* root) {
  // Built on the first call and kept for the rest of the process; later changes to the key list
  // are not picked up.
  static const QSet<QString> keys = [] {
    QSet<QString> set;
    for (const QString& key : LocalizedString::allKeys()) set.insert(key);
    return set;
  }();
  QStringList out;
  walk(root, [&](const QString& who, const QString& text) {
    // Spaces around a text do not hide a key: " some.key " matches "some.key", but the report
    // shows the text untrimmed.
    if (keys.contains(text.trimmed())) out << who + QStringLiteral(": ") + text;
  });
  return out;
}

}  // namespace jv::testing
