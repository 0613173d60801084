// The file of the play server's serving benchmark (bench_vod_serving_cpu and
// its engine side, vod_serve_once): its size, the pieces its download comes
// in and their pace, and its bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace vod_film {

constexpr uint64_t kFileSize = 64ull << 20;
constexpr uint64_t kPiece = 32ull << 10;
constexpr std::chrono::microseconds kPieceInterval{2000};  // 16 MiB/s

// The bytes of the piece at `at`.
inline void FillPiece(uint64_t at, std::vector<char>& block) {
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(at >> 15);
}

}  // namespace vod_film
