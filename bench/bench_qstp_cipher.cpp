// QSTP cipher benchmark: the byte-stream cipher of QSTP connections over a
// 256 MiB file in 64 KiB blocks (the pipe's largest read), written to a file
// beside it, against `openssl enc -aes-128-ecb` of the same file to a file
// in the same folder, in the same run.
//
// Both read the file from the page cache after a warm-up read. The two
// sides alternate, 5 runs each; the medians count. Goal: ratio cipher /
// openssl of at
// least 0.5 (AES-ECB runs blocks in parallel on the CPU's AES units; the
// cipher is serial from one turn over its key to the next, each turn done
// as one vector of 16 bytes).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_rate.h"
#include "data_pipe/qstp_decryptor.h"

namespace {

constexpr uint64_t kFileSize = 256ull << 20;
constexpr size_t kBlock = 64 * 1024;

double CipherRate(const std::string& path, const std::string& outPath) {
  QstpDecryptor cipher;
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 29 + 3);
  cipher.SetKeyForTest(key, 16);
  std::vector<char> buffer(kBlock);
  const int in = ::open(path.c_str(), O_RDONLY);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) return 0;
  const auto start = std::chrono::steady_clock::now();
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n <= 0) break;
    cipher.DecryptData(buffer.data(), buffer.data(), static_cast<uint64_t>(n));
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
    total += static_cast<uint64_t>(n);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(in);
  ::close(out);
  return total == kFileSize && seconds > 0 ? static_cast<double>(total) / seconds : 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_qstp_cipher_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string path = dir + "/data.bin";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(kBlock);
    for (uint64_t written = 0; f != nullptr && written < kFileSize; written += kBlock) {
      for (size_t i = 0; i < kBlock; ++i)
        block[i] = static_cast<char>((written + i) * 2654435761u >> 13);
      std::fwrite(block.data(), 1, block.size(), f);
    }
    if (f != nullptr) std::fclose(f);
  }
  const std::string cipherOut = dir + "/cipher.out";
  const std::string opensslOut = dir + "/openssl.out";
  CipherRate(path, cipherOut);  // warm-up read into the page cache
  constexpr int kRuns = 5;
  std::vector<double> cipherRates, opensslRates;
  for (int run = 0; run < kRuns; ++run) {
    cipherRates.push_back(CipherRate(path, cipherOut));
    opensslRates.push_back(
        CommandRate("openssl enc -aes-128-ecb -nopad -K 000102030405060708090a0b0c0d0e0f -in '" +
                        path + "' -out '" + opensslOut + "'",
                    kFileSize));
  }
  std::filesystem::remove_all(dir);
  // A failed run counts as 0 and pulls the median down with it.
  const double cipher = Median(cipherRates), openssl = Median(opensslRates);
  printf("file: %llu MiB, %zu KiB blocks, medians of %d alternating runs\n",
         static_cast<unsigned long long>(kFileSize >> 20), kBlock / 1024, kRuns);
  printf("qstp cipher %10.1f MB/s\n", cipher / 1e6);
  printf("openssl     %10.1f MB/s\n", openssl / 1e6);
  if (openssl > 0) {
    const double ratio = cipher / openssl;
    printf("ratio cipher/openssl: %.2f (goal >= 0.50, %s)\n", ratio,
           ratio >= 0.5 ? "met" : "missed");
  }
  return cipher > 0 && openssl > 0 ? 0 : 1;
}
