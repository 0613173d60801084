// The request message a reactor socket proxy posts to its reactor (eng_net or
// a helper): one message per operation, answered back to the calling thread.
// Shared by the TCP and UDP proxies.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "net_reactor/net_reactor.h"
#include "utility/pal_msg.h"
#include "utility/qj_errno.h"
#include "utility/thread_manager.h"

// Posts a request of `type` carrying `param` to the reactor thread `reactor`,
// whose loop runs `handler` with it. On success *out is the posted message; on failure
// the message is handed to `free_message` (which also releases `param`) and
// the error is returned. Without memory `param` stays with the caller.
template <class FreeMessage>
int32_t nr_post_request(pthread_t reactor, uint32_t type, void* param, void (*handler)(TAG_MSG*),
                        void* owner, FreeMessage free_message, TAG_MSG** out) {
  TAG_MSG* msg = pal_msg_alloc();
  if (msg == nullptr) return QJ_ERR_NO_MEMORY;
  msg->id = alloc_msg_id();
  msg->type = type;
  msg->handler = handler;
  msg->param = param;
  msg->sender = pthread_self();
  msg->user_data = owner;
  int32_t ret = post_message(reactor, msg);
  if (ret != 0) {
    free_message(msg);
    return ret;
  }
  *out = msg;
  return 0;
}
