/*
 * Carries out the chosen share entry on a capture file and reports how it went: the copy entry
 * fills the clipboard and reports before choose returns, while the show entry passes the path to
 * the notice and reports from its callback.
 */
#include "ScreenShot/CaptureShare.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "ScreenShot/CaptureNotice.h"
#include "JVBasicService/LocalizedString.h"

QStringList CaptureShare::titles() {
  return {LocalizedString::capture_share_copy_path(),
          LocalizedString::capture_share_show_in_folder()};
}

void CaptureShare::choose(Entry entry, const QString& path) {
  const QString title = titles().value(entry);
  const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
  if (entry == copyPath) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (exists && clipboard) {
      auto* data = new QMimeData;
      data->setText(path);
      data->setUrls({QUrl::fromLocalFile(path)});
      clipboard->setMimeData(data);
    }
    report_(exists && clipboard ? QStringLiteral("success") : QStringLiteral("fail"), title);
    return;
  }
  if (!exists) {
    report_(QStringLiteral("fail"), title);
    return;
  }
  // The callback holds its own copies of the reporter and the title, so it needs nothing from this
  // object when it runs.
  Report report = report_;
  notice_.reveal(path, [report, title](bool shown) {
    report(shown ? QStringLiteral("success") : QStringLiteral("fail"), title);
  });
}
