// Whole process against whole process on the same pinned CPUs, for every
// speed goal of the engine against an outside tool.
//
// Both sides of a row are started the same way and timed the same way: a
// child forked here that execs `taskset -c CPUS sh -c 'exec COMMAND'`
// (under `unshare -m` with its own /etc/hosts where the row has one, on
// both sides alike), timed from the fork to its reaping, its CPU time and
// peak resident memory from wait4. The engine's side is a small client
// program (qj_fetch_once, content_ids_once) or node over the add-on
// (corve_node_once.mjs); the other side is the outside tool as users run
// it. The origin, nginx as its users run it (sendfile on, a worker per
// CPU), runs on CPUs of its own. Each row runs on 2 and on 4 client CPUs,
// seven rounds (BENCH_WHOLE_RUNS, at least 7), the order of the sides
// turning each round; medians count, never the best. Each line gives the
// CPU sets, the load average at its start and end, the ratio, its goal and
// "met" or "missed".
//
// Durability: right after each download side exits, its files are fsynced
// here and that time is taken. A side whose fsync takes next to nothing
// (under 10 ms or 2 % of its run) had its files on disk at exit; one that
// leaves dirty pages pays there: curl leaves them all, the engine starts
// write-back as it writes, so only what the device has not taken yet is
// left. Every download line says which side was durable at exit, with the
// fsync's time, and gives the ratio again with that fsync counted after
// both.
//
// Rows:
//   big      1 GiB, qj_fetch_once against `curl -o file`; goal <= 0.75 on 4
//            CPUs, <= 1.0 on 2. CPU time against curl's plus `sha1sum` of
//            the file (run as a third side): goal <= 1.0. Peak RSS printed.
//   node     1 GiB, node over the add-on against `curl -o file`; goal <= 0.85
//            on 4 CPUs, <= 1.0 on 2; unInitDAZ after the download < 100 ms
//            in every run.
//   many     100 x 10 MiB at once, qj_fetch_once against `curl --parallel`
//            over the same URLs; goal <= 1.3, peak RSS < 160 MB.
//   small    1,000 x 64 KiB, node over the add-on (16 running at once)
//            against `curl --parallel --parallel-max 16`; goal <= 5.
//   ids      content ids of 1 GiB, content_ids_once against `openssl sha1`;
//            goal <= 0.5, the ids checked against hashlib's.
//   create   1,000 createTask calls in a row (node over the add-on) against
//            sqlite3 committing the same 1,000 rows a transaction each into
//            the store's own table (its create statement and column
//            upgrades, the row texts the store writes for those creations)
//            with the store's pragmas (WAL, synchronous=NORMAL); goal <= 2.0.
//            For information, no goal: against sqlite3 writing each row into
//            two stores (main and a mirror), as the store does.
//            createTasks(100000) in one node process: goal <= 3 s. The
//            new tasks do not run (running limit 0): both sides only store.
//   player   bench_player_render run whole on the clients' CPUs: the
//            player's start to first frame against mpv --vo=x11 in a
//            window of the player's window size, its CPU and resident
//            memory over 20 s of 1080p; its goal lines.
// BENCH_WHOLE_ONLY=<row>[,<row>] runs only those rows (for a profiler);
// BENCH_WHOLE_CPUS=<first> moves the CPUs used to start at that one.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef CORVE_NODE_ADDON
#include "daz_rows_sql.h"
#include "task/daz_task_manager.h"
#endif
#include "download_compare.h"
#include "load_average.h"
#include "local_nginx.h"
#include "whole_process.h"

namespace {

using namespace whole_process;
namespace fs = std::filesystem;

constexpr uint64_t kBig = 1ull << 30;
constexpr uint64_t kTen = 10ull << 20;
constexpr uint64_t kSmall = 64ull << 10;
constexpr int kMany = 100;
constexpr int kSmalls = 1000;
constexpr int kSmallAtOnce = 16;
constexpr int kCreates = 1000;
constexpr int kBatch = 100000;

// A goal of a row at one CPU count: the ratio at most `most`.
struct Goal {
  double two, four;
};

// Whether a side's files were on disk when it exited: the fsync right after
// took under 10 ms or under 2 % of its time.
std::string Durable(const Side& s) {
  const double f = Median(s.runs, &Run::fsync), w = Median(s.runs, &Run::wall);
  char t[160];
  std::snprintf(t, sizeof t, "%s %s at exit (fsync after it %.0f ms)", s.name.c_str(),
                f < 0.010 || f < 0.02 * w ? "durable" : "not durable", f * 1000);
  return t;
}

// The lines of a download row: the wall ratio, durability on each side and
// the ratio with an fsync counted after both, the peak RSS of each side.
void PrintDownload(const std::string& cpuText, const std::string& what, const Side& engine,
                   const Side& tool, double goal, const std::string& load0) {
  PrintLine(cpuText, what, Median(engine.runs, &Run::wall), Median(tool.runs, &Run::wall), goal,
            load0);
  std::printf("[%s]   %s; %s\n", cpuText.c_str(), Durable(engine).c_str(), Durable(tool).c_str());
  PrintLine(cpuText, what + ", an fsync after both counted", MedianWallWithFsync(engine.runs),
            MedianWallWithFsync(tool.runs), goal, load0);
  std::printf("[%s]   peak RSS %s %.0f MB, %s %.0f MB; CPU %s %.2f s, %s %.2f s\n", cpuText.c_str(),
              engine.name.c_str(), Median(engine.runs, &Run::rssMb), tool.name.c_str(),
              Median(tool.runs, &Run::rssMb), engine.name.c_str(), Median(engine.runs, &Run::cpu),
              tool.name.c_str(), Median(tool.runs, &Run::cpu));
}

bool Wanted(const std::string& row) {
  const char* only = std::getenv("BENCH_WHOLE_ONLY");
  if (only == nullptr || *only == '\0') return true;
  std::stringstream list(only);
  for (std::string r; std::getline(list, r, ',');)
    if (r == row) return true;
  return false;
}

#ifdef CORVE_NODE_ADDON
// The environment of a node run: its own HOME and XDG folders under `root`.
std::string NodeEnv(const std::string& root) {
  return "env -i PATH=/usr/local/bin:/usr/bin:/bin JV_PTL_UPNP=off HOME=" + root +
         "/home XDG_DATA_HOME=" + root + "/data XDG_STATE_HOME=" + root +
         "/state XDG_CONFIG_HOME=" + root + "/config XDG_CACHE_HOME=" + root + "/cache ";
}
#endif

struct Bench {
  std::string dir, www, url, hosts;
  CpuSets cpus;
};

std::string CpuText(const Bench& b, const std::vector<int>& clients) {
  return std::to_string(clients.size()) + " CPUs " + CpuList(clients) + ", nginx on " +
         CpuList(b.cpus.nginx);
}

bool SameFiles(const std::string& dir, const std::string& www, const std::string& prefix, int count,
               uint64_t size) {
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i) + ".bin";
    std::error_code ec;
    if (fs::file_size(dir + "/" + name, ec) != size) return false;
    if (i % 97 == 0 && ReadAll(dir + "/" + name) != ReadAll(www + "/" + name)) return false;
  }
  return true;
}

// 1 GiB: the engine's client and curl, sha1sum of the file as a third side
// for the CPU goal.
void BigRow(const Bench& b, const std::vector<int>& clients, double goal) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string out = b.dir + "/out", list = b.dir + "/big.list";
  std::ofstream(list) << b.url << "/big.bin big.bin\n";
  Side engine("qj_fetch_once"), curl("curl"), sha("sha1sum");
  engine.hosts = curl.hosts = b.hosts;
  auto fresh = [&](int) {
    fs::remove_all(out);
    fs::create_directories(out);
    fs::remove_all(b.dir + "/state");
    fs::create_directories(b.dir + "/state");
  };
  engine.prepare = curl.prepare = fresh;
  engine.command = [&](int) {
    return Quote(BENCH_BIN_DIR "/qj_fetch_once") + " " + Quote(b.dir + "/state") + " " +
           Quote(out) + " " + Quote(list);
  };
  curl.command = [&](int) {
    return "curl -sSf -o " + Quote(out + "/big.bin") + " " + Quote(b.url + "/big.bin");
  };
  engine.files = curl.files = [&](int) { return std::vector<std::string>{out + "/big.bin"}; };
  engine.check = curl.check = [&](int, const std::string&) {
    return dlbench::SameOnDisk(out + "/big.bin", b.www + "/big.bin", kBig);
  };
  engine.cleanup = curl.cleanup = [&](int) { fs::remove_all(out); };
  sha.command = [&](int) { return "sha1sum " + Quote(b.www + "/big.bin") + " >/dev/null"; };
  Alternate({&engine, &curl, &sha}, cpus, b.dir);
  PrintDownload(text, "1 GiB, qj_fetch_once whole process vs curl -o file", engine, curl, goal,
                load0);
  PrintLine(text, "1 GiB CPU, qj_fetch_once vs curl + sha1sum of the file",
            Median(engine.runs, &Run::cpu),
            Median(curl.runs, &Run::cpu) + Median(sha.runs, &Run::cpu), 1.0, load0);
}

#ifdef CORVE_NODE_ADDON
// The unInitDAZ times (ms) the node runs of `s` printed, in order; {-1}
// when none did.
std::vector<double> UninitMs(const Side& s) {
  std::vector<double> ms;
  for (const std::string& o : s.outputs) {
    const size_t at = o.find("UNINIT_MS ");
    if (at != std::string::npos) ms.push_back(std::atof(o.c_str() + at + 10));
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) ms.push_back(-1);
  return ms;
}

// 1 GiB through node over the add-on against curl.
void NodeRow(const Bench& b, const std::vector<int>& clients, double goal) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string out = b.dir + "/out", list = b.dir + "/node.list";
  std::ofstream(list) << b.url << "/big.bin big.bin\n";
  Side node("node add-on"), curl("curl");
  node.hosts = curl.hosts = b.hosts;
  auto fresh = [&](int) {
    fs::remove_all(out);
    fs::create_directories(out);
    fs::remove_all(b.dir + "/node");
    fs::create_directories(b.dir + "/node");
  };
  node.prepare = curl.prepare = fresh;
  node.command = [&](int) {
    return NodeEnv(b.dir + "/node") + "node " + Quote(BENCH_SOURCE_DIR "/corve_node_once.mjs") +
           " " + Quote(CORVE_NODE_ADDON) + " download " + Quote(list) + " " + Quote(out) + " 5";
  };
  curl.command = [&](int) {
    return "curl -sSf -o " + Quote(out + "/big.bin") + " " + Quote(b.url + "/big.bin");
  };
  node.files = curl.files = [&](int) { return std::vector<std::string>{out + "/big.bin"}; };
  node.check = curl.check = [&](int, const std::string&) {
    return dlbench::SameOnDisk(out + "/big.bin", b.www + "/big.bin", kBig);
  };
  node.cleanup = curl.cleanup = [&](int) { fs::remove_all(out); };
  Alternate({&node, &curl}, cpus, b.dir);
  PrintDownload(text, "1 GiB, node add-on whole process vs curl -o file", node, curl, goal, load0);
  const std::vector<double> uninit = UninitMs(node);
  const double worst = uninit.back();
  std::string each;
  for (double ms : uninit) each += (each.empty() ? "" : " ") + std::to_string(int(ms + 0.5));
  std::printf(
      "[%s]   unInitDAZ after the download: at most %.1f ms over %zu runs (each, ms: %s; goal "
      "< 100 ms every run) %s\n",
      text.c_str(), worst, node.outputs.size(), each.c_str(),
      worst >= 0 && worst < 100 ? "met" : "missed");
}

#endif

// 100 x 10 MiB at once: the engine's client against curl --parallel.
void ManyRow(const Bench& b, const std::vector<int>& clients, double goal) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string out = b.dir + "/out", list = b.dir + "/many.list", cfg = b.dir + "/many.cfg";
  {
    std::ofstream l(list), k(cfg);
    for (int i = 0; i < kMany; ++i) {
      const std::string name = "m" + std::to_string(i) + ".bin";
      l << b.url << "/" << name << " " << name << "\n";
      k << "url = \"" << b.url << "/" << name << "\"\noutput = \"" << out << "/" << name << "\"\n";
    }
  }
  Side engine("qj_fetch_once"), curl("curl --parallel");
  engine.hosts = curl.hosts = b.hosts;
  auto fresh = [&](int) {
    fs::remove_all(out);
    fs::create_directories(out);
    fs::remove_all(b.dir + "/state");
    fs::create_directories(b.dir + "/state");
  };
  engine.prepare = curl.prepare = fresh;
  engine.command = [&](int) {
    return Quote(BENCH_BIN_DIR "/qj_fetch_once") + " " + Quote(b.dir + "/state") + " " +
           Quote(out) + " " + Quote(list);
  };
  curl.command = [&](int) {
    return "curl -sSf --parallel --parallel-max " + std::to_string(kMany) + " -K " + Quote(cfg);
  };
  engine.files = curl.files = [&](int) {
    std::vector<std::string> f;
    for (int i = 0; i < kMany; ++i) f.push_back(out + "/m" + std::to_string(i) + ".bin");
    return f;
  };
  engine.check =
      curl.check = [&](int, const std::string&) { return SameFiles(out, b.www, "m", kMany, kTen); };
  engine.cleanup = curl.cleanup = [&](int) { fs::remove_all(out); };
  Alternate({&engine, &curl}, cpus, b.dir);
  PrintDownload(text, "100 x 10 MiB at once, qj_fetch_once whole process vs curl --parallel",
                engine, curl, goal, load0);
  const double rss = Median(engine.runs, &Run::rssMb);
  std::printf("[%s]   qj_fetch_once peak RSS %.0f MB (goal < 160 MB) %s\n", text.c_str(), rss,
              rss > 0 && rss < 160 ? "met" : "missed");
}

#ifdef CORVE_NODE_ADDON
// 1,000 x 64 KiB, 16 at a time: node over the add-on against curl.
void SmallRow(const Bench& b, const std::vector<int>& clients, double goal) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string list = b.dir + "/small.list", cfg = b.dir + "/small.cfg";
  // Each run writes a folder of its own, kept until the row ends: ext4 walks
  // the inodes of files deleted in the last minutes when it makes a file,
  // so a run after a deletion would be slowed by it.
  auto out = [&](const std::string& side, int i) {
    return b.dir + "/small-" + side + "-" + std::to_string(i);
  };
  {
    std::ofstream l(list);
    for (int i = 0; i < kSmalls; ++i) l << b.url << "/s" << i << ".bin s" << i << ".bin\n";
  }
  Side node("node add-on"), curl("curl --parallel");
  node.hosts = curl.hosts = b.hosts;
  node.prepare = [&](int i) {
    fs::create_directories(out("node", i));
    fs::remove_all(b.dir + "/node");
    fs::create_directories(b.dir + "/node");
  };
  curl.prepare = [&](int i) {
    fs::create_directories(out("curl", i));
    std::ofstream k(cfg);
    for (int j = 0; j < kSmalls; ++j) {
      k << "url = \"" << b.url << "/s" << j << ".bin\"\noutput = \"" << out("curl", i) << "/s" << j
        << ".bin\"\n";
    }
  };
  node.command = [&](int i) {
    return NodeEnv(b.dir + "/node") + "node " + Quote(BENCH_SOURCE_DIR "/corve_node_once.mjs") +
           " " + Quote(CORVE_NODE_ADDON) + " download " + Quote(list) + " " +
           Quote(out("node", i)) + " " + std::to_string(kSmallAtOnce);
  };
  curl.command = [&](int) {
    return "curl -sSf --parallel --parallel-max " + std::to_string(kSmallAtOnce) + " -K " +
           Quote(cfg);
  };
  auto files = [&](const std::string& side, int i) {
    std::vector<std::string> f;
    for (int j = 0; j < kSmalls; ++j) f.push_back(out(side, i) + "/s" + std::to_string(j) + ".bin");
    return f;
  };
  node.files = [&](int i) { return files("node", i); };
  curl.files = [&](int i) { return files("curl", i); };
  node.check = [&](int i, const std::string&) {
    return SameFiles(out("node", i), b.www, "s", kSmalls, kSmall);
  };
  curl.check = [&](int i, const std::string&) {
    return SameFiles(out("curl", i), b.www, "s", kSmalls, kSmall);
  };
  Alternate({&node, &curl}, cpus, b.dir);
  PrintDownload(text,
                "1,000 x 64 KiB (16 at once), node add-on whole process vs curl --parallel "
                "--parallel-max 16",
                node, curl, goal, load0);
  for (int i = 0; i < Rounds(); ++i) {
    fs::remove_all(out("node", i));
    fs::remove_all(out("curl", i));
  }
}

#endif

// Content ids of the 1 GiB file against openssl sha1, the ids checked
// against hashlib's once.
void IdsRow(const Bench& b, const std::vector<int>& clients, double goal, const std::string& want) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string file = b.www + "/big.bin";
  Side ids("content_ids_once"), ssl("openssl sha1");
  ids.command = [&](int) { return Quote(BENCH_BIN_DIR "/content_ids_once") + " " + Quote(file); };
  ids.check = [&](int, const std::string& got) { return want.empty() || got == want; };
  ssl.command = [&](int) { return "openssl sha1 " + Quote(file); };
  Alternate({&ids, &ssl}, cpus, b.dir);
  PrintLine(text, "content ids of 1 GiB, content_ids_once whole process vs openssl sha1",
            Median(ids.runs, &Run::wall), Median(ssl.runs, &Run::wall), goal, load0);
  std::printf("[%s]   the ids %s hashlib's; CPU content_ids_once %.2f s, openssl %.2f s\n",
              text.c_str(), want.empty() ? "could not be checked against" : "equal",
              Median(ids.runs, &Run::cpu), Median(ssl.runs, &Run::cpu));
}

#ifdef CORVE_NODE_ADDON
// The rows the store writes for the node side's creations, as statements
// for the sqlite3 command: the same creations (folder, names, sizes, URLs)
// made by a task manager in this process, in a store of its own under
// `dir` (the engine behind it the recording fake), each row written as
// that store writes it (its URL's query protected with that store's key).
std::vector<const dazTask*> MadeTasks(dazTaskManager& mgr, const std::string& dl,
                                      const std::string& url) {
  std::vector<const dazTask*> made;
  for (int i = 0; i < kCreates; ++i) {
    const std::string name = "c" + std::to_string(i) + ".bin", u = url + "/" + name + "?qjtc=0";
    daz_create_task_param p{};
    p.type = DAZ_TASK_TYPE_URL;
    p.download_path = daz_str{const_cast<char*>(dl.data()), dl.size()};
    p.url = daz_str{const_cast<char*>(u.data()), u.size()};
    p.file_name = daz_str{const_cast<char*>(name.data()), name.size()};
    p.from_type = DAZ_FROM_TYPE_DOWNLOAD;
    p.file_size = 1048576;
    uint64_t id = 0;
    daz_create_task_param* copy = dazTask::CreateParamDup(&p);
    if (mgr.createTask(copy, &id, 0, false, /*autoStart=*/false) != 0) {
      dazTask::FreeParam(copy);
      return {};
    }
    made.push_back(mgr.getTaskFromId(id));
  }
  return made;
}

// 1,000 createTask in a row against sqlite3 with the store's pragmas
// writing the store's own table and rows a transaction each, and one
// createTasks of 100,000. Beside it, for information, sqlite3 writing each
// row into two stores (a transaction on each, as the store writes its main
// file and its backup).
void CreateRow(const Bench& b, const std::vector<int>& clients, double goal) {
  const std::string cpus = CpuList(clients), text = CpuText(b, clients), load0 = LoadText();
  const std::string sql = b.dir + "/rows.sql", db = b.dir + "/rows.db";
  const std::string sql2 = b.dir + "/rows2.sql", mirror = b.dir + "/mirror.db";
  {
    dazTaskManager mgr;
    const std::string home = b.dir + "/rows_store";
    fs::remove_all(home);
    fs::create_directories(home);
    mgr.init(home, "", "", false, "peer", "linux", "1.0", "", "", 0, "key", "app", "guid", 1);
    mgr.setMaxRunningTaskCount(DAZ_FROM_TYPE_DOWNLOAD, 0);
    const std::vector<const dazTask*> made = MadeTasks(mgr, b.dir + "/node/dl", b.url);
    // The store's pragmas, its create statement and its column upgrades as
    // a new main store runs them (each upgrade is refused: the table has
    // the column, so sqlite3 exits 1, as checked below).
    std::string head = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n";
    for (const std::string& s : dazSqlite::newStoreSql())
      head += s + (s.back() == ';' ? "\n" : ";\n");
    std::ofstream one(sql), two(sql2);
    one << head;
    two << head << "ATTACH " << DazSqlQuote(mirror) << " AS m;\n"
        << "PRAGMA m.journal_mode=WAL;\nPRAGMA m.synchronous=NORMAL;\n"
        << DazCreateTableSql("m");
    for (const dazTask* t : made) {
      const std::string row = DazRowSql(*mgr.m_pDB, t);
      one << "BEGIN;\n" << row << "COMMIT;\n";
      two << "BEGIN;\n"
          << row << "COMMIT;\nBEGIN;\n"
          << DazRowSql(*mgr.m_pDB, t, "m.daz_task") << "COMMIT;\n";
    }
    one << "SELECT count(*) FROM daz_task;\n";
    two << "SELECT count(*) FROM daz_task;\nSELECT count(*) FROM m.daz_task;\n";
    if (made.size() != static_cast<size_t>(kCreates))
      std::printf("[%s] the store's rows could not be made here: the sqlite3 sides fail\n",
                  text.c_str());
    mgr.uninit();
    fs::remove_all(home);
  }
  Side node("node createTask"), lite("sqlite3"), lite2("sqlite3 main and mirror"),
      batch("node createTasks");
  node.hosts = batch.hosts = lite.hosts = lite2.hosts = b.hosts;
  auto freshNode = [&](int) {
    fs::remove_all(b.dir + "/node");
    fs::create_directories(b.dir + "/node/dl");
  };
  node.prepare = batch.prepare = freshNode;
  auto fresh = [](const std::string& file) {
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(file + end);
  };
  lite.prepare = [&](int) { fresh(db); };
  lite2.prepare = [&](int) {
    fresh(db);
    fresh(mirror);
  };
  node.command = [&](int) {
    return NodeEnv(b.dir + "/node") + "node " + Quote(BENCH_SOURCE_DIR "/corve_node_once.mjs") +
           " " + Quote(CORVE_NODE_ADDON) + " create " + std::to_string(kCreates) + " " +
           Quote(b.dir + "/node/dl") + " " + Quote(b.url);
  };
  batch.command = [&](int) {
    return NodeEnv(b.dir + "/node") + "node " + Quote(BENCH_SOURCE_DIR "/corve_node_once.mjs") +
           " " + Quote(CORVE_NODE_ADDON) + " createTasks " + std::to_string(kBatch) + " " +
           Quote(b.dir + "/node/dl") + " " + Quote(b.url);
  };
  // sqlite3's errors are the refused upgrades; what counts is that it
  // exits 0 or 1 (an error, those), each store went to its log ("wal") and
  // every row is in each store.
  lite.exits = lite2.exits = [](int code) { return code == 0 || code == 1; };
  lite.command = [&](int) { return "sqlite3 " + Quote(db) + " < " + Quote(sql) + " 2>/dev/null"; };
  lite2.command = [&](int) {
    return "sqlite3 " + Quote(db) + " < " + Quote(sql2) + " 2>/dev/null";
  };
  const std::string count = std::to_string(kCreates) + "\n";
  lite.check = [&](int, const std::string& out) { return out == "wal\n" + count; };
  lite2.check = [&](int, const std::string& out) { return out == "wal\nwal\n" + count + count; };
  Alternate({&node, &lite, &batch, &lite2}, cpus, b.dir);
  PrintLine(text, "1,000 createTask in a row, node whole process vs sqlite3 a transaction a row",
            Median(node.runs, &Run::wall), Median(lite.runs, &Run::wall), goal, load0);
  std::printf(
      "[%s]   unInitDAZ (median) after 1,000 createTask %.1f ms, after createTasks "
      "%.1f ms\n",
      text.c_str(), MedianOf(UninitMs(node)), MedianOf(UninitMs(batch)));
  const double n = Median(node.runs, &Run::wall), two = Median(lite2.runs, &Run::wall);
  std::printf(
      "[%s]   information, no goal: node createTask vs sqlite3 writing each row into two "
      "stores (main and a mirror, a transaction on each): %.3f s / %.3f s = ratio %.2f\n",
      text.c_str(), n, two, n > 0 && two > 0 ? n / two : -1);
  const double t = Median(batch.runs, &Run::wall);
  std::printf(
      "[%s] createTasks(100000), node whole process: %.3f s (goal <= 3.00 s, medians of "
      "%d, load %s -> %s) %s\n",
      text.c_str(), t, Rounds(), load0.c_str(), LoadText().c_str(),
      t > 0 && t <= 3.0 ? "met" : "missed");
}

#endif

#ifdef PLAYER_RENDER_BENCH
// The player's rows: bench_player_render (the JivPlayer program against mpv
// --vo=x11 in a window of the player's window size, from process start to
// the first frame on its private Xvfb, and
// CPU and resident memory over 20 s of 1080p) run whole under taskset on the
// clients' CPUs, so that both players, their children and the display
// server share that set; its goal lines are printed with the CPU set.
void PlayerRows(const Bench& b, const std::vector<int>& clients) {
  const std::string text = CpuText(b, clients) + " (nginx idle)";
  const std::string out = b.dir + "/player.txt";
  const Run r = RunPinned(CpuList(clients), Quote(PLAYER_RENDER_BENCH), "", out);
  std::istringstream lines(ReadAll(out));
  int goals = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("goal ", 0) != 0) continue;
    std::printf("[%s] player %s\n", text.c_str(), line.c_str());
    ++goals;
  }
  if (!r.ok || goals == 0)
    std::printf("[%s] player rows: bench_player_render gave no goal line missed\n", text.c_str());
}
#endif

// The CID and GCID of `path` as hashlib computes them, in content_ids_once's
// form ("cid gcid\n", lower-case hex), or "".
std::string OracleIds(const std::string& path) {
  FILE* p = popen(
      ("python3 " + Quote(BENCH_REPO_DIR "/daz/dl_downloadlib/data_checker/content_id_oracle.py") +
       " " + Quote(path))
          .c_str(),
      "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  std::istringstream words(out);
  std::string cid, gcid;
  if (!(words >> cid >> gcid) || cid.size() != 40 || gcid.size() != 40) return {};
  std::string ids = cid + " " + gcid + "\n";
  std::transform(ids.begin(), ids.end(), ids.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ids;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
#ifndef NDEBUG
  std::printf("WARNING: Assertions are enabled; benchmarks unnecessarily slow\n");
#endif
  Bench b;
  b.cpus = PickCpus();
  if (!b.cpus.ok) {
    std::printf(
        "fewer than 6 CPUs: no whole-process rows (nginx needs 2 of its own, the "
        "clients 4) missed\n");
    return 0;
  }
  // Its files go under TMPDIR when that is set (the 1 GiB rows write 1 GiB a
  // side), else under /tmp.
  std::string tmpl = (std::filesystem::temp_directory_path() / "bench_whole_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  b.dir = tmpl;
  b.www = MakeServedFolder(b.dir);
  // Only the files of the rows that run: the disk is shared, and the 1 GiB
  // file is not needed to time small files.
  if (Wanted("big") || Wanted("node") || Wanted("ids"))
    dlbench::WritePatternFile(b.www + "/big.bin", kBig);
  if (Wanted("many")) {
    dlbench::WritePatternFile(b.www + "/m0.bin", kTen);
    for (int i = 1; i < kMany; ++i)
      fs::create_hard_link(b.www + "/m0.bin", b.www + "/m" + std::to_string(i) + ".bin");
  }
  for (int i = 0; i < kSmalls; ++i) {
    std::string body(kSmall, static_cast<char>(i & 0xff));
    std::memcpy(body.data(), &i, sizeof i);
    std::ofstream(b.www + "/s" + std::to_string(i) + ".bin", std::ios::binary) << body;
  }
  // The engine asks its hub and content-id hosts; both sides run where
  // they name a loopback address nothing listens on, so no time goes on
  // resolving them and no query leaves the machine.
  b.hosts = b.dir + "/hosts";
  std::ofstream(b.hosts) << "127.0.0.1 localhost\n::1 localhost\n"
                         << "127.0.0.9 indexhub.jivcloud.com cid.jivcloud.com\n";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    std::printf("no mount namespace: both sides resolve the engine's hub hosts\n");
    b.hosts.clear();
  }
  int port = 0;
  const pid_t nginx = StartPinnedNginx(b.www, b.cpus.nginx, port);
  if (nginx <= 0) {
    std::printf("nginx did not start\n");
    return 1;
  }
  b.url = "http://127.0.0.1:" + std::to_string(port);
  std::printf(
      "whole process against whole process, taskset-pinned, nginx (sendfile on, %zu "
      "workers) on CPUs %s; medians of %d rounds, the order turning each round; load %s\n",
      b.cpus.nginx.size(), CpuList(b.cpus.nginx).c_str(), Rounds(), LoadText().c_str());

#ifndef CORVE_NODE_ADDON
  std::printf(
      "the add-on is not built: no node rows (1 GiB node, 1,000 x 64 KiB, createTask) "
      "missed\n");
#endif
  const std::string want = Wanted("ids") ? OracleIds(b.www + "/big.bin") : "";
  for (const std::vector<int>* clients : {&b.cpus.four, &b.cpus.two}) {
    const bool four = clients->size() == 4;
    if (Wanted("big")) BigRow(b, *clients, four ? 0.75 : 1.0);
#ifdef CORVE_NODE_ADDON
    if (Wanted("node")) NodeRow(b, *clients, four ? 0.85 : 1.0);
#endif
    if (Wanted("many")) ManyRow(b, *clients, 1.3);
#ifdef CORVE_NODE_ADDON
    if (Wanted("small")) SmallRow(b, *clients, 5.0);
#endif
    if (Wanted("ids")) IdsRow(b, *clients, 0.5, want);
#ifdef CORVE_NODE_ADDON
    if (Wanted("create")) CreateRow(b, *clients, 2.0);
#endif
#ifdef PLAYER_RENDER_BENCH
    if (Wanted("player")) PlayerRows(b, *clients);
#endif
  }
  StopLocalNginx(nginx);
  fs::remove_all(b.dir);
  return 0;
}
