/*
 * Builds the tab's widgets and carries events between them, the view model, SubtitleTabModel and
 * the shared SubtitleManager. When a media opens, the old state and subscriptions are dropped, new
 * ones are made, and the load is started or deferred; the lists that arrive are copied into the
 * model and drawn again. Clicked rows and offsets go through the model, while slider moves go
 * straight to SubtitleManager and are saved separately. Callbacks that can outlive the page reach
 * it through a weak pointer or a QPointer.
 */
#include "SidePanels/SubtitleTabPage.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Subtitle/SubtitleLayout.h"
#include "Subtitle/SubtitleManager.h"
#include "View/AdjustmentBrickControl.h"
#include "View/EqualizerControl.h"
#include "View/FlatButton.h"
#include "View/FlatTextField.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVDataStatistics/DataStaticConstant.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Setting/PlayerHelpers.h"
#include "Setting/SettingService.h"
#include "Subtitle/SubtitleService.h"

namespace {

const QString kSettingClick = QStringLiteral("wyv_player_setting_click");

void settingClick(DataStaticConstant::SettingActionId id) {
  DataStaticManager::shared().playAction(DataStaticConstant::textOf(id), kSettingClick);
}

QString localized(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

// The media's key for the automatic choice: a cloud file's name, a local
// file's path.
std::optional<QString> mediaKey() {
  // No hook and no open media both give none, which makes selectDefaultSubtitle leave everything
  // as it is. A cloud file without a name still gives a key, the empty string.
  const auto& kind = SubtitleEnvironment::shared().currentFileKind;
  const std::optional<jv::bridge::FileKind> file = kind ? kind() : std::nullopt;
  if (!file) return std::nullopt;
  if (file->isLocal()) return QString::fromStdString(file->asLocal().path);
  return QString::fromStdString(file->asCloud().file.name.value_or(std::string()));
}

// The lambdas keep the bare view model pointer. The page declares vm_ before model_, so the view
// model is built before these hooks and destroyed after them; keep that order of the members.
SubtitleTabModel::Hooks modelHooks(SubtitleVM* vm) {
  SubtitleTabModel::Hooks h;
  h.apply = [vm](const Subtitle& s, std::function<void(bool)> done) {
    vm->apply(s, std::move(done));
  };
  h.closeSubtitle = [vm](const Subtitle& s) { vm->subtitleService.closeSubtitle(s); };
  h.voteSubtitle = [vm](const Subtitle& s) { vm->subtitleService.voteSubtitle(s); };
  h.hideSubtitles = [] { SubtitleManager::shard().hideSubtitle(true, true); };
  h.showSubtitles = [] { SubtitleManager::shard().showHiddenFields(); };
  h.subtitlesHidden = [] { return SubtitleManager::shard().isHideSubtitle(); };
  h.setConfig = [](qint64 id, const QString& value) {
    const auto& set = SubtitleEnvironment::shared().setConfig;
    // Without an engine hook the result is -1.
    return set ? set(id, value) : -1;
  };
  h.storeOffset = [](double seconds) { SettingService::setSubtitleOffset(seconds); };
  h.trace = [](const QString& line) { logger().trace(line); };
  return h;
}

}  // namespace

// The hooks are made twice because self_ is declared after model_ and does not exist yet when
// model_ is initialized. The body then replaces the model by one whose applied hook can reach the
// page. build() has to precede the three calls after it, which write to the widgets it creates.
SubtitleTabPage::SubtitleTabPage(QWidget* parent)
    : QWidget(parent),
      vm_(std::make_unique<SubtitleVM>()),
      model_(modelHooks(vm_.get())),
      self_(std::make_shared<SubtitleTabPage*>(this)) {
  setObjectName(QStringLiteral("subtitleTab"));
  std::weak_ptr<SubtitleTabPage*> weak = self_;
  SubtitleTabModel::Hooks hooks = modelHooks(vm_.get());
  hooks.applied = [weak](const Subtitle& s, bool ok) {
    if (auto self = weak.lock()) (*self)->subtitleApplied(s, ok);
  };
  model_ = SubtitleTabModel(std::move(hooks));
  build();
  restoreSettings();
  applyLanguage();
  applyTheme(0);
  refreshList();
}

SubtitleTabPage::~SubtitleTabPage() {
  // This runs before the members are destroyed, so the subscriptions end while the view model
  // still exists. Resetting self_ then makes each later lock() of the weak pointers fail, and
  // callbacks still held elsewhere do nothing.
  for (const jv::rx::Disposable& d : disposeBag_) d.dispose();
  self_.reset();
}

void SubtitleTabPage::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  const auto button = [this](const char* name) {
    auto* b = new FlatButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(26, 22);
    return b;
  };
  selectSubtitleLabel_ = label("selectSubtitleLabel");
  column->addWidget(selectSubtitleLabel_);
  tableView_ = new QListWidget(this);
  tableView_->setObjectName(QStringLiteral("subtitleTableView"));
  tableView_->setFocusPolicy(Qt::NoFocus);
  // Qt's own selection is off because paintSelection marks the chosen row by colour from
  // model_.selectIndex, which also changes without a click.
  tableView_->setSelectionMode(QAbstractItemView::NoSelection);
  tableView_->setUniformItemSizes(true);
  column->addWidget(tableView_);
  connect(tableView_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { rowClicked(tableView_->row(item)); });
  addSubtitleBtn_ = new FlatButton(this);
  addSubtitleBtn_->setObjectName(QStringLiteral("addSubtitleBtn"));
  addSubtitleBtn_->setFixedHeight(30);
  addSubtitleBtn_->isHoverEnabled = true;
  column->addWidget(addSubtitleBtn_);
  // The click is reported even when no openSubtitleFile is set.
  addSubtitleBtn_->setTarget(this, [this](FlatButton*) {
    if (openSubtitleFile) openSubtitleFile();
    settingClick(DataStaticConstant::SettingActionId::addSubtitle);
  });

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(8);
  subtitlePositionLabel_ = label("subtitlePositionLabel");
  subtitleTopButton_ = button("subtitleTopButton");
  positionSlider_ = new EqualizerControl(this);
  positionSlider_->setObjectName(QStringLiteral("subtitlePostionProgressbar"));
  subtitleBottomButton_ = button("subtitleBottomButton");
  subtitleFontLabel_ = label("subtitleFontLabel");
  subtitleSmallButton_ = button("subtitleSmallButton");
  sizeSlider_ = new EqualizerControl(this);
  sizeSlider_->setObjectName(QStringLiteral("subtitleSizeProgressbar"));
  subtitleBigButton_ = button("subtitleBigButton");
  for (EqualizerControl* slider : {positionSlider_, sizeSlider_}) {
    slider->setStyle(1);
    slider->setMinValue(0);
    slider->setMaxValue(100);
    slider->positiveColor = Qt::transparent;
    slider->setFixedHeight(22);
    // The filter lets eventFilter see the mouse button released on a slider, which is when its
    // value is saved.
    slider->installEventFilter(this);
  }
  subtitleSpeedLabel_ = label("subtitleSpeedLabel");
  offsetControl_ = new AdjustmentBrickControl(this);
  offsetControl_->setObjectName(QStringLiteral("subtitleAdjustmentControl"));
  offsetControl_->showsTitle = false;
  offsetControl_->referenceValue = 0;
  offsetControl_->minValue = -SubtitleTabModel::kOffsetLimit;
  offsetControl_->maxValue = SubtitleTabModel::kOffsetLimit;
  offsetControl_->unit = QStringLiteral("s");
  offsetControl_->setFixedHeight(22);
  offsetControl_->setValue(0);  // before it is observed: nothing goes to the engine
  offsetField_ = new FlatTextField(this);
  offsetField_->setObjectName(QStringLiteral("subtitleTextField"));
  offsetField_->setFixedWidth(64);
  grid->addWidget(subtitlePositionLabel_, 0, 0, 1, 4);
  grid->addWidget(subtitleTopButton_, 1, 0);
  grid->addWidget(positionSlider_, 1, 1, 1, 2);
  grid->addWidget(subtitleBottomButton_, 1, 3);
  grid->addWidget(subtitleFontLabel_, 2, 0, 1, 4);
  grid->addWidget(subtitleSmallButton_, 3, 0);
  grid->addWidget(sizeSlider_, 3, 1, 1, 2);
  grid->addWidget(subtitleBigButton_, 3, 3);
  grid->addWidget(subtitleSpeedLabel_, 4, 0, 1, 4);
  grid->addWidget(offsetControl_, 5, 0, 1, 3);
  grid->addWidget(offsetField_, 5, 3);
  column->addLayout(grid);
  column->addStretch(1);

  subtitleTopButton_->setTarget(this, [this](FlatButton*) { resetSubtitlePostion(true); });
  subtitleBottomButton_->setTarget(this, [this](FlatButton*) { resetSubtitlePostion(false); });
  subtitleSmallButton_->setTarget(this, [this](FlatButton*) { resetFontSize(false); });
  subtitleBigButton_->setTarget(this, [this](FlatButton*) { resetFontSize(true); });
  connect(positionSlider_, &EqualizerControl::valueChanged, this,
          [this](double v) { positionChanged(v); });
  connect(sizeSlider_, &EqualizerControl::valueChanged, this, [this](double v) { sizeChanged(v); });
  // Each change of the control, by hand or by a typed value, passes through offsetChanged, and the
  // field shows the text it returns. QLineEdit::setText does not emit textEdited, so this does not
  // come back as typing.
  connect(offsetControl_, &AdjustmentBrickControl::valueChanged, this,
          [this](double v) { offsetField_->setText(model_.offsetChanged(v)); });
  // While the user types, the text is checked and may raise a tip; the value is handed on once
  // editing has finished.
  connect(offsetField_, &QLineEdit::textEdited, this, [this] { offsetTextChanged(false); });
  connect(offsetField_, &QLineEdit::editingFinished, this, [this] { offsetTextChanged(true); });
  // The control got its 0 before valueChanged was connected, so the field's first text is set by
  // hand.
  offsetField_->setText(SubtitleTabModel::formatOffset(offsetControl_->value()));
}

// Loads the stored size and position into both the sliders and SubtitleManager. A stored size of
// "80.0" puts the slider at 30, and sizeChanged turns that back into 80.
void SubtitleTabPage::restoreSettings() {
  SubtitleManager& subtitles = SubtitleManager::shard();
  const Common& common = Common::shared();
  // The size is stored as the size itself, often with a fraction.
  const double size =
      subtitle_layout::sizeSliderForStoredText(common.getSettingInfo(QStringLiteral("fontsize")));
  sizeSlider_->setValue(size);
  // Called directly, so the manager gets the size whether or not the slider signals a value set by
  // code.
  sizeChanged(size);
  const double position = subtitle_layout::positionForStoredText(
      common.getSettingInfo(QStringLiteral("subtitlePositionKey")));
  subtitles.setSliderDoubleValue(position);
  subtitles.placeBottomField();
  positionSlider_->setValue(position);
}

void SubtitleTabPage::positionChanged(double value) {
  SubtitleManager& subtitles = SubtitleManager::shard();
  subtitles.setSliderDoubleValue(value);
  subtitles.placeBottomField();
}

void SubtitleTabPage::sizeChanged(double value) {
  SubtitleManager& subtitles = SubtitleManager::shard();
  // The slider's 0 to 100 stands for sizes 50 to 150. The sum is undone by sizeSliderForStoredText
  // on restoring, so the 50 has to agree in both places.
  subtitles.setSize(value + 50);
  subtitles.placeBottomField();
}

// Jumps to an end of the range, 0 for the top and 100 for the bottom. It saves at once, since a
// button press brings no mouse release on the slider that would do it.
void SubtitleTabPage::resetSubtitlePostion(bool top) {
  const double v = top ? 0 : 100;
  positionSlider_->setValue(v);
  positionChanged(v);
  SubtitleManager::saveSettingInfo(QStringLiteral("subtitlePositionKey"), QString::number(v));
  settingClick(DataStaticConstant::SettingActionId::subtitlePosition);
}

// Jumps to the largest or smallest size. What is saved is the manager's size and not the slider's
// value: the big button sets the slider to 100, the size to 150 and stores "150.0"; the small one
// stores "50.0".
void SubtitleTabPage::resetFontSize(bool big) {
  const double v = big ? 100 : 0;
  SubtitleManager& subtitles = SubtitleManager::shard();
  sizeSlider_->setValue(v);
  sizeChanged(v);
  // The frame is computed from the widget the subtitle field lies on, so this is skipped while
  // there is no field or it has no parent.
  if (QWidget* view = subtitles.bottomCenterTextField()
                          ? subtitles.bottomCenterTextField()->parentWidget()
                          : nullptr) {
    subtitles.updateSubtitleFrame(QRectF(view->rect()));
  }
  SubtitleManager::saveSettingInfo(QStringLiteral("fontsize"),
                                   QString::number(subtitles.size(), 'f', 1));
  settingClick(DataStaticConstant::SettingActionId::subtitleFontSize);
}

// Both values are read back from SubtitleManager, which the drag has kept current through
// positionChanged and sizeChanged; a size slider let go at 30 stores "80.0". The event is passed
// on to the base class, so the slider still handles its own release.
bool SubtitleTabPage::eventFilter(QObject* watched, QEvent* event) {
  // A slider let go: its value is saved (dragging only moves the text).
  if (event->type() == QEvent::MouseButtonRelease) {
    SubtitleManager& subtitles = SubtitleManager::shard();
    if (watched == positionSlider_) {
      SubtitleManager::saveSettingInfo(QStringLiteral("subtitlePositionKey"),
                                       QString::number(subtitles.sliderDoubleValue()));
      settingClick(DataStaticConstant::SettingActionId::subtitlePosition);
    } else if (watched == sizeSlider_) {
      SubtitleManager::saveSettingInfo(QStringLiteral("fontsize"),
                                       QString::number(subtitles.size(), 'f', 1));
      settingClick(DataStaticConstant::SettingActionId::subtitleFontSize);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SubtitleTabPage::popoverDidClose() {
  SubtitleManager::saveSettingInfo(QStringLiteral("subtitlePositionKey"),
                                   QString::number(SubtitleManager::shard().sliderDoubleValue()));
}

// Clearing the focus makes the line edit emit editingFinished, so a typed offset is applied just
// as with the Return key.
void SubtitleTabPage::mousePressEvent(QMouseEvent* event) {
  // A click on the background ends the offset's editing.
  if (QWidget* focus = QApplication::focusWidget(); focus == offsetField_)
    offsetField_->clearFocus();
  QWidget::mousePressEvent(event);
}

// The model judges the text and this method shows the outcome. When "2s" is ended, the control is
// set to 2, whose change sends "2000.0" to the engine and writes "2.0s" into the field. When "700"
// is ended, the control keeps its value and the range tip appears.
void SubtitleTabPage::offsetTextChanged(bool ended) {
  const SubtitleTabModel::OffsetInput input = SubtitleTabModel::offsetTyped(
      offsetField_->text(), ended, [this](double seconds) { offsetControl_->setValue(seconds); });
  // Stays empty for accepted input, which ends the method without a tip.
  QString tip;
  if (input == SubtitleTabModel::OffsetInput::notANumber)
    tip = localized("subtitle_offset_format_error");
  if (input == SubtitleTabModel::OffsetInput::outOfRange) tip = SubtitleTabModel::rangeTip();
  if (tip.isEmpty()) return;
  if (showTipLabel) {
    showTipLabel(tip);
  } else {
    TipLabel::showTipLabel(offsetField_, tip, jv::rx::MainThreadScheduler::instance());
  }
}

// ---------------------------------------------------------------------------
// The list

void SubtitleTabPage::beginHandleSubtitle(const std::function<void(std::function<void()>)>& defer) {
  // Numbers this start, so that a deferred load can tell whether a newer media has opened since.
  const quint64 start = ++starts_;
  SubtitleManager::shard().hideSubtitle(false, true);
  currentFile_.clear();
  QPointer<SubtitleTabPage> guard(this);
  // The list is drawn again on the next turn of the event loop, by when the selection has been
  // cleared below. The page is the timer's context, so its destruction cancels the call.
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->refreshList();
  });
  SubtitleService& service = vm_->subtitleService;
  // The identifiers kept in the service belong to the previous media and are dropped before the
  // new load begins.
  service.subGCID.reset();
  service.subtitleName.reset();
  service.fileGCID.reset();
  service.fileName.reset();
  // -1 names no row, so none is highlighted until the automatic choice or the user picks one.
  model_.selectIndex = -1;
  model_.applySelectedSubtitle();
  // Without this, each opened media would add another pair of subscriptions, and one new list
  // would be handled, and its last entry applied, several times.
  for (const jv::rx::Disposable& d : disposeBag_) d.dispose();
  disposeBag_.clear();
  // Audio has no subtitle list: the method returns before subscribing, and neither `defer` nor the
  // load is run. As the old subscriptions are already gone, emptying the view model's list no
  // longer reaches the page, so the model's copy is cleared and drawn by hand.
  if (isMusic ? isMusic() : player_helpers::getIsMusic()) {
    SubtitleService::subtitleListLoaded = false;
    vm_->subtitles.accept({});
    model_.list.clear();
    refreshList();
    return;
  }
  std::weak_ptr<SubtitleTabPage*> weak = self_;
  disposeBag_.push_back(vm_->subtitles.subscribe([weak](const std::vector<Subtitle>& list) {
    if (auto self = weak.lock()) {
      (*self)->model_.list = list;
      (*self)->refreshList();
    }
  }));
  // Set before the load starts, so it is in place when the view model has its list and wants the
  // automatic choice made.
  vm_->updateIndexBlock = [weak] {
    if (auto self = weak.lock()) (*self)->selectDefaultSubtitle();
  };
  // Here the new list comes with the wish to choose its last entry: with four entries, row 3 is
  // selected and applied. An empty list is skipped, as it has no last entry.
  disposeBag_.push_back(vm_->choseLastIndex.subscribe([weak](const std::vector<Subtitle>& list) {
    auto self = weak.lock();
    if (!self || list.empty()) return;
    (*self)->model_.list = list;
    (*self)->model_.selectIndex = static_cast<int>(list.size()) - 1;
    (*self)->model_.applySelectedSubtitle();
    (*self)->refreshList();
  }));
  // Runs maybe much later, so it checks that the page still exists and that no newer start has
  // happened. After two starts with both loads kept, the first holds 1 while starts_ is 2 and does
  // nothing; the second loads.
  auto load = [weak, start] {
    auto self = weak.lock();
    if (self && (*self)->starts_ == start) (*self)->vm_->loadSubtitles();
  };
  if (defer) {
    defer(std::move(load));
  } else {
    // Without `defer` the load is begun before this method returns.
    load();
  }
}

void SubtitleTabPage::selectDefaultSubtitle() {
  const std::optional<QString> key = mediaKey();
  if (!key) return;
  // The model takes the list the choice is made from, so that the index chooseDefault finds refers
  // to the same rows.
  model_.list = vm_->subtitles.value();
  const std::optional<Subtitle> choice = Subtitle::defaultSubtitle(*key, model_.list);
  const int index = model_.chooseDefault(choice);
  // The "off" entry is logged by its kind title and the others by their detail name; with no
  // choice the name is empty and the index -1.
  logger().debug(
      QStringLiteral("加载后 默认选择字幕 name = [%1] index = [%2]")
          .arg(choice ? (choice->is<Subtitle::Close>() ? choice->kindTitle() : choice->detailName())
                      : QString())
          .arg(index));
  QPointer<SubtitleTabPage> guard(this);
  // The view model's loading runs this method, possibly off the main thread. With the page as
  // context, the timer calls the lambda in the page's thread, where widgets may be touched; a
  // direct refreshList() here would lose that.
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->refreshList();
  });
}

// The new file is the last entry, so a returned count of 4 means row 3. If the choseLastIndex
// subscription has already selected that row, the index matches and the entry is not applied a
// second time.
void SubtitleTabPage::applySubtitleWithLocalPath(const QString& path) {
  if (path.isEmpty()) return;
  // Remembered until the next media opens, when beginHandleSubtitle clears it.
  currentFile_ = path;
  const qsizetype n = vm_->addLocalSubtitle(path);
  model_.list = vm_->subtitles.value();
  if (model_.selectIndex != static_cast<int>(n) - 1) {
    // No media list subscription yet (the tab came after the open).
    model_.selectIndex = static_cast<int>(n) - 1;
    model_.applySelectedSubtitle();
  }
  refreshList();
}

void SubtitleTabPage::rowClicked(int row) {
  // A click on the row already chosen gives false and changes nothing. Otherwise the rows
  // themselves stay the same, so new colours are enough and the list is not rebuilt.
  if (!model_.userSelected(row)) return;
  paintSelection();
}

// Makes one item per entry in the order of model_.list. Row numbers serve as indexes into that
// list everywhere else, so no entry may be skipped or sorted here.
void SubtitleTabPage::refreshList() {
  tableView_->clear();
  for (const Subtitle& s : model_.list) {
    QString text = s.kindTitle();
    if (!s.detailName().isEmpty()) text += QStringLiteral(" - ") + s.detailName();
    // Given the list widget as parent, the item appends itself and is owned by it; clear() above
    // deletes the old ones.
    auto* item = new QListWidgetItem(text, tableView_);
    item->setToolTip(text);
    // The row height has to match the 30 per row of listHeight. From six rows on, its 165 shows
    // five and a half of them, and the rest is reached by scrolling.
    item->setSizeHint(QSize(0, 30));
  }
  tableView_->setFixedHeight(SubtitleTabModel::listHeight(model_.list.size()));
  setControlsEnabled(model_.controlsEnabled());
  // Has to come last, because the items just made carry no colours yet.
  paintSelection();
}

void SubtitleTabPage::paintSelection() {
  const bool light = theme_ == 1;
  for (int row = 0; row < tableView_->count(); ++row) {
    QListWidgetItem* item = tableView_->item(row);
    // With a selectIndex of -1 no row matches and all take the theme's plain colour.
    const bool selected = row == model_.selectIndex;
    item->setData(Qt::UserRole, selected);
    item->setForeground(selected ? QColor(0x50, 0xA5, 0xFF)
                                 : (light ? QColor(34, 34, 34) : QColor(Qt::white)));
  }
}

// Covers the position, size and offset controls. The list and the add button are left out, so a
// first file can still be added while the list is empty.
void SubtitleTabPage::setControlsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           subtitleTopButton_, subtitleBottomButton_, subtitleBigButton_, subtitleSmallButton_,
           positionSlider_, sizeSlider_, offsetControl_, offsetField_}) {
    w->setEnabled(enabled);
  }
}

// Reports the result at once and shows the tip 300 ms later. lastSubtitle changes at that later
// moment too, so a choice made within the 300 ms is still compared with the entry applied earlier.
// A failure leaves lastSubtitle as it was.
void SubtitleTabPage::subtitleApplied(const Subtitle& subtitle, bool ok) {
  DataStaticManager::shared().subtitleCloseClick(subtitle, ok);
  QPointer<SubtitleTabPage> guard(this);
  // The context is the application and not the page, so the timer survives the page; the guard is
  // what stops the lambda from using a destroyed one.
  QTimer::singleShot(300, qApp, [guard, ok, subtitle] {
    if (!guard) return;
    const QString text =
        localized(ok ? "subtitle_load_success_title" : "subtitle_load_failed_title");
    if (guard->showResultTip) guard->showResultTip(text);
    if (ok) guard->model_.lastSubtitle = subtitle;
  });
}

void SubtitleTabPage::reportSubtitleSidebarShow() const {
  DataStaticManager::shared().subtitleSidebarShow(model_.list);
}

void SubtitleTabPage::applyLanguage() {
  selectSubtitleLabel_->setText(localized("subtitle_select_title"));
  addSubtitleBtn_->setTitle(localized("subtitle_open_local_title"));
  subtitlePositionLabel_->setText(localized("subtitle_position_title"));
  subtitleFontLabel_->setText(localized("subtitle_size_title"));
  subtitleSpeedLabel_->setText(localized("subtitle_speed_title"));
  // The rows' texts are fixed when the items are made, so they are built again along with the
  // labels.
  refreshList();
}

void SubtitleTabPage::applyTheme(int theme) {
  // Stored first, because paintSelection below reads it. 1 is the light theme; any other value
  // gives the dark colours.
  theme_ = theme;
  const bool light = theme == 1;
  const QString text = light ? QStringLiteral("#222222") : QStringLiteral("#FFFFFF");
  for (QLabel* l :
       {selectSubtitleLabel_, subtitlePositionLabel_, subtitleFontLabel_, subtitleSpeedLabel_}) {
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text));
  }
  tableView_->setStyleSheet(
      QStringLiteral("QListWidget { background: transparent; border: none; color: %1; }")
          .arg(text));
  // The add button looks the same in both themes, black on nearly opaque white.
  addSubtitleBtn_->setTitleColor(Qt::black);
  addSubtitleBtn_->setBackgroundColor(QColor(255, 255, 255, 230));
  addSubtitleBtn_->setActiveBackgroundColor(QColor(255, 255, 255, 242));
  // The arrows are narrow literals read back as UTF-8, so they rely on the compiler encoding such
  // literals in UTF-8.
  const std::pair<FlatButton*, const char*> glyphs[] = {{subtitleTopButton_, "\u2191"},
                                                        {subtitleBottomButton_, "\u2193"},
                                                        {subtitleSmallButton_, "A-"},
                                                        {subtitleBigButton_, "A+"}};
  for (const auto& [b, g] : glyphs) {
    b->setTitle(QString::fromUtf8(g));
    b->setTitleColor(QColor(text));
  }
  const QColor knob = light ? QColor(0x44, 0x44, 0x44) : QColor(0xD8, 0xD8, 0xD8);
  for (EqualizerControl* slider : {positionSlider_, sizeSlider_}) {
    slider->setVernierColor(knob);
    slider->update();
  }
  offsetControl_->negativeColor = light ? QColor(0xA5, 0xD1, 0xFF) : QColor(0xA0, 0xCF, 0xFF);
  offsetControl_->positiveColor = QColor(0x50, 0xA5, 0xFF);
  // The two colours above are plain members whose assignment draws nothing, hence the explicit
  // refresh.
  offsetControl_->refresh();
  offsetField_->setStyleSheet(
      QStringLiteral("color: %1;")
          .arg(light ? QStringLiteral("rgba(0,0,0,102)") : QStringLiteral("#CACACA")));
  // The rows carry their own foreground colours, so the new style sheet alone would not recolour
  // them.
  paintSelection();
}
