// Base64 encode and decode of 64 MiB and SHA-1 of 1 GiB through the engine's
// coders, each file to file and streamed in pieces as the outside tool runs
// beside it: `openssl base64 -A` (one line, like our encoder) and `openssl
// sha1`. Each figure is
// the best of three runs; the ratio is the tool's time over ours (goal at
// least 0.8).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "utility/dl_crypto.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  std::fseek(f, 0, SEEK_END);
  data.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  data.resize(std::fread(data.data(), 1, data.size(), f));
  std::fclose(f);
  return data;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void WriteRandom(const std::string& path, size_t size) {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> block(1 << 17);
  FILE* f = std::fopen(path.c_str(), "wb");
  for (size_t done = 0; done < size; done += block.size() * 8) {
    for (uint64_t& v : block) v = rng();
    std::fwrite(block.data(), 1, std::min(size - done, block.size() * 8), f);
  }
  std::fclose(f);
}

// Reads `from` in pieces of `piece` bytes, codes each into a buffer and
// writes the result to `to`.
void Stream(const std::string& from, const std::string& to, size_t piece,
            const std::function<size_t(const char*, size_t, char*)>& code) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (in == nullptr || out == nullptr) return;
  std::vector<char> buf(piece), coded(piece * 2);
  size_t n;
  while ((n = std::fread(buf.data(), 1, piece, in)) > 0) std::fwrite(coded.data(), 1, code(buf.data(), n, coded.data()), out);
  std::fclose(in);
  std::fclose(out);
}

double BestSeconds(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Report(const char* name, double bytes, double ours, double tool) {
  std::printf("%-16s ours %8.1f MB/s  openssl %8.1f MB/s  ratio %.2f (goal >= 0.80)\n", name,
              bytes / ours / 1e6, bytes / tool / 1e6, tool / ours);
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench_stat_codecXXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string d = dir;
  const std::string plain = d + "/plain", text = d + "/text", back = d + "/back", big = d + "/big";
  const size_t kCodec = size_t{64} << 20, kDigest = size_t{1} << 30;
  WriteRandom(plain, kCodec);
  WriteRandom(big, kDigest);

  // Both sides stream: whole groups of input per piece, as the tool does.
  const double enc = BestSeconds([&] {
    Stream(plain, text, 3 << 16, [](const char* in, size_t n, char* out) {
      return DlCrypto::Base64(in, n).encodeTo(out);
    });
  });
  const double enc_tool =
      BestSeconds([&] { (void)!std::system(("openssl base64 -A -in " + plain + " -out " + d + "/t2").c_str()); });
  Report("base64 encode", static_cast<double>(kCodec), enc, enc_tool);

  const double dec = BestSeconds([&] {
    Stream(text, back, 4 << 16, [](const char* in, size_t n, char* out) {
      return DlCrypto::Base64(in, n).decodeTo(out);
    });
  });
  const double dec_tool =
      BestSeconds([&] { (void)!std::system(("openssl base64 -d -A -in " + text + " -out " + d + "/b2").c_str()); });
  Report("base64 decode", static_cast<double>(kCodec), dec, dec_tool);
  if (ReadFile(back) != ReadFile(plain)) std::printf("base64 round trip differs\n");

  std::string digest_hex;
  const double sha = BestSeconds([&] {
    DlCrypto::SHA1 sha1;
    std::vector<char> buf(1 << 20);
    FILE* f = std::fopen(big.c_str(), "rb");
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha1.update(buf.data(), n);
    std::fclose(f);
    unsigned char out[20];
    sha1.finish(out);
    char hex[41];
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", out[i]);
    digest_hex = hex;
  });
  const double sha_tool = BestSeconds([&] { (void)!std::system(("openssl sha1 " + big + " > " + d + "/sum").c_str()); });
  Report("sha1 1 GiB", static_cast<double>(kDigest), sha, sha_tool);
  if (ReadFile(d + "/sum").find(digest_hex) == std::string::npos) std::printf("sha1 differs from openssl\n");

  for (const char* f : {"plain", "text", "back", "big", "t2", "b2", "sum"}) std::remove((d + "/" + f).c_str());
  rmdir(dir);
  return 0;
}
