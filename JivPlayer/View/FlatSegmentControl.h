// The flat tab strip of the settings panel: a row of equal tabs, one
// selected, with 1-point gaps. A click on another tab (press and release
// over the same tab) selects it and sends the control's action (the
// callable `action`, with the control); `selectedIndex` is already updated.
//
// Assigning titles rebuilds the tabs after the current event (on the main
// queue); an empty list keeps the tabs there are, and resizing the control
// leaves existing tabs where they are. Setting `selectedIndex` from code
// restyles nothing until updateLayers(), and an index past the end selects
// no tab. The colours are the owner's (the control knows no themes).
//
// Unlike the other flat controls, colour changes are not shown at once:
// a tab's fill and title colour move from what is on screen to their new
// value over 0.25 s, the toolkit's usual implicit animation. Titles are
// centred across their tab and hang from the top of their frame.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class FlatSegmentControl : public QWidget {
 public:
  explicit FlatSegmentControl(QWidget* parent = nullptr);

  // ---- Looks; each setter restyles at once.
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& c) { backgroundColor_ = c, updateLayers(); }
  QColor textColor() const { return textColor_; }
  void setTextColor(const QColor& c) { textColor_ = c, updateLayers(); }
  QColor activeTextColor() const { return activeTextColor_; }
  void setActiveTextColor(const QColor& c) { activeTextColor_ = c, updateLayers(); }
  QColor tabColor() const { return tabColor_; }
  void setTabColor(const QColor& c) { tabColor_ = c, updateLayers(); }
  QColor activeTabColor() const { return activeTabColor_; }
  void setActiveTabColor(const QColor& c) { activeTabColor_ = c, updateLayers(); }
  QColor pressedTabColor() const { return pressedTabColor_; }
  void setPressedTabColor(const QColor& c) { pressedTabColor_ = c, updateLayers(); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size, updateLayers(); }

  QString fontFamily = QStringLiteral("PingFangSC-Regular");
  int selectedIndex = 0;
  double seperatorWidth = 1;
  double cornerRadius = 4;
  bool isSetupDone = false;
  bool mouseInside = false;
  std::function<void(FlatSegmentControl*)> action;

  QStringList titles() const { return titles_; }
  // Queues the rebuild of the tabs on the main queue.
  void setTitles(const QStringList& titles);

  // One tab as it stands: its frame, its title and the colours it has (or
  // is on its way to), with the colours it started from.
  struct Tab {
    QRectF frame;
    QString title;
    QColor fill;
    QColor titleColor;
    quint64 generation = 0;  // which build made it
    QColor fromFill;
    QColor fromTitleColor;
  };
  const std::vector<Tab>& tabs() const { return tabs_; }

  void awakeFromNib();
  void setupTabs();
  void updateLayers();
  // The tab under a point of the control, none over a gap or outside.
  std::optional<int> tabAt(QPointF point) const;
  QFont titleFont() const;
  // What tab `i` shows now, part way through a colour change.
  QColor shownFill(int i) const;
  QColor shownTitleColor(int i) const;
  // The colour change: 0.25 s from the last restyle (tests set its time).
  QVariantAnimation* colourAnimation() const { return colourAnimation_; }
  static constexpr int kColourAnimationMs = 250;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QColor backgroundColor_ = Qt::transparent;
  QColor textColor_;
  QColor activeTextColor_ = Qt::white;
  QColor tabColor_ = QColor::fromRgbF(1, 1, 1, 0.6f);
  QColor activeTabColor_ = QColor::fromRgbF(0.3172f, 0.6452f, 0.9998f, 1);
  QColor pressedTabColor_ = QColor::fromRgbF(1, 1, 1, 0.9f);
  double fontSize_ = 13;
  QStringList titles_{QStringLiteral("Item1"), QStringLiteral("Item2"), QStringLiteral("Item3")};
  std::vector<Tab> tabs_;
  quint64 generation_ = 0;
  // The tab last pressed (its build and index); it names that tab until
  // another unselected tab is pressed or the tabs are rebuilt.
  std::optional<std::pair<quint64, int>> pressedTabLayer_;
  QVariantAnimation* colourAnimation_ = nullptr;
  bool freshTabs_ = false;
  // Starts the move from what is on screen to each tab's colours.
  void animateColours();
  double colourProgress() const;
};
