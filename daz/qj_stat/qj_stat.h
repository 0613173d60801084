/* The statistics kit's C face: callers create statistics channels and track
 * events and heartbeats on them. Every call names its channel by the handle
 * qj_stat_init gave; an unknown handle makes the call fail quietly (false,
 * 0 or nothing). All calls but init and uninit may come from any thread. */
#ifndef QJ_STAT_QJ_STAT_H
#define QJ_STAT_QJ_STAT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QJ_STAT_API __attribute__((visibility("default")))

/* Network types: 1 none or other, 2 Wi-Fi or wired, 3 mobile. */
enum { QJ_STAT_NET_NONE = 1, QJ_STAT_NET_WIFI = 2, QJ_STAT_NET_MOBILE = 3 };

/* The channel's own record, the one the engine's modules fill in either
 * build: times in milliseconds. The texts belong to the caller and may go
 * once the channel has been created. */
typedef struct tagQJStatEngineParam {
  const char* product_key;  /* required */
  const char* product_name; /* required: the name the key carries */
  const char* product_version;
  const char* reserved1;
  const char* reserved2;
  const char* peer_id;
  const char* guid;
  const char* service_key; /* only together with service_name */
  const char* service_name;
  const char* service_version;
  const char* ext_data; /* channel-wide, sent in every packet */
  const char* log_path;
  const char* storage_path;     /* folder of the store and sequence-id file */
  const char* config_path;      /* folder of the configuration files */
  const char* config_file_name; /* "stat_config.xml" when none */
  const char* config_buffer;    /* the configuration text itself */
  uint32_t current_net_type;    /* 1 */
  uint32_t net_timeout;         /* 30000 ms */
  uint32_t report_delay;        /* 1000 ms; 2000 and below mean 2000 */
  uint32_t report_interval;     /* 1000 ms; 2000 and below mean 2000 */
  uint8_t report_switch;        /* 1 */
} tagQJStatEngineParam;

#ifdef QJ_STAT_FRAMEWORK_RECORD
/* The framework library's record (the kit built with
 * QJ_STAT_FRAMEWORK_RECORD): its own field order, every time in whole
 * seconds. The texts are those of the engine's record, in the same order. */
typedef struct tagQJStatParam {
  const char* product_key;
  const char* product_name;
  const char* product_version;
  const char* reserved1;
  const char* reserved2;
  const char* peer_id;
  const char* guid;
  const char* service_key;
  const char* service_name;
  const char* service_version;
  const char* ext_data;
  uint32_t report_delay;        /* 1 s; 2 and below mean 2 */
  uint32_t report_interval;     /* 1 s; 2 and below mean 2 */
  const void* reserved_pointer; /* not read */
  const char* log_path;
  const char* storage_path;
  const char* config_path;
  const char* config_file_name;
  const char* config_buffer;
  uint32_t current_net_type; /* 1 */
  uint32_t net_timeout;      /* 30 s */
  int64_t reserved3;         /* 0, not read */
  uint64_t reserved_value;   /* 300, not read */
  bool report_switch;        /* on */
} tagQJStatParam;
#else
/* Every other build hands the channel's own record through. */
typedef tagQJStatEngineParam tagQJStatParam;
#endif

QJ_STAT_API void qj_stat_prepare_param(tagQJStatParam* param);
QJ_STAT_API bool qj_stat_init(const tagQJStatParam* param, uint64_t* handle);
/* The same for the engine's own modules, with the channel's own record
 * whatever record the library's callers use. */
void qj_stat_prepare_engine_param(tagQJStatEngineParam* param);
bool qj_stat_init_engine(const tagQJStatEngineParam* param, uint64_t* handle);
/* Saves the store (when changed) and the sequence id, then ends the channel. */
QJ_STAT_API void qj_stat_uninit(uint64_t handle);
QJ_STAT_API bool qj_stat_generate_seq_id(uint64_t handle, uint32_t* seq_id);
/* The time-out in the record's unit: seconds in the framework library's
 * build, milliseconds in every other. */
QJ_STAT_API bool qj_stat_set_net_timeout(uint64_t handle, uint32_t timeout);
/* False for an unknown handle or a key the configuration lacks. */
QJ_STAT_API bool qj_stat_track_event(uint64_t handle, const char* key, const char* attribute1,
                                     const char* attribute2, uint32_t cost1, uint32_t cost2,
                                     uint32_t cost3, uint32_t cost4, const char* ext_data);
QJ_STAT_API bool qj_stat_start_heartbeat(uint64_t handle, const char* key, uint32_t heartbeat_id,
                                         const char* ext_data);
QJ_STAT_API bool qj_stat_track_heartbeat(uint64_t handle, const char* key, uint32_t heartbeat_id,
                                         const char* ext_data);
QJ_STAT_API bool qj_stat_end_heartbeat(uint64_t handle, const char* key, uint32_t heartbeat_id,
                                       const char* ext_data);
QJ_STAT_API void qj_stat_set_guid(uint64_t handle, const char* guid);
QJ_STAT_API void qj_stat_set_current_net_type(uint64_t handle, uint32_t type);
QJ_STAT_API void qj_stat_set_allow_report_net_type(uint64_t handle, uint32_t type);
/* Needs 14 bytes of room: the version, then NUL bytes. */
QJ_STAT_API bool qj_stat_get_sdk_version(char* buffer, uint32_t size);
QJ_STAT_API void qj_stat_realtime_report(uint64_t handle);
QJ_STAT_API uint32_t qj_stat_get_appid(const char* key);
QJ_STAT_API void qj_stat_set_report_switch(uint64_t handle, bool on);
QJ_STAT_API void qj_stat_set_force_report_switch(uint64_t handle, bool on);

#ifdef __cplusplus
}
#endif

#endif /* QJ_STAT_QJ_STAT_H */
