#include "JVBasicService/NamedImage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class NamedImageTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = NamedImage::searchPaths(); }
  void TearDown() override { NamedImage::setSearchPaths(saved_); }

  static void savePixel(const QTemporaryDir& folder, const QString& name, QColor colour) {
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(colour);
    ASSERT_TRUE(pixel.save(QDir(folder.path()).filePath(name + ".png")));
  }

  QStringList saved_;
  QTemporaryDir first_;
  QTemporaryDir second_;
};

TEST_F(NamedImageTest, FoldersAreSearchedInOrder) {
  savePixel(first_, "logo", Qt::red);
  savePixel(second_, "logo", Qt::green);
  savePixel(second_, "only_second", Qt::blue);
  NamedImage::setSearchPaths({first_.path(), second_.path()});
  EXPECT_EQ(NamedImage::named("logo").pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(NamedImage::named("only_second").pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(NamedImageTest, MissingOrUnreadableGivesANullImage) {
  QFile broken(QDir(first_.path()).filePath("broken.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not an image");
  broken.close();
  savePixel(second_, "broken", Qt::green);
  savePixel(second_, "inner", Qt::green);
  QDir(second_.path()).mkdir("sub");
  NamedImage::setSearchPaths({first_.path(), second_.path()});

  EXPECT_TRUE(NamedImage::named("missing").isNull());
  EXPECT_TRUE(NamedImage::named("").isNull());
  // An unreadable file gives way to the next folder's image of that name.
  EXPECT_EQ(NamedImage::named("broken").pixelColor(0, 0), QColor(Qt::green));
  // A name is not a path.
  EXPECT_TRUE(NamedImage::named("sub/../inner").isNull());
}

TEST_F(NamedImageTest, ApplicationResourcesByDefault) {
  EXPECT_EQ(NamedImage::searchPaths(), QStringList{":/images"});
  EXPECT_TRUE(NamedImage::named("iSkarvel").isNull());  // this program has none
}

}  // namespace
