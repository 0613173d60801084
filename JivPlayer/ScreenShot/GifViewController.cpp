/*
 * Builds the capture panel, its notices, the preview and the size list, and carries out what
 * GifCapture asks through the GifCaptureView methods. Input flows the other way: zoom-button
 * presses and size rows arrive as notifications, the two plain buttons as Qt signals, and they are
 * passed on to capture_. slide() sets coordinatesY and resizeGifView() turns it into a position,
 * so the two agree on whether the panel is shown. The notices and the preview are children of
 * content_, not of the panel, which is why they are placed, raised and deleted separately.
 */
#include "ScreenShot/GifViewController.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMovie>
#include <QPainter>

#include "ScreenShot/CaptureShare.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Main/ShellNotifications.h"
#include "JVPublic/Common.h"

namespace {

constexpr int kPanelWidth = 560;
constexpr int kPanelHeight = 150;

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

QColor themeColor(int id, int state = 0) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(id), static_cast<EnumShowState>(state));
}

// HexArgb keeps the alpha, which a plain colour name would drop: half-transparent black becomes
// "#80000000", a form Qt style sheets accept.
QString colorCss(const QColor& c) { return c.name(QColor::HexArgb); }

// A button title drawn bold at `points` in a theme colour.
void styleTitle(QPushButton* button, int points, const QColor& color) {
  QFont font = button->font();
  font.setBold(true);
  font.setPixelSize(points);
  button->setFont(font);
  // The sheet names no font, so the bold font set above stays in force. Replacing the whole sheet
  // on each call also drops the previous colour.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: transparent; border: none; }")
          .arg(colorCss(color)));
}

}  // namespace

GifViewController::GifViewController(QWidget* content, GifCaptureHost& host,
                                     jv::rx::Scheduler& scheduler,
                                     std::function<QRect()> playerFrame, CaptureShare& share)
    : QWidget(content), content_(content), playerFrame_(std::move(playerFrame)), share_(share) {
  setObjectName(QStringLiteral("gifView"));
  // A QWidget subclass without its own paintEvent() paints a style sheet background only with this
  // attribute set; applyTheme() relies on it for the panel's rounded background.
  setAttribute(Qt::WA_StyledBackground);
  resize(kPanelWidth, kPanelHeight);

  titleTextField = new QLabel(this);
  titleTextField->setGeometry(20, 10, 240, 22);
  ratioButton = new QPushButton(this);
  ratioButton->setObjectName(QStringLiteral("ratioButton"));
  ratioButton->setGeometry(kPanelWidth - 150, 8, 130, 26);
  ratioButton->setFocusPolicy(Qt::NoFocus);
  ratioButton->setLayoutDirection(Qt::RightToLeft);  // the arrow after the title
  timeSlider = new QSlider(Qt::Horizontal, this);
  timeSlider->setGeometry(20, 44, kPanelWidth - 120, 20);
  timeSlider->setRange(0, 150);  // tenths of a second
  // The slider only displays the recorded time, so the user can't drag it.
  timeSlider->setEnabled(false);
  timeLabel = new QLabel(this);
  timeLabel->setGeometry(kPanelWidth - 90, 42, 70, 24);
  for (int i = 0; i < 4; ++i) {
    auto* mark = new QLabel(this);
    // The marks sit at thirds of the slider's 440 points: x is 20, 166, 313 and 460. Labels after
    // the first start 20 to the left, so a centred 40-wide label has its middle on the mark, as
    // 146 to 186 does for 166.
    const int x = 20 + (kPanelWidth - 120) * i / 3;
    mark->setGeometry(i == 0 ? x : x - 20, 66, 40, 16);
    mark->setAlignment(i == 0 ? Qt::AlignLeft : (i == 3 ? Qt::AlignRight : Qt::AlignHCenter));
    secondMarks.push_back(mark);
  }
  screenShotButton = new QJNSZMButton(this);
  screenShotButton->setObjectName(QStringLiteral("screenShotButton"));
  screenShotButton->setGeometry((kPanelWidth - 52) / 2, 88, 52, 52);
  shareButton = new QJNSZMButton(this);
  shareButton->setObjectName(QStringLiteral("shareButton"));
  shareButton->setGeometry(20, 98, 32, 32);
  closeButton = new QJNSZMButton(this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  closeButton->setGeometry(kPanelWidth - 52, 98, 32, 32);

  // The notices over the video, and the preview over the player view.
  textTipView = new QWidget(content_);
  textTipView->setObjectName(QStringLiteral("textTipView"));
  textTipView->setAttribute(Qt::WA_StyledBackground);
  auto* tipLayout = new QHBoxLayout(textTipView);
  tipLayout->setContentsMargins(14, 6, 14, 6);
  saveTextField = new QLabel(textTipView);
  downloadButton = new QPushButton(textTipView);
  downloadButton->setObjectName(QStringLiteral("downloadButton"));
  downloadButton->setFocusPolicy(Qt::NoFocus);
  downloadButton->setCursor(Qt::PointingHandCursor);
  tipLayout->addWidget(saveTextField);
  tipLayout->addWidget(downloadButton);
  textTipView->hide();
  progressView = new QWidget(content_);
  progressView->setObjectName(QStringLiteral("progressView"));
  progressView->setAttribute(Qt::WA_StyledBackground);
  auto* progressLayout = new QHBoxLayout(progressView);
  progressLayout->setContentsMargins(14, 6, 14, 6);
  progressIndicator = new QProgressBar(progressView);
  progressIndicator->setRange(0, 0);  // busy
  progressIndicator->setTextVisible(false);
  progressIndicator->setFixedSize(60, 8);
  makeGifTextField = new QLabel(progressView);
  progressLayout->addWidget(progressIndicator);
  progressLayout->addWidget(makeGifTextField);
  progressView->hide();
  previewBgView = new QWidget(content_);
  previewBgView->setObjectName(QStringLiteral("previewBgView"));
  previewBgView->setStyleSheet(QStringLiteral("background: black"));
  previewGifView = new QLabel(previewBgView);
  previewGifView->setAlignment(Qt::AlignCenter);
  previewGifView->setScaledContents(false);
  previewBgView->hide();

  // The size list, shown as a transient pop-up: a click elsewhere closes it.
  popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
  popover->setObjectName(QStringLiteral("sizePopover"));
  popOverController = new PopOverViewController(popover);
  popover->installEventFilter(this);

  // The widgets come first because GifCapture gets *this as its view and its calls land on them.
  // capture_ stays null until make_unique returns, so setters that read it test it first.
  capture_ = std::make_unique<GifCapture>(*this, host, scheduler);
  screenShotButton->type = capture_->type();

  QObject::connect(ratioButton, &QPushButton::clicked, this,
                   [this] { capture_->clickRatioButton(); });
  QObject::connect(downloadButton, &QPushButton::clicked, this,
                   [this] { capture_->clickDownload(); });

  auto& center = jv::NotificationCenter::defaultCenter();
  // Handlers capture a raw this, so the wrapper tests a QPointer before calling them. The tokens
  // are kept for the destructor to remove.
  const auto observe = [&](const char* name, std::function<void(const jv::Notification&)> handler) {
    QPointer<GifViewController> self(this);
    tokens_.push_back(center.addObserver(QString::fromLatin1(name),
                                         [self, handler](const jv::Notification& note) {
                                           if (self) handler(note);
                                         }));
  };
  observe(ShellNotifications::zmButtonMouseDown,
          [this](const jv::Notification& n) { buttonNotify(n, 0); });
  observe(ShellNotifications::zmButtonMouseEnter,
          [this](const jv::Notification& n) { buttonNotify(n, 1); });
  observe(ShellNotifications::zmButtonMouseExit,
          [this](const jv::Notification& n) { buttonNotify(n, 2); });
  // A sender that isn't a PopItemView, or a row without a label, leaves chosen empty, and the list
  // is closed with no size picked.
  observe(ShellNotifications::popItemMouseDown, [this](const jv::Notification& n) {
    auto* item = dynamic_cast<PopItemView*>(n.object.value<QObject*>());
    std::optional<QString> chosen;
    if (item && item->label) chosen = item->label->text();
    capture_->closePopover(chosen);
  });
  observe(ShellNotifications::settingBackgroundClick,
          [this](const jv::Notification&) { capture_->closePopover(); });
  observe(ShellNotifications::customViewMouseDown,
          [this](const jv::Notification&) { capture_->closePopover(); });
  QPointer<GifViewController> self(this);
  tokens_.push_back(center.addObserver(ThemeColorManager::themeChangedNotification,
                                       [self](const jv::Notification&) {
                                         if (self) self->capture_->themeChanged();
                                       }));
  tokens_.push_back(
      center.addObserver(QString::fromLatin1(LocalizableManager::Constant::languageChanged),
                         [self](const jv::Notification&) {
                           if (self) self->updateTexts();
                         }));
  // Watching content_ starts only now, since a resize makes eventFilter() place the notices and
  // read the preview, which must all exist.
  content_->installEventFilter(this);

  updateTexts();
  applyTheme();
  setCaptureImage(gif_capture::imageStart);
  setRatioArrow(gif_capture::imageArrowUp, 0);
  // The panel is put at its hidden place before the first slide, because slide() animates from
  // wherever pos() is.
  coordinatesY = -80;
  resizeGifView();
  hide();
}

GifViewController::~GifViewController() {
  // The observers and the content filter go first, so that no event reaches a half-destroyed
  // panel. content_ and the notices are raw pointers, so the panel has to be deleted while
  // content_ is still alive.
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  if (content_) content_->removeEventFilter(this);
  // GifCapture is destroyed while the notices and the preview still exist, so a view call from its
  // destructor finds them. By then capture_ already reads null.
  capture_.reset();
  // The notices and the preview lie in the window's content.
  delete textTipView;
  delete progressView;
  delete previewBgView;
}

void GifViewController::trace(const QString& line) { Common::log(line); }

// Sets the panel's fixed texts again in the current language. It runs on construction, on a
// language change and before each slide in; the size title, the time and the list entries are not
// touched here.
void GifViewController::updateTexts() {
  titleTextField->setText(L(capture_ ? capture_->panelTitleKey() : "capture_panel_title"));
  const char* marks[] = {"0", "5", "10", "15"};
  for (std::size_t i = 0; i < secondMarks.size(); ++i) {
    secondMarks[i]->setText(L("capture_panel_seconds").arg(QLatin1String(marks[i])));
  }
  saveTextField->setText(L("capture_panel_saved"));
  downloadButton->setText(L("capture_panel_reveal"));
  makeGifTextField->setText(L("capture_panel_making"));
  shareButton->setToolTip(L("capture_panel_share"));
  closeButton->setToolTip(L("capture_panel_close"));
  ratioButton->setToolTip(L("capture_panel_size"));
  // Setting the same picture again renews the tooltip, which setCaptureImage() picks by picture.
  setCaptureImage(screenShotButton->themeImageId());
  // New texts change the notices' widths. Their position is corrected by placeNotice(), which runs
  // again before either is shown.
  textTipView->adjustSize();
  progressView->adjustSize();
}

// Colours are written into the style sheets as text, so a theme change has no effect on the panel
// until every sheet is rebuilt here.
void GifViewController::applyTheme() {
  // The id selector keeps the background and the rounded corners on the panel itself; without it
  // the rule would apply to the child widgets too.
  setStyleSheet(QStringLiteral("#gifView { background: %1; border-radius: 6px; }")
                    .arg(colorCss(themeColor(44))));
  const QString label =
      QStringLiteral("color: %1; background: transparent").arg(colorCss(themeColor(45)));
  titleTextField->setStyleSheet(label);
  timeLabel->setStyleSheet(label);
  for (QLabel* mark : secondMarks) mark->setStyleSheet(label);
  saveTextField->setStyleSheet(label);
  makeGifTextField->setStyleSheet(label);
  const QString notice =
      QStringLiteral("background: %1; border-radius: 6px").arg(colorCss(themeColor(44)));
  textTipView->setStyleSheet(QStringLiteral("#textTipView { %1 }").arg(notice));
  progressView->setStyleSheet(QStringLiteral("#progressView { %1 }").arg(notice));
  // The title is passed back unchanged to renew its colour alone. downloadAvailable_ does the same
  // for the download button, which would otherwise lose its grey on a theme change.
  setRatioTitle(ratioTitle(), 0);
  setDownloadTitle(downloadAvailable_);
  setRatioArrow(gif_capture::imageArrowUp, 0);
  shareButton->setThemeImage(gif_capture::imageShare, 0);
  closeButton->setThemeImage(gif_capture::imageClose, 0);
  popOverController->updateTheme();
}

// ---- Place ---------------------------------------------------------------------

void GifViewController::placeNotice(QWidget* notice) {
  // The size must follow the current text before the notice is centred by its width.
  notice->adjustSize();
  // Just above the shown panel, over the bottom of the video.
  const int W = content_->width(), H = content_->height();
  // The 20 is the shown panel's distance from the bottom and the 8 a gap. In a content 720 high
  // with the 150-high panel, the notice's lower edge is at 720 - 178 = 542, and the panel's top at
  // 550.
  notice->move((W - notice->width()) / 2, H - (20 + height() + 8) - notice->height());
}

// Qt counts y downwards, so the distance from the bottom is subtracted from the height. For a
// content 720 high, coordinatesY 20 gives y = 550 and -80 gives y = 650. At 650 the top 70 rows
// are still inside the content, so the hidden state also needs hide().
void GifViewController::resizeGifView() {
  const int W = content_->width(), H = content_->height();
  // A running slide owns the position; moving the panel here would fight it. The slide calls this
  // method once more when it ends.
  if (!slideAnimation_ || slideAnimation_->state() != QAbstractAnimation::Running) {
    move((W - width()) / 2, H - static_cast<int>(coordinatesY) - height());
  }
  placeNotice(textTipView);
  placeNotice(progressView);
  if (previewBgView->isVisible()) {
    previewBgView->setGeometry(playerFrame_());
    previewGifView->setGeometry(previewBgView->rect());
  }
}

// Watches two objects: content_ for resizes and the popover for showing and hiding. Events are
// never swallowed here, only noted and passed to the base class.
bool GifViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::Resize) {
    // The owner's callback goes first, since it may move the player view, whose frame
    // resizeGifView() then reads for the preview.
    if (contentResized) contentResized();
    resizeGifView();
  } else if (watched == popover) {
    if (event->type() == QEvent::Show) capture_->popoverDidShow();
    if (event->type() == QEvent::Hide) capture_->popoverDidClose();
  }
  return QWidget::eventFilter(watched, event);
}

// Moves the panel in or out over 300 ms and calls done at the end. coordinatesY takes its final
// value at once, so isShownInWindow() already gives the new state while the panel is still moving.
void GifViewController::slide(bool in, std::function<void()> done) {
  // An animation stopped midway doesn't emit finished, so the interrupted slide neither hides the
  // panel nor calls its done.
  if (slideAnimation_) slideAnimation_->stop();
  coordinatesY = in ? 20 : -80;
  const int W = content_->width(), H = content_->height();
  if (in) {
    // The format may have been chosen since: the title names it.
    updateTexts();
    show();
    raise();
  }
  auto* animation = new QPropertyAnimation(this, "pos", this);
  animation->setDuration(300);
  animation->setStartValue(pos());
  animation->setEndValue(QPoint((W - width()) / 2, H - static_cast<int>(coordinatesY) - height()));
  QObject::connect(animation, &QPropertyAnimation::finished, this,
                   [this, in, done = std::move(done)] {
                     if (!in) hide();
                     // The end value was computed for the content's size at the start. This
                     // corrects the place if the content was resized meanwhile, and works because
                     // the animation is no longer Running when finished is emitted.
                     resizeGifView();
                     if (done) done();
                   });
  slideAnimation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Buttons --------------------------------------------------------------------

void GifViewController::buttonNotify(const jv::Notification& note, int kind) {
  QObject* object = note.object.value<QObject*>();
  if (!object) return;
  // The disk is asked each time, because the saved file can be moved or deleted after the capture.
  const bool fileThere = !capture_->imagePath.isEmpty() && QFileInfo::exists(capture_->imagePath);
  if (kind == 0) {
    GifCapture::Button button = GifCapture::Button::other;
    if (object == screenShotButton) button = GifCapture::Button::capture;
    if (object == shareButton) button = GifCapture::Button::share;
    if (object == closeButton) {
      button = GifCapture::Button::close;
      closeButton->setThemeImage(gif_capture::imageClose, 0);
    }
    if (button == GifCapture::Button::other) return;
    capture_->press(button, capture_->nowSeconds());
    // A press can change the capture's state, so the button's type is read again afterwards.
    screenShotButton->type = capture_->type();
    return;
  }
  const bool enter = kind == 1;
  if (object == shareButton && shareButton->isEnabled()) {
    if (!enter) {
      shareButton->setThemeImage(gif_capture::imageShare, 0);
    } else if (fileThere) {
      shareButton->setThemeImage(gif_capture::imageShare, 1);
    } else {
      // With no file to share, hovering disables the button instead of lighting it. Later hovers
      // are then ignored until setShareEnabled(true) is called.
      shareButton->setEnabled(false);
    }
  } else if (object == closeButton && closeButton->isEnabled()) {
    closeButton->setThemeImage(gif_capture::imageClose, enter ? 1 : 0);
  }
}

void GifViewController::setCaptureImage(int image) {
  screenShotButton->setThemeImage(image, 0);
  screenShotButton->type = capture_ ? capture_->type() : 0;
  // The tooltip follows the picture: a picture other than imageDone and imageAgain counts as the
  // start state.
  const char* tip = image == gif_capture::imageDone    ? "capture_panel_finish"
                    : image == gif_capture::imageAgain ? "capture_panel_again"
                                                       : "capture_panel_start";
  screenShotButton->setToolTip(L(tip));
}

void GifViewController::setCaptureEnabled(bool enabled) {
  screenShotButton->setEnabled(enabled);
  screenShotButton->type = capture_ ? capture_->type() : 0;
}
bool GifViewController::captureEnabled() const { return screenShotButton->isEnabled(); }
void GifViewController::setShareEnabled(bool enabled) { shareButton->setEnabled(enabled); }
void GifViewController::setCloseEnabled(bool enabled) { closeButton->setEnabled(enabled); }

void GifViewController::setRatioArrow(int image, int state) {
  arrowImage_ = image;
  arrowState_ = state;
  const QImage arrow =
      ThemeColorManager::image(static_cast<EnumImage>(image), static_cast<EnumShowState>(state));
  // A theme without this picture gives an empty icon, and the button shows its title alone.
  ratioButton->setIcon(arrow.isNull() ? QIcon() : QIcon(QPixmap::fromImage(arrow)));
  ratioButton->setIconSize(QSize(12, 12));
}

QString GifViewController::ratioTitle() const { return ratioButton->text(); }

void GifViewController::setRatioTitle(const QString& title, int state) {
  titleState_ = state;
  ratioButton->setText(title);
  styleTitle(ratioButton, 13, themeColor(45, state));
}

// The state is stored so that applyTheme() can repeat the call with new colours. The colour is all
// that changes here; the button stays clickable when grey.
void GifViewController::setDownloadTitle(bool available) {
  downloadAvailable_ = available;
  styleTitle(downloadButton, 19, available ? themeColor(26) : QColor(Qt::gray));
}

void GifViewController::setTimeLabel(const QString& text) { timeLabel->setText(text); }
// The slider counts tenths: 7.26 seconds becomes 72.6 and is rounded to 73. QSlider clamps values
// beyond its range, so anything over 15 seconds stays at the right end.
void GifViewController::setTimeSlider(double seconds) {
  timeSlider->setValue(qRound(seconds * 10));
}

// Placing comes before showing, so the notice doesn't appear at an old position first; raising
// lifts it over a preview that may cover the video.
void GifViewController::setProgressShown(bool shown) {
  placeNotice(progressView);
  progressView->setVisible(shown);
  if (shown) progressView->raise();
}

void GifViewController::setTipShown(bool shown) {
  placeNotice(textTipView);
  textTipView->setVisible(shown);
  if (shown) textTipView->raise();
}

void GifViewController::showGifPreview(const QString& path) {
  previewBgView->setGeometry(playerFrame_());
  previewGifView->setGeometry(previewBgView->rect());
  // The file may have been written again under the same path, so a new movie is made for each
  // preview. An invalid file leaves only the black background.
  delete movie_;
  movie_ = new QMovie(path, QByteArray(), previewGifView);
  if (!movie_->isValid()) {
    delete movie_;
    movie_ = nullptr;
    previewGifView->clear();
  } else {
    // Fitted into the player view, at the picture's shape.
    movie_->jumpToFrame(0);
    // The size is known only once a frame has been decoded, hence the jump to frame 0. A 400x200
    // picture in a 1000x700 view is scaled to 1000x500; smaller pictures are enlarged too.
    const QSize frame = movie_->currentImage().size();
    if (!frame.isEmpty())
      movie_->setScaledSize(frame.scaled(previewBgView->size(), Qt::KeepAspectRatio));
    previewGifView->setMovie(movie_);
    movie_->start();
  }
  previewBgView->show();
  previewBgView->raise();
  // Each raise() puts its widget on top, so the order of the calls gives the stack: preview
  // lowest, then the saved notice, then the panel.
  textTipView->raise();
  raise();
}

// Plays the file in a new ApngImageView over the black background. False means the file couldn't
// be opened; the background is already showing by then and stays until clearPreview().
bool GifViewController::showApngPreview(const QString& path, const QSizeF& imageSize) {
  previewBgView->setGeometry(playerFrame_());
  previewGifView->setGeometry(previewBgView->rect());
  previewBgView->show();
  // Deleting the old view sets the QPointer to null, so the early return below leaves no stale
  // pointer.
  if (apngImageView) {
    apngImageView->setPlay(false);
    delete apngImageView;
  }
  const auto image = ApngImage::open(path, -1, 1.0f);
  if (!image) return false;
  apngImageView = new ApngImageView(previewBgView);
  apngImageView->setGeometry(previewBgView->rect());
  apngImageView->imageSize = imageSize;
  apngImageView->frameRate = 0.1;
  apngImageView->setApngImage(image, 20);
  apngImageView->setPlay(true);
  apngImageView->show();
  previewBgView->raise();
  textTipView->raise();
  raise();
  return true;
}

// Ends either kind of preview and may be called when none is shown. The label lets go of the movie
// before the movie is deleted.
void GifViewController::clearPreview() {
  if (movie_) {
    previewGifView->setMovie(nullptr);
    delete movie_;
    movie_ = nullptr;
  }
  previewGifView->clear();
  previewBgView->hide();
  if (apngImageView) {
    apngImageView->setPlay(false);
    delete apngImageView;
  }
}

// ---- The size list ---------------------------------------------------------------

bool GifViewController::popoverShown() const { return popover->isVisible(); }

// The popover is a top-level window, so its place is given in screen coordinates: centred on the
// button and 4 points above it. A list 90 wide over the 130-wide button starts 20 to the right of
// the button's left edge.
void GifViewController::showPopover() {
  popover->resize(popOverController->size());
  const QPoint above =
      ratioButton->mapToGlobal(QPoint((ratioButton->width() - popover->width()) / 2, 0));
  popover->move(above.x(), above.y() - popover->height() - 4);
  popover->show();
}

// Hiding sends a Hide event, and eventFilter() reports that to capture_. A click elsewhere takes
// the same route, so both ways of closing are handled alike.
void GifViewController::closePopover() { popover->hide(); }

// The popover doesn't follow its content by itself, so it is resized whenever the number of rows
// may have changed.
void GifViewController::setSizeList(const QStringList& entries, const QString& current) {
  popOverController->currentString = current;
  popOverController->reloadItems(entries);
  popover->resize(popOverController->size());
}

// Rows are matched by their visible text, so the title must be spelled exactly as in the list;
// with no match no row stays marked.
void GifViewController::markSelectedSize(const QString& title) {
  for (PopItemView* row : popOverController->rows()) {
    row->isselect = row->label && row->label->text() == title;
    row->applyColors(false);
  }
}

// ---- Share ------------------------------------------------------------------------

void GifViewController::showShareMenu(const QString& path) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QStringList titles = CaptureShare::titles();
  // The index is cast to CaptureShare::Entry, so titles() must list its texts in the order of that
  // enum.
  for (int i = 0; i < titles.size(); ++i) {
    QAction* action = menu->addAction(titles[i]);
    QObject::connect(action, &QAction::triggered, this,
                     [this, i, path] { share_.choose(static_cast<CaptureShare::Entry>(i), path); });
  }
  // The menu deletes itself on closing, which turns this QPointer back to null.
  shareMenu = menu;
  menu->popup(shareButton->mapToGlobal(QPoint(0, shareButton->height())));
}
