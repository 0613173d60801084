// The engine's result codes in one list: each entry names a code once and
// gives the text its log lines show after the number ("" for none).
// qj_errno.h makes the named constants of QJ_ERRNO_MAP, err_names.cpp the
// table of log names of both lists. 0 is success; engine codes are positive.
#pragma once

// XX(name, code, log text)
#define QJ_ERRNO_MAP(XX)                                                                           \
  XX(QJ_ERR_PAUSED_BY_PRIORITY_TASK, 191, "PAUSED_BY_PRIORITY_TASK")                               \
  XX(QJ_ERR_CANCEL_BY_SDK, 490, "CANCEL_BY_SDK")                                                   \
  XX(QJ_SUCCESS, 0, "SUCCESS")                                                                     \
  XX(QJ_PARAM_ERROR, 9112, "QJ_PARAM_ERROR")                                                       \
  XX(QJ_ERR_CANCELLED, 9981, "")       /* request cancelled (file-system and socket requests) */   \
  XX(QJ_ERR_THREAD_STOPPING, 9983, "") /* the requesting/serving thread is stopping */             \
  XX(QJ_ERR_THREAD_QUIT, 111025, "")   /* destination thread has quit */                           \
  XX(QJ_ERR_NO_MEMORY, 111026, "OUT_OF_MEMORY")                                                    \
  XX(QJ_ERR_OVER_QUOTA, 111031, "")       /* over a task's buffer quota */                         \
  XX(QJ_ERR_NO_SPARE_NODE, 111033, "")    /* queue has no spare node to push into */               \
  XX(QJ_ERR_LIST_BROKEN, 111038, "")      /* list head removal or inconsistent list */             \
  XX(QJ_ERR_BUFFER_TOO_SMALL, 111039, "") /* too few bytes remain in a buffer */                   \
  XX(QJ_ERR_INVALID_ARG, 111041, "")                                                               \
  XX(QJ_ERR_MSG_NOT_PENDING, 120000, "") /* message id not in the pending table */                 \
  /* Results of reading and writing JSON files (JsonHelper). */                                    \
  XX(QJ_ERR_OPEN_FILE, 111128, "OPEN_FILE_ERR") /* the file cannot be opened or created */         \
  XX(QJ_ERR_FILE_CFG_READ, 111132, "FILE_CFG_READ_ERROR") /* short read */                         \
  XX(QJ_ERR_FILE_CFG_WRITE, 111133, "") /* short write, or the file could not be put in place */   \
  XX(QJ_ERR_CFG_RESOLVE, 111135, "CFG_RESOLVE_ERROR") /* not JSON, or nothing to write */          \
  XX(QJ_ERR_BASE64_PARSE_FAIL, 111138,                                                             \
     "ERR_BASE64_PARSE_FAIL") /* Base64 decoding or encoding failed */                             \
  XX(QJ_ERR_FILE_SIZE_TOO_SMALL, 111142,                                                           \
     "FILE_SIZE_TOO_SMALL") /* size unknown or below 8 bytes */                                    \
  /* File-system worker requests. */                                                               \
  XX(QJ_ERR_FILE_NAME_TOO_LONG, 111120,                                                            \
     "") /* a file or database name longer than 4095 characters */                                 \
  /* Name resolution. */                                                                           \
  XX(QJ_ERR_DNS_NULL_CALLBACK, 111030, "") /* no result callback given */                          \
  XX(QJ_ERR_DNS_ID_NOT_OPEN, 111037, "")   /* cancel of an id the pool does not know */            \
  XX(QJ_ERR_DNS_NO_ADDRESS, 111077, "")    /* the lookup failed or gave no address */              \
  XX(QJ_ERR_DNS_LOCAL_TABLE_INVALID, 119203,                                                       \
     "ERR_DNS_PARSE_FAIL") /* the local host table is not a JSON array; also any answer that does  \
                              not parse */                                                         \
  XX(QJ_ERR_DNS_INTERFACE_SET, 160010, "") /* a host-supplied resolver is installed already */     \
  XX(QJ_ERR_DNS_REG_NOT_OPEN, 160011, "")  /* cancel of an id that is no open registration */      \
  XX(QJ_ERR_DNS_NOT_STARTED, 160013, "")   /* name resolution is not started */                    \
  /* Sockets of the network reactor. */                                                            \
  XX(QJ_ERR_RESPONSE_DROPPED, 9982, "") /* an answer whose requesting thread has quit */           \
  XX(QJ_ERR_NET_NORMAL_CLOSE, 111175,                                                              \
     "NET_NORMAL_CLOSE-Server Active Disconnect") /* the peer closed the connection */             \
  XX(QJ_ERR_SOCKET_WRONG_STATE, 111200, "")       /* a socket call made in the wrong state */      \
  XX(QJ_ERR_SOCKET_SSL_NO_LISTEN, 111201, "")     /* listening is not supported on TLS sockets */  \
  XX(QJ_ERR_CREATE_SOCKET_FAILED, 119205, "")     /* a connection could not create its socket */   \
  /* Server query protocols. */                                                                    \
  XX(QJ_ERR_NO_HUB_CLIENT, 115002, "")       /* no hub client of the kind a protocol needs */      \
  XX(QJ_ERR_NULL_PROTOCOL_PARAM, 115003, "") /* a query was given no parameter */                  \
  /* Hub HTTP connection. */                                                                       \
  XX(QJ_ERR_HUB_NO_FITTING_ADDRESS, 111079,                                                        \
     "")                                   /* no address of the answer fits the IPv6 preference */ \
  XX(QJ_ERR_HUB_PARAM_UNKNOWN, 115012, "") /* SetParam with a type the connection does not know */ \
  XX(QJ_ERR_HUB_DNS_FAILED, 115031, "")    /* the hub's name was not resolved */                   \
  XX(QJ_ERR_HUB_CONNECT_FAILED, 115032, "")   /* the TCP or TLS connect failed */                  \
  XX(QJ_ERR_HUB_HTTP_STATUS_BASE, 115100, "") /* plus the status of a response without "200 OK" */ \
  XX(QJ_ERR_HUB_WRONG_STATE, 115101, "")      /* RequestSend while an exchange is running */       \
  XX(QJ_ERR_HUB_EMPTY_HOST, 115102, "")                                                            \
  XX(QJ_ERR_HUB_BAD_RESPONSE, 115103, "") /* unreadable status line or a failed redirect */        \
  XX(QJ_ERR_HUB_EMPTY_REQUEST, 115104, "")                                                         \
  XX(QJ_ERR_HUB_TOO_LARGE, 115105, "") /* header or body too large, bad Content-Length */          \
  /* Simple HTTP client (HttpConnection). */                                                       \
  XX(QJ_ERR_HTTP_CONN_URL_INVALID, 180000,                                                         \
     "") /* the URL does not parse or is neither http nor https */                                 \
  XX(QJ_ERR_HTTP_CONN_SOCKET_FAILED, 180002,                                                       \
     "") /* the system socket or the loop socket cannot be made */                                 \
  XX(QJ_ERR_HTTP_CONN_NO_BUFFER, 180003, "") /* the receive buffer cannot be allocated */          \
  XX(QJ_ERR_HTTP_CONN_RESOLVE_FAILED, 180004,                                                      \
     "") /* the host does not resolve to an IPv4 address */                                        \
  XX(QJ_ERR_HTTP_CONN_CONNECT_FAILED, 180005, "") /* the connect cannot be started */              \
  /* Further codes the engine logs by name: task configs, pipes, server queries, time-outs. */     \
  XX(QJ_ERR_FILE_CFG_INFO_CONFLICT, 111124, "FILE_CFG_INFO_CONFLICT")                              \
  XX(QJ_ERR_FILE_CFG_URL_CHANGE, 111125, "FILE_CFG_URL_CHANGE")                                    \
  XX(QJ_ERR_FILE_CFG_MAGIC_ERROR, 111131, "FILE_CFG_MAGIC_ERROR")                                  \
  XX(QJ_ERR_TASK_FAILURE_NO_DATA_PIPE, 111136, "TASK_FAILURE_NO_DATA_PIPE")                        \
  XX(QJ_ERR_NET_BROKEN_PIPE, 111170, "NET_BROKEN_PIPE")                                            \
  XX(QJ_ERR_NET_CONNECTION_REFUSED, 111171, "NET_CONNECTION_REFUSED")                              \
  XX(QJ_ERR_TASK_FAIL_LONG_TIME_NO_RECV_DATA, 111176, "TASK_FAIL_LONG_TIME_NO_RECV_DATA")          \
  XX(QJ_ERR_QUERY_TOO_MANY_RETRYS, 115009, "ERR_QUERY_TOO_MANY_RETRYS")                            \
  XX(QJ_ERR_RQ_SERVER_FAILED_WITH_CODE, 115015, "rqServerFailedWithCode")                          \
  XX(QJ_ERR_RQ_PACK_PLAIN_ERROR, 115016, "rqPackPlainError")                                       \
  XX(QJ_ERR_RQ_SERVER_RETURN_FAILED, 115017, "rqServerReturnFailed")                               \
  XX(QJ_ERR_RESPONSE_HEADER_INCOMPLETE, 119201, "ERR_RESPONSE_HEADER_INCOMPLETE")                  \
  XX(QJ_ERR_DNS_PARSE_TIMEOUT, 119204, "ERR_DNS_PARSE_TIMEOUT")                                    \
  XX(QJ_ERR_CONNECT_TIMEOUT, 119207, "ERR_CONNECT_TIMEOUT")                                        \
  XX(QJ_ERR_RECV_TIMEOUT, 119209, "ERR_RECV_TIMEOUT")                                              \
  XX(QJ_ERR_TIME_OUT, 119212, "ERR_TIME_OUT")                                                      \
  XX(QJ_ERR_SEND_TIMEOUT, 119235, "ERR_SEND_TIMEOUT")                                              \
  XX(QJ_ERR_RESPONSE_HEADER_TO_BIG, 199200, "ERR_RESPONSE_HEADER_TO_BIG")

// The API's own results that log lines name. Their constants are the API's
// (its headers, which C callers read), so only their log names are here.
#define QJ_API_RESULT_MAP(XX)                                                  \
  XX(QJ_NO_ERRNO, 9000, "QJ_NO_ERRNO")                                         \
  XX(QJ_TOO_MUCH_TASK, 9111, "QJ_TOO_MUCH_TASK")                               \
  XX(QJ_SCHEMA_NOT_SUPPORT, 9113, "QJ_SCHEMA_NOT_SUPPORT")                     \
  XX(QJ_FILE_NAME_TOO_LONG, 9125, "QJ_FILE_NAME_TOO_LONG")                     \
  XX(QJ_ONE_PATH_LEVEL_NAME_TOO_LONG, 9126, "QJ_ONE_PATH_LEVEL_NAME_TOO_LONG") \
  XX(QJ_FULL_PATH_NAME_TOO_LONG, 9127, "QJ_FULL_PATH_NAME_TOO_LONG")           \
  XX(QJ_FULL_PATH_NAME_OCCUPIED, 9128, "QJ_FULL_PATH_NAME_OCCUPIED")           \
  XX(QJ_NO_ENOUGH_BUFFER, 9301, "QJ_NO_ENOUGH_BUFFER")                         \
  XX(QJ_INDEX_NOT_READY, 9303, "QJ_INDEX_NOT_READY")                           \
  XX(QJ_TASK_FILE_NAME_EMPTY, 9401, "QJ_TASK_FILE_NAME_EMPTY")                 \
  XX(QJ_TASK_FILE_NOT_VEDIO, 9402, "QJ_TASK_FILE_NOT_VEDIO")                   \
  XX(QJ_VIDEO_CACHE_FINISH, 9410, "QJ_VIDEO_CACHE_FINISH")
