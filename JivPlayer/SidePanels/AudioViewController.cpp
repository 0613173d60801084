/*
 * Lays out the audio tab and keeps its widgets in step with model_, which takes the decisions. A
 * click, a drag on the bar or typed text goes to the model first, and the widgets are then redrawn
 * from its answers. The model can also move the bar itself, through the setOffsetControl callback
 * installed in the constructor. Rows are never patched in place: a pick, a new language or a new
 * theme rebuilds the whole list through reloadRows(), which also refreshes whether the offset
 * controls are enabled.
 */
#include "SidePanels/AudioViewController.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "View/AdjustmentBrickControl.h"
#include "View/FlatTextField.h"
#include "View/ThemeImages.h"
#include "JVBasicService/LocalizableManager.h"

AudioViewController::AudioViewController(QWidget* parent, AudioTabModel::Hooks hooks)
    : QWidget(parent), model_(std::move(hooks)) {
  ensureThemeImages();
  setObjectName(QStringLiteral("audioTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  selectLabel_ = new QLabel(this);
  selectLabel_->setObjectName(QStringLiteral("audioTrackTitle"));
  column->addWidget(selectLabel_);
  tableView_ = new QListWidget(this);
  tableView_->setObjectName(QStringLiteral("audioTrackList"));
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setIconSize(QSize(14, 14));
  tableView_->setLayoutDirection(Qt::RightToLeft);  // the check mark at the row's right end
  column->addWidget(tableView_);
  offsetLabel_ = new QLabel(this);
  offsetLabel_->setObjectName(QStringLiteral("audioOffsetTitle"));
  column->addWidget(offsetLabel_);
  auto* offsetRow = new QHBoxLayout;
  offsetControl_ = new AdjustmentBrickControl(this);
  offsetControl_->setObjectName(QStringLiteral("audioOffsetControl"));
  // The bar spans ten each way around 0, while typed offsets may go further: the hint for a
  // refused entry names -600.0 to 600.0.
  offsetControl_->minValue = -10;
  offsetControl_->maxValue = 10;
  offsetControl_->referenceValue = 0;
  offsetControl_->showsTitle = false;
  offsetControl_->setFixedHeight(24);
  // Set before valueChanged is connected below, so this starting value is not reported to the
  // model as a user's change.
  offsetControl_->setValue(0);
  offsetField_ = new FlatTextField(this);
  offsetField_->setObjectName(QStringLiteral("audioOffsetField"));
  offsetField_->setFixedWidth(64);
  offsetRow->addWidget(offsetControl_, 1);
  offsetRow->addWidget(offsetField_);
  column->addLayout(offsetRow);
  surroundSoundView_ = new QWidget(this);
  surroundSoundView_->hide();
  column->addStretch(1);

  model_.setOffsetControl = [this](double v) { offsetControl_->setValue(v); };
  // The model gets the value first because the text is read back from it. setText() does not emit
  // textEdited, so filling the field here does not come back as typing.
  connect(offsetControl_, &AdjustmentBrickControl::valueChanged, this, [this](double v) {
    model_.offsetChanged(v);
    offsetField_->setText(model_.offsetText());
  });
  offsetField_->setText(AudioTabModel::formatOffset(offsetControl_->value()));
  // Typing reports each edit with ended false; Return or loss of focus reports the text with ended
  // true, so the model can tell a half-typed number from a finished one.
  connect(offsetField_, &QLineEdit::textEdited, this, [this] { offsetTextChanged(false); });
  connect(offsetField_, &QLineEdit::editingFinished, this, [this] { offsetTextChanged(true); });
  connect(tableView_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The row number is taken up front because reloadRows() deletes the items, and `item` with
    // them.
    const int row = tableView_->row(item);
    tableView_->clearSelection();
    if (model_.pick(row)) reloadRows();
  });
  applyLanguage();
  updateOffsetControls();
}

void AudioViewController::offsetTextChanged(bool ended) {
  const auto result = model_.offsetTyped(offsetField_->text(), ended);
  // Stored even when empty, so an accepted entry clears the hint left by an earlier refused one.
  lastHint_ = AudioTabModel::hintFor(result);
  if (!lastHint_.isEmpty()) {
    TipLabel::showTipLabel(offsetField_, lastHint_, jv::rx::MainThreadScheduler::instance());
  }
}

void AudioViewController::resetAudioTracks() {
  model_.resetAudioTracks();
  reloadRows();
  // Only a reset fits the list's height to its rows; reloadAudioTracks() leaves the height as it
  // was.
  tableView_->setFixedHeight(model_.listHeight());
  updateOffsetControls();
}

void AudioViewController::reloadAudioTracks() {
  model_.reloadAudioTracks();
  reloadRows();
}

void AudioViewController::reloadRows() {
  const QString format = LocalizableManager::string(QStringLiteral("audio_track_title"));
  tableView_->clear();
  for (int row = 0; row < model_.rowCount(); ++row) {
    // Passing the list as parent appends the item and gives the list ownership, so clear() above
    // deletes the old rows.
    auto* item = new QListWidgetItem(model_.rowTitle(row, format), tableView_);
    item->setSizeHint(QSize(0, AudioTabModel::kRowHeight));
    item->setToolTip(item->text());
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (model_.rowMarked(row)) {
      item->setIcon(QIcon(theme_ == 1 ? QStringLiteral(":/images/setting_checkmark_light.png")
                                      : QStringLiteral(":/images/setting_checkmark_dark.png")));
    }
    // Leaving only the enabled flag makes the row unselectable, yet a click on it still emits
    // itemClicked and reaches model_.pick().
    if (!model_.rowSelectable()) item->setFlags(Qt::ItemIsEnabled);
  }
  updateOffsetControls();
}

void AudioViewController::updateOffsetControls() {
  offsetControl_->setEnabled(model_.isAudioTrackEnabled);
  offsetField_->setEnabled(model_.isAudioTrackEnabled);
}

void AudioViewController::applyLanguage() {
  selectLabel_->setText(
      LocalizableManager::string(QStringLiteral("menu_item_title_audio_track_choose")));
  offsetLabel_->setText(
      LocalizableManager::string(QStringLiteral("menu_item_title_audio_track_offset")));
  reloadRows();
}

void AudioViewController::applyTheme(int theme) {
  theme_ = theme;
  const bool light = theme == 1;
  offsetControl_->backgroundColor = light ? QColor(0, 0, 0, 26) : QColor::fromRgbF(1, 1, 1, 0.15f);
  offsetControl_->scaleColor = light ? QColor(0x44, 0x44, 0x44) : QColor(Qt::white);
  offsetControl_->scaleHoverColor = offsetControl_->scaleColor;
  offsetControl_->textColor = offsetControl_->scaleColor;
  offsetControl_->refresh();
  // The check mark's image is chosen while a row is built, so a theme change needs new rows.
  reloadRows();
}
