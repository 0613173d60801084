// The open-URL window: what OK and Cancel end the sheet with, its trimmed
// address, Escape, and both buttons without a main window.
#include "Controller/OpenURLWindowController.h"

#include <gtest/gtest.h>

#include <QTest>

#include "Main/MainController.h"
#include "platform/testing/FakeSystemLog.h"

namespace {

// Supplies the one thing endSheet asks of the main window controller, a window that is not null.
// The widget is borrowed and must outlive the host.
class SheetHost : public MainWindowController {
 public:
  explicit SheetHost(QWidget* w) : window_(w) {}
  QWidget* window() const override { return window_; }

 private:
  QWidget* window_;
};

class OpenURLWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.resize(600, 400);
    main.show();
    setMainController(&host);
  }
  void TearDown() override {
    setMainController(nullptr);
    // Must run while `main` is alive: beginSheet made `main` the sheet's parent, and a QWidget
    // deletes its children, so the shared window would otherwise be deleted by `main` and then
    // again by its holder.
    OpenURLWindowController::resetShared();
  }
  void begin(OpenURLWindowController& sheet) {
    codes.clear();
    // The codes are gathered in a list, so an end reported twice would show up as two entries and
    // not pass for one.
    sheet.beginSheet(&main, [this](int code) { codes << code; });
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  }

  QWidget main;
  SheetHost host{&main};
  QList<int> codes;
};

TEST_F(OpenURLWindowTest, OkAndCancel) {
  OpenURLWindowController& sheet = OpenURLWindowController::shard();
  EXPECT_EQ(&OpenURLWindowController::shard(), &sheet);
  struct Case {
    const char* name;
    QString text;
    std::function<void(OpenURLWindowController&)> act;
    QList<int> codes;
    bool open;
  };
  // An empty code list means the callback must not run at all. The "return" case presses the key
  // in the field and reaches OK through the dialog's default button; "escape" and "close" arrive
  // through reject().
  const Case cases[] = {
      {"blank ok", " \t\n ", [](OpenURLWindowController& s) { s.okButton->click(); }, {}, true},
      {"ok",
       "  http://a/b.mp4 \n",
       [](OpenURLWindowController& s) { s.okButton->click(); },
       {0},
       false},
      {"any text", "not a url", [](OpenURLWindowController& s) { s.clickOk(); }, {0}, false},
      {"return",
       "x",
       [](OpenURLWindowController& s) { QTest::keyClick(s.urlTextField, Qt::Key_Return); },
       {0},
       false},
      {"blank cancel",
       " \n",
       [](OpenURLWindowController& s) { s.cancelButton->click(); },
       {-1},
       false},
      {"cancel", "x", [](OpenURLWindowController& s) { s.clickCancel(); }, {-1}, false},
      {"escape",
       "x",
       [](OpenURLWindowController& s) { QTest::keyClick(s.urlTextField, Qt::Key_Escape); },
       {-1},
       false},
      {"close", "x", [](OpenURLWindowController& s) { s.close(); }, {-1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The blank OK case leaves the sheet open, so it is hidden first and the next begin really
    // shows it. Hiding ends nothing: the callback still pending is simply replaced.
    sheet.hide();
    begin(sheet);
    sheet.setUrlString(c.text);
    // The field keeps blanks and line ends as given; trimming happens only when urlString() reads
    // it.
    EXPECT_EQ(sheet.urlTextField->text(), c.text);
    c.act(sheet);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(sheet.isVisible(), c.open);
  }
  // The sheet is closed by now, and the address can still be set and read.
  sheet.setUrlString("  http://a/b.mp4 \n");
  EXPECT_EQ(sheet.urlString(), "http://a/b.mp4");
}

TEST_F(OpenURLWindowTest, WithoutAMainWindowBothButtonsOnlyClose) {
  // Takes away the host that SetUp installed. The widget `main` still exists and still becomes the
  // sheet's parent; only the controller is gone, and that alone keeps the codes empty.
  setMainController(nullptr);
  OpenURLWindowController sheet;
  for (const bool ok : {true, false}) {
    begin(sheet);
    sheet.setUrlString("http://a/b.mp4");
    ok ? sheet.clickOk() : sheet.clickCancel();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(codes.isEmpty());
  }
}

TEST_F(OpenURLWindowTest, TypingEditsTheFieldAndIsLogged) {
  auto log = std::make_shared<jv::testing::FakeSystemLog>();
  jv::SystemLog::install(log);
  OpenURLWindowController sheet;
  begin(sheet);
  sheet.urlTextField->setFocus();
  QTest::keyClicks(sheet.urlTextField, "a b");
  QTest::keyClick(sheet.urlTextField, Qt::Key_Left);
  // After "a b" the cursor stands at 3, Left moves it to 2, and the space goes in before the b,
  // giving two spaces. Three typed characters and this one make the four DidChange lines; Left
  // edits nothing.
  QTest::keyClick(sheet.urlTextField, Qt::Key_Space);
  EXPECT_EQ(sheet.urlTextField->text(), "a  b");
  EXPECT_TRUE(sheet.isVisible());
  QStringList lines;
  for (const auto& e : log->entries()) lines << e.message;
  EXPECT_EQ(lines.first(), "BeginEditing");
  EXPECT_EQ(lines.count("DidChange"), 4);
  jv::SystemLog::install(nullptr);
}

}  // namespace
