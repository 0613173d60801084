// The response code a task hears for its origin's HTTP answer: the
// server's own error code ("x-qos-err-desc") when it sent one, else one
// derived from the status; an archived object ("x-qos-storage-class")
// always gives 205. Codes up to 9999 keep their last two digits, and the
// codes of server-side trouble are moved into the 100s and 200s.
#pragma once

#include <string>

int OriginResponseCode(int status, const std::string& qosErrDesc, const std::string& storageClass);
