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
  XX(QJ_ERR_RESPONSE_HEADER_TO_BIG, 199200, "ERR_RESPONSE_HEADER_TO_BIG")                          \
  /* Sockets and address text of the platform layer. */                                            \
  XX(QJ_ERR_SOCKET_ZERO, 111048, "") /* the system handed out descriptor 0 twice */                \
  XX(QJ_ERR_INET_ATON, 111050, "")   /* the text is not an IPv4 address */                         \
  XX(QJ_ERR_INET6, 116002, "")       /* the text is not an IPv6 literal, or cannot be formatted */ \
  /* Tasks and their files. */                                                                     \
  XX(QJ_ERR_TASK_NO_MEANING, 111057,                                                               \
     "") /* the operation means nothing for the task's kind (no GCID, no file) */                  \
  XX(QJ_ERR_TASK_FOLDER_FAILED, 111083, "") /* a folder of the task could not be created */        \
  XX(QJ_ERR_FOLDER_TASK_MKDIR, 111145, "")  /* the folder of a folder task could not be created */ \
  XX(QJ_ERR_OLD_CFG_OPEN, 111143, "")       /* an old task config cannot be opened */              \
  XX(QJ_ERR_OLD_CFG_SIZE, 111305, "")       /* an old task config's size cannot be read */         \
  XX(QJ_ERR_NO_DATA_FILE, 111146, "")       /* no data file (and no file under the final name) */  \
  XX(QJ_ERR_NO_CONFIG_FILE, 111147, "")     /* no config file */                                   \
  XX(QJ_ERR_NO_ORIGIN_LINK, 111148, "") /* no usable origin link, and no index to go on without */ \
  XX(QJ_ERR_FILE_NOT_EXIST, 111149, "") /* the origin says the file does not exist */              \
  XX(QJ_ERR_RESTRICTED_BASE, 111150, "") /* plus a restriction reason from 2 to 6 */               \
  XX(QJ_ERR_RESTRICTED, 111151, "") /* the download strategy left the task no allowed resource */  \
  XX(QJ_ERR_RESTRICTED_2, 111152, "") /* restricted, reason 2 */                                   \
  XX(QJ_ERR_RESTRICTED_3, 111153, "") /* restricted, reason 3 */                                   \
  XX(QJ_ERR_RESTRICTED_4, 111154, "") /* restricted, reason 4 */                                   \
  XX(QJ_ERR_RESTRICTED_5, 111155, "") /* restricted, reason 5 */                                   \
  XX(QJ_ERR_RESTRICTED_6, 111156, "") /* restricted, reason 6 */                                   \
  XX(QJ_ERR_SHIELD_LAST, 111159, "")  /* the last stop reason that is a shield code */             \
  XX(QJ_ERR_ORIGIN_NOT_STABLE, 111187,                                                             \
     "") /* the server closes the connection and cannot resume */                                  \
  /* The download file, its data file and asynchronous file. */                                    \
  XX(QJ_ERR_DISK_FULL, 111085, "")         /* a disk write failed because the disk is full */      \
  XX(QJ_ERR_WRITE_POS_INVALID, 111087, "") /* received data at or beyond the file size */          \
  XX(QJ_ERR_WRITE_NOTHING_NEW, 111088, "") /* received data holds nothing new */                   \
  XX(QJ_ERR_NOTHING_TO_READ, 111090, "")   /* nothing to read in that file */                      \
  XX(QJ_ERR_WRITE_TO_MEMORY, 111091,                                                               \
     "") /* a failed write went back to memory (data-file mode 2) */                               \
  XX(QJ_ERR_DATA_FILE_MISSING, 111095, "")  /* the data file went missing */                       \
  XX(QJ_ERR_WRITE_AFTER_FINISH, 111101, "") /* data received after the finish */                   \
  XX(QJ_ERR_FILE_SIZE_CHANGED, 111122, "")  /* the file size changed: everything reset */          \
  XX(QJ_ERR_WRITE_FAILED, 111127, "")       /* a disk write failed for another reason */           \
  XX(QJ_ERR_READ_NULL_BUFFER, 111144, "")   /* a read without a buffer (negated) */                \
  XX(QJ_ERR_TOO_MUCH_WASTE, 111188, "")     /* too many duplicate bytes received */                \
  XX(QJ_ERR_ASYN_FILE_STATE, 111301,                                                               \
     "") /* not possible in the current state, or an empty argument */                             \
  XX(QJ_ERR_ASYN_FILE_BUSY, 111302, "")     /* an open or a write is in progress */                \
  XX(QJ_ERR_ASYN_FILE_NOT_OPEN, 111303, "") /* the file is not open */                             \
  XX(QJ_ERR_ASYN_FILE_OPEN_ARGS, 111304,                                                           \
     "") /* an open without a path, or with a descriptor already set */                            \
  XX(QJ_ERR_ASYN_FILE_WRITEV_FULL, 111307, "") /* the vectored write holds 128 buffers */          \
  XX(QJ_ERR_ASYN_FILE_CLOSING, 111308, "")     /* an open while closing */                         \
  /* Content verification. */                                                                      \
  XX(QJ_ERR_CHECK_READ_FAILED, 111126, "")    /* the data to verify could not be read in full */   \
  XX(QJ_ERR_BLOCK_ERROR_TIMES, 111179, "")    /* a block failed verification too often */          \
  XX(QJ_ERR_TOO_MANY_ERROR_BYTES, 111181, "") /* too much data failed verification */              \
  XX(QJ_ERR_CALC_THREAD_RUNNING, 120007, "")  /* the hashing thread runs already */                \
  XX(QJ_ERR_FILE_GCID_READ, 111401, "")       /* the file cannot be opened or read */              \
  XX(QJ_ERR_FILE_GCID_SIZE, 111402, "")       /* the file does not hold the expected bytes */      \
  XX(QJ_ERR_FILE_GCID_HASH, 111403, "")       /* the hash thread refused a block */                \
  /* Peer and relay pipes. */                                                                      \
  XX(QJ_ERR_RELAY_PIPE_CLOSED, 111173, "") /* the relay pipe closed before it connected */         \
  XX(QJ_ERR_PEER_OFFLINE, 112500, "") /* the peer pipe could not be made: the peer is offline */   \
  XX(QJ_ERR_PTL_BASE, 150000, "")     /* plus a transport error above 0 */                         \
  XX(QJ_ERR_PTL_PEER_OFFLINE, 150208, "") /* the transport found the peer offline */               \
  XX(QJ_ERR_NOT_ALLOWED_NOW, 160001, "")  /* the operation is not allowed in the current state */  \
  XX(QJ_ERR_PIPE_BLOCK_SIZE, 160003, "")  /* a data block or frame of a size not allowed */        \
  XX(QJ_ERR_PIPE_RANGE, 160004, "") /* a range outside the file or the outstanding request */      \
  XX(QJ_ERR_PIPE_BAD_RESPONSE, 160005, "") /* a range response does not decode */                  \
  XX(QJ_ERR_BWE_QUEUE_FULL, 160006, "")    /* the evaluator's candidate queue is full */           \
  XX(QJ_ERR_BWE_BUILD_FAILED, 160007, "")  /* the resource builder made nothing */                 \
  XX(QJ_ERR_BWE_QUEUE_FULL_NODE, 160106,                                                           \
     "") /* the candidate queue is full (the add-on's evaluator) */                                \
  XX(QJ_ERR_BWE_BUILD_FAILED_NODE, 160107,                                                         \
     "") /* the resource builder made nothing (the add-on's evaluator) */                          \
  XX(QJ_ERR_UPLOAD_NOT_ALLOWED, 160014, "") /* uploading is not allowed now */                     \
  XX(QJ_ERR_BWE_CREATE_PIPE, 170009, "") /* the evaluator could not open a pipe to its resource */ \
  XX(QJ_ERR_QSTP_NO_KEY_HEADER, 111046,                                                            \
     "")                                /* no key header could be made for the first request */    \
  XX(QJ_ERR_STORE_NOT_OPEN, 119000, "") /* the upload file store is not open */                    \
  /* Server query protocols and hub clients. */                                                    \
  XX(QJ_ERR_HUB_NO_COMMAND, 115001, "") /* a client was started without a command */               \
  XX(QJ_ERR_HUB_PACKAGE_INVALID, 115004,                                                           \
     "") /* no package, one too short for its framing, or counts beyond its bounds */              \
  XX(QJ_ERR_NO_BUFFER_MEMORY, 115005,                                                              \
     "") /* no memory for a package, a send or write buffer, or a connection */                    \
  XX(QJ_ERR_HUB_PACKAGE_KEY_ENCRYPT, 115006, "") /* package-key encryption failed */               \
  XX(QJ_ERR_HUB_QUERY_KEY_ENCRYPT, 115007, "")   /* per-query-key encryption failed */             \
  XX(QJ_ERR_HUB_RSA_HEADER, 115008, "")          /* the RSA-wrapped key header failed */           \
  XX(QJ_ERR_HUB_RESPONSE_INVALID, 115010,                                                          \
     "") /* a response too short for its common fields, or one that does not decode */             \
  XX(QJ_ERR_HUB_RESPONSE_UNREADABLE, 115011, "") /* a response that does not decrypt or parse */   \
  XX(QJ_ERR_HUB_RETRY_REFUSED, 115013,                                                             \
     "") /* a manual retry while a query runs or before any package */                             \
  XX(QJ_ERR_HUB_WRONG_COMMAND, 115014, "")     /* a response of another command than expected */   \
  XX(QJ_ERR_HUB_RESPONSE_CUT, 115018, "")      /* a response too short for its form */             \
  XX(QJ_ERR_DCDN_TOO_MANY_RECORDS, 115019, "") /* more than 1024 records to report */              \
  XX(QJ_ERR_HUB_INDEX_ERROR_1, 115023,                                                             \
     "") /* the index hub's first error the index query tells apart */                             \
  XX(QJ_ERR_HUB_INDEX_ERROR_2, 115024, "")     /* the index hub's second error */                  \
  XX(QJ_ERR_HUB_INDEX_ERROR_3, 115025, "")     /* the index hub's third error */                   \
  XX(QJ_ERR_CID_BLOB_FORMAT, 115041, "")       /* a record blob of unknown format, or too short */ \
  XX(QJ_ERR_CID_BLOB_TOO_LARGE, 115042, "")    /* a record blob over 16 MiB */                     \
  XX(QJ_ERR_CID_BLOB_LENGTH, 115043, "")       /* a plain record blob not 8 + N bytes */           \
  XX(QJ_ERR_CID_BLOB_CRC, 115044, "")          /* a record blob's checksum differs */              \
  XX(QJ_ERR_CID_BLOB_INFLATE, 115045, "")      /* a record blob does not inflate */                \
  XX(QJ_ERR_CID_BLOB_DEFLATE, 115046, "")      /* a record blob does not deflate */                \
  XX(QJ_ERR_ALL_PEER_NOT_YET, 115050, "")      /* not yet time for the next all-peer query */      \
  XX(QJ_ERR_ALL_PEER_ORIGIN_ONLY, 115051, "")  /* the task is origin-only */                       \
  XX(QJ_ERR_ALL_PEER_STRATEGY, 115052, "")     /* the download strategy forbids peers */           \
  XX(QJ_ERR_ALL_PEER_NO_INDEX, 115053, "")     /* CID, GCID or file size missing */                \
  XX(QJ_ERR_ALL_PEER_NO_VIP, 115054, "")       /* VIP acceleration not active */                   \
  XX(QJ_ERR_DCDN_FILE_TOO_SMALL, 115055, "")   /* the file is smaller than the DCDN size limit */  \
  XX(QJ_ERR_DCDN_NO_RANGES, 115056, "")        /* no uncompleted ranges for DCDN */                \
  XX(QJ_ERR_DCDN_LAST_ERROR, 115057, "")       /* DCDN blocked by the last DCDN result */          \
  XX(QJ_ERR_DCDN_SWITCH_OFF, 115058, "")       /* the DCDN switch is off */                        \
  XX(QJ_ERR_DCDN_MASKS, 115059, "")            /* DCDN not allowed by the allow masks */           \
  XX(QJ_ERR_ALL_PEER_TOO_QUICK, 115060, "")    /* quick requery refused (6 within 60 s) */         \
  XX(QJ_ERR_ALL_PEER_SEND_REFUSED, 115061, "") /* the all-peer query object refused to send */     \
  /* Origin pipes: HTTP, FTP and their resources. */                                               \
  XX(QJ_ERR_HTTP_TOO_MUCH_BODY, 119202, "") /* the server sent more than was asked */              \
  XX(QJ_ERR_CONNECT_FAILED, 119206, "")     /* the connection cannot be made */                    \
  XX(QJ_ERR_RECV_REFUSED, 119208, "") /* a receive was refused, or the control dialogue broke */   \
  XX(QJ_ERR_RANGE_NOT_HONOURED, 119211, "")   /* the server did not honour the requested range */  \
  XX(QJ_ERR_CHUNK_NOT_TERMINATED, 119213, "") /* chunk data not terminated properly (negated) */   \
  XX(QJ_ERR_NOT_FOUND, 119214,                                                                     \
     "") /* refused or not found (negated: a chunk size that is not hex) */                        \
  XX(QJ_ERR_CHUNK_MISSING_SIZE, 119215,                                                            \
     "") /* an empty line where a chunk size is due (negated) */                                   \
  XX(QJ_ERR_REDIRECT_NOT_FOLLOWED, 119216,                                                         \
     "") /* a redirect not followed (negated: a chunk line too long) */                            \
  XX(QJ_ERR_TOO_MANY_REDIRECTS, 119217, "") /* too many redirects on this pipe */                  \
  XX(QJ_ERR_NOT_FOUND_FOR_PIPE, 119218,                                                            \
     "") /* not found for this pipe only, or failed after sending data */                          \
  XX(QJ_ERR_REQUEST_AGAIN, 119219, "")       /* reconnect and send the request again */            \
  XX(QJ_ERR_NOT_MODIFIED, 119220, "")        /* a 304 Not Modified answer */                       \
  XX(QJ_ERR_PROXY_AUTH_REQUIRED, 119221, "") /* a 407 Proxy Authentication Required answer */      \
  XX(QJ_ERR_REDIRECT_UNUSABLE, 119222, "")   /* the redirect target cannot be used */              \
  XX(QJ_ERR_ANSWER_CONTRADICTS, 119223,                                                            \
     "") /* the answer contradicts the resource's size or range support */                         \
  XX(QJ_ERR_EMPTY_BODY, 119224, "") /* the response announces an empty body */                     \
  XX(QJ_ERR_ORIGIN_FILE_CHANGED, 119225,                                                           \
     "") /* the server's file changed under the download (another validator) */                    \
  XX(QJ_ERR_DNS_CANCEL_BY_RESOURCE, 119226, "") /* resolution cancelled by the resource */         \
  XX(QJ_ERR_FTP_LISTEN_FAILED, 119227, "")      /* active mode cannot bind or listen */            \
  XX(QJ_ERR_REDIRECTED, 119230, "")             /* a redirect of status 300, 301 or 303 */         \
  XX(QJ_ERR_REDIRECTED_TEMPORARY, 119231, "")   /* a redirect of status 302 or 307 */              \
  XX(QJ_ERR_BAD_REQUEST_TARGET, 119233,                                                            \
     "") /* the link cannot be requested (scheme neither http nor https) */                        \
  XX(QJ_ERR_PIPE_STATE_INVALID, 119234, "")  /* an event in a state that does not expect it */     \
  XX(QJ_ERR_CERTIFICATE_FAILURE, 119238, "") /* the server's certificate is not accepted */        \
  XX(QJ_ERR_FTP_FAMILY_UNSUPPORTED, 116001,                                                        \
     "")                                  /* PORT/EPRT for a family other than IPv4 and IPv6 */    \
  XX(QJ_ERR_HTTP_STATUS_BASE, 130000, "") /* plus the status of an origin's failing answer */      \
  XX(QJ_ERR_HTTP_GONE, 130410, "")        /* the origin answered 410 Gone */                       \
  /* HLS tasks and their files. */                                                                 \
  XX(QJ_ERR_HLS_INDEX_TOO_LARGE, 170000, "")   /* playlist text beyond 10 MiB */                   \
  XX(QJ_ERR_HLS_INVALID_FORMAT, 170001, "")    /* neither a master nor a media playlist */         \
  XX(QJ_ERR_HLS_NO_OUTPUT_DATA, 170002, "")    /* no received text matches the handler's URL */    \
  XX(QJ_ERR_HLS_PARSE_MASTER, 170004, "")      /* the master playlist does not parse */            \
  XX(QJ_ERR_HLS_PARSE_PLAYLIST, 170005, "")    /* a media playlist does not parse */               \
  XX(QJ_ERR_HLS_NO_FILE_HANDLER, 170006, "")   /* no handler entry for a media playlist's URL */   \
  XX(QJ_ERR_HLS_OPEN_FILE, 170008, "")         /* a handler's file cannot be opened */             \
  XX(QJ_ERR_HLS_WRITE_FILE, 170013, "")        /* a cut, backup or data file not written */        \
  XX(QJ_ERR_HLS_FILE_OPEN_FAILED, 170015, "")  /* an asynchronous open failed */                   \
  XX(QJ_ERR_HLS_FILE_WRITE_FAILED, 170016, "") /* an asynchronous write failed */                  \
  XX(QJ_ERR_NOT_ALL_FINISHED, 170017, "")      /* some files of a file-list task did not finish */ \
  XX(QJ_ERR_HLS_PLAYLIST_NO_END, 170018, "")   /* a media playlist without end-list tag */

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
