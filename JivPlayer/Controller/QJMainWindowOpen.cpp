// The main window's media open dialog: a non-native file dialog opened with
// open(), its items filtered by a proxy model; the chosen files go to the
// play state machine.
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QSortFilterProxyModel>

#include "Controller/OpenChoice.h"
#include "Controller/QJMainWindowController.h"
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
