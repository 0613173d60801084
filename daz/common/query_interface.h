// The hub-info query's C-style interface and its query worker thread. The
// daz thread calls StartQueryResInfo (blocking SEND to the query thread);
// answers come back through the callback on the query thread.
#pragma once

#include "common/daz_thread_helper.h"
#include "common/query_res_info_client.h"

extern dazThreadHelper g_queryDazThreadHelper;

// Starts the query thread and the query task manager's timer. 0.
int query_init();
// Destroys every query task on the query thread, then stops it. 0.
int query_uninit();
// 1 for a null parameter, URL or empty URL; else the result of creating the
// query on the query thread (0 started; 1 not started, the callback has
// then already run with error code 2); 0 when the thread is not running.
int StartQueryResInfo(TAGQueryResParam* param, int (*callback)(unsigned long long, void*),
                      unsigned long long* queryTaskId);
