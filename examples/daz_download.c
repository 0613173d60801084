/* Downloads one URL through the engine's daz_ C API and waits for the
 * task's end. The API is in daz/task/daz.h (with daz/common/daz_str.h);
 * the library is libCorvekit.so. Build and run from the repository's folder
 * after `make build`:
 *
 *   cc -std=c11 -Idaz examples/daz_download.c -Lbuild/Corvekit -lCorvekit \
 *      -Wl,-rpath,"$PWD/build/Corvekit" -lpthread -o daz_download
 *   ./daz_download http://127.0.0.1:8080/clip.mp4 /tmp
 *
 * The engine keeps its task store in <folder>/.daz and the file in
 * <folder>. Exit status 0 once the file is complete. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "task/daz.h"

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int outcome = -1; /* -1 running, 0 failed, 1 succeeded */

/* A daz_str over a text that outlives the call (the engine copies it). */
static daz_str text(const char* s) {
  daz_str d;
  d.str = (char*)s;
  d.len = strlen(s);
  return d;
}

/* Runs on the daz thread. */
static int32_t on_task(uint64_t task_id, uint64_t sub_task_id, daz_event event, void* data) {
  (void)sub_task_id;
  (void)data;
  if (event != DAZ_EVENT_TASK_SUCCESS && event != DAZ_EVENT_TASK_FAILED) return 0;
  printf("task %llu %s\n", (unsigned long long)task_id,
         event == DAZ_EVENT_TASK_SUCCESS ? "succeeded" : "failed");
  pthread_mutex_lock(&lock);
  outcome = event == DAZ_EVENT_TASK_SUCCESS;
  pthread_cond_signal(&changed);
  pthread_mutex_unlock(&lock);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <url> <folder>\n", argv[0]);
    return 2;
  }
  const char* url = argv[1];
  const char* folder = argv[2];
  const char* name = strrchr(url, '/') ? strrchr(url, '/') + 1 : "download";
  char store[4096];
  snprintf(store, sizeof store, "%s/.daz", folder);
  mkdir(store, 0700);

  daz_init_param init;
  memset(&init, 0, sizeof init);
  init.sys_path = text(store); /* the task store */
  init.pre_download_path = text(folder);
  init.data_dir = text(store);
  init.stat_cfg_dir = text(store);
  init.app_key = text("example");
  init.app_name = text("daz-example");
  init.app_version = text("1.0");
  init.os_name = text("Linux");
  init.peer_id = text("0123456789ABCDEF"); /* this peer's id */
  init.guid = text("example-guid");
  init.net_type = 5;
  init.platform = 2; /* the framework API */
  if (daz_init(&init) != 0) {
    fprintf(stderr, "daz_init failed\n");
    return 1;
  }
  daz_set_event_callback(on_task, DAZ_CALLBACK_TASK_EVENT);

  daz_create_task_param task;
  memset(&task, 0, sizeof task);
  task.type = DAZ_TASK_TYPE_URL;
  task.url = text(url);
  task.download_path = text(folder);
  task.file_name = text(name);
  task.from_type = DAZ_FROM_TYPE_DOWNLOAD;
  uint64_t task_id = 0;
  if (daz_create_task(&task, &task_id) != 0) {
    fprintf(stderr, "daz_create_task failed\n");
    daz_uninit();
    return 1;
  }
  daz_start_task(&task_id, 1, 0); /* events reach on_task */

  /* Waits for the task's end (at most ten minutes). */
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 600;
  pthread_mutex_lock(&lock);
  while (outcome < 0) {
    if (pthread_cond_timedwait(&changed, &lock, &until) != 0) break;
  }
  const int succeeded = outcome == 1;
  pthread_mutex_unlock(&lock);
  daz_uninit();
  if (succeeded) printf("done %s/%s\n", folder, name);
  return succeeded ? 0 : 1;
}
