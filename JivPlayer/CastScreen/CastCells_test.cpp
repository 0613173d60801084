/*
 * Binds the two kinds of device cell and the section header to hand-made rows and checks what
 * their widgets then show: text, hidden flags, picture names, geometry, colours and running
 * animations. The cast situation comes from one shared fake, so a test changes the fake's fields
 * first and binds the cell afterwards. Work that the cells queue on the main queue runs only when
 * the test drains it, which is why animation counts and header titles are read after a drain.
 * Theme, language, facts and app configuration are shared by the whole process, so the fixture
 * sets them before a test and puts them back after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <cfloat>

#include "CastScreen/CastFacts.h"
#include "CastScreen/CastOtherServiceCell.h"
#include "CastScreen/CastQJTVServiceItem.h"
#include "CastScreen/CastServiceSectionItem.h"
#include "CastScreen/QjCastColor.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/ViewLayer.h"
#include "JVConfigService/AppConfigService.h"
#include "JVConfigService/FolderConfigProvider_test_util.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/testing/TestHome.h"

namespace {

using jv::testing::TestHome;

// Answers straight from its fields, and assigning to them notifies nobody. A row's own queries see
// a change at once, while a cell is bound again with configure before its new look is checked.
class FakeFacts : public CastFacts {
 public:
  bool isCastting() const override { return castting; }
  // Without the null check a row that has no device would count as connected whenever `current` is
  // null too. The comparison is by pointer, so a second device built with the same name is not the
  // current one.
  bool isCurrentConnect(const QJUpnpDevicePtr& device) const override {
    return device && device == current;
  }
  QString lastCastDeviceCID() const override { return lastCID; }
  QString lastCastQJDeviceCID() const override { return lastQJCID; }
  bool castPanelHidden() const override { return panelHidden; }

  bool castting = false;
  QJUpnpDevicePtr current;
  QString lastCID, lastQJCID;
  bool panelHidden = true;
};

// One name feeds three fields: device("a") has the uuid "a" and the custom identity "uuid:a", and
// it is the identity that has to equal lastCID or lastQJCID for the row to count as last used.
QJUpnpDevicePtr device(const QString& name, qint64 state = 0) {
  auto d = std::make_shared<QJUpnpDevice>();
  d->friendlyName = name;
  d->uuid = name;
  d->customIdentity = QStringLiteral("uuid:") + name;
  d->setState(state);
  return d;
}

// A null device is allowed and names the row "unknow"; a test that needs another name for such a
// row sets friendlyName itself afterwards.
CastRowItemPtr row(const QJUpnpDevicePtr& device, double height = 40,
                   DeviceStatu kind = DeviceStatu::unkown) {
  auto r = std::make_shared<CastRowItem>();
  r->deviceInfo = device;
  r->friendlyName = device ? device->friendlyName : QStringLiteral("unknow");
  r->rowHeight = height;
  r->qjtvType = kind;
  return r;
}

QColor textColor(const QWidget* view) { return view->palette().color(QPalette::WindowText); }

class CastCellsTest : public ::testing::Test {
 protected:
  // The queue and the facts are installed before a test body builds its first cell. Simplified
  // Chinese is chosen because the expected texts below are written in it.
  void SetUp() override {
    main_ = std::make_shared<jv::DrainableQueue>();
    jv::MainQueue::install(main_);
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::zh_Hans, "JVLanguage");
    facts_ = std::make_shared<FakeFacts>();
    CastFacts::install(facts_);
    AppConfigService::resetShared();
    ThemeColorManager::shard().appTheme = AppTheme::dark;
  }
  void TearDown() override {
    // Runs what is still queued while the fake facts and the test's language are in place; after
    // the next lines it would meet neither.
    main_->drain();
    CastFacts::install(nullptr);
    AppConfigService::resetShared();
    LocalizableManager::shareInstance().setLanguage(LocalizableLanguage::en, "JVLanguage");
    ThemeColorManager::shard().appTheme = AppTheme::dark;
  }

  // Runs what the cells queued on the main queue (their animations).
  int rotations(QWidget* icon) {
    // configure only queues the rotation, so without this drain the count would still be that of
    // the previous binding. An icon that has no layer counts as 0 animations.
    main_->drain();
    const ViewLayer* layer = ViewLayer::existing(icon);
    return layer ? layer->animationCount() : 0;
  }

  TestHome home_;
  std::shared_ptr<jv::DrainableQueue> main_;
  std::shared_ptr<FakeFacts> facts_;
};

// Eight colour providers, each read under the light and the dark theme, make the sixteen.
TEST_F(CastCellsTest, TheSixteenColours) {
  struct Case {
    const char* name;
    // A pointer to a data member that is itself callable: `colors.*c.provider` picks the member
    // and the trailing `()` runs it.
    QjCastColor::Provider QjCastColor::*provider;
    QColor light, dark;
  };
  const auto grey = [](int v, float a = 1) {
    QColor c(v, v, v);
    c.setAlphaF(a);
    return c;
  };
  const Case cases[] = {
      {"titleColor", &QjCastColor::titleColor, grey(85), grey(255)},
      {"headLineColor", &QjCastColor::headLineColor, grey(151, 0.2f), grey(147, 0.25f)},
      {"secondaryColor", &QjCastColor::secondaryColor, grey(85), grey(216)},
      {"describeColor", &QjCastColor::describeColor, grey(102), grey(202)},
      {"brandColor", &QjCastColor::brandColor, QColor(80, 165, 255), QColor(40, 145, 255)},
      {"cellBGColor", &QjCastColor::cellBGColor, grey(255, 0.7f), grey(255, 0.15f)},
      {"imageBGColor", &QjCastColor::imageBGColor, grey(68), grey(202)},
      {"enableImageBGColor", &QjCastColor::enableImageBGColor, grey(135), grey(101)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built before the theme is switched, so one object has to give both the light and the dark
    // value. A provider that fixed its colour at construction would fail one of the two checks.
    const QjCastColor colors;
    ThemeColorManager::shard().appTheme = AppTheme::light;
    EXPECT_EQ((colors.*c.provider)(), c.light);
    ThemeColorManager::shard().appTheme = AppTheme::dark;
    EXPECT_EQ((colors.*c.provider)(), c.dark);
  }
}

TEST_F(CastCellsTest, RowDefaultsAndTheLastDevice) {
  const CastRowItem fresh;
  EXPECT_EQ(fresh.rowHeight, 40);
  EXPECT_DOUBLE_EQ(fresh.progress, 6.34);
  EXPECT_TRUE(fresh.showLastUsing);
  EXPECT_TRUE(fresh.enableClickCellEvent);
  EXPECT_EQ(fresh.qjtvType, DeviceStatu::unkown);
  EXPECT_EQ(fresh.trengthenType, TrengthenType::none);
  EXPECT_FALSE(fresh.isLastCastDevice());
  EXPECT_EQ(deviceStatuFromRaw(2), DeviceStatu::astray);
  // A raw value past astray (2) yields no kind at all instead of falling back to unkown.
  EXPECT_EQ(deviceStatuFromRaw(3), std::nullopt);

  // The same row object is asked again after each change of the facts, so the answer must be
  // worked out on every call and not kept from the first one.
  const auto r = row(device(QStringLiteral("a")));
  EXPECT_FALSE(r->isLastCastDevice());
  facts_->lastCID = QStringLiteral("uuid:a");
  EXPECT_TRUE(r->isLastCastDevice());
  EXPECT_FALSE(r->isLastCastQJDevice());
  facts_->lastQJCID = QStringLiteral("uuid:a");
  EXPECT_TRUE(r->isLastCastQJDevice());
  // lastCID is still "uuid:a" here, so only the emptied identity of the device can turn the answer
  // back to false.
  r->deviceInfo->customIdentity.clear();
  EXPECT_FALSE(r->isLastCastDevice());
}

TEST_F(CastCellsTest, StateLooksOfBothCells) {
  struct Case {
    qint64 state;
    bool shown;
    QString otherText, tvText, image;
    // Distance from the cell's right edge to the icon's left edge.
    int offset;
  };
  const Case cases[] = {
      {0, false, "", "", "", 0},
      {30002, false, "", "", "", 0},
      {30003, false, "", "", "", 0},
      {10000, true, "连接中", "连接中", "cast_panel_statu_transitioning", 60},
      {20000, true, "连接中", "连接中", "cast_panel_statu_transitioning", 60},
      {10001, true, "投屏中", "投屏中", "cast_panel_statu_linkking", 60},
      {20001, true, "投屏中", "投屏中", "cast_panel_statu_linkking", 60},
      {30001, true, "投屏中", "投屏中", "cast_panel_statu_linkking", 60},
      {10002, true, "失败  ", "失败", "cast_panel_statu_stop", 52},
      {20002, true, "失败  ", "失败", "cast_panel_statu_stop", 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const auto d = device(QStringLiteral("tv"), c.state);
    // The state shows only for the device that is the current connection; LastUsedAndUnknownStates
    // binds one in state 10001 that is not, and it stays blank.
    facts_->current = d;

    CastOtherServiceCell other;
    other.resize(228, 40);
    other.configure(row(d));
    EXPECT_EQ(other.descriptionLabel->isHidden(), !c.shown);
    EXPECT_EQ(other.statuIcon->isHidden(), !c.shown);
    EXPECT_TRUE(other.castBtn->isHidden());
    if (c.shown) {
      EXPECT_EQ(other.descriptionLabel->text(), c.otherText);
      EXPECT_EQ(CastDeviceCell::imageNameOf(other.statuIcon), c.image);
      // With the width of 228 the icon starts at 228 - 60 = 168, or at 228 - 52 = 176 for a
      // failure. The y of 13 centres its 14 pixels in the 40 high cell: 13 + 14 + 13 = 40.
      EXPECT_EQ(other.statuIcon->geometry(), QRect(228 - c.offset, 13, 14, 14));
    }
    // Only the two connecting states, 10000 and 20000, turn the icon. The row height of 40 matters
    // as well, since low rows do not rotate.
    EXPECT_EQ(rotations(other.statuIcon), c.state == 10000 || c.state == 20000 ? 1 : 0);

    CastQJTVServiceItem tv;
    tv.resize(228, 68);
    tv.configure(row(d, 68, DeviceStatu::normal));
    EXPECT_EQ(tv.castStatusLabel->isHidden(), !c.shown);
    EXPECT_EQ(tv.castStatusImage->isHidden(), !c.shown);
    if (c.shown) {
      EXPECT_EQ(tv.castStatusLabel->text(), c.tvText);
      EXPECT_EQ(tv.castStatusImage->geometry(), QRect(228 - c.offset, 41, 14, 14));
    }
  }
}

// The limit is strict: a height of 11 rotates and 10 does not. Text and icon show at every height,
// so only the animation depends on it.
TEST_F(CastCellsTest, RotationOnlyAboveHeightTen) {
  const auto d = device(QStringLiteral("tv"), 10000);
  facts_->current = d;
  for (double height : {40.0, 11.0, 10.0, 4.0}) {
    SCOPED_TRACE(height);
    CastOtherServiceCell cell;
    cell.resize(228, 40);
    // The height that counts is the row's. The widget itself stays 40 high throughout the loop.
    cell.configure(row(d, height));
    EXPECT_EQ(cell.descriptionLabel->text(), "连接中");
    EXPECT_FALSE(cell.statuIcon->isHidden());
    EXPECT_EQ(rotations(cell.statuIcon), height > 10 ? 1 : 0);
    // A second binding does not make it turn twice.
    cell.configure(row(d, height));
    EXPECT_EQ(rotations(cell.statuIcon), height > 10 ? 1 : 0);
  }
}

TEST_F(CastCellsTest, LastUsedAndUnknownStates) {
  // Not the current connection, but the last one cast to.
  const auto last = device(QStringLiteral("last"), 10001);
  facts_->lastCID = last->customIdentity;
  // State 10001 would read as casting on the current connection. Here the matching lastCID decides
  // instead, and the last-used text appears.
  CastOtherServiceCell lastCell;
  lastCell.configure(row(last));
  EXPECT_FALSE(lastCell.descriptionLabel->isHidden());
  EXPECT_EQ(lastCell.descriptionLabel->text(), "上次使用");
  EXPECT_FALSE(lastCell.statuIcon->isHidden());
  // The icon is unhidden together with the label, but this text comes without a picture, so its
  // name is empty.
  EXPECT_EQ(CastDeviceCell::imageNameOf(lastCell.statuIcon), "");
  CastOtherServiceCell otherCell;
  otherCell.configure(row(device(QStringLiteral("other"), 10001)));
  EXPECT_TRUE(otherCell.descriptionLabel->isHidden());
  EXPECT_TRUE(otherCell.statuIcon->isHidden());

  // A state outside the table.
  facts_->lastCID.clear();
  // 12345 has no look of its own. Making the device current forces the cells to look the state up,
  // and clearing lastCID above rules out the last-used text.
  const auto odd = device(QStringLiteral("odd"), 12345);
  facts_->current = odd;
  CastQJTVServiceItem tv;
  tv.configure(row(odd, 68, DeviceStatu::normal));
  EXPECT_TRUE(tv.castStatusImage->isHidden());
  EXPECT_TRUE(tv.castStatusLabel->isHidden());
  // The fallback text is set on a label that stays hidden, so text and visibility have to be
  // checked separately.
  EXPECT_EQ(tv.castStatusLabel->text(), "default");
  CastOtherServiceCell plain;
  plain.configure(row(odd));
  EXPECT_TRUE(plain.descriptionLabel->isHidden());
  EXPECT_TRUE(plain.statuIcon->isHidden());
  // Same device and state as `plain`; the kind astray is the only difference, so it alone brings
  // up the last-used text, even with no last device recorded.
  CastOtherServiceCell remembered;
  remembered.configure(row(odd, 40, DeviceStatu::astray));
  EXPECT_FALSE(remembered.descriptionLabel->isHidden());
  EXPECT_EQ(remembered.descriptionLabel->text(), "上次使用");
  EXPECT_EQ(CastDeviceCell::imageNameOf(remembered.statuIcon), "");
}

TEST_F(CastCellsTest, TVRowKinds) {
  struct Case {
    DeviceStatu kind;
    QString name, tooltip;
    bool tips, image, label, button, bottom, tipsIcon;
    QString buttonImage;
  };
  const Case cases[] = {
      {DeviceStatu::unkown, "ZubrekTV版", "", true, false, false, true, true, false,
       "cast_instalTutoria_btn"},
      {DeviceStatu::normal, "Box <1>", "Box <1>", false, true, true, false, false, false,
       "cast_statu_unknow"},
      {DeviceStatu::astray, "Box <1>", "Box <1>", true, false, true, false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    CastQJTVServiceItem tv;
    tv.resize(228, 106);
    // Only the normal row has a device. The other two start out named "unknow": the astray row
    // gets its name on the next line, while the unkown row keeps it and must show the fixed title
    // from the table instead.
    auto r = row(c.kind == DeviceStatu::normal ? device(QStringLiteral("Box <1>")) : nullptr, 106,
                 c.kind);
    if (c.kind == DeviceStatu::astray) r->friendlyName = QStringLiteral("Box <1>");
    tv.configure(r);
    EXPECT_EQ(tv.deviceName->text(), c.name);
    EXPECT_EQ(tv.deviceName->textFormat(), Qt::PlainText);
    EXPECT_EQ(tv.deviceName->toolTip(), c.tooltip);
    EXPECT_EQ(!tv.tipsLabel->isHidden(), c.tips);
    EXPECT_EQ(!tv.castStatusButton->isHidden(), c.button);
    EXPECT_EQ(!tv.bottomBackgroundView->isHidden(), c.kind != DeviceStatu::normal);
    EXPECT_EQ(!tv.deviceNameTipsIcon->isHidden(), c.tipsIcon);
    EXPECT_EQ(tv.tipsLabel->font().pointSizeF(), 12);
    if (!c.buttonImage.isEmpty()) {
      EXPECT_EQ(CastDeviceCell::imageNameOf(tv.castStatusButton), c.buttonImage);
    }
    if (c.kind == DeviceStatu::unkown) {
      EXPECT_EQ(tv.tipsLabel->text(), "电视端安装并打开ZubrekTV，即可连接");
    }
    if (c.kind == DeviceStatu::astray) {
      EXPECT_EQ(tv.tipsLabel->text(),
                "您连接过该设备，请确认电视/"
                "盒子已安装并打开ZubrekTV，并确保电脑和电视在同一个Wi-Fi网络下");
      EXPECT_EQ(tv.castStatusLabel->text(), "上次使用");
      EXPECT_EQ(tv.deviceNameTipsIcon->toolTip(), "未检测到Box <1>");
      // Rebinding the same cell must clear the text left by the first binding, not merely skip
      // writing a new one.
      r->showLastUsing = false;
      tv.configure(r);
      EXPECT_EQ(tv.castStatusLabel->text(), "");
    }
  }
}

// The tutorial button needs both the row's flag and the recommended section's title. The second
// case lacks the flag and the third has the flag under another title, and both stay hidden.
TEST_F(CastCellsTest, SectionHeaderAndTutorialButton) {
  struct Case {
    QString name;
    bool ask, shown;
  };
  const Case cases[] = {
      {"推荐投屏方式", true, true},
      {"推荐投屏方式", false, false},
      {"其他投屏方式", true, false},
      {"解决方案", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    CastServiceSectionItem header;
    EXPECT_TRUE(header.InstallationTutorialButton->isHidden());
    auto r = std::make_shared<CastRowItem>();
    r->friendlyName = c.name;
    r->showInstallationTutorialButton = c.ask;
    header.configure(r);
    // The header waits for the main queue even when bound there.
    EXPECT_TRUE(header.headerTitle->text().isEmpty());
    main_->drain();
    EXPECT_EQ(header.headerTitle->text(), c.name);
    EXPECT_EQ(!header.InstallationTutorialButton->isHidden(), c.shown);
  }
  CastServiceSectionItem header;
  ThemeColorManager::shard().appTheme = AppTheme::light;
  // The light theme is applied by a direct call. For the dark one only the notification is posted,
  // which proves that the header observes it.
  header.updateTheme();
  EXPECT_EQ(textColor(header.headerTitle), QColor(85, 85, 85));
  ThemeColorManager::shard().appTheme = AppTheme::dark;
  jv::NotificationCenter::defaultCenter().post(ThemeColorManager::themeChangedNotification);
  EXPECT_EQ(textColor(header.headerTitle), QColor(202, 202, 202));
}

TEST_F(CastCellsTest, Tags) {
  struct Case {
    const char* name;
    QByteArray config;  // empty: no configuration file
    QStringList shown;
  };
  // An empty list counts as not configured and brings back the three built-in tags, whereas an
  // empty text inside a list ends it there: "A", "", "C" shows just "A".
  const Case cases[] = {
      {"built in", {}, {"官方推荐", "稳定流畅", "在线字幕"}},
      {"configured none", R"({"cast": {"qjtv_tags": []}})", {"官方推荐", "稳定流畅", "在线字幕"}},
      {"configured", R"({"cast": {"qjtv_tags": ["A", "BB"]}})", {"A", "BB"}},
      {"stops at an empty text", R"({"cast": {"qjtv_tags": ["A", "", "C"]}})", {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared and home_ lasts for the whole test, so both the loaded configuration
    // and the file of the previous case must go before the next one.
    AppConfigService::resetShared();
    const QString folder = home_.dataHome() + QStringLiteral("/JivPlayer/");
    QFile::remove(folder + QStringLiteral("AppConfig/config.dat"));
    if (!c.config.isEmpty())
      TestHome::writeFile(folder + QStringLiteral("AppConfig/config.dat"), c.config);
    AppConfigService::setupAppConfigService(
        std::make_shared<jv::testing::FolderConfigProvider>(folder), QStringLiteral("u"),
        QStringLiteral("external"));
    // configure is never called: the constructor already lays out the tags, so the configuration
    // has to be set up before this line.
    CastQJTVServiceItem tv;
    const auto tags = tv.customTagsView->findChildren<QWidget*>(QStringLiteral("castTag"),
                                                                Qt::FindDirectChildrenOnly);
    // Fatal on purpose, because the loop indexes c.shown by the number of tags found.
    ASSERT_EQ(tags.size(), c.shown.size());
    qreal x = 0;
    for (int i = 0; i < tags.size(); ++i) {
      const auto* label = tags[i]->findChild<QLabel*>(QStringLiteral("castTagLabel"));
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), c.shown[i]);
      // A tag is its text's width plus 8, and the next one starts 8 further on. Texts 20 and 30
      // wide give frames at x 0, width 28, and x 36, width 38. x keeps its fraction and only the
      // compared frame is rounded, so rounding errors do not add up.
      const qreal w = QFontMetricsF(label->font()).horizontalAdvance(c.shown[i]) + 8;
      EXPECT_EQ(tags[i]->geometry(), QRectF(x, 0, w, 18).toRect());
      EXPECT_EQ(ViewLayer::of(tags[i]).cornerRadius(), 4);
      EXPECT_EQ(label->font().pointSizeF(), 10);
      x += w + 8;
    }
  }
}

TEST_F(CastCellsTest, Hover) {
  const QColor brand = QjCastColor().brandColor();
  const auto d = device(QStringLiteral("r"), 10001);
  CastOtherServiceCell cell;
  cell.configure(row(d));
  // No cast: the button shows under the pointer on every row.
  cell.mouseEntered();
  EXPECT_EQ(ViewLayer::of(&cell).borderWidth(), 1);
  EXPECT_EQ(ViewLayer::of(&cell).borderColor(), brand);
  EXPECT_EQ(ViewLayer::of(&cell).cornerRadius(), 4);
  EXPECT_FALSE(cell.castBtn->isHidden());
  cell.mouseExited();
  // Leaving sets the smallest normalised positive double, not 0, so a comparison with 0 would fail
  // here.
  EXPECT_EQ(ViewLayer::of(&cell).borderWidth(), DBL_MIN);
  EXPECT_TRUE(cell.castBtn->isHidden());

  // Casting to this row's renderer with the panel shown: its status stays.
  facts_->castting = true;
  // All three facts matter together: casting, the panel on screen and this row's device being
  // current. The state is still 10001, so hovering must leave the status alone.
  facts_->panelHidden = false;
  facts_->current = d;
  cell.configure(row(d));
  cell.mouseEntered();
  EXPECT_TRUE(cell.castBtn->isHidden());
  EXPECT_FALSE(cell.statuIcon->isHidden());
  cell.mouseExited();
  EXPECT_FALSE(cell.statuIcon->isHidden());

  // A failed renderer, or another one, offers the button and hides the icon.
  d->setState(10002);
  // Setting the state on the device is not enough; the cell is bound again so that it shows the
  // failure before the pointer enters.
  cell.configure(row(d));
  cell.mouseEntered();
  EXPECT_FALSE(cell.castBtn->isHidden());
  EXPECT_TRUE(cell.statuIcon->isHidden());
  cell.mouseExited();
  EXPECT_TRUE(cell.castBtn->isHidden());
  EXPECT_FALSE(cell.statuIcon->isHidden());  // follows the shown label

  // TV rows of kind unkown and astray get the border only.
  for (DeviceStatu kind : {DeviceStatu::unkown, DeviceStatu::astray}) {
    CastQJTVServiceItem tv;
    tv.configure(row(nullptr, 106, kind));
    // Taken after configure, because the two kinds start differently: the button already shows on
    // the unkown row and is hidden on the astray one. Hovering must change neither.
    const bool buttonHidden = tv.castStatusButton->isHidden();
    tv.mouseEntered();
    EXPECT_EQ(ViewLayer::of(&tv).borderWidth(), 1);
    EXPECT_EQ(tv.castStatusButton->isHidden(), buttonHidden);
    tv.mouseExited();
    EXPECT_EQ(tv.castStatusButton->isHidden(), buttonHidden);
  }
}

// Qt guesses whether a tooltip is rich text, so a name that looks like markup needs escaping
// there, while the label is switched to plain text and holds the name unchanged.
TEST_F(CastCellsTest, NamesStayPlainText) {
  const QString name = QStringLiteral("<b>Room</b> <img src=x>");
  CastOtherServiceCell cell;
  cell.configure(row(device(name)));
  EXPECT_EQ(cell.deviceName->textFormat(), Qt::PlainText);
  EXPECT_EQ(cell.deviceName->text(), name);
  // Reads the tooltip as HTML the way Qt would; getting the exact name back shows that its tags
  // were escaped and not interpreted.
  QTextDocument tooltip;
  tooltip.setHtml(cell.deviceName->toolTip());
  EXPECT_EQ(tooltip.toPlainText(), name);
  // Angle brackets alone do not trigger escaping: this name comes back untouched, which is also
  // the tooltip that TVRowKinds expects.
  EXPECT_EQ(CastDeviceCell::plainToolTip(QStringLiteral("Box <1>")), "Box <1>");
}

TEST_F(CastCellsTest, ButtonsCallTheRowsAction) {
  int clicks = 0;
  auto r = row(device(QStringLiteral("r")));
  r->mouseDownHandler = [&] { ++clicks; };
  CastOtherServiceCell cell;
  cell.configure(r);
  cell.castBtn->click();
  EXPECT_EQ(clicks, 1);
  for (DeviceStatu kind : {DeviceStatu::unkown, DeviceStatu::normal, DeviceStatu::astray}) {
    CastQJTVServiceItem tv;
    r->qjtvType = kind;
    // The row is the same object with a changed kind, so it is bound again before the action runs.
    // The count goes from 1 to 2 over the three kinds.
    tv.configure(r);
    tv.castStatusButtonAction();
  }
  EXPECT_EQ(clicks, 2);  // only the normal row
}

TEST_F(CastCellsTest, ThemeColoursOfTheCells) {
  for (AppTheme theme : {AppTheme::light, AppTheme::dark}) {
    ThemeColorManager::shard().appTheme = theme;
    const QjCastColor colors;
    // Built after the theme is set and never bound, so these colours must come from the
    // constructor.
    CastOtherServiceCell cell;
    EXPECT_EQ(textColor(cell.deviceName), colors.titleColor());
    EXPECT_EQ(textColor(cell.descriptionLabel), colors.secondaryColor());
    EXPECT_EQ(ViewLayer::of(&cell).backgroundColor(), colors.cellBGColor());
    CastQJTVServiceItem tv;
    // The tips have their own pair of colours: plain white in the dark theme, where describeColor
    // is 202, and 0.4 * 255 = 102 in the light one.
    EXPECT_EQ(textColor(tv.tipsLabel),
              theme == AppTheme::dark ? QColor(Qt::white) : QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    EXPECT_EQ(ViewLayer::of(tv.bottomBackgroundView).backgroundColor(), colors.cellBGColor());
  }
}

}  // namespace
