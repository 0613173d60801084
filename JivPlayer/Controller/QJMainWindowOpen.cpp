// The main window's media and subtitle open dialogs: non-native file
// dialogs opened with open(); the media dialog's items are filtered by a
// proxy model and the chosen folders and files go to the play state
// machine, the chosen subtitle to the settings panel.
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QSortFilterProxyModel>

#include "Controller/OpenChoice.h"
#include "Controller/QJMainWindowController.h"
#include "SidePanels/SidePanels.h"
#include "Controller/PlaybackController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "platform/DefaultsStore.h"

namespace {

// Offers folders and the files the player can open.
class OpenPanelFilter : public QSortFilterProxyModel {
 public:
  OpenPanelFilter(bool needPlay, QObject* parent)
      : QSortFilterProxyModel(parent), needPlay_(needPlay) {}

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

// A file dialog whose choice may hold folders beside files. Qt's own dialog
// takes files only: a folder among the chosen rows opens that folder in the
// dialog instead. Here the rows the user chose are the choice, folders
// included; a folder typed into the name field still opens in the dialog.
class MediaOpenDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  const QStringList& chosen() const { return chosen_; }

  void accept() override {
    auto* rows = findChild<QListView*>(QStringLiteral("listView"));
    const bool rowsChosen =
        rows && rows->selectionModel() && !rows->selectionModel()->selectedRows().isEmpty();
    const QStringList paths = selectedFiles();
    bool allThere = !paths.isEmpty();
    for (const QString& path : paths) allThere = allThere && QFileInfo::exists(path);
    // Set before the dialog ends: its finished signal comes from within.
    chosen_ = paths;
    if (!rowsChosen || !allThere) {
      // Typed names, and names that are not there, keep the dialog's own
      // handling (it opens a typed folder and warns of a missing file).
      QFileDialog::accept();
      return;
    }
    QDialog::accept();
  }

 private:
  QStringList chosen_;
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
  const QString last =
      jv::DefaultsStore::standard().value(QStringLiteral("LastOpenFolderPathKey")).toString();
  auto* dialog =
      new MediaOpenDialog(this, QString(), open_choice::startFolder(last, QDir::homePath()));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // Several items, folders and files alike (see MediaOpenDialog).
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setProxyModel(new OpenPanelFilter(p.isNeedPlay, dialog));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  openDialog = dialog;
  QPointer<QJMainWindowController> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
    if (!self) return;
    self->playback->isSheetDialogOpen = false;
    if (result == QDialog::Accepted) self->playback->openChosenItems(dialog->chosen());
  });
  dialog->open();
}

void QJMainWindowController::clickOpenSubtitleAction() {
  PlaybackController& p = *playback;
  if (p.isSheetDialogOpen) return;
  p.isSheetDialogOpen = true;
  const QString videoFolder = QFileInfo(p.strVideoURL).absolutePath();
  auto* dialog =
      new QFileDialog(this, LocalizableManager::string(QStringLiteral("subtitle_open_local_title")),
                      p.strVideoURL.isEmpty() ? QString() : videoFolder);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Subtitle files first; any other file may be chosen too.
  QStringList patterns;
  for (const QString& ext : Common::supportSubtitleExtension())
    patterns << QStringLiteral("*.") + ext;
  dialog->setNameFilters({LocalizableManager::string(QStringLiteral("subtitle_title")) +
                              QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                              QLatin1Char(')'),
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
    const SidePanels* panels = self->sidePanels();
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !panels) return;
    // The subtitles shown so far go before the new file's come.
    self->hideSubtitle(false, true);
    panels->settingController->applySubtitleWithLocalPath(path);
  });
  dialog->open();
}
