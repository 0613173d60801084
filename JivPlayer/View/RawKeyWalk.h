// Test support: walks a window and everything in it (labels, buttons, text
// fields, tool tips, actions and menus, window titles, segment titles) and
// reports every text that is a key of the language tables rather than a
// text for users.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace jv::testing {

// "<objectName or class>: <text>" for each text shown under `root` (its
// children, their actions, and the window title) that equals a key of
// LocalizedString::allKeys(); empty when none does.
QStringList rawKeysShown(const QWidget* root);

// Every text the walk reads, for tests that check what it reaches.
QStringList textsShown(const QWidget* root);

}  // namespace jv::testing
