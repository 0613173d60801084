// Parsers of outside input against their own input three and ten times as
// large: each form below once took time growing with the square of what a
// server, a file or a LAN host sent. The work at N, 3N and 10N is timed
// from the call to its return, seven rounds (BENCH_WHOLE_RUNS, at least 7)
// with the order of the sizes turning each round, and the ratios of the
// medians to N's printed; a linear reader stays near 3 and 10, the goal is
// at most 1.2 times the input's growth (3.6, 12). The goal is a growth
// ratio of the parser against itself, not a comparison with a tool; where
// an outside parser reads the same input (python's email.feedparser, the
// parser of http.client's headers, fed a byte per call; ElementTree;
// json), it is timed the same way in a python process of its
// own, taking turns with the project's parser each round, and its growth
// and the ratio of the two growths at 10N are printed beside.
//
// The process (and so the python beside it) is pinned to the whole-process
// benches' client CPUs, 2 and then 4 of them (whole_process.h picks them;
// BENCH_WHOLE_CPUS=<first> moves them). Each line gives its CPU set, the
// load at its start and end, the figures, the goal and "met" or "missed".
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
#include <sched.h>
#include <stdlib.h>

#include <array>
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
#include "utility/json_text.h"
#include "utility/range_queue_json.h"
#include "whole_process.h"

namespace {

constexpr double kGoal = 1.2;  // times the input's growth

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
  // The outside parser of the same input (parser_oracle.py's form and what
  // it is), or none.
  const char* oracle = nullptr;
  const char* oracleName = nullptr;
};

double SecondsOf(const Form& form, const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  volatile size_t sink = form.run(input);
  (void)sink;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The outside parser's times (s) of `files`, in their order, or none.
std::vector<double> OracleSeconds(const Form& form, const std::vector<std::string>& files) {
  std::string command =
      "python3 " + whole_process::Quote(BENCH_SOURCE_DIR "/parser_oracle.py") + " " + form.oracle;
  for (const std::string& f : files) command += " " + whole_process::Quote(f);
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::vector<double> out;
  double ms = 0;
  while (std::fscanf(p, "%lf", &ms) == 1) out.push_back(ms / 1e3);
  return pclose(p) == 0 && out.size() == files.size() ? out : std::vector<double>{};
}

// The medians of each size's times (N, 3N, 10N), ours and the outside
// parser's (empty where it has none).
struct Medians {
  std::array<double, 3> ours{}, theirs{};
  bool oracle = false;
};

// Rounds of the three sizes, the order of the sizes turning each round and
// the two parsers taking turns at going first.
Medians Measure(const Form& form, const std::array<std::string, 3>& inputs,
                const std::array<std::string, 3>& files) {
  std::array<std::vector<double>, 3> ours, theirs;
  bool oracle = form.oracle != nullptr;
  SecondsOf(form, inputs[0]);  // warm
  const int rounds = whole_process::Rounds();
  for (int r = 0; r < rounds; ++r) {
    std::array<size_t, 3> order;
    for (size_t k = 0; k < 3; ++k) order[k] = (k + static_cast<size_t>(r)) % 3;
    auto mine = [&] {
      for (size_t k : order) ours[k].push_back(SecondsOf(form, inputs[k]));
    };
    auto other = [&] {
      if (!oracle) return;
      const std::vector<double> t =
          OracleSeconds(form, {files[order[0]], files[order[1]], files[order[2]]});
      if (t.empty()) {
        oracle = false;
        return;
      }
      for (size_t k = 0; k < 3; ++k) theirs[order[k]].push_back(t[k]);
    };
    if (r % 2 == 0) {
      mine();
      other();
    } else {
      other();
      mine();
    }
  }
  Medians m;
  m.oracle = oracle;
  for (size_t k = 0; k < 3; ++k) {
    m.ours[k] = whole_process::MedianOf(ours[k]);
    if (oracle) m.theirs[k] = whole_process::MedianOf(theirs[k]);
  }
  return m;
}

// The forms' rows on the CPU set this process is pinned to; true when
// every one met its goal.
bool Table(const std::vector<Form>& forms, const std::string& cpuText, const std::string& dir) {
  bool met = true;
  for (const Form& f : forms) {
    const std::string load0 = whole_process::LoadText();
    const std::array<std::string, 3> inputs = {f.make(f.n), f.make(f.n * 3), f.make(f.n * 10)};
    std::array<std::string, 3> files;
    if (f.oracle != nullptr) {
      for (size_t k = 0; k < 3; ++k) {
        files[k] = dir + "/input" + std::to_string(k);
        std::ofstream(files[k], std::ios::binary) << inputs[k];
      }
    }
    const Medians m = Measure(f, inputs, files);
    const double r3 = m.ours[1] / m.ours[0], r10 = m.ours[2] / m.ours[0];
    const bool ok = r3 <= 3 * kGoal && r10 <= 10 * kGoal;
    met = met && ok;
    std::string beside;
    char text[400];
    if (m.oracle) {
      const double o3 = m.theirs[1] / m.theirs[0], o10 = m.theirs[2] / m.theirs[0];
      std::snprintf(text, sizeof text,
                    "; beside it %s on the same input: T(N) %.3f ms, x3 %.2f, x10 %.2f; growth at "
                    "10N against its = ratio %.2f",
                    f.oracleName, m.theirs[0] * 1e3, o3, o10, r10 / o10);
      beside = text;
    } else if (f.oracle != nullptr) {
      beside = "; the outside parser gave no run";
    } else {
      beside = "; no outside parser reads this input: a growth ratio against itself";
    }
    std::printf(
        "[%s] %s: N %zu, T(N) %.3f ms, T(3N) %.3f ms, T(10N) %.3f ms: x3 %.2f, x10 %.2f%s (goal x3 "
        "<= %.2f and x10 <= %.2f, the parser's growth against itself; medians of %d, load %s -> "
        "%s) %s\n",
        cpuText.c_str(), f.name, f.n, m.ours[0] * 1e3, m.ours[1] * 1e3, m.ours[2] * 1e3, r3, r10,
        beside.c_str(), 3 * kGoal, 10 * kGoal, whole_process::Rounds(), load0.c_str(),
        whole_process::LoadText().c_str(), ok ? "met" : "missed");
    for (const std::string& file : files)
      if (!file.empty()) std::remove(file.c_str());
  }
  return met;
}

bool PinTo(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Form> forms = {
      {"hls master rewrite", 50000, MasterWithMarkers, RewriteMaster},
      {"header trickle", 20000, UnendingHeader, TrickleHeader, "header",
       "python's email.feedparser (http.client's header parser) fed a byte per call"},
      {"subtitle braces", 30000, BraceRun, SubtitleItems},
      {"xml attributes plist", 50000, PlistWithAttributes, ReadPlist, "xml",
       "python's ElementTree"},
      {"xml attributes store", 50000, StoreWithAttributes, ReadStore, "xml",
       "python's ElementTree"},
      {"falling ranges", 30000, FallingRanges, ReadRanges, "json", "python's json"},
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
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const whole_process::CpuSets sets = whole_process::PickCpus();
  if (!sets.ok) {
    std::printf("fewer than 6 CPUs: no pinned rows (the benches' client sets need them) missed\n");
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_parser_scaling_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  bool met = true;
  for (const std::vector<int>* cpus : {&sets.two, &sets.four}) {
    const std::string cpuText =
        std::to_string(cpus->size()) + " CPUs " + whole_process::CpuList(*cpus);
    if (!PinTo(*cpus)) {
      std::printf("[%s] could not pin this process missed\n", cpuText.c_str());
      met = false;
      continue;
    }
    met = Table(forms, cpuText, dir) && met;
  }
  rmdir(dir.c_str());
  std::printf("goal: at most %.1fx the input's growth in time (3.6 for 3N, 12 for 10N) (%s)\n",
              kGoal, met ? "met" : "missed");
  return met ? 0 : 1;
}
