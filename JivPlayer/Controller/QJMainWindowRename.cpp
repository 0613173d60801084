// Renaming the playing file from the top bar: the button right of the title
// and the sheet, a save dialog on the window with a tags field. The move and
// the tags are FileRename's: a move never replaces a file, and the tags go
// to the moved file only once it has moved.
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "Controller/FileRename.h"
#include "Controller/QJMainWindowController.h"
#include "View/ControlWidgets.h"
#include "Controller/PlaybackController.h"
#include "Controller/TopBar.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

constexpr int kRenameImage = 94;

// The tags field's text: names separated by commas; none when it is blank.
std::optional<QStringList> tagsFromText(const QString& text) {
  QStringList tags;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString tag = part.trimmed();
    if (!tag.isEmpty()) tags << tag;
  }
  if (tags.isEmpty()) return std::nullopt;
  return tags;
}

}  // namespace

void QJMainWindowController::addRenameButtonToTitleBar() {
  if (!titlebarView || renameButton) return;
  renameButton = new QJNSZMButton(titlebarView);
  renameButton->setObjectName(QStringLiteral("renameButton"));
  renameButton->resize(20, 20);
  renameButton->setThemeImage(kRenameImage, 0);
  renameButton->setToolTip(L("rename_button_tool_tip"));
  const int x = width() - 10 - titleToolbarView->width();
  renameButton->move(x, (titlebarView->height() - renameButton->height()) / 2);
  renameButton->hide();
}

void QJMainWindowController::updateRenameButtonToTitleBar() {
  if (!titlebarView || !renameButton) return;
  QLabel* field = titlebarView->titleTextField;
  // Right after the text, or after the part of it the field shows.
  const int textWidth =
      std::min(field->fontMetrics().horizontalAdvance(field->text()), field->width());
  renameButton->move(field->x() + textWidth + 2,
                     (titlebarView->height() - renameButton->height()) / 2);
}

void QJMainWindowController::setRenameButtonVisible(bool visible) {
  if (renameButton) renameButton->setVisible(visible);
}

void QJMainWindowController::initRenamePopOver(const QString& path) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  const QString name = info.fileName();
  const QString ext = info.suffix();

  auto* panel = new QFileDialog(this);
  panel->setObjectName(QStringLiteral("renamePanel"));
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setWindowModality(Qt::WindowModal);
  // The move never replaces a file, so the dialog does not offer to: a name
  // that is taken ends in the move's alert.
  panel->setOption(QFileDialog::DontConfirmOverwrite);
  panel->setDirectory(folder);
  if (!ext.isEmpty()) {
    panel->setNameFilter(QStringLiteral("*.") + ext);
    panel->setDefaultSuffix(ext);
  }
  panel->selectFile(name);
  auto* tagsLabel = new QLabel(L("rename_sheet_tags"), panel);
  auto* tagsField = new QLineEdit(panel);
  tagsField->setObjectName(QStringLiteral("renameTagsField"));
  if (QFileInfo::exists(path)) {
    const QStringList tags = Common::shared().getFileTag(path);
    if (!tags.isEmpty()) tagsField->setText(tags.join(QStringLiteral(", ")));
  }
  if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
    const int row = grid->rowCount();
    grid->addWidget(tagsLabel, row, 0);
    grid->addWidget(tagsField, row, 1, 1, std::max(1, grid->columnCount() - 1));
  }
  QPointer<QJMainWindowController> self(this);
  connect(panel, &QFileDialog::finished, this, [self, panel, tagsField, path, ext](int result) {
    const QStringList chosen = panel->selectedFiles();
    const std::optional<QStringList> tags = tagsFromText(tagsField->text());
    panel->deleteLater();
    if (!self) return;
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) return;
    const QString newPath = chosen.first();
    QTimer::singleShot(0, self, [self, path, ext, newPath, tags] {
      if (!self) return;
      const file_rename::Outcome out =
          file_rename::confirm(path, ext, newPath, tags, Common::shared());
      if (!out.moved) {
        auto* alert =
            new QMessageBox(QMessageBox::Warning, QString(), out.alert, QMessageBox::Ok, self);
        alert->setObjectName(QStringLiteral("renameAlert"));
        alert->setWindowModality(Qt::WindowModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        return;
      }
      self->playback->strLocalVideoURL = out.target;
      self->playback->strVideoURL = out.target;
      // The title, its frame and the button's place after it.
      self->setTitle(QFileInfo(out.target).fileName());
    });
  });
  panel->open();
}
