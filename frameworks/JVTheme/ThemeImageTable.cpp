#include "JVTheme/ThemeImageTable.h"

#include <array>

namespace {

// The dark theme's names in the order normal, press, disable, hover; null
// where the state has no image.
using Row = std::array<const char*, 4>;
constexpr const char* none = nullptr;

constexpr Row every(const char* name) { return {name, name, name, name}; }
// The plain look in state normal, the highlighted look in state press.
constexpr Row normalPress(const char* normal, const char* press) {
  return {normal, press, none, none};
}
constexpr Row normalOnly(const char* normal) { return {normal, none, none, none}; }
constexpr Row kNone = {none, none, none, none};

const std::array<Row, ThemeImageTable::rowCount> kRows = {{
    /* 0 */
    {"playlist_left_arrow_dark", "playlist_left_arrow_dark", "playlist_left_arrow_dark_disable",
     "playlist_left_arrow_dark_hover"},
    /* 1 */
    {"playlist_right_arrow_dark", "playlist_right_arrow_dark", "playlist_right_arrow_dark_disable",
     "playlist_right_arrow_dark_hover"},
    /* 2 */ every("playlist_item_selected_dark"),
    /* 3 */ every("playlist_video_placeholder_dark"),
    /* 4 */ every("playlist_audio_placeholder_dark"),
    /* 5 */ every("playlist_video_failed_dark"),
    /* 6 */ normalPress("playlist_top_bar_bg_default_dark", "playlist_top_bar_bg_hover_dark"),
    /* 7 */ every("playlist_top_bar_arrow_dark"),
    /* 8 */ every("textlogo_dark"),
    /* 9 */ normalPress("icon_pause_normal_dark", "icon_pause_hover_dark"),
    /* 10 */ normalPress("icon_play_normal_dark", "icon_play_hover_dark"),
    /* 11 */ normalPress("icon_volume_normal_dark", "icon_volume_hover_dark"),
    /* 12 */ normalPress("icon_volume_mute_normal_dark", "icon_volume_mute_hover_dark"),
    /* 13 */ normalPress("button_openfile_normal_dark", "button_openfile_hover_dark"),
    /* 14 */ every("history_searchbutton_normal_dark"),
    /* 15 */ normalPress("history_deletebutton_normal_dark", "history_deletebutton_hover_dark"),
    /* 16 */ normalOnly("history_expand_left_dark"),
    /* 17 */ normalOnly("history_expand_right_dark"),
    /* 18 */ normalPress("rudora_close_normal", "rudora_close_hover"),
    /* 19 */ normalPress("rudora_default_normal", "rudora_default_hover"),
    /* 20 */ normalPress("rudora_add_normal", "rudora_add_hover"),
    /* 21 */ normalPress("rudora_sub_normal", "rudora_sub_hover"),
    /* 22 */ normalPress("rudora_input_normal", "rudora_input_press"),
    /* 23 */ normalPress("rudora_star_normal", "rudora_star_select"),
    /* 24 */ normalOnly("icon_current_play_dark"),
    /* 25 */ kNone,
    /* 26 */ normalPress("icon_filters_normal_dark", "icon_filters_hover_dark"),
    /* 27 */ normalPress("icon_front_normal_dark", "icon_front_hover_dark"),
    /* 28 */ normalPress("icon_front_always_normal_dark", "icon_front_always_hover_dark"),
    /* 29 */
    {"icon_window_size_normal_dark", "icon_window_size_hover_dark", "icon_window_size_hover_dark",
     "icon_window_size_hover_dark"},
    /* 30 */
    {"icon_window_size_long_normal_dark", "icon_window_size_long_hover_dark",
     "icon_window_size_long_hover_dark", "icon_window_size_long_hover_dark"},
    /* 31 */
    {"icon_window_size_width_normal_dark", "icon_window_size_width_hover_dark",
     "icon_window_size_width_hover_dark", "icon_window_size_width_hover_dark"},
    /* 32 */ normalPress("filter_leftArrow_normal_dark", "filter_leftArrow_hover_dark"),
    /* 33 */ normalPress("filter_rightArrow_normal_dark", "filter_rightArrow_hover_dark"),
    /* 34 */ every("icon_flash_on_dark"),
    /* 35 */ normalPress("button_printscreen_again", "button_printscreen_again"),
    /* 36 */ normalPress("button_printscreen_done", "button_printscreen_done"),
    /* 37 */ normalPress("button_printscreen_start", "button_printscreen_start"),
    /* 38 */ normalPress("gif_share_normal_dark", "gif_share_hover_dark"),
    /* 39 */ normalPress("gif_close_normal_dark", "gif_close_hover_dark"),
    /* 40 */ kNone,
    /* 41 */ normalPress("icon_entermini_normal_dark", "icon_entermini_hover_dark"),
    /* 42 */ normalPress("icon_set_normal_dark", "icon_set_hover_dark"),
    /* 43 */
    {"gif_arrowup_nomal_dark", "gif_arrowup_hover_dark", "gif_arrowup_disable_dark", none},
    /* 44 */ normalPress("gif_arrowdown_nomal_dark", "gif_arrowdown_hover_dark"),
    /* 45 */ normalPress("popupArrowImage_normal", "popupArrowImage_hover"),
    /* 46 */ normalPress("addsubtitle_nomal", "addsubtitle_hover"),
    /* 47 */
    {"speed_indicator_normal", "speed_indicator_hover", "speed_indicator_normal",
     "speed_indicator_hover"},
    /* 48 */
    {"rotate_left_normal", "rotate_left_press", "rotate_left_disable", "rotate_left_hover"},
    /* 49 */
    {"rotate_right_normal", "rotate_right_press", "rotate_right_disable", "rotate_right_hover"},
    /* 50 */ every("subtitleSelectImage"),
    /* 51 */ every("subtitleSelectImage"),
    /* 52 */ normalPress("subtitlesStaroff", "subtitlesStaron"),
    /* 53 */
    {"scale_default_normal", "scale_default_press", "scale_default_disable", "scale_default_hover"},
    /* 54 */ {"scale_43_normal", "scale_43_press", "scale_43_disable", "scale_43_hover"},
    /* 55 */ {"scale_169_normal", "scale_169_press", "scale_169_disable", "scale_169_hover"},
    /* 56 */ {"scale_219_normal", "scale_219_press", "scale_219_disable", "scale_219_hover"},
    /* 57 */ every("icon_mini_close_normal"),
    /* 58 */ every("icon_mini_exit_normal"),
    /* 59 */ every("icon_mini_play_normal"),
    /* 60 */ every("icon_mini_pause_normal"),
    /* 61 */ every("miniArrowline_normal"),
    /* 62 */ every("miniArrowRight_normal"),
    /* 63 */ every("miniArrowLeft_normal"),
    /* 64 */ every("pano_guide_dark"),
    /* 65 */ {"resetAllButton_normal", "resetAllButton_hover", none, "resetAllButton_hover"},
    /* 66 */
    {"slider_reset_normal", "slider_reset_press", "slider_reset_disable", "slider_reset_hover"},
    /* 67 */ every("icon_lastpaly_dark"),
    /* 68 */ every("player_open_local_dark"),
    /* 69 */ normalPress("icon_forward_normal_dark", "icon_forward_hover_dark"),
    /* 70 */ normalPress("icon_backward_normal_dark", "icon_backward_hover_dark"),
    /* 71 */ normalPress("icon_castlist_noraml_dark", "icon_castlist_hover_dark"),
    /* 72 */ normalPress("history_search_normal_dark", "history_search_hover_dark"),
    /* 73 */ normalPress("history_listbutton_normal_dark", "history_listbutton_hover_dark"),
    /* 74 */ normalPress("history_thumbutton_normal_dark", "history_thumbutton_hover_dark"),
    /* 75 */ every("panorama_normal_dark"),
    /* 76 */ every("panorama_2D_dark"),
    /* 77 */ every("panorama_LRhalf3D_dark"),
    /* 78 */ every("panorama_LRfull3D_dark"),
    /* 79 */ every("panorama_UDfull3D_dark"),
    /* 80 */ {"icon_vip_normal_dark", none, none, "icon_vip_press"},
    /* 81 */ every("mediainfo_file_dark"),
    /* 82 */ every("mediainfo_select_dark"),
    /* 83 */ every("mediainfo_subtitle_dark"),
    /* 84 */ every("mediainfo_track_dark"),
    /* 85 */ {"playlist_openicon_dark", none, none, "playlist_openicon_press"},
    /* 86 */ every("touchbar_icon_forward5"),
    /* 87 */ every("touchbar_icon_forward15"),
    /* 88 */ every("touchbar_icon_backward5"),
    /* 89 */ every("touchbar_icon_backward15"),
    /* 90 */ normalPress("singlePlay_dark", "singlePlay_select"),
    /* 91 */ normalPress("singleRepeatPlay_dark", "singleRepeatPlay_select"),
    /* 92 */ normalPress("listRepeat_dark", "listRepeat_select"),
    /* 93 */ normalPress("orderPlay_dark", "orderPlay_select"),
    /* 94 */ every("titlebar_arrow_bottom_dark"),
    /* 95 */ {"vorlicon_enable_dark", none, "vorlicon_disble_dark", "vorlicon_hover"},
    /* 96 */ every("setting_checkmark_dark"),
    /* 97 */
    {"subtitle_top_dark", "subtitle_top_dark", "subtitle_top_dark", "subtitle_top_dark_hover"},
    /* 98 */
    {"subtitle_bottom_dark", "subtitle_bottom_dark", "subtitle_bottom_dark",
     "subtitle_bottom_dark_hover"},
    /* 99 */
    {"subtitle_smallfont_dark", "subtitle_smallfont_dark", "subtitle_smallfont_dark",
     "subtitle_smallfont_dark_hover"},
    /* 100 */
    {"subtitle_bigfont_dark", "subtitle_bigfont_dark", "subtitle_bigfont_dark",
     "subtitle_bigfont_dark_hover"},
    /* 101 */ every("player_error_icon_dark"),
    /* 102 */
    {"player_error_close_dark", "player_error_close_dark", "player_error_close_dark",
     "player_error_close_dark_hover"},
    /* 103 */ every("audio_container_bg_dark"),
}};

// Cells whose light image is not the dark name with "dark" replaced.
struct LightException {
  EnumImage image;
  EnumShowState state;
  const char* name;
};

constexpr LightException kLightExceptions[] = {
    {EnumImage::currentPlay, EnumShowState::normal, "icon_current_play_dark"},
    {EnumImage::castList, EnumShowState::press, "icon_castlist_hover_dark"},
    {EnumImage::vip, EnumShowState::normal, "icon_vip_normal_white"},
};

}  // namespace

std::optional<EnumImage> enumImageFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue >= ThemeImageTable::rowCount) return std::nullopt;
  return static_cast<EnumImage>(rawValue);
}

std::optional<QString> ThemeImageTable::imageName(EnumImage image, EnumShowState state,
                                                  AppTheme theme) {
  const int row = static_cast<int>(image);
  const int column = static_cast<int>(state);
  if (row < 0 || row >= rowCount || column < 0 || column > 3) return std::nullopt;
  const char* darkName = kRows[row][column];
  if (!darkName) return std::nullopt;
  if (theme == AppTheme::dark) return QString::fromLatin1(darkName);
  for (const LightException& exception : kLightExceptions) {
    if (exception.image == image && exception.state == state) {
      return QString::fromLatin1(exception.name);
    }
  }
  return QString::fromLatin1(darkName).replace(QLatin1String("dark"), QLatin1String("light"));
}
