// Play URLs come from the host's player side, which takes them from web
// pages and links: the real URL inside is URL-safe Base64 the engine decodes
// into a bounded buffer, possibly wrapping an SBase64 link.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_checks.h"
#include "task_manager/dop_task.h"
#include "task_manager/task_manager.h"
#include "utility/dl_crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string real = "untouched";
  unsigned index = 7;
  int32_t type = -1;
  if (DopTask::ParseDopUrl(text, real, index, type)) {
    FUZZ_CHECK(type == 1);
    FUZZ_CHECK(!real.empty());
    FUZZ_CHECK(DopTask::GetTaskTypeFromUrl(real) == 1);
  } else {
    FUZZ_CHECK(real == "untouched");
  }
  // The play task's file is named after "g": whatever it holds is a part of
  // the URL after its "?".
  const std::string gcid = TaskManager::PlayUrlGcid(text);
  if (!gcid.empty()) {
    FUZZ_CHECK(gcid.size() < text.size());
    // An item "g=<gcid>" of the query: after the first "?", begun by "?" or
    // "&" and ended by "&", "#" or the end (the same text may also stand
    // earlier, in the path).
    const size_t query = text.find('?');
    FUZZ_CHECK(query != std::string::npos);
    const std::string item = "g=" + gcid;
    bool found = false;
    for (size_t at = text.find(item, query + 1); at != std::string::npos && !found; at = text.find(item, at + 1)) {
      const size_t end = at + item.size();
      found = (text[at - 1] == '?' || text[at - 1] == '&') &&
              (end == text.size() || text[end] == '&' || text[end] == '#');
    }
    FUZZ_CHECK(found);
  }
  DlCrypto::Base64URL b64(data, size);
  std::string out(b64.decOutLen(), '\0');
  FUZZ_CHECK(b64.decodeStrictTo(out.data()) <= out.size());
  FUZZ_CHECK(b64.decodeTo(out.data()) <= out.size());
  return 0;
}
