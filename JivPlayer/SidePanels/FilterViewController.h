// The style-filter side panel: the colour looks of FilterImage.plist as a
// two-column grid of thumbnails; a click applies a look and remembers its
// name, the look in force is marked, the cell under the pointer is
// highlighted. The panel slides in from the window's right edge and out
// again (0.3 s) by itself.
//
// applyFilter() and currentFilterName() are class-level: the main menu
// applies looks through them with or without a panel. What they need of
// the window (the tip, the panel to mark) is registered in windowHooks().
//
// Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

#include "Setting/SettingTypes.h"
#include "Setting/StyleFilterList.h"

class QGridLayout;
class QLabel;
class QScrollArea;
class FilterViewController;

// One cell: thumbnail and name. Its background reports a press, the pointer
// entering and the pointer leaving.
class FilterViewItem : public QWidget {
  Q_OBJECT
 public:
  enum class MouseState { normal = 0, horover = 1, press = 2 };
  static constexpr int kWidth = 102;
  static constexpr int kHeight = 100;

  explicit FilterViewItem(QWidget* parent = nullptr);

  QString name;  // the look's identity
  std::optional<QString> filterColorImagePath;
  MouseState itemState() const { return state_; }
  void setItemState(MouseState state);
  // Recolours the label for the state (the theme may have changed).
  void redraw();

  QLabel* filterImageView = nullptr;
  QLabel* filterLabelName = nullptr;

 signals:
  void mouseDown();
  void mouseEntered();
  void mouseExited();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  MouseState state_ = MouseState::normal;
};

class FilterViewController : public QWidget {
 public:
  static constexpr int kWidth = 2 * FilterViewItem::kWidth + 40 + 16;
  static constexpr int kSlideMs = 300;

  // What applyFilter() and the panel need of the main window.
  struct WindowHooks {
    // The top-left tip with a ready text.
    std::function<void(const QString& text)> showTip;
    // The panel to mark after a look was applied, when there is one.
    QPointer<FilterViewController> panel;
  };
  static WindowHooks& windowHooks();

  // The name of the look shown as selected, one for the process.
  static std::optional<QString>& selectedFilterName();
  // Applies `filter`: at once the selected name and the play statistics'
  // look id; on the main queue the engine's colour filter, the settings
  // store's look, the tip, the count and the panel's marks.
  static void applyFilter(const FilterModel& filter);
  static std::optional<QString> currentFilterName() { return style_filter::currentFilterName(); }

  // `resources` holds FilterImage.plist and the tables (tests give their
  // own); the list is read once, here.
  explicit FilterViewController(QWidget* parent = nullptr,
                                const QString& resources = style_filter::resourcesPath());

  // Moves the panel to `frame` in 0.3 s and calls `done` there; tests
  // replace it.
  std::function<void(QWidget* panel, const QRect& frame, std::function<void()> done)> animate;
  // The window's width and its resign-first-responder step.
  std::function<int()> windowWidth;
  std::function<void()> checkResignFirstResponder;

  // Whether the panel is slid out.
  bool panelHidden() const { return hidden_; }
  // Slides in when out, out when in.
  void animationFilterView();
  // Slides out when in.
  void hideFilterView();
  void selectFilterItemView(const QString& name);
  void enterFullScreen();
  void exitFullScreen();
  void applyTheme();
  void applyLanguage();

  const QVector<StyleFilterEntry>& dataArray() const { return dataArray_; }
  QVector<FilterViewItem*> items() const { return items_; }
  QLabel* titleTextField() const { return titleTextField_; }
  int titleTopDistance() const { return titleTop_; }

 private:
  bool shown() const;
  void chooseItem(FilterViewItem* item);
  void hoverItem(FilterViewItem* item, bool entered);
  void markByPath(const QString& path);
  void slide(bool in, bool resign);

  QVector<StyleFilterEntry> dataArray_;
  QVector<FilterViewItem*> items_;
  QLabel* titleTextField_ = nullptr;
  QWidget* horizonLine_ = nullptr;
  QScrollArea* scrollView_ = nullptr;
  QGridLayout* grid_ = nullptr;
  int titleTop_ = 35;
  bool hidden_ = true;
};
