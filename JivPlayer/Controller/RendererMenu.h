// The main menu's video menu with its renderer submenu: automatic, software
// ("OpenGL") and GPU ("Metal") rendering. Each item carries the choice's
// fixed title (renderer_choice's titles) as its data, whatever language the
// menu shows; the renderer switch reads that title.
//
// Main thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

class QAction;
class QMenuBar;

class RendererMenu {
 public:
  // The object names the renderer switch finds the menus by.
  static constexpr const char* videoMenuName = "videoMenu";
  static constexpr const char* rendererMenuName = "rendererMenu";

  // Adds the video menu to `bar`; `choose` gets the fixed title of the item
  // the user picked.
  RendererMenu(QMenuBar& bar, std::function<void(const QString& title)> choose);

  // Reads the titles again (the language changed).
  void updateLocalizableText();

  QMenu* videoMenu() const { return video_; }
  QMenu* rendererMenu() const { return renderer_; }

 private:
  QPointer<QMenu> video_;
  QPointer<QMenu> renderer_;
};
