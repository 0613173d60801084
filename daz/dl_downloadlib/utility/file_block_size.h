// How a file's content divides into blocks: the block size that the data
// manager's block map, the content-id checkers and calculators and the peer
// queries all use for a file of a given size, so that every one of them
// names the same block for the same bytes.
#pragma once

#include <cstdint>

// 256 KiB up to 128 MiB, 512 KiB up to 256 MiB, 1 MiB up to 512 MiB, 2 MiB
// above. Logs the choice under the download file's log id.
uint64_t GetBlockSizeFromFileSize(uint64_t size);
