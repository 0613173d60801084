// The main window's media and subtitle open dialogs: non-native file
// dialogs opened with open(); the media dialog's items are filtered by a
// proxy model and the chosen files go to the play state machine, the chosen
// subtitle to the settings panel.
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QSortFilterProxyModel>

#include "Controller/OpenChoice.h"
#include "Controller/QJMainWindowController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "platform/DefaultsStore.h"

namespace {

// Offers folders and the files the player can open.
class OpenPanelFilter : public QSortFilterProxyModel {
 public:
  OpenPanelFilter(bool needPlay, QObject* parent) : QSortFilterProxyModel(parent), needPlay_(needPlay) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex index = files->index(row, 0, parent);
    return open_choice::shouldEnable(files->filePath(index), files->isDir(index), needPlay_,
                                     Common::shared().isInContainer());
  }

 private:
  bool needPlay_;
};

}  // namespace

void QJMainWindowController::clickOpenLocalFolderAction() {
  scheduler_->schedule(0, [self = QPointer<QJMainWindowController>(this)] {
    if (self) self->openLocalFolderAction();
  });
}

void QJMainWindowController::openLocalFolderAction() {
  PlaybackController& p = *playback;
  if (p.isSheetDialogOpen) return;
  p.isSheetDialogOpen = true;
  unsetCursor();
  p.showTheButtomView();
  p.isNeedPlay = true;
  const QString last = jv::DefaultsStore::standard().value(QStringLiteral("LastOpenFolderPathKey")).toString();
  auto* dialog = new QFileDialog(this, QString(), open_choice::startFolder(last, QDir::homePath()));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setProxyModel(new OpenPanelFilter(p.isNeedPlay, dialog));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  openDialog = dialog;
  QPointer<QJMainWindowController> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    self->playback->isSheetDialogOpen = false;
    if (result == QDialog::Accepted) self->playback->openChosenItems(dialog->selectedFiles());
  });
  dialog->open();
}

void QJMainWindowController::clickOpenSubtitleAction() {
  PlaybackController& p = *playback;
  if (p.isSheetDialogOpen) return;
  p.isSheetDialogOpen = true;
  const QString videoFolder = QFileInfo(p.strVideoURL).absolutePath();
  auto* dialog = new QFileDialog(this, LocalizableManager::string(QStringLiteral("subtitle_open_local_title")),
                                 p.strVideoURL.isEmpty() ? QString() : videoFolder);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Subtitle files first; any other file may be chosen too.
  QStringList patterns;
  for (const QString& ext : Common::supportSubtitleExtension()) patterns << QStringLiteral("*.") + ext;
  dialog->setNameFilters({LocalizableManager::string(QStringLiteral("subtitle_title")) + QStringLiteral(" (") +
                              patterns.join(QLatin1Char(' ')) + QLatin1Char(')'),
                          QStringLiteral("* (*)")});
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  subtitleDialog = dialog;
  QPointer<QJMainWindowController> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    self->playback->isSheetDialogOpen = false;
    if (result != QDialog::Accepted) return;
    const QStringList chosen = dialog->selectedFiles();
    const QString path = chosen.isEmpty() ? QString() : chosen.first();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !self->sidePanels) return;
    // The subtitles shown so far go before the new file's come.
    self->hideSubtitle(false, true);
    self->sidePanels->settingController->applySubtitleWithLocalPath(path);
  });
  dialog->open();
}
