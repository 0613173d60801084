// Base64 encode and decode of 64 MiB and SHA-1 of 1 GiB through the engine's
// coders, each file to file and streamed in pieces as the outside tool runs
// beside it: `openssl base64 -A` (one line, like our encoder) and `openssl
// sha1`. Each figure is the median of kRuns runs, ours and the tool's taking
// turns; the tool's process start (the median of the same command on an
// empty file) is taken off its times, so neither side pays a start. The
// ratio is the tool's time over ours (goal at least 0.8), printed with the
// load average and "met" or "missed".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "run_stats.h"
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
  while ((n = std::fread(buf.data(), 1, piece, in)) > 0)
    std::fwrite(coded.data(), 1, code(buf.data(), n, coded.data()), out);
  std::fclose(in);
  std::fclose(out);
}

constexpr int kRuns = kMinRuns;

// Medians of kRuns alternating runs of ours and of `tool` (its process start
// `toolStart` taken off).
std::pair<double, double> Alternating(const std::function<void()>& ours, const std::string& tool,
                                      double toolStart) {
  const auto runs = alternateRuns(kRuns, {[&] { return secondsOf(ours); },
                                          [&] {
                                            const double s = toolSecondsOf(tool);
                                            return s < 0 ? -1 : std::max(s - toolStart, 1e-6);
                                          }});
  return {medianOf(runs[0]), medianOf(runs[1])};
}

void Report(const char* name, double bytes, double ours, double tool) {
  std::printf("%-16s ours %8.1f MB/s  openssl %8.1f MB/s\n", name,
              ours > 0 ? bytes / ours / 1e6 : 0.0, tool > 0 ? bytes / tool / 1e6 : 0.0);
  printGoal(std::string(name) + ": openssl time / ours", ours > 0 && tool > 0 ? tool / ours : 0,
            GoalKind::atLeast, 0.80, kRuns);
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / "bench_stat_codecXXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string d = dir;
  const std::string plain = d + "/plain", text = d + "/text", back = d + "/back", big = d + "/big";
  const size_t kCodec = size_t{64} << 20, kDigest = size_t{1} << 30;
  WriteRandom(plain, kCodec);
  WriteRandom(big, kDigest);
  printLoadAverage("before");
  // The tools' own start: the same command lines on an empty file.
  const std::string empty = d + "/empty";
  WriteFile(empty, "", 0);
  const auto starts = alternateRuns(
      kRuns,
      {[&] { return toolSecondsOf("openssl base64 -A -in " + empty + " -out " + d + "/t0"); },
       [&] { return toolSecondsOf("openssl sha1 " + empty + " > " + d + "/s0"); }});
  const double base64Start = medianOf(starts[0]), sha1Start = medianOf(starts[1]);
  std::printf("openssl start (medians of %d): base64 %.2f ms, sha1 %.2f ms, taken off its runs\n",
              kRuns, base64Start * 1e3, sha1Start * 1e3);

  // Both sides stream: whole groups of input per piece, as the tool does.
  const auto [enc, enc_tool] = Alternating(
      [&] {
        Stream(plain, text, 3 << 16, [](const char* in, size_t n, char* out) {
          return DlCrypto::Base64(in, n).encodeTo(out);
        });
      },
      "openssl base64 -A -in " + plain + " -out " + d + "/t2", base64Start);
  Report("base64 encode", static_cast<double>(kCodec), enc, enc_tool);

  const auto [dec, dec_tool] = Alternating(
      [&] {
        Stream(text, back, 4 << 16, [](const char* in, size_t n, char* out) {
          return DlCrypto::Base64(in, n).decodeTo(out);
        });
      },
      "openssl base64 -d -A -in " + text + " -out " + d + "/b2", base64Start);
  Report("base64 decode", static_cast<double>(kCodec), dec, dec_tool);
  if (ReadFile(back) != ReadFile(plain)) std::printf("base64 round trip differs\n");

  std::string digest_hex;
  const auto [sha, sha_tool] = Alternating(
      [&] {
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
      },
      "openssl sha1 " + big + " > " + d + "/sum", sha1Start);
  Report("sha1 1 GiB", static_cast<double>(kDigest), sha, sha_tool);
  if (ReadFile(d + "/sum").find(digest_hex) == std::string::npos)
    std::printf("sha1 differs from openssl\n");

  printLoadAverage("after");
  for (const char* f : {"plain", "text", "back", "big", "t2", "b2", "sum", "empty", "t0", "s0"})
    std::remove((d + "/" + f).c_str());
  rmdir(dir.c_str());
  return 0;
}
