// Parsers of outside input against their own input ten times as large: each
// form below once took time growing with the square of what a server or a
// media file sent. The work at N and at 10N is timed (median of 5 runs) and
// the ratio printed; a linear reader stays near 10, the goal is at most 12.
//
//   hls master rewrite   a master with N quoted URI markers on one line and
//                        the plain-URI suffix only before them (each marker
//                        once searched the whole rest for the suffix)
//   header trickle       a response header of N bytes arriving one byte per
//                        read (each read once searched the whole buffer)
//   subtitle braces      an event text of N "{" with no "}" (each brace once
//                        searched the rest of the line for one)
//
// The generators here also make the inputs at any size for a look by hand:
// `bench_parser_scaling --write DIR` writes each form's 10N input to DIR.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "http_pipe/http_data_pipe.h"
#include "http_pipe/http_resource.h"
#include "http_pipe/http_stream.h"
#include "platform/orbplayer/OrbSubtitleText.h"
#include "run_stats.h"
#include "hls_task/hls_task_playlists.h"

namespace {

constexpr double kGoal = 12.0;
constexpr int kRuns = 5;

// ---------------------------------------------------------------- inputs

std::string MasterWithMarkers(size_t n) {
  std::string text = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/index.m3u8\n#EXT-X-MEDIA:TYPE=AUDIO";
  text.reserve(text.size() + n * 8 + 1);
  for (size_t i = 0; i < n; ++i) text += ",URI=\"a\"";
  text += "\n";
  return text;
}

std::string UnendingHeader(size_t n) {
  std::string text = "HTTP/1.1 200 OK\r\n";
  // A line end every 64 bytes, never two in a row: no header end.
  while (text.size() < n) text += text.size() % 64 == 0 ? '\n' : 'x';
  return text;
}

std::string BraceRun(size_t n) { return std::string(n, '{') + "x"; }

// ---------------------------------------------------------------- the work

class BenchPlaylists : public HLSTaskPlaylists {
 public:
  BenchPlaylists() : HLSTaskPlaylists("http://h.example/a/index.m3u8", "/nonexistent/", 0, 1) {
    m_masterUrl = "http://h.example/a/index.m3u8";
    m_playlistSuffix = ".m3u8";
    m_fileHandlers["http://h.example/a/v/index.m3u8"] = {"video/index.m3u8", nullptr};
    m_fileHandlers["http://h.example/a/a"] = {"audio/a.aac", nullptr};
  }
  void SetTaskFinish(int32_t) override {}
  void StartSubTask(uint32_t) override {}
};

size_t RewriteMaster(const std::string& text) {
  BenchPlaylists task;
  std::string out;
  if (task.RewriteMasterUrl(text, out) != 0) std::fprintf(stderr, "master rewrite failed\n");
  return out.size();
}

size_t TrickleHeader(const std::string& text) {
  Uri uri;
  Uri::ParseUrl("http://h.example/a", uri);
  HttpResource resource(nullptr, nullptr, nullptr, uri, nullptr);
  auto* pipe = new HttpDataPipe(&resource, nullptr, nullptr, nullptr, nullptr);
  pipe->SubOpen();
  HttpStream& stream = pipe->stream();
  stream.Reset();
  char* body = nullptr;
  int rc = 119201;
  for (size_t i = 0; i < text.size() && rc == 119201; ++i) rc = stream.RecvHeaderData(&text[i], 1, &body);
  if (rc == 119201) rc = stream.RecvHeaderData("\r\n\r\n", 4, &body);
  if (rc != 0) std::fprintf(stderr, "header not read: %d\n", rc);
  const size_t held = stream.header_buffer().size();
  delete pipe;
  return held;
}

size_t SubtitleItems(const std::string& text) {
  return static_cast<size_t>(orb_subtitle_text::itemsFromAss(QString::fromLatin1(text)).size());
}

struct Form {
  const char* name;
  size_t n;
  std::function<std::string(size_t)> make;
  std::function<size_t(const std::string&)> run;
};

double MedianSeconds(const Form& form, const std::string& input) {
  std::vector<double> times;
  times.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    volatile size_t sink = form.run(input);
    (void)sink;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return statsOf(times).median;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Form> forms = {
      {"hls master rewrite", 50000, MasterWithMarkers, RewriteMaster},
      {"header trickle", 20000, UnendingHeader, TrickleHeader},
      {"subtitle braces", 30000, BraceRun, SubtitleItems},
  };
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    for (const Form& f : forms) {
      std::string name = std::string(argv[2]) + "/" + f.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      std::ofstream(name, std::ios::binary) << f.make(f.n * 10);
    }
    return 0;
  }
  std::printf("%-20s %9s %12s %12s %8s %6s\n", "form", "N", "T(N) ms", "T(10N) ms", "ratio", "goal");
  bool met = true;
  for (const Form& f : forms) {
    const std::string small = f.make(f.n);
    const std::string large = f.make(f.n * 10);
    MedianSeconds(f, small);  // warm
    const double t1 = MedianSeconds(f, small);
    const double t10 = MedianSeconds(f, large);
    const double ratio = t10 / t1;
    met = met && ratio <= kGoal;
    std::printf("%-20s %9zu %12.3f %12.3f %8.2f %6s\n", f.name, f.n, t1 * 1e3, t10 * 1e3, ratio,
                ratio <= kGoal ? "met" : "missed");
  }
  std::printf("goal: at most %.0fx the time for 10x the input (%s)\n", kGoal, met ? "met" : "missed");
  return met ? 0 : 1;
}
