/*
 * Builds the settings panel's subtitle tab and passes a chosen file on to the player. A click on
 * the button goes out through the openSubtitleFile callback; a path comes in through
 * applySubtitleWithLocalPath, which hands it to loadSubtitle and remembers it in currentFile_.
 * That member and the file label change together, and the statistics report is built from the
 * member.
 */
#include "Controller/SubtitleTabPage.h"

#include "Capture/SubtitleManager.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"
#include "Subtitle/Subtitle.h"

SubtitleTabPage::SubtitleTabPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("subtitleTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  title_ = new QLabel(this);
  column->addWidget(title_);
  addSubtitleBtn_ = new QPushButton(this);
  addSubtitleBtn_->setObjectName(QStringLiteral("addSubtitleBtn"));
  addSubtitleBtn_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(addSubtitleBtn_);
  fileLabel_ = new QLabel(this);
  fileLabel_->setWordWrap(true);
  column->addWidget(fileLabel_);
  column->addStretch(1);
  connect(addSubtitleBtn_, &QPushButton::clicked, this, [this] {
    // Looked up at click time, so the panel may set the callback after construction; until then a
    // click does nothing.
    if (openSubtitleFile) openSubtitleFile();
  });
  // The widgets above were created without text or colours, so both calls have to come after them.
  applyLanguage();
  applyTheme(0);
}

void SubtitleTabPage::beginHandleSubtitle() {
  SubtitleManager::shard().hideSubtitle(false, true);
  currentFile_.clear();
  fileLabel_->clear();
}

void SubtitleTabPage::applySubtitleWithLocalPath(const QString& path) {
  // With no loader set, nothing is recorded either, so currentFile_ only names a file that was
  // handed to loadSubtitle.
  if (path.isEmpty() || !loadSubtitle) return;
  loadSubtitle(path);
  currentFile_ = path;
  fileLabel_->setText(QFileInfo(path).fileName());
}

void SubtitleTabPage::reportSubtitleSidebarShow() const {
  // The off entry comes first in the list, with or without a file.
  std::vector<Subtitle> entries{Subtitle::close()};
  if (!currentFile_.isEmpty()) entries.push_back(Subtitle::plugIn(QFileInfo(currentFile_).fileName(), currentFile_));
  DataStaticManager::shared().subtitleSidebarShow(entries);
}

void SubtitleTabPage::applyLanguage() {
  title_->setText(LocalizableManager::string(QStringLiteral("subtitle_select_title")));
  addSubtitleBtn_->setText(LocalizableManager::string(QStringLiteral("subtitle_open_local_title")));
}

void SubtitleTabPage::applyTheme(int theme) {
  // Only 1 selects the light colours; every other value, including the constructor's 0, gives the
  // dark ones.
  const bool light = theme == 1;
  const QString text = light ? QStringLiteral("#222222") : QStringLiteral("#FFFFFF");
  title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text));
  fileLabel_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(light ? QStringLiteral("#555555") : QStringLiteral("#CACACA")));
  addSubtitleBtn_->setStyleSheet(
      light ? QStringLiteral("QPushButton { color: #222222; background: rgba(0,0,0,20); border: none;"
                             " border-radius: 4px; padding: 6px; } QPushButton:disabled { color: #AAAAAA; }")
            : QStringLiteral("QPushButton { color: #FFFFFF; background: rgba(255,255,255,30); border: none;"
                             " border-radius: 4px; padding: 6px; } QPushButton:disabled { color: #777777; }"));
}
