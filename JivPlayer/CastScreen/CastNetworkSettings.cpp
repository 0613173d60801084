/*
 * Tries to launch the configured settings program and falls back to opening a help page. Both
 * actions are injected callables, so open holds only the decision and reads the store afresh on
 * each call.
 */
#include "CastScreen/CastNetworkSettings.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include "platform/DefaultsStore.h"

CastNetworkSettings::CastNetworkSettings()
    : CastNetworkSettings(
          [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
          },
          [](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

CastNetworkSettings::CastNetworkSettings(Launch launch, OpenURL openURL)
    : launch_(std::move(launch)), openURL_(std::move(openURL)) {}

bool CastNetworkSettings::open() const {
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  // The default replaces a missing setting only; a stored empty text stays empty and leads to the
  // help page.
  const QString program =
      store.string(QString::fromLatin1(kProgramKey)).value_or(QString::fromLatin1(kDefaultProgram));
  QStringList arguments;
  if (const auto list = store.array(QString::fromLatin1(kArgumentsKey))) {
    for (const auto& value : *list) arguments << value.toString();
  }
  const QFileInfo info(program);
  // The launch runs only after the path checks pass. A bare name such as nm-connection-editor is
  // not absolute, so it goes to the help page.
  if (!program.isEmpty() && info.isAbsolute() && info.isExecutable() && launch_(program, arguments))
    return true;
  const QString help =
      store.string(QString::fromLatin1(kHelpURLKey)).value_or(QString::fromLatin1(kDefaultHelpURL));
  // The opener's result is dropped: false tells that the program did not start, even when the page
  // opened.
  openURL_(QUrl(help));
  return false;
}
