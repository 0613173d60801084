/*
 * Builds the video tab's widgets and wires them to model_, which holds the decisions. A slider's
 * change goes through valueChanged to setPicture and then to the number beside it, whether a drag
 * or the reset animation caused it. A choice in the pop-up reaches the model through the action
 * callback, so code that wants a ratio applied calls selectItem and not the model. Notifications
 * run updateEnable again, and their observers live until the destructor. The constructor's order
 * matters: entries and callback first, then the first selection.
 */
#include "SidePanels/VideoViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/EqualizerControl.h"
#include "View/FlatComboBox.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"

namespace {

// The index is shared: it picks the key here, the button in buttons_ and the case in rotateOrFlip,
// while updateEnable takes 0 and 1 to be the rotate buttons. A new order must be made in all of
// them.
const char* const kButtonKeys[] = {"video_rotate_left", "video_rotate_right",
                                   "video_flip_horizontal", "video_flip_vertical"};

// The pop-up's titles as shown: the first entry in the user's language.
QStringList shownRatioTitles() {
  QStringList titles = VideoTabModel::ratioTitles();
  // Only the text is replaced, not the position, as the index is what changeRatio receives.
  titles[0] = LocalizableManager::string(QStringLiteral("menu_item_title_aspect_ratio_default"));
  return titles;
}

}  // namespace

VideoViewController::VideoViewController(QWidget* parent, VideoTabModel::Hooks hooks,
                                         jv::rx::Scheduler& scheduler)
    : QWidget(parent), model_([&hooks] {
        // Runs inside the initializer because model_ takes the hooks when it is built. A count
        // hook given by the caller is kept; only an empty one is replaced.
        if (!hooks.count) {
          hooks.count = [](const QString& name) {
            DataStaticManager::shared().playAction(name,
                                                   QStringLiteral("wyv_player_setting_click"));
          };
        }
        return std::move(hooks);
      }()) {
  setObjectName(QStringLiteral("videoTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  for (int i = 0; i < 5; ++i) {
    const VideoTabModel::Picture& picture = VideoTabModel::kPictures[i];
    titles_[i] = new QLabel(this);
    sliders_[i] = new EqualizerControl(this, scheduler);
    sliders_[i]->setObjectName(QString::fromLatin1(picture.titleKey));
    sliders_[i]->setFixedHeight(20);
    // Set before the observation: this stores nothing and tells no engine.
    sliders_[i]->setValue(model_.picture(picture.type));
    values_[i] = new QLabel(this);
    // Wide enough for the widest number, "-100", in the label's font.
    values_[i]->setMinimumWidth(
        values_[i]->fontMetrics().horizontalAdvance(QStringLiteral("-100")) + 2);
    values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(titles_[i], i, 0);
    grid->addWidget(sliders_[i], i, 1);
    grid->addWidget(values_[i], i, 2);
    // Filled by hand, as the signal that refreshes the label is connected only below.
    showValue(i);
    connect(sliders_[i], &EqualizerControl::valueChanged, this, [this, i](double) {
      // The slider's value now, not the change record's.
      model_.setPicture(VideoTabModel::kPictures[i].type, sliders_[i]->value());
      showValue(i);
    });
  }
  column->addLayout(grid);
  resetButton_ = new QPushButton(this);
  resetButton_->setObjectName(QStringLiteral("videoResetButton"));
  column->addWidget(resetButton_, 0, Qt::AlignRight);
  connect(resetButton_, &QPushButton::clicked, this, [this] { resetSliders(); });

  ratioTitle_ = new QLabel(this);
  column->addWidget(ratioTitle_);
  ratioCombox_ = new FlatComboBox(this);
  ratioCombox_->setObjectName(QStringLiteral("videoRatioCombox"));
  ratioCombox_->setFixedHeight(24);
  column->addWidget(ratioCombox_);
  rotateTitle_ = new QLabel(this);
  column->addWidget(rotateTitle_);
  auto* row = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new QPushButton(this);
    // A click leaves the keyboard focus where it was.
    buttons_[i]->setFocusPolicy(Qt::NoFocus);
    // Two to a row: i = 2 gives row 1, column 0, so the turns stand above the mirrors.
    row->addWidget(buttons_[i], i / 2, i % 2);
    connect(buttons_[i], &QPushButton::clicked, this, [this, i] { rotateOrFlip(i); });
  }
  column->addLayout(row);
  column->addStretch(1);

  // Must be set before the first selectItem below, which reaches the model through it.
  ratioCombox_->action = [this](FlatComboBox* box) {
    if (box->selectedIndex) model_.changeRatio(*box->selectedIndex);
  };
  // Fills the pop-up's entries, so it has to come before entry 0 is selected.
  applyLanguage();
  // The video's own ratio is applied (and counted) each time the tab loads.
  ratioCombox_->selectItem(0);
  // The notifications tell only of later changes, so the state at load is read once here.
  updateEnable();
  auto& center = jv::NotificationCenter::defaultCenter();
  for (const char* name : {SettingNotification::panoramaModeChange, "JIVPLAYER_PLAY_START"}) {
    tokens_.push_back(center.addObserver(QString::fromLatin1(name),
                                         [this](const jv::Notification&) { updateEnable(); }));
  }
  applyTheme(ThemeColorManager::shard().appTheme.rawValue());
}

VideoViewController::~VideoViewController() {
  // The observers capture this; one left behind would be called on a destroyed widget at the next
  // post.
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
}

// Reads the slider instead of taking a value, so the number matches what the slider holds. A
// position of 0.7 shows as 40 and 1.0 as 100.
void VideoViewController::showValue(int i) {
  values_[i]->setText(QString::number(VideoTabModel::equalizerTransform(sliders_[i]->value())));
}

// Goes through the pop-up, so that title, selection and model change together. With entry 5
// selected, an index of 9 leaves 5 in place.
void VideoViewController::changeRatioByIndex(int index) {
  if (index < 0 || index >= VideoTabModel::kRatioCount) return;
  ratioCombox_->selectItem(index);
}

void VideoViewController::rotateOrFlip(int kind) {
  switch (kind) {
    case 0:
      model_.turnLeftOrTurnRight(false);
      break;
    case 1:
      model_.turnLeftOrTurnRight(true);
      break;
    case 2:
      model_.flip(1);
      break;
    case 3:
      model_.flip(2);
      break;
    default:
      break;
  }
}

int VideoViewController::currentRatioIndex() const {
  return ratioCombox_->selectedIndex.value_or(0);
}

// reset() only starts an animation; the values move later and reach the model through
// valueChanged. The reset is therefore counted ahead of the sliders: with only contrast off the
// middle, the reset counts at once and contrast 250 ms later.
void VideoViewController::resetSliders() {
  // contrast, hue, gamma, saturation, brightness
  for (int i : {1, 3, 4, 2, 0}) sliders_[i]->reset();
  model_.resetCounted();
}

// The mirror buttons are left out on purpose of the check: they stay enabled for a panorama too.
void VideoViewController::updateEnable() {
  const bool enabled = model_.rotationAndRatioEnabled();
  buttons_[0]->setEnabled(enabled);
  buttons_[1]->setEnabled(enabled);
  ratioCombox_->setEnabled(enabled);
}

void VideoViewController::rendererSwitchEnded() {
  // An empty result leaves the pop-up as it is. Selecting the entry that is already selected still
  // runs the action, and that is what sends the ratio again.
  if (const std::optional<int> index = model_.ratioAfterRendererSwitch())
    ratioCombox_->selectItem(*index);
}

void VideoViewController::applyLanguage() {
  for (int i = 0; i < 5; ++i) {
    titles_[i]->setText(
        LocalizableManager::string(QString::fromLatin1(VideoTabModel::kPictures[i].titleKey)));
  }
  resetButton_->setText(LocalizableManager::string(QStringLiteral("video_reset_title")));
  ratioTitle_->setText(LocalizableManager::string(QStringLiteral("video_ratio_title")));
  rotateTitle_->setText(LocalizableManager::string(QStringLiteral("video_rotate_title")));
  for (int i = 0; i < 4; ++i)
    buttons_[i]->setText(LocalizableManager::string(QString::fromLatin1(kButtonKeys[i])));
  // Kept across the menu's rebuild and then written back to the fields directly. selectItem would
  // run the action, and a change of language would apply and count the ratio once more.
  const std::optional<int> selected = ratioCombox_->selectedIndex;
  ratioCombox_->itemTitles = shownRatioTitles();
  ratioCombox_->setupMenu();
  if (selected) {
    // The title in the new language, without choosing the entry again.
    ratioCombox_->currentTitle = (*ratioCombox_->itemTitles)[*selected];
    ratioCombox_->selectedIndex = selected;
    ratioCombox_->update();
  }
}

void VideoViewController::applyTheme(int theme) {
  // Every value other than 1 gets the dark colours.
  const bool light = theme == 1;
  const QColor text = light ? QColor(34, 34, 34) : QColor(Qt::white);
  const QColor secondary = light ? QColor(0x55, 0x55, 0x55) : QColor(0xCA, 0xCA, 0xCA);
  // %1 takes the colour's name: QColor(34, 34, 34) becomes #222222.
  const QString labels = QStringLiteral("color: %1; background: transparent;");
  for (int i = 0; i < 5; ++i) {
    titles_[i]->setStyleSheet(labels.arg(text.name()));
    values_[i]->setStyleSheet(labels.arg(secondary.name()));
    sliders_[i]->setVernierColor(light ? QColor(0x44, 0x44, 0x44) : QColor(0xD8, 0xD8, 0xD8));
    // An alpha of 38 out of 255 is about 15 percent, so what lies behind shows through.
    sliders_[i]->setBackgroundColor(light ? QColor(0, 0, 0, 38) : QColor(255, 255, 255, 38));
  }
  ratioTitle_->setStyleSheet(labels.arg(text.name()));
  rotateTitle_->setStyleSheet(labels.arg(text.name()));
  const QString button =
      light ? QStringLiteral(
                  "QPushButton { color: #222222; background: rgba(0,0,0,20); border: none;"
                  " border-radius: 4px; padding: 5px; }"
                  "QPushButton:pressed { background: #3F85FF; color: white; }"
                  "QPushButton:disabled { color: #AAAAAA; }")
            : QStringLiteral(
                  "QPushButton { color: #FFFFFF; background: rgba(255,255,255,30); border: none;"
                  " border-radius: 4px; padding: 5px; }"
                  "QPushButton:pressed { background: #3F85FF; }"
                  "QPushButton:disabled { color: #777777; }");
  for (QPushButton* b : buttons_) b->setStyleSheet(button);
  resetButton_->setStyleSheet(button);
  ratioCombox_->setTextColor(secondary);
  ratioCombox_->setBackgroundColor(light ? QColor(0, 0, 0, 20) : QColor(255, 255, 255, 30));
}
