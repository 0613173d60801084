// The keys of the player's UI texts, one accessor per key.
//
// Every accessor reads its key through LocalizableManager::string() at the
// moment of the call, so a read after a language switch gives the new
// language's text and a key the table lacks reads as the key itself.
// valueForSelector() reaches the same texts by the key as a name, for code
// that picks the text by name at run time.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// X(key) for each of the 208 keys, in declaration order.
#define JV_LOCALIZED_STRING_KEYS(X)              \
  X(app_name)                                    \
  X(menu_item_title_appearance_setting)          \
  X(menu_item_title_follow_system)               \
  X(menu_item_title_dark)                        \
  X(menu_item_title_light)                       \
  X(menu_item_title_hidden_other)                \
  X(menu_item_title_hidden_jivplayer)            \
  X(menu_item_title_show_all)                    \
  X(menu_item_title_quit)                        \
  X(menu_item_title_file)                        \
  X(menu_item_title_media_info)                  \
  X(menu_item_title_close)                       \
  X(menu_item_title_video)                       \
  X(menu_item_title_rendering_techniques)        \
  X(menu_item_title_intelligent)                 \
  X(menu_item_title_opengl)                      \
  X(menu_item_title_metal)                       \
  X(menu_item_title_subtitle_mask)               \
  X(menu_item_title_aspect_ratio)                \
  X(menu_item_title_aspect_ratio_default)        \
  X(menu_item_title_aspect_ratio_4_3)            \
  X(menu_item_title_aspect_ratio_16_9)           \
  X(menu_item_title_aspect_ratio_166)            \
  X(menu_item_title_aspect_ratio_185)            \
  X(menu_item_title_aspect_ratio_235)            \
  X(menu_item_title_aspect_ratio_239)            \
  X(menu_item_title_aspect_ratio_143)            \
  X(menu_item_title_aspect_ratio_189)            \
  X(menu_item_title_translate_left)              \
  X(menu_item_title_translate_right)             \
  X(menu_item_title_translate_horizontal)        \
  X(menu_item_title_translate_vertical)          \
  X(menu_item_title_audio)                       \
  X(menu_item_title_quick_set)                   \
  X(menu_item_title_audio_channel_choose)        \
  X(menu_item_title_audio_channel_stereo)        \
  X(menu_item_title_audio_channel_left)          \
  X(menu_item_title_audio_channel_right)         \
  X(menu_item_title_audio_track_choose)          \
  X(menu_item_title_audio_output_device_choose)  \
  X(menu_item_title_audio_output_track_choose)   \
  X(menu_item_title_audio_volume_current)        \
  X(menu_item_title_audio_volume_increase)       \
  X(menu_item_title_audio_volume_decrease)       \
  X(menu_item_title_audio_mute)                  \
  X(menu_item_title_audio_mute_cancel)           \
  X(menu_item_title_audio_track_offset)          \
  X(menu_item_title_audio_track_offset_increase) \
  X(menu_item_title_audio_track_offset_decrease) \
  X(menu_item_title_audio_track_offset_reset)    \
  X(menu_item_title_playback)                    \
  X(menu_item_title_play)                        \
  X(menu_item_title_pause)                       \
  X(menu_item_title_speed)                       \
  X(menu_item_title_speed_faster)                \
  X(menu_item_title_speed_slower)                \
  X(menu_item_title_speed_reset)                 \
  X(menu_item_title_step_search)                 \
  X(menu_item_title_search_keyframe)             \
  X(menu_item_title_search_accurate)             \
  X(menu_item_title_search_shortcut)             \
  X(menu_item_title_step_forward)                \
  X(menu_item_title_step_backward)               \
  X(menu_item_title_back_to_begin)               \
  X(menu_item_title_jump_to_time)                \
  X(menu_item_title_previous)                    \
  X(menu_item_title_next)                        \
  X(menu_item_title_open_playlist_panel)         \
  X(menu_item_title_loop_mode)                   \
  X(menu_item_title_one)                         \
  X(menu_item_title_repeat_one)                  \
  X(menu_item_title_repeat_list)                 \
  X(menu_item_title_browse_playlist)             \
  X(meun_item_title_window)                      \
  X(menu_item_title_mininize)                    \
  X(menu_item_title_half_size)                   \
  X(menu_item_title_original_size)               \
  X(menu_item_title_double_size)                 \
  X(menu_item_title_adaptive_screen)             \
  X(menu_item_title_zoom)                        \
  X(menu_item_title_full)                        \
  X(menu_item_title_front_window_all)            \
  X(menu_item_title_front_window)                \
  X(menu_item_title_front_never)                 \
  X(menu_item_title_front_always)                \
  X(menu_item_title_front_playing)               \
  X(menu_item_title_help)                        \
  X(menu_item_title_jivplayer_help)              \
  X(main_input_placeholder_msg)                  \
  X(main_open_local_file_action)                 \
  X(main_resume_play)                            \
  X(main_window_pip_title)                       \
  X(tool_bar_front_item_tips)                    \
  X(tool_bar_front_cancel_item_tips)             \
  X(tool_bar_window_size_tips)                   \
  X(window_size_item_default)                    \
  X(window_size_item_long_side)                  \
  X(window_size_item_width)                      \
  X(player_control_resolution_original)          \
  X(player_control_tool_tip_play)                \
  X(player_control_tool_tip_pause)               \
  X(player_control_tool_tip_mute)                \
  X(player_control_tool_tip_mute_cancel)         \
  X(player_control_tool_tip_setting)             \
  X(player_control_tool_tip_pip)                 \
  X(player_tips_hardware_acceleration)           \
  X(player_tips_hardware_acceleration_off)       \
  X(player_tips_speed)                           \
  X(player_tips_audio_volume)                    \
  X(player_tips_audio_track_name)                \
  X(player_tips_audio_track_off_name)            \
  X(player_play_position_title)                  \
  X(player_begin_play)                           \
  X(player_playspeed_tips)                       \
  X(player_resolution_tips)                      \
  X(player_playlist_next_page)                   \
  X(player_playlist_last_page)                   \
  X(player_failed_title)                         \
  X(player_failed_audio_title)                   \
  X(player_failed_retry_button)                  \
  X(player_failed_desc_3)                        \
  X(player_failed_desc_206)                      \
  X(player_failed_desc_0xx)                      \
  X(player_failed_desc_104)                      \
  X(player_failed_desc_205)                      \
  X(player_failed_desc_207)                      \
  X(player_failed_desc_1xx)                      \
  X(player_failed_desc_210)                      \
  X(player_failed_reason_missing)                \
  X(player_failed_reason_folder)                 \
  X(player_failed_reason_format)                 \
  X(player_failed_reason_nothing)                \
  X(player_failed_reason_unsupported)            \
  X(player_failed_reason_loading)                \
  X(player_failed_reason_other)                  \
  X(player_finished_title)                       \
  X(player_loading_title)                        \
  X(player_loading_buffer_title)                 \
  X(subtitle_select_title)                       \
  X(subtitle_close_title)                        \
  X(subtitle_open_local_title)                   \
  X(subtitle_built_in_title)                     \
  X(subtitle_online_title)                       \
  X(subtitle_cloud_title)                        \
  X(subtitle_show_title)                         \
  X(subtitle_local_title)                        \
  X(subtitle_size_title)                         \
  X(subtitle_position_title)                     \
  X(subtitle_speed_title)                        \
  X(subtitle_title)                              \
  X(subtitle_load_success_title)                 \
  X(subtitle_load_failed_title)                  \
  X(audio_title)                                 \
  X(audio_track_select_title)                    \
  X(audio_sync_title)                            \
  X(audio_track_title)                           \
  X(more_setting_title)                          \
  X(more_loop_mode_title)                        \
  X(more_loop_mode_list_title)                   \
  X(more_loop_mode_repeat_title)                 \
  X(more_loop_mode_pause_title)                  \
  X(more_hardware_decoding_title)                \
  X(more_hardware_decoding_desc)                 \
  X(menu_item_title_exit_full)                   \
  X(touchbar_play)                               \
  X(touchbar_pause)                              \
  X(touchbar_full_screen)                        \
  X(touchbar_exit_full_screen)                   \
  X(touchbar_progress)                           \
  X(touchbar_volume)                             \
  X(touchbar_settings)                           \
  X(touchbar_esc)                                \
  X(touchbar_open_file)                          \
  X(touchbar_skip_back_5)                        \
  X(touchbar_skip_ahead_5)                       \
  X(touchbar_skip_back_15)                       \
  X(touchbar_skip_ahead_15)                      \
  X(touchbar_last_video)                         \
  X(touchbar_next_video)                         \
  X(touchbar_current_time)                       \
  X(touchbar_remaining_time)                     \
  X(touchbar_volume_slider)                      \
  X(touchbar_progress_slider)                    \
  X(player_toast_setting_while_casting)          \
  X(menu_item_title_screenshot)                  \
  X(menu_item_title_screenshot_still)            \
  X(menu_item_title_screenshot_format)           \
  X(menu_item_title_screenshot_gif)              \
  X(menu_item_title_screenshot_apng)             \
  X(menu_item_title_gif_quality)                 \
  X(menu_item_title_gif_quality_highest)         \
  X(menu_item_title_gif_quality_high)            \
  X(menu_item_title_gif_quality_medium)          \
  X(menu_item_title_gif_quality_low)             \
  X(menu_item_title_screenshot_folder)           \
  X(seek_window_prompt)                          \
  X(seek_window_ok)                              \
  X(seek_window_cancel)                          \
  X(menu_item_title_audio_none)                  \
  X(screenshot_notice_title)                     \
  X(screenshot_notice_show_folder)               \
  X(panorama_mode_normal)                        \
  X(panorama_mode_2d)                            \
  X(panorama_mode_lr_half_3d)                    \
  X(panorama_mode_ud_full_3d)                    \
  X(panorama_mode_lr_full_3d)                    \
  X(capture_share_copy_path)                     \
  X(capture_share_show_in_folder)

struct LocalizedString {
#define JV_DECLARE_LOCALIZED_ACCESSOR(key) static QString key();
  JV_LOCALIZED_STRING_KEYS(JV_DECLARE_LOCALIZED_ACCESSOR)
#undef JV_DECLARE_LOCALIZED_ACCESSOR

  // Every key, in declaration order.
  static const QStringList& allKeys();
  // The text of the accessor named `selector`; none when no accessor has
  // that name.
  static std::optional<QString> valueForSelector(const QString& selector);
};
