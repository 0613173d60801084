// The first-media side file comes from a server: feed it to the handler's
// parser in two pieces split where the first byte says, against a file of
// the size the next eight bytes give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "specail_logic/first_media_handler.h"
#include "specail_logic/three_cid_memory_manager.h"

namespace {
class Store : public IFirstMediaStore {
 public:
  void SetMediaHeadRangeCount(uint32_t) override {}
  void AddMediaHeadRange(const RangeQueue&) override {}
  int CommitWriteOperator(IResource*, char** buffer, uint64_t, uint64_t) override {
    std::free(*buffer);
    *buffer = nullptr;
    return 0;
  }
  void AbandonRecvedData(IResource*) override {}
};

void Give(FirstMediaHandler& h, const uint8_t* data, size_t size) {
  if (size == 0) return;
  char* piece = static_cast<char*>(std::malloc(size));
  std::memcpy(piece, data, size);
  h.OutputDataAndReleaseBuffer(nullptr, &piece, 0, static_cast<uint32_t>(size));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint64_t fileSize = 0;
  std::memcpy(&fileSize, data + 1, 8);
  const size_t cut = data[0];
  data += 9;
  size -= 9;
  Store store;
  FirstMediaHandler h(&store, &ThreeCIDMemoryManager::Shared(), &ThreeCIDMemoryManager::Shared(), nullptr,
                      "00", fileSize, 0);
  h.BeginReceive();
  const size_t first = cut < size ? cut : size;
  Give(h, data, first);
  Give(h, data + first, size - first);
  return 0;
}
