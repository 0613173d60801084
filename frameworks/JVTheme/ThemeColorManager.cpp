#include "JVTheme/ThemeColorManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <mutex>

#include "JVBasicService/NamedImage.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedInstance.h"

namespace {

// Creation state of the shared manager. `ready` is set once start-up has
// finished; while it runs, the creating thread holds creationMutex()
// (recursive, so that an observer of the first notice may call shard() and
// get the manager being started through `starting`), and other threads wait
// for it.
std::recursive_mutex& creationMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
std::atomic<ThemeColorManager*> ready{nullptr};
ThemeColorManager* starting = nullptr;                  // guarded by creationMutex()
std::shared_ptr<SystemAppearance> installedAppearance;  // guarded by creationMutex()

std::shared_ptr<SystemAppearance> appearanceSource() {
  std::lock_guard<std::recursive_mutex> guard(creationMutex());
  if (!installedAppearance) {
    // Like the manager, the portal's listener lives as long as the process:
    // it is never destroyed, so nothing of it runs after the application's
    // bus connections are gone. One listener serves every manager made
    // after a test dropped the one before.
    static PortalAppearance* const portal = new PortalAppearance;
    installedAppearance.reset(portal, [](SystemAppearance*) {});
  }
  return installedAppearance;
}

// The shared manager and the installed appearance are listed among the
// shared instances once, so that the tests drop them with the others.
void listShared() {
  static const bool listed = [] {
    jv::SharedInstances::add(&ready, [] { ThemeColorManager::resetShared(); });
    return true;
  }();
  (void)listed;
}

std::optional<qreal> mainScreenScale() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->devicePixelRatio();
}

}  // namespace

ThemeColorManager& ThemeColorManager::shard() {
  if (ThemeColorManager* manager = ready.load(std::memory_order_acquire)) return *manager;
  std::lock_guard<std::recursive_mutex> guard(creationMutex());
  if (ThemeColorManager* manager = ready.load(std::memory_order_relaxed)) return *manager;
  if (starting) return *starting;
  listShared();
  starting = new ThemeColorManager(appearanceSource());
  starting->startUp();
  ThemeColorManager* manager = starting;
  starting = nullptr;
  ready.store(manager, std::memory_order_release);
  return *manager;
}

void ThemeColorManager::resetShared(std::shared_ptr<SystemAppearance> appearance) {
  if (appearance) listShared();
  std::lock_guard<std::recursive_mutex> guard(creationMutex());
  delete ready.exchange(nullptr, std::memory_order_acq_rel);
  installedAppearance = std::move(appearance);
}

bool ThemeColorManager::isDarkMode() { return appearanceSource()->isDarkMode(); }

QColor ThemeColorManager::color(EnumUiObject object, EnumShowState state) {
  return shard().getColorById(object, state);
}

QImage ThemeColorManager::image(EnumImage image, EnumShowState state) {
  return shard().getImageById(image, state);
}

ThemeColorManager::ThemeColorManager(std::shared_ptr<SystemAppearance> appearance)
    : appearance_(std::move(appearance)) {}

ThemeColorManager::~ThemeColorManager() { appearance_->setChangeHandler(nullptr); }

void ThemeColorManager::startUp() {
  observerSystemAppearance();
  currentSystemTheme();
}

void ThemeColorManager::observerSystemAppearance() {
  appearance_->setChangeHandler([this] { currentSystemTheme(); });
}

void ThemeColorManager::currentSystemTheme() {
  systemTheme = appearance_->isDarkMode() ? SystemTheme::dark : SystemTheme::light;
  desktopPrefersLight_ = systemTheme == SystemTheme::light && appearance_->prefersLight();
  applyAndPost();
}

void ThemeColorManager::initTheme() {
  const std::optional<QString> stored = jv::DefaultsStore::standard().string(appearanceKey);
  if (!stored) {
    userTheme = UserSelectTheme::system;
  } else if (const std::optional<UserSelectTheme> choice = userSelectThemeFromStoredForm(*stored)) {
    userTheme = *choice;
  }
  applyAndPost();
}

void ThemeColorManager::userSelectTheme(const QString& storedForm) {
  userTheme = userSelectThemeFromStoredForm(storedForm).value_or(UserSelectTheme::system);
  applyAndPost();
}

void ThemeColorManager::applyAndPost() {
  switch (userTheme) {
    case UserSelectTheme::light:
      appTheme = AppTheme::light;
      break;
    case UserSelectTheme::dark:
      appTheme = AppTheme::dark;
      break;
    case UserSelectTheme::system:
      appTheme = desktopPrefersLight_ ? AppTheme::light : AppTheme::dark;
      break;
  }
  jv::NotificationCenter::defaultCenter().post(themeChangedNotification, QVariant::fromValue(this));
}

QColor ThemeColorManager::getColorById(EnumUiObject object, EnumShowState state) const {
  return ThemeColorTable::color(object, state, appTheme, mainScreenScale());
}

QImage ThemeColorManager::getImageById(EnumImage image, EnumShowState state) const {
  const std::optional<QString> name = ThemeImageTable::imageName(image, state, appTheme);
  return name ? NamedImage::named(*name) : QImage();
}
