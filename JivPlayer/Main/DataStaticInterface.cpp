// Interface statistics events of DataStaticManager: buttons and menus, the
// renderer and appearance settings, the playlist, the mini window, animated
// captures and sharing, the open-URL box and the subtitle panel.
#include <cmath>

#include "Main/DataStaticManager.h"

namespace {
const QString kPlayer = QStringLiteral("revari_palyer");
const QString kStartupExit = QStringLiteral("revari_startup_exit");
}  // namespace

void DataStaticManager::playAction(const QString& button, const QString& attribution) {
  send(Path::D, kPlayer, attribution, QVariantMap{{"button", button}});
}

void DataStaticManager::playAction(DataStaticConstant::ActionId action,
                                   const QString& attribution) {
  playAction(DataStaticConstant::textOf(action), attribution);
}

void DataStaticManager::selectRenderer() {
  const int renderer = services_.rendererConfig();
  const QString text = renderer == 1   ? QStringLiteral("openGL")
                       : renderer == 2 ? QStringLiteral("Metal")
                                       : QStringLiteral("smart");
  send(Path::D, kPlayer, QStringLiteral("wyv_player_render_setting_click"),
       QVariantMap{{"button", text}});
}

void DataStaticManager::playlistShow() {
  send(Path::D, kPlayer, QStringLiteral("wyv_playlist_show"));
}

void DataStaticManager::playlistClickWithClickid(const QString& clickId) {
  send(Path::D, kPlayer, QStringLiteral("wyv_playlist_click"), QVariantMap{{"clickid", clickId}});
}

void DataStaticManager::tipSwitchMetal() {
  send(Path::D, kPlayer, QStringLiteral("wyv_player_metal_tips_show"));
}

void DataStaticManager::switchMetalTipActionWithIsCancel(bool cancelled) {
  send(Path::D, kPlayer, QStringLiteral("wyv_player_metal_tips_click"),
       QVariantMap{{"button", cancelled ? QStringLiteral("no") : QStringLiteral("yes")}});
}

void DataStaticManager::apperanceSetting() {
  const QVariant value = services_.userDefault(QStringLiteral("appearanceKey"));
  if (!value.isValid() || value.isNull()) return;
  const QString text = value.toString();
  QString button = QStringLiteral("system");
  if (text == QLatin1String("darkappearance"))
    button = QStringLiteral("dark");
  else if (text == QLatin1String("lightappearance"))
    button = QStringLiteral("light");
  send(Path::D, kPlayer, QStringLiteral("wyv_player_appearance_setting_click"),
       QVariantMap{{"button", button}});
}

void DataStaticManager::dataStatic_click_MiniButtonWithTitle(const QString& title) {
  send(Path::D, kStartupExit, QStringLiteral("wyv_player_miniwindow_click"),
       QVariantMap{{"button", title}});
}

void DataStaticManager::dataStatic_click_GifButton() {
  send(Path::D, kStartupExit, QStringLiteral("wyv_player_gif_click"));
}

void DataStaticManager::dataStatic_gif_operate(const QString& operation, double width,
                                               double height) {
  // Without a screen the size is reported in points.
  const double scale = services_.screenScale().value_or(1.0);
  const QString resolution = QStringLiteral("%1*%2")
                                 .arg(static_cast<qint64>(std::trunc(width * scale)))
                                 .arg(static_cast<qint64>(std::trunc(height * scale)));
  send(Path::D, kStartupExit, QStringLiteral("wyv_player_gif_get"),
       QVariantMap{{"operate", operation}, {"resolution", resolution}});
}

QString DataStaticManager::shareTarget(const QString& title) {
  const QString lower = title.toLower();
  if (title.contains(QStringLiteral("微信")) || lower.contains("wechat"))
    return QStringLiteral("weixin");
  if (lower.contains("qq")) return QStringLiteral("qq");
  if (title.contains(QStringLiteral("微博")) || lower.contains("weibo"))
    return QStringLiteral("weibo");
  if (title.contains(QStringLiteral("邮件")) || lower.contains("mail"))
    return QStringLiteral("email");
  if (title.contains(QStringLiteral("信息")) || lower.contains("message"))
    return QStringLiteral("message");
  if (title.contains(QStringLiteral("隔空投送"))) return QStringLiteral("airdrop");
  if (title.contains(QStringLiteral("备忘录"))) return QStringLiteral("memo");
  if (title.contains(QStringLiteral("照片"))) return QStringLiteral("photo");
  return title;
}

void DataStaticManager::dataStatic_share(const QString& result, const QString& serviceTitle) {
  send(Path::D, kStartupExit, QStringLiteral("wyv_player_gif_share"),
       QVariantMap{{"result", result}, {"share_to", shareTarget(serviceTitle)}});
}

void DataStaticManager::isAddSameFile(bool added) {
  send(Path::L1, kPlayer, QStringLiteral("wyv_player_open_add_file"),
       QVariantMap{{"is_add_same_file", added ? QStringLiteral("1") : QStringLiteral("0")}});
}

void DataStaticManager::urlTextboxCheck(const QString& type) {
  send(Path::L1, kPlayer, QStringLiteral("textbox_url_check"), QVariantMap{{"type", type}});
}

void DataStaticManager::urlSearchEngine(const QString& engine, const QString& word) {
  send(Path::L1, kPlayer, QStringLiteral("textbox_url_to_search"),
       QVariantMap{{"search_engine", engine}, {"word", word}});
}

void DataStaticManager::dataStatic_subtitleCover(const QString& attribution) {
  const QVariantMap file = fileAttributes();
  send(Path::L1, kPlayer, attribution,
       QVariantMap{{"gcid", PlayInfo::gcid},
                   {"fileurl", reportedFilePath()},
                   {"filename", PlayInfo::fileName.value_or(QString())},
                   {"filesize", file.value("filesize")},
                   {"filetime", file.value("filetime")},
                   {"is_subtitle",
                    services_.isHideSubtitle() ? QStringLiteral("no") : QStringLiteral("yes")}});
}

static QString clickIdOf(const Subtitle& subtitle) {
  if (subtitle.is<Subtitle::BuiltIn>()) return QStringLiteral("embedded");
  if (subtitle.is<Subtitle::PlugIn>()) return QStringLiteral("local");
  if (subtitle.is<Subtitle::Cloud>()) return QStringLiteral("yunpan");
  if (subtitle.is<Subtitle::Online>()) return QStringLiteral("online");
  return QStringLiteral("close");
}

void DataStaticManager::subtitleCloseClick(const Subtitle& subtitle, bool success) {
  const bool close = subtitle.is<Subtitle::Close>();
  const auto* record = subtitle.onlineRecord();
  send(Path::L2, kPlayer, QStringLiteral("subtitle_load_result"),
       QVariantMap{
           {"filename", close ? services_.localizedString(QStringLiteral("subtitle_close_title"))
                              : subtitle.name()},
           {"gcid", record ? record->gcid : QString()},
           {"clickid", clickIdOf(subtitle)},
           {"result", success ? QStringLiteral("success") : QStringLiteral("fail")}});
}

void DataStaticManager::subtitleSidebarShow(const std::vector<Subtitle>& subtitles) {
  int counts[4] = {0, 0, 0, 0};
  for (const Subtitle& s : subtitles) {
    // Embedded, local, cloud and online entries, in the order of the cases.
    if (!s.is<Subtitle::Close>()) ++counts[s.value.index()];
  }
  send(Path::L2, kPlayer, QStringLiteral("subtitle_pannel_show"),
       QVariantMap{
           {"embedded_subtitle", QString::number(counts[0])},
           {"other_local_subtitle", QString::number(counts[1])},
           {"other_yunpan_subtitle", QString::number(counts[2])},
           {"online_subtitle", QString::number(counts[3])},
           {"priority_local_subtitle", QStringLiteral("0")},
           {"priority_yunpan_subtitle", QStringLiteral("0")},
           {"gcid", PlayInfo::gcid},
           {"duration", QString::number(static_cast<qint64>(std::trunc(PlayInfo::duration)))}});
}
