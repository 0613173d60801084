/* The daz_ C API: records, enumerations, result codes and the start-up,
 * shut-down and global-settings functions of the download task layer.
 *
 * Every function may be called from any thread. Records returned through
 * out-parameters are calloc'ed copies owned by the caller and released with
 * the matching daz_ free function; input records stay the caller's and are
 * copied before the call returns. Callbacks run on the daz thread; from
 * there only post-mode and direct functions work. */
#ifndef DAZ_TASK_DAZ_H_
#define DAZ_TASK_DAZ_H_

#include <stddef.h>
#include <stdint.h>

#include "common/daz_str.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- enumerations ---- */

enum {
  DAZ_TASK_TYPE_URL = 0,
  DAZ_TASK_TYPE_CID = 1,
  DAZ_TASK_TYPE_GROUP = 2,
  DAZ_TASK_TYPE_HLS = 3,
};

typedef int32_t daz_task_state;
enum {
  DAZ_TASK_STATE_WAITING = 0,
  DAZ_TASK_STATE_RUNNING = 1,
  DAZ_TASK_STATE_STOPPED = 2,
  DAZ_TASK_STATE_SUCCEEDED = 3,
  DAZ_TASK_STATE_FAILED = 4,
  DAZ_TASK_STATE_FILE_MISSING = 5,
  DAZ_TASK_STATE_SUB_REFUSED = 6,
};

typedef int32_t daz_task_from_type;
enum {
  DAZ_FROM_TYPE_DOWNLOAD = 1,
  DAZ_FROM_TYPE_PLAY = 2,
  DAZ_FROM_TYPE_PLAY_2 = 4,
};

typedef int32_t daz_event;
enum {
  DAZ_EVENT_STATE_OTHER = 0,
  DAZ_EVENT_TASK_SUCCESS = 1,
  DAZ_EVENT_TASK_RUNNING = 2,
  DAZ_EVENT_TASK_STOPPED = 3,
  DAZ_EVENT_TASK_FAILED = 4,
  DAZ_EVENT_TASK_NAME_CHANGE = 5,
  DAZ_EVENT_GROUP_DUMMY_TASK = 8,
  DAZ_EVENT_TASK_EXPIRED = 9,
  DAZ_EVENT_GROUP_TASK_EXPIRED = 10,
  DAZ_EVENT_DB_WRITE_FAILED = 11,
  DAZ_EVENT_DB_OPEN_FAILED = 12,
  DAZ_EVENT_DB_CORRUPT = 13,
};

typedef int32_t daz_callback_type;
enum {
  DAZ_CALLBACK_TASK_EVENT = 0,
  DAZ_CALLBACK_DB = 1,
  DAZ_CALLBACK_GROUP = 2,
};

typedef int32_t daz_net_type;        /* 1..7; other values mean none */
typedef int32_t daz_platform;        /* 1 Node add-on, 2 framework API */
typedef int32_t daz_accelerate_type; /* 0 none, 1, 2 */
typedef int32_t daz_player_mode;
typedef int32_t daz_errno;

/* ---- callbacks ---- */

typedef int32_t (*daz_event_callback)(uint64_t task_id, uint64_t sub_task_id, daz_event event,
                                      void* data);
struct daz_query_info;
typedef int32_t (*daz_query_callback)(struct daz_query_info* info);

/* ---- records ---- */

typedef struct daz_init_param {
  daz_str pre_download_path;
  daz_str sys_path;
  daz_str migrate_dst_path;
  int32_t auto_start;
  int32_t max_running_num;
  daz_str app_key;
  daz_str app_name;
  daz_str app_version;
  daz_str os_name;
  daz_str reserved_text_0;
  daz_str peer_id;
  daz_str guid;
  daz_str data_dir;
  daz_str stat_cfg_dir;
  daz_net_type net_type;
  daz_str reserved_text_1;
  daz_str reserved_text_2;
  uint32_t reserved_value;
  daz_platform platform;
} daz_init_param;

typedef struct daz_create_task_param {
  uint32_t type;
  daz_str download_path;
  daz_str file_name;
  /* url, cid_info.cid and hls_url share one place; so do cid_info.gcid and
   * max_concurrent/bandwidth. */
  union {
    daz_str url;
    struct {
      daz_str cid;
      daz_str gcid;
      daz_str bcid;
      uint64_t file_size;
    } cid_info;
    struct {
      daz_str hls_url;
      int32_t max_concurrent;
      uint64_t bandwidth;
    };
  };
  uint64_t group_task_id;
  uint64_t file_size;
  daz_str ref_url;
  daz_str cookie;
  daz_str user_name;
  daz_str password;
  daz_str user_agent;
  daz_str source;
  daz_str entryid;
  daz_task_from_type from_type;
} daz_create_task_param;

typedef struct daz_create_group_task_param {
  daz_str group_name;
  daz_str download_path;
  int32_t subfile_count;
  daz_task_from_type from_type;
  daz_str entryid;
  daz_str source;
  daz_create_task_param* subfile;
} daz_create_group_task_param;

typedef struct daz_combine_group_task_param {
  uint64_t* taskId;
  uint32_t count;
  daz_str group_name;
  daz_str download_path;
  daz_task_from_type from_type;
} daz_combine_group_task_param;

typedef struct daz_transfer_info {
  uint32_t type;
  uint64_t size;     /* bytes of earlier runs */
  uint64_t run_size; /* bytes of this run */
  uint64_t speed;
} daz_transfer_info;

#define DAZ_TRANSFER_KINDS 6
#define DAZ_PLAY_URL_SIZE 4096

typedef struct daz_sub_task_info {
  uint32_t index;
  uint32_t is_select;
  int32_t failed_code;
  int32_t errno_code;
  int32_t state;
  uint64_t etid;
  uint64_t file_size;
  uint64_t download_size;
  uint64_t download_speed;
  uint64_t checked_size;
  daz_transfer_info transfer[DAZ_TRANSFER_KINDS];
  daz_str cid;
  daz_str gcid;
  daz_str daz_file_name;
  int32_t file_name_type;
  int32_t vip_channel_state;
  int32_t dcdn_res_state;
  int32_t token_applied;
  int32_t play_url_refresh;
  char play_url[DAZ_PLAY_URL_SIZE];
  uint32_t index_hub_errcode;
  uint32_t server_hub_errcode;
  uint32_t phub_errcode;
  uint32_t dcdn_hub_errcode;
  daz_str entryid;
  int32_t origin_errcode;
  int32_t from_type;
  uint64_t download_file_count;
  uint64_t total_file_count;
} daz_sub_task_info;

typedef struct daz_task_info {
  uint64_t task_id;
  daz_create_task_param* create_param;
  uint32_t create_time;
  uint32_t update_time;
  uint32_t finish_time;
  daz_task_state state;
  int32_t sub_task_count;
  daz_sub_task_info* sub_task_info;
  uint64_t file_size;
  uint64_t download_size;
  uint64_t download_speed;
  uint64_t checked_size;
  int32_t vip_channel_state;
  int32_t in_rubbish;
  uint32_t favour;
  int32_t priority;
  uint32_t res_total;
  uint32_t res_using;
  uint64_t download_file_count;
  uint64_t total_file_count;
} daz_task_info;

typedef struct daz_task_list {
  uint32_t count;
  daz_task_info* items;
} daz_task_list;

/* What a host's task list shows of one top-level task: the fields of its
 * task info record it reads, the first file's error code and from-type, and
 * four texts that point into the list's one text block. */
typedef struct daz_task_brief {
  uint64_t task_id;
  uint32_t create_time;
  uint32_t update_time;
  uint32_t finish_time;
  daz_task_state state;
  uint64_t file_size;
  uint64_t download_size;
  uint64_t download_speed;
  int32_t vip_channel_state;
  int32_t error_code;
  int32_t from_type;
  daz_str file_name;
  daz_str download_path;
  daz_str url;
  daz_str gcid;
} daz_task_brief;

typedef struct daz_task_brief_list {
  uint32_t count;
  daz_task_brief* items;
  char* texts;
} daz_task_brief_list;

typedef struct daz_group_subtask_info {
  uint64_t task_id;
  uint32_t create_time;
  uint32_t update_time;
  uint32_t finish_time;
  int32_t failed_code;
  int32_t errno_code;
  uint64_t file_size;
  uint64_t download_size;
  uint64_t download_speed;
  uint64_t checked_size;
  daz_transfer_info transfer[DAZ_TRANSFER_KINDS];
  daz_task_state state;
  daz_str file_name;
  daz_str download_path;
  daz_str url;
  uint32_t is_select;
  char play_url[DAZ_PLAY_URL_SIZE];
  daz_str cid;
  daz_str gcid;
  daz_str source;
  int32_t vip_channel_state;
  int32_t dcdn_res_state;
  uint32_t index_hub_errcode;
  uint32_t server_hub_errcode;
  uint32_t phub_errcode;
  uint32_t dcdn_hub_errcode;
  daz_str entryid;
  uint32_t favour;
  int32_t origin_errcode;
  uint32_t from_type;
} daz_group_subtask_info;

typedef struct daz_group_subtask_info_list {
  uint32_t count;
  daz_group_subtask_info* items;
} daz_group_subtask_info_list;

typedef struct daz_group_subtask_callback_info {
  uint64_t task_id;
  daz_str entryid;
} daz_group_subtask_callback_info;

/* The request for real URLs that the group callback receives (event 8). */
typedef struct daz_group_subtask_callback_info_list {
  uint32_t count;
  daz_group_subtask_callback_info* items;
} daz_group_subtask_callback_info_list;

typedef struct daz_recv_bytes {
  uint64_t origin_bytes;
  uint64_t server_bytes;
  uint64_t p2p_bytes;
  uint64_t dcdn_bytes;
} daz_recv_bytes;

typedef struct daz_upload_info {
  uint64_t totalUploadBytes;
  uint64_t totalUploadTimeCost;
  uint64_t uploadIntervalStart;
  uint64_t reserved_counter_0;
  uint64_t reserved_counter_1;
  uint64_t reserved_counter_2;
  uint64_t uploadSpeed;
} daz_upload_info;

typedef struct daz_query_param {
  const char* url;
  uint32_t reserved;
} daz_query_param;

typedef struct daz_query_info {
  uint64_t file_size;
  char url[2048];
  void* user_data;
} daz_query_info;

typedef struct daz_backup_param {
  uint64_t task_id;
  char parent_path[1024];
} daz_backup_param;

typedef struct daz_state_info {
  int32_t upnp_state;
  int32_t dht_state;
} daz_state_info;

typedef struct daz_add_peer_param {
  int32_t count;
  void* peers; /* count entries of 112 bytes */
  int32_t type;
} daz_add_peer_param;

typedef struct daz_origin_resource {
  uint64_t task_id;
  uint32_t sub_index;
  daz_str url;
} daz_origin_resource;

typedef struct daz_origin_resource_list {
  uint32_t count;
  daz_origin_resource* items;
} daz_origin_resource_list;

typedef struct daz_accelerate_token_param {
  daz_accelerate_type type;
  daz_str reserved;
  daz_str token;
} daz_accelerate_token_param;

typedef struct daz_migrate_err_info {
  int32_t errcode;
  uint64_t task_id;
} daz_migrate_err_info;

typedef struct daz_migrate_err_info_list {
  uint32_t count;
  daz_migrate_err_info* items;
} daz_migrate_err_info_list;

typedef struct daz_task_state_info {
  uint64_t task_id;
  int32_t sub_index;
  daz_task_state state;
} daz_task_state_info;

typedef struct daz_task_status_query {
  uint64_t task_id;
  int32_t sub_index;
  int32_t reserved;
} daz_task_status_query;

typedef struct daz_task_status_list {
  uint32_t count;
  daz_task_state_info* items;
} daz_task_status_list;

typedef struct daz_download_info_index {
  uint64_t task_id;
  int32_t sub_index;
  int32_t reserved;
} daz_download_info_index;

typedef struct daz_set_config_param {
  int32_t allow_all_resource;
  int32_t suffix_count;
  char (*suffixes)[16];
  int32_t allow_type_0;
  int32_t allow_type_1;
  int32_t allow_type_2;
  int32_t allow_type_3;
} daz_set_config_param;

typedef struct daz_server_resource {
  const char* url;
  uint32_t url_len;
  const char* ref_url;
  uint32_t ref_url_len;
  const char* cookie;
  uint32_t cookie_len;
  uint32_t app_defined_type;
  int32_t come_from;
} daz_server_resource;

/* ---- result codes ---- */

enum {
  DAZ_OK = 0,
  DAZ_ERR_PARAM = -1,
  DAZ_ERR_NO_MEMORY = -2,
  DAZ_ERR_NO_TASK = -3,
  DAZ_ERR_MIGRATE_MKDIR = -9,
  DAZ_ERR_MIGRATE_EMPTY = -10,
  DAZ_ERR_TASK_STATE = -11,
  DAZ_ERR_ENGINE = -13,
  DAZ_ERR_ORIGIN_STATE = -14,
  DAZ_ERR_TYPE_NOT_ALLOWED = -15,
  DAZ_ERR_SUFFIX_REFUSED = -16,
  DAZ_ERR_FILE_NAME = -20,
  DAZ_ERR_NOT_VIDEO = -21,
  DAZ_ERR_SBASE64 = -22,
  DAZ_ERR_SBASE64_TOO_LONG = -23,
  DAZ_ERR_PATH_TOO_LONG = -25,
  DAZ_ERR_RENAME = -26,
  DAZ_ERR_NO_SPACE = -27,
  DAZ_ERR_MIGRATE_LINK = -28,
  DAZ_ERR_MIGRATE_SAVE = -29,
  DAZ_ERR_MIGRATE_SOME = -30,
  DAZ_ERR_RELEASE_LOG = -32,
  DAZ_ERR_BWE_NOT_INIT = -34,
  DAZ_ERR_BWE = -35,
  DAZ_ERR_TASK_EXIST = -6001,
  DAZ_ERR_GROUP_CREATE = -6010,
  DAZ_ERR_ENGINE_CREATE = -6011,
  DAZ_ERR_GROUP_CREATE_2 = -6012,
  DAZ_ERR_RENAME_UNFINISHED = -6013,
  DAZ_ERR_RENAME_EXISTS = -6014,
};

/* ---- start-up, shut-down and global settings ---- */

int32_t daz_init(const daz_init_param* param);
int32_t daz_uninit(void);
const char* daz_version(void);
int32_t daz_set_net_type(daz_net_type net_type);
int32_t daz_set_release_log(uint32_t turn_on, const char* log_path, uint32_t path_len,
                            uint32_t max_file_size_mb, uint32_t max_file_count);
int32_t daz_set_config(const daz_set_config_param* param);
int32_t daz_set_user_info(int64_t user_id, int64_t vip_type);
int32_t daz_set_wifi_bssid(const char* bssid);
int32_t daz_set_local_host_resolve(const char* json, uint32_t json_len, const char* format,
                                   uint32_t format_len);
int32_t daz_set_max_running_num(daz_task_from_type from_type, int32_t count);
int32_t daz_set_max_group_sub_running_num(int32_t count);
int32_t daz_set_speed_limit(int64_t max_download_speed, int64_t max_upload_speed);
uint64_t daz_get_max_download_speed(void);
int32_t daz_set_download_buffersize(int32_t single_task_max_mb, int32_t single_task_reserve_mb,
                                    int32_t overall_share_max_mb);
int32_t daz_set_min_available_size(uint64_t bytes);
int32_t daz_set_event_callback(daz_event_callback callback, daz_callback_type type);
int32_t daz_set_migrate_dst_path(const char* dir);
int32_t daz_remove_migrate_dst_path(void);
int32_t daz_start_estimate_bandwidth(const char* detection, uint32_t len, uint32_t timeout);
int32_t daz_get_estimate_bandwidth_info(char** info, uint32_t* len);
void daz_free_estimate_bandwidth_info(char* info);

/* ---- task operations (send unless noted; post: returns after its checks) ---- */

int32_t daz_create_task(const daz_create_task_param* param, uint64_t* task_id);
/* Creates `count` URL, CID or HLS tasks in one trip to the daz thread:
 * results[i] and task_ids[i] answer params[i] as daz_create_task would. The
 * caller waits only for the ids; the new rows (one transaction per store),
 * their events and the automatic start follow on the daz thread before any
 * later request runs. -1 when the layer does not run (nothing created). */
int32_t daz_create_tasks(const daz_create_task_param* params, uint32_t count, uint64_t* task_ids,
                         int32_t* results);
int32_t daz_create_group_task(const daz_create_group_task_param* param, uint64_t* task_id);
int32_t daz_combine_group_task(const daz_combine_group_task_param* param, uint64_t* task_id);
int32_t daz_start_task(const uint64_t* task_ids, uint32_t count, int32_t make_room); /* post */
int32_t daz_stop_task(const uint64_t* task_ids, uint32_t count, int32_t reschedule); /* post */
int32_t daz_stop_task_with_reason(const uint64_t* task_ids, uint32_t count, int32_t reschedule,
                                  uint32_t reason); /* post */
int32_t daz_invalid_task(const uint64_t* task_ids, uint32_t count, int32_t reschedule,
                         uint32_t reason); /* post; reason 200000..209999 */
int32_t daz_delete_task(const uint64_t* task_ids, uint32_t count,
                        int32_t reschedule); /* send: answers once committed */
int32_t daz_destroy_task(const uint64_t* task_ids, uint32_t count,
                         int32_t reschedule); /* send: answers once committed */
int32_t daz_rubbish_task(const uint64_t* task_ids, uint32_t count, int32_t reschedule); /* post */
int32_t daz_recover_task(const uint64_t* task_ids, uint32_t count, int32_t reschedule); /* post */

int32_t daz_set_favour(uint64_t task_id, int32_t favour);
int32_t daz_set_subtask_favour(uint64_t group_id, uint64_t sub_task_id, int32_t favour);
int32_t daz_set_priority(uint64_t task_id, int32_t priority);
int32_t daz_change_group_task_select(uint64_t group_id, const uint64_t* sub_task_ids,
                                     uint32_t count); /* post */
int32_t daz_set_task_speed_limit(uint64_t task_id, uint64_t sub_task_id, int64_t limit);
int32_t daz_set_group_all_subtask_speed_limit(uint64_t group_id, int64_t limit);
int32_t daz_set_dplayer_sub_task(uint64_t task_id, int32_t sub_index);
int32_t daz_set_player_mode(uint64_t task_id, int32_t sub_index, daz_player_mode mode);
int32_t daz_set_accelerate_token(uint64_t task_id, int32_t sub_index,
                                 const daz_accelerate_token_param* param); /* post */
int32_t daz_remove_accelerate_token(uint64_t task_id, int32_t sub_index);  /* post */
int32_t daz_add_server_resource(uint64_t task_id, int32_t sub_index,
                                const daz_server_resource* res);
int32_t daz_add_peer_resource(uint64_t task_id, const daz_add_peer_param* param, int32_t sub_index,
                              uint64_t p2p_id);
int32_t daz_change_origin_resource(uint64_t task_id, int32_t sub_index, const char* url,
                                   int32_t url_len);
int32_t daz_batch_change_origin_resource(const daz_origin_resource_list* list);
int32_t daz_stat_external_info(uint64_t task_id, int32_t index, const char* key, const char* value);
int32_t daz_stat_external_info_u64(uint64_t task_id, int32_t index, const char* key, uint64_t value,
                                   uint32_t stat_type);

int32_t daz_migrate_data_for_tasks(const char* src_dir, const char* dst_dir,
                                   daz_migrate_err_info_list** errors);
int32_t daz_migrate_data_for_task(uint64_t task_id, const char* src_dir, const char* dst_dir,
                                  const char* new_name);
int32_t daz_rename_for_task(uint64_t task_id, const char* file_name);
int32_t daz_move_dir_for_task(uint64_t task_id, const char* dir);

int32_t daz_recover_db(void);
int32_t daz_reset_db(void);
int32_t daz_backup(const daz_backup_param* params, int32_t count, const char* export_path,
                   int32_t path_len, int32_t encrypt);
int32_t daz_recovery(const uint64_t* task_ids, uint32_t count, const char* backup_path,
                     int32_t path_len, int32_t only_config);
int32_t daz_load_task_from_extra_db(const char* db_path, uint32_t db_path_len,
                                    const char* download_path, uint32_t download_path_len,
                                    int32_t flag);
int32_t daz_reset_extra_db(const char* db_path, uint32_t db_path_len);
int32_t daz_query_hub_info(daz_query_callback callback, const daz_query_param* param); /* post */

/* URL helpers (direct). */
int32_t daz_get_local_url(char* url, uint32_t url_size, const char* full_path);
int32_t daz_get_filename_from_url(char* name, uint32_t name_size, const char* url);
int32_t daz_gen_cid_url(char* url, uint32_t url_size, const char* file_name, const char* cid,
                        const char* gcid, uint64_t file_size);
int32_t daz_get_dummy_group_sub_task_url(const char* name, char* url, uint32_t url_size);
int32_t daz_parser_sbase64_url(char* url, int32_t url_size, const char* link);

/* ---- queries (send) and release of returned records (caller's thread) ---- */

int32_t daz_get_task_count(void);
int32_t daz_get_all_task_info(daz_task_list** list, daz_task_from_type mask);
/* The same tasks as daz_get_all_task_info, in the same order, as briefs: two
 * allocations for the whole list instead of several per task, so the daz
 * thread (and its caller, who waits) copies little. Gives the count. */
int32_t daz_get_all_task_brief(daz_task_brief_list** list, daz_task_from_type mask);
void daz_task_brief_list_free(daz_task_brief_list* list);
int32_t daz_get_task_info(daz_task_info** info, uint64_t task_id);
int32_t daz_get_group_task_info(uint64_t group_id, uint32_t count,
                                daz_group_subtask_info_list** list);
int32_t daz_get_subtask_info(uint64_t group_id, const uint64_t* sub_task_ids, uint32_t count,
                             daz_group_subtask_info_list** list);
int32_t daz_get_recv_bytes(daz_recv_bytes* bytes, uint64_t task_id);
int32_t daz_get_upload_info(daz_upload_info* info);
int32_t daz_get_fmstate(uint64_t task_id, int32_t sub_index);
int32_t daz_get_state_info(daz_state_info* info);
int32_t daz_get_backup_task_info(daz_task_list** list, const char* backup_path, int32_t path_len);
int32_t daz_get_task_info_from_extra_db(daz_task_list** list, const char* db_path,
                                        int32_t path_len);
int32_t daz_get_download_info(const daz_download_info_index* entries, uint32_t count, char** json,
                              uint32_t* json_len);
int32_t daz_get_task_status(const daz_task_status_query* queries, int32_t count,
                            daz_task_status_list** list);

void daz_task_info_free(daz_task_info* info);
void daz_task_list_free(daz_task_list* list);
void daz_free_group_task_info(daz_group_subtask_info_list* list);
void daz_free_download_info(char* json);
void daz_free_migrate_err_info(daz_migrate_err_info_list* list);
void daz_free_task_status(daz_task_status_list* list);

#ifdef __cplusplus
}

static_assert(sizeof(daz_str) == 16, "daz_str layout");
static_assert(sizeof(daz_task_info) == 120, "daz_task_info layout");
static_assert(sizeof(daz_group_subtask_info) == 4520, "daz_group_subtask_info layout");
static_assert(sizeof(daz_backup_param) == 1032, "daz_backup_param layout");
static_assert(offsetof(daz_create_task_param, hls_url) == offsetof(daz_create_task_param, url),
              "url, cid and hls_url share one place");
static_assert(offsetof(daz_create_task_param, max_concurrent) ==
                  offsetof(daz_create_task_param, cid_info.gcid),
              "gcid and max_concurrent share one place");
#else
_Static_assert(sizeof(daz_task_info) == 120, "daz_task_info layout");
_Static_assert(sizeof(daz_group_subtask_info) == 4520, "daz_group_subtask_info layout");
_Static_assert(sizeof(daz_backup_param) == 1032, "daz_backup_param layout");
#endif

#endif /* DAZ_TASK_DAZ_H_ */
