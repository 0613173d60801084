// Engine result codes used across the foundation layer. 0 is success; engine
// codes are positive. Names of codes for log lines live with the error-name
// table.
#pragma once

#include <cstdint>

typedef int32_t QJ_ERRNO_CODE;

enum : int32_t {
  QJ_SUCCESS = 0,
  QJ_PARAM_ERROR = 9112,
  QJ_ERR_CANCELLED = 9981,        // request cancelled (file-system and socket requests)
  QJ_ERR_THREAD_STOPPING = 9983,  // the requesting/serving thread is stopping
  QJ_ERR_THREAD_QUIT = 111025,    // destination thread has quit
  QJ_ERR_NO_MEMORY = 111026,
  QJ_ERR_OVER_QUOTA = 111031,     // over a task's buffer quota
  QJ_ERR_NO_SPARE_NODE = 111033,  // queue has no spare node to push into
  QJ_ERR_LIST_BROKEN = 111038,    // list head removal or inconsistent list
  QJ_ERR_BUFFER_TOO_SMALL = 111039,  // too few bytes remain in a buffer
  QJ_ERR_INVALID_ARG = 111041,
  QJ_ERR_MSG_NOT_PENDING = 120000,   // message id not in the pending table
};

// Results of reading and writing JSON files (JsonHelper).
enum : int32_t {
  QJ_ERR_OPEN_FILE = 111128,            // the file cannot be opened or created
  QJ_ERR_FILE_CFG_READ = 111132,        // short read
  QJ_ERR_FILE_CFG_WRITE = 111133,       // short write, or the file could not be put in place
  QJ_ERR_CFG_RESOLVE = 111135,          // not JSON, or nothing to write
  QJ_ERR_BASE64_PARSE_FAIL = 111138,    // Base64 decoding or encoding failed
  QJ_ERR_FILE_SIZE_TOO_SMALL = 111142,  // size unknown or below 8 bytes
};

// File-system worker requests.
enum : int32_t {
  QJ_ERR_FILE_NAME_TOO_LONG = 111120,  // a file or database name longer than 4095 characters
};

// Name resolution.
enum : int32_t {
  QJ_ERR_DNS_NULL_CALLBACK = 111030,     // no result callback given
  QJ_ERR_DNS_ID_NOT_OPEN = 111037,       // cancel of an id the pool does not know
  QJ_ERR_DNS_NO_ADDRESS = 111077,        // the lookup failed or gave no address
  QJ_ERR_DNS_LOCAL_TABLE_INVALID = 119203,  // the local host table is not a JSON array
  QJ_ERR_DNS_INTERFACE_SET = 160010,     // a host-supplied resolver is installed already
  QJ_ERR_DNS_REG_NOT_OPEN = 160011,      // cancel of an id that is no open registration
  QJ_ERR_DNS_NOT_STARTED = 160013,       // name resolution is not started
};

// Sockets of the network reactor.
enum : int32_t {
  QJ_ERR_RESPONSE_DROPPED = 9982,         // an answer whose requesting thread has quit
  QJ_ERR_NET_NORMAL_CLOSE = 111175,       // the peer closed the connection
  QJ_ERR_SOCKET_WRONG_STATE = 111200,     // a socket call made in the wrong state
  QJ_ERR_SOCKET_SSL_NO_LISTEN = 111201,   // listening is not supported on TLS sockets
  QJ_ERR_CREATE_SOCKET_FAILED = 119205,   // a connection could not create its socket
};

// Server query protocols.
enum : int32_t {
  QJ_ERR_NO_HUB_CLIENT = 115002,      // no hub client of the kind a protocol needs
  QJ_ERR_NULL_PROTOCOL_PARAM = 115003,  // a query was given no parameter
};

// Hub HTTP connection.
enum : int32_t {
  QJ_ERR_HUB_NO_FITTING_ADDRESS = 111079,  // no address of the answer fits the IPv6 preference
  QJ_ERR_HUB_PARAM_UNKNOWN = 115012,       // SetParam with a type the connection does not know
  QJ_ERR_HUB_DNS_FAILED = 115031,          // the hub's name was not resolved
  QJ_ERR_HUB_CONNECT_FAILED = 115032,      // the TCP or TLS connect failed
  QJ_ERR_HUB_HTTP_STATUS_BASE = 115100,    // plus the status of a response without "200 OK"
  QJ_ERR_HUB_WRONG_STATE = 115101,         // RequestSend while an exchange is running
  QJ_ERR_HUB_EMPTY_HOST = 115102,
  QJ_ERR_HUB_BAD_RESPONSE = 115103,        // unreadable status line or a failed redirect
  QJ_ERR_HUB_EMPTY_REQUEST = 115104,
  QJ_ERR_HUB_TOO_LARGE = 115105,           // header or body too large, bad Content-Length
};

// Simple HTTP client (HttpConnection).
enum : int32_t {
  QJ_ERR_HTTP_CONN_URL_INVALID = 180000,    // the URL does not parse or is neither http nor https
  QJ_ERR_HTTP_CONN_SOCKET_FAILED = 180002,  // the system socket or the loop socket cannot be made
  QJ_ERR_HTTP_CONN_NO_BUFFER = 180003,      // the receive buffer cannot be allocated
  QJ_ERR_HTTP_CONN_RESOLVE_FAILED = 180004, // the host does not resolve to an IPv4 address
  QJ_ERR_HTTP_CONN_CONNECT_FAILED = 180005, // the connect cannot be started
};
