// Casting statistics events of DataStaticManager: the device list, linking,
// the device search, the control panel while casting and the enhanced mode.
#include "Main/DataStaticManager.h"

namespace {

const QString kPlayer = QStringLiteral("revari_palyer");

QString receiver(bool isQJTV) {
  return isQJTV ? QStringLiteral("brenox_tv") : QStringLiteral("other_tv");
}
QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
QString mode(bool enhanced) {
  return enhanced ? QStringLiteral("enhanced") : QStringLiteral("normal");
}

}  // namespace

void DataStaticManager::castFuncClick() {
  send(Path::L2, kPlayer, QStringLiteral("projection_mode_popup_show"),
       QVariantMap{{"button", "player_function_click"}});
}

void DataStaticManager::projectionModePopupShow() { castFuncClick(); }

void DataStaticManager::showCastListTrack() {
  send(Path::L2, kPlayer, QStringLiteral("player_projection_popup_show"), userAttributes());
}

void DataStaticManager::castDeviceStartLinkClick(bool isQJTV, int clickType) {
  static const char* const ids[] = {"connect", "refresh", "close", "guide", "brenox_tv_card"};
  // The player passes 0 to 4 only; any other value sends nothing.
  if (clickType < 0 || clickType > 4) return;
  QVariantMap extra = userAttributes();
  if (clickType == 0 || clickType == 4) extra.insert("projection_receive", receiver(isQJTV));
  extra.insert("clickid", QString::fromLatin1(ids[clickType]));
  send(Path::L2, kPlayer, QStringLiteral("player_projection_popup_click"), extra);
}

void DataStaticManager::castLinkResultWithIsQJTV(bool isQJTV, bool result, bool isEnhanced) {
  QVariantMap extra = userAttributes();
  extra.insert("projection_receive", receiver(isQJTV));
  extra.insert("result", flag(result));
  extra.insert("mode", mode(isEnhanced));
  send(Path::L2, kPlayer, QStringLiteral("player_projection_result"), extra);
}

void DataStaticManager::seatchCastListResultWithHasQJTV(bool hasQJTV, qint64 devicesNum,
                                                        bool success, bool isSameWithPreSearch) {
  QVariantMap extra = userAttributes();
  extra.insert("is_brenox_tv_project", flag(hasQJTV));
  extra.insert("project_device_num", QString::number(devicesNum));
  extra.insert("result", success ? QStringLiteral("success") : QStringLiteral("fail"));
  extra.insert("is_same_result", flag(isSameWithPreSearch));
  send(Path::L2, kPlayer, QStringLiteral("player_projection_search_result"), extra);
}

void DataStaticManager::castPanelPageClickTrack(int clickType, bool casttingQJTV,
                                                const QString& resolution) {
  static const char* const ids[] = {"play_list", "setting", "mini_play", "speed_switch",
                                    "resolution_switch"};
  if (clickType < 0 || clickType > 4) return;
  QVariantMap extra = userAttributes();
  extra.insert("clickid", QString::fromLatin1(ids[clickType]));
  extra.insert("resolution", resolution);
  extra.insert("projection_receive", receiver(casttingQJTV));
  send(Path::L2, kPlayer, QStringLiteral("wyv_player_projection_page_click"), extra);
}

void DataStaticManager::projectionModeChangeResult(bool success, bool enhanced, bool isQJTV) {
  send(Path::L2, kPlayer, QStringLiteral("projection_mode_change_success"),
       QVariantMap{{"source", sourceString()},
                   {"mode", mode(enhanced)},
                   {"projection_receive", receiver(isQJTV)},
                   {"is_cloud_acquisition", flag(success)}});
}

void DataStaticManager::projectionPopupShow() {
  send(Path::L2, kPlayer, QStringLiteral("enhanced_projection_guid_card_show"),
       QVariantMap{{"clickid", "change_projection_mode"}});
}

void DataStaticManager::castTrengthenTipsClick(bool close) {
  send(Path::L2, kPlayer, QStringLiteral("enhanced_projection_guid_card_click"),
       QVariantMap{
           {"clickid", close ? QStringLiteral("close") : QStringLiteral("installation_tutorial")}});
}

void DataStaticManager::projectDeviceNum() {
  send(Path::L2, kPlayer, QStringLiteral("wyv_player_projection_page_click"),
       QVariantMap{{"clickid", "change_projection_mode"}});
}
