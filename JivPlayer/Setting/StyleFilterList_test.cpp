// The look list: a list written by python3's plistlib with the cases the
// reader must survive, the list the build ships with its colour tables, and
// the remembered name.
#include "Setting/StyleFilterList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/DefaultsStore.h"
#include "platform/testing/TestHome.h"

namespace {

bool writeWithPlistlib(const QString& path, const QString& pythonValue) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import plistlib,sys; plistlib.dump(%1, open(sys.argv[1],'wb'))")
               .arg(pythonValue),
           path});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

TEST(StyleFilterListTest, ReadsLooksInOrderAndSkipsWhatCannotBeShown) {
  QTemporaryDir resources;
  ASSERT_TRUE(resources.isValid());
  ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("filters")));
  QFile thumb(resources.filePath(QStringLiteral("filters/a.png")));
  ASSERT_TRUE(thumb.open(QIODevice::WriteOnly));
  thumb.close();
  ASSERT_TRUE(writeWithPlistlib(
      resources.filePath(QStringLiteral("FilterImage.plist")),
      QStringLiteral("[{'name':'原画质','title':'filter_name_original','image':'a.png','color':''},"
                     " 'not a look',"
                     " {'name':'A','image':'missing.png','color':'/filters/a.cube.png'},"
                     " {'name':'no colour'},"
                     " {'color':'/filters/x.png'},"
                     " {'name':'B','color':3},"
                     " {'name':'C','color':'/c.png','title':7}]")));
  const QVector<StyleFilterEntry> looks = style_filter::loadFilterList(resources.path());
  ASSERT_EQ(looks.size(), 3);
  EXPECT_EQ(looks[0].name, QStringLiteral("原画质"));
  EXPECT_EQ(looks[0].titleKey, QStringLiteral("filter_name_original"));
  EXPECT_EQ(looks[0].color, QString());  // the unfiltered look keeps the empty path
  EXPECT_EQ(looks[0].image, resources.filePath(QStringLiteral("filters/a.png")));
  EXPECT_EQ(looks[1].name, QStringLiteral("A"));
  EXPECT_EQ(looks[1].titleKey, QStringLiteral("A"));
  // The resources path followed directly by the value.
  EXPECT_EQ(looks[1].color, resources.path() + QStringLiteral("/filters/a.cube.png"));
  EXPECT_EQ(looks[1].image, QString());
  EXPECT_EQ(looks[2].color, resources.path() + QStringLiteral("/c.png"));
  EXPECT_EQ(looks[2].titleKey, QStringLiteral("C"));

  // A missing list, an empty one and one that is not an array read as empty.
  QTemporaryDir empty;
  EXPECT_TRUE(style_filter::loadFilterList(empty.path()).isEmpty());
  ASSERT_TRUE(
      writeWithPlistlib(empty.filePath(QStringLiteral("FilterImage.plist")), QStringLiteral("[]")));
  EXPECT_TRUE(style_filter::loadFilterList(empty.path()).isEmpty());
  ASSERT_TRUE(writeWithPlistlib(empty.filePath(QStringLiteral("FilterImage.plist")),
                                QStringLiteral("{'name':'A','color':''}")));
  EXPECT_TRUE(style_filter::loadFilterList(empty.path()).isEmpty());
}

TEST(StyleFilterListTest, TheShippedListNamesHaldTablesTheBuildMade) {
  const QVector<StyleFilterEntry> looks =
      style_filter::loadFilterList(QStringLiteral(JV_LOOKS_DIR));
  ASSERT_EQ(looks.size(), 6);
  EXPECT_EQ(looks.first().name, QStringLiteral("原画质"));
  EXPECT_TRUE(looks.first().color.isEmpty());
  for (const StyleFilterEntry& look : looks) {
    SCOPED_TRACE(look.name.toStdString());
    EXPECT_TRUE(look.titleKey.startsWith(QStringLiteral("filter_name_")));
    EXPECT_FALSE(QImage(look.image).isNull());
    if (look.color.isEmpty()) continue;
    const QImage table(look.color);
    EXPECT_EQ(table.size(), QSize(512, 512));
    // Not the identity table (entry i holds red i % 64, green i / 64 % 64,
    // blue i / 4096, each of 63 steps): the look changes colours.
    int changed = 0;
    for (int i = 0; i < 512 * 512; i += 97) {
      const QRgb got = table.pixel(i % 512, i / 512);
      const int r = (i % 64) * 255 / 63, g = (i / 64 % 64) * 255 / 63, b = (i / 4096) * 255 / 63;
      if (std::abs(qRed(got) - r) + std::abs(qGreen(got) - g) + std::abs(qBlue(got) - b) > 24)
        ++changed;
    }
    EXPECT_GT(changed, 100);
  }
}

TEST(StyleFilterListTest, TheRememberedNameIsATextOrNothing) {
  jv::testing::TestHome home;
  jv::DefaultsStore::setStandard(nullptr);
  EXPECT_EQ(style_filter::currentFilterName(), std::nullopt);
  style_filter::rememberFilterName(QStringLiteral("怀旧"));
  jv::DefaultsStore::setStandard(nullptr);  // read back from the file
  EXPECT_EQ(style_filter::currentFilterName(), QStringLiteral("怀旧"));
  jv::DefaultsStore::standard().set(QString::fromLatin1(style_filter::kCurrentFilterNameKey), 3);
  EXPECT_EQ(style_filter::currentFilterName(), std::nullopt);
  jv::DefaultsStore::setStandard(nullptr);
}

}  // namespace
