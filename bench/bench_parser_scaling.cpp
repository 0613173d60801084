// Parsers of outside input against their own input three and ten times as
// large: each form below once took time growing with the square of what a
// server, a file or a LAN host sent. The work at N, 3N and 10N is timed
// (median of 5 runs) and the ratios to N printed; a linear reader stays
// near 3 and 10, the goal is at most 1.2 times the input's growth (3.6, 12).
//
//   hls master rewrite   a master with N quoted URI markers on one line and
//                        the plain-URI suffix only before them (each marker
//                        once searched the whole rest for the suffix)
//   header trickle       a response header of N bytes arriving one byte per
//                        read (each read once searched the whole buffer)
//   subtitle braces      an event text of N "{" with no "}" (each brace once
//                        searched the rest of the line for one)
//   xml attributes plist a property list whose one element has N attributes
//                        (both XML readers compared each attribute with all
//                        before it); refused by the bounds before parsing
//   xml attributes store the statistics store's file with N attributes on
//                        one record, read by tinyxml2; the same
//   falling ranges       a download config's range list of N ranges in
//                        falling order (each was inserted at the front)
//   hls master sessions  a master with N distinct quoted URIs beside 1,022
//                        session files, none named by its own URL (each URI
//                        once searched every file's URL)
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
#include "JVPublic/PlistFile.h"
#include "hls_task/hls_task_playlists.h"
#include "platform/orbplayer/OrbSubtitleText.h"
#include "qj_stat/report_storage.h"
#include "run_stats.h"
#include "utility/json_text.h"
#include "utility/range_queue_json.h"

namespace {

constexpr double kGoal = 1.2;  // times the input's growth
constexpr int kRuns = 5;

// ---------------------------------------------------------------- inputs

std::string MasterWithMarkers(size_t n) {
  std::string text =
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/index.m3u8\n#EXT-X-MEDIA:TYPE=AUDIO";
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

std::string Attributes(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  return text;
}

std::string PlistWithAttributes(size_t n) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict" + Attributes(n) +
         "><key>k</key><string>v</string></dict></plist>";
}

std::string StoreWithAttributes(size_t n) {
  return "<root><node type=\"event\"" + Attributes(n) + "><a>1</a></node></root>";
}

std::string FallingRanges(size_t n) {
  std::string text = "{\"r\":[";
  for (size_t i = n; i > 0; --i) {
    text += "[" + std::to_string(i * 4) + ",2]";
    if (i > 1) text += ",";
  }
  return text + "]}";
}

std::string MasterWithDistinctUris(size_t n) {
  std::string text = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/index.m3u8\n";
  for (size_t i = 0; i < n; ++i) {
    text += "#EXT-X-SESSION-DATA:DATA-ID=\"d\",URI=\"s" + std::to_string(i) + "\"\n";
  }
  return text;
}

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

// The master's own variant and 1,022 session files, none of which any URI
// of the master names by its URL.
class SessionPlaylists : public BenchPlaylists {
 public:
  SessionPlaylists() {
    for (int i = 0; i < 1022; ++i) {
      const std::string id = std::to_string(i);
      m_fileHandlers["http://h.example/a/session/data-" + id + ".json"] = {"session/" + id,
                                                                           nullptr};
    }
  }
};

size_t RewriteMasterBesideSessions(const std::string& text) {
  SessionPlaylists task;
  std::string out;
  if (task.RewriteMasterUrl(text, out) != 0) std::fprintf(stderr, "master rewrite failed\n");
  return out.size();
}

// A refusal takes microseconds: each is timed 100 times over, on the same
// bytes (no copy of the input is timed).
constexpr int kXmlRounds = 100;

size_t ReadPlist(const std::string& text) {
  const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
  size_t read = 0;
  for (int i = 0; i < kXmlRounds; ++i) read += PlistFile::parse(bytes) ? 1 : 0;
  return read;
}

size_t ReadStore(const std::string& text) {
  size_t read = 0;
  for (int i = 0; i < kXmlRounds; ++i) {
    std::vector<ReportNode*> nodes;
    read += ReportStorage::parse(text.c_str(), 100, nodes) ? nodes.size() + 1 : 0;
    for (ReportNode* n : nodes) n->release();
  }
  return read;
}

size_t ReadRanges(const std::string& text) {
  Json::Value parsed;
  if (!ParseJsonText(text.data(), text.size(), parsed)) return 0;
  RangeQueue q;
  range_queue_from_json(parsed, "r", q);
  return q.RangeQueueSize();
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
  for (size_t i = 0; i < text.size() && rc == 119201; ++i)
    rc = stream.RecvHeaderData(&text[i], 1, &body);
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
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return statsOf(times).median;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Form> forms = {
      {"hls master rewrite", 50000, MasterWithMarkers, RewriteMaster},
      {"header trickle", 20000, UnendingHeader, TrickleHeader},
      {"subtitle braces", 30000, BraceRun, SubtitleItems},
      {"xml attributes plist", 50000, PlistWithAttributes, ReadPlist},
      {"xml attributes store", 50000, StoreWithAttributes, ReadStore},
      {"falling ranges", 30000, FallingRanges, ReadRanges},
      {"hls master sessions", 50000, MasterWithDistinctUris, RewriteMasterBesideSessions},
  };
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    for (const Form& f : forms) {
      std::string name = std::string(argv[2]) + "/" + f.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      std::ofstream(name, std::ios::binary) << f.make(f.n * 10);
    }
    return 0;
  }
  std::printf("%-21s %8s %10s %10s %10s %7s %7s %6s\n", "form", "N", "T(N) ms", "T(3N) ms",
              "T(10N) ms", "x3", "x10", "goal");
  bool met = true;
  for (const Form& f : forms) {
    const std::string small = f.make(f.n);
    const std::string middle = f.make(f.n * 3);
    const std::string large = f.make(f.n * 10);
    MedianSeconds(f, small);  // warm
    const double t1 = MedianSeconds(f, small);
    const double t3 = MedianSeconds(f, middle);
    const double t10 = MedianSeconds(f, large);
    const double r3 = t3 / t1;
    const double r10 = t10 / t1;
    const bool ok = r3 <= 3 * kGoal && r10 <= 10 * kGoal;
    met = met && ok;
    std::printf("%-21s %8zu %10.3f %10.3f %10.3f %7.2f %7.2f %6s\n", f.name, f.n, t1 * 1e3,
                t3 * 1e3, t10 * 1e3, r3, r10, ok ? "met" : "missed");
  }
  std::printf("goal: at most %.1fx the input's growth in time (3.6 for 3N, 12 for 10N) (%s)\n",
              kGoal, met ? "met" : "missed");
  return met ? 0 : 1;
}
