// A download killed at any moment loses nothing it claimed: a child process
// downloads through the data manager from a throttled source and is killed
// (SIGKILL) at seeded random moments while it writes, checks and saves its
// config. After each kill a python3 script finds the source's bytes in every
// range the config claims; the child then continues from the config, and
// never fetches again what the config claimed. The last run finishes with
// the source's SHA-1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "data_manager/config_saves.h"
#include "data_manager/data_manager_test_util.h"
#include "utility/dl_crypto.h"
#include "utility/json_helper.h"
#include "utility/python_oracle_test_util.h"

namespace {

using dm_test::Content;
using dm_test::DataManagerTest;
using dm_test::DeliveringResource;
using dm_test::KiB;
using dm_test::MiB;

constexpr uint64_t kSize = 12 * MiB + 4321;
constexpr uint64_t kPiece = 8 * KiB;
constexpr uint64_t kBlock = 256 * KiB;

std::string HubBcid() {
  std::string bcid;
  for (uint64_t at = 0; at < kSize; at += kBlock) {
    std::string block = Content(at, std::min(kBlock, kSize - at));
    uint8_t out[20];
    DlCrypto::SHA1 sha;
    sha.update(block.data(), block.size());
    sha.finish(out);
    bcid.append(reinterpret_cast<const char*>(out), 20);
  }
  return bcid;
}

// The child: one run of the download, from the config when there is one.
// It appends each piece it fetches to the run's log before delivering it.
// With JV_DM_CRASH_BURST set it delivers large pieces in unthrottled bursts
// of 32 without waiting for the disk: runs of pieces queue up behind each
// other and writes follow writes while the config is saved. With
// JV_DM_CRASH_CLAIM set as well it waits, after its first burst, until a
// config claiming more than it loaded is in place: config saves no longer
// hold up the deliveries, so the bursts can otherwise bring the whole file
// before the first sync of its data is answered, and no config of the run
// ever claims a byte.
class DataManagerCrashChild : public DataManagerTest {};

TEST_F(DataManagerCrashChild, DISABLED_Run) {
  const char* dir = std::getenv("JV_DM_CRASH_DIR");
  const char* log = std::getenv("JV_DM_CRASH_LOG");
  const char* seed = std::getenv("JV_DM_CRASH_SEED");
  ASSERT_TRUE(dir != nullptr && log != nullptr && seed != nullptr);
  const bool burst = std::getenv("JV_DM_CRASH_BURST") != nullptr;
  const bool waitForClaim = burst && std::getenv("JV_DM_CRASH_CLAIM") != nullptr;
  const uint64_t piece = burst ? 64 * KiB : kPiece;
  std::mt19937 rng(static_cast<uint32_t>(std::atoi(seed)));
  ASSERT_TRUE(index_.SetIndexInfo(kIndexFromHub, "", true, kSize, "", 0, HubBcid()));
  const std::string path = std::string(dir) + "/film.bin";
  const bool continued = access(DownloadFile::GetConfigName(path).c_str(), F_OK) == 0;
  index_.SetTaskCreateMode(continued ? 1 : 0);
  DeliveringResource origin("o", RCF_ORIGIN, &task_);
  FILE* fetched = std::fopen(log, "a");
  ASSERT_NE(fetched, nullptr);
  On([&] {
    manager_ = std::make_unique<P2spDataManager>(&task_, 7, report_, speed_, &index_);
    task_.manager = manager_.get();
    manager_->Init();
    manager_->SetFileName(path);
    manager_->LoadCfg(false);
    if (continued) manager_->SetStartFileSize(File()->m_rqReqWrite.AllRangeLength());
    manager_->SetTaskSize(kSize);
  });
  RangeQueue missing;
  uint64_t loaded = 0;
  On([&] {
    manager_->GetUncompleteRangeQueue(missing);
    loaded = File()->m_rqSynced.AllRangeLength();
  });
  const std::string cfg = DownloadFile::GetConfigName(path);
  std::vector<range> pieces;
  for (const range& r : missing.Ranges()) {
    for (uint64_t at = r.pos; at < r.end(); at += piece)
      pieces.emplace_back(at, std::min(piece, r.end() - at));
  }
  std::shuffle(pieces.begin(), pieces.end(), rng);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::fprintf(fetched, "%llu %llu\n", static_cast<unsigned long long>(pieces[i].pos),
                 static_cast<unsigned long long>(pieces[i].len));
    std::fflush(fetched);
    On([&] { origin.Deliver(File(), pieces[i].pos, pieces[i].len); });
    if (burst) {
      // Time moves on in the middle of the burst: config saves while the
      // burst's writes are queued and in flight.
      if (i % 32 == 31) On([&] { driver_.Advance(4000); });
      if (waitForClaim && i == 31 && i + 1 < pieces.size()) {
        WaitUntil(
            [&] {
              return File()->m_rqSynced.AllRangeLength() > loaded && !ConfigSaves::Waiting(cfg);
            },
            300);
      }
      continue;
    }
    if (i % 16 == 15) {
      // Time moves on: the checker's passes and the throttled config saves.
      On([&] { driver_.Advance(4000); });
      WaitUntil([&] { return !File()->IsIOBusy(); }, 300);
    }
    usleep(1000);  // the throttle
  }
  std::fclose(fetched);
  WaitUntil([&] { return !task_.finishes.empty(); }, 300);
  ASSERT_EQ(task_.finishes[0].first, 0);
}

// The ranges a config claims, found again in the data file by python3.
std::string CheckClaims(const std::string& path, const std::string& ref) {
  std::string script = R"(import base64, json, os, sys
cfg, data, ref = sys.argv[1:4]
raw = open(cfg, 'rb').read()
if not raw:
    print('claims 0'); sys.exit(0)
try:
    doc = json.loads(raw)
except ValueError:
    doc = json.loads(base64.b64decode(raw + b'=' * (-len(raw) % 4)))
if not os.path.exists(data) and os.path.exists(data + '.jvtd'):
    data = data + '.jvtd'
src = open(ref, 'rb').read()
got = open(data, 'rb').read() if os.path.exists(data) else b''
n = 0
for key in ('rqWrited', 'rqCheckedBcid'):
    for pos, length in doc.get(key, []):
        if got[pos:pos + length] != src[pos:pos + length]:
            print('mismatch', key, pos, length); sys.exit(0)
        n += length
print('claims', n)
)";
  std::string full = "import sys\nsys.argv=['x','" + DownloadFile::GetConfigName(path) + "','" +
                     path + "','" + ref + "']\nexec(" + PythonBytesLiteral(script) + ".decode())\n";
  auto out = RunPythonOracle(full);
  return out ? *out : std::string("no oracle");
}

RangeQueue Claimed(const std::string& path) {
  RangeQueue claimed;
  Json::Value root;
  std::string cfg = DownloadFile::GetConfigName(path);
  if (JsonHelper::Load(cfg, root, true) != 0 || !root.isObject()) {
    if (JsonHelper::Load(cfg, root, false) != 0 || !root.isObject()) return claimed;
  }
  RangeQueue part;
  JsonHelper::GetRangeQueue(root, "rqWrited", part);
  claimed += part;
  JsonHelper::GetRangeQueue(root, "rqCheckedBcid", part);
  claimed += part;
  return claimed;
}

RangeQueue Fetched(const std::string& log) {
  RangeQueue out;
  std::ifstream in(log);
  unsigned long long pos = 0, len = 0;
  while (in >> pos >> len) out += range(pos, len);
  return out;
}

// After a round: nothing claimed before it was fetched again, and what the
// config (if one was saved) claims matches the source. The verdict of the
// claims check, or empty without a config.
std::string CheckRound(const std::string& path, const std::string& ref, const std::string& log,
                       const RangeQueue& before) {
  RangeQueue again;
  Fetched(log).SameTo(before, again);
  EXPECT_EQ(again.RangeQueueSize(), 0u) << "fetched again: " << RangeQueue::ToString(again);
  if (access(DownloadFile::GetConfigName(path).c_str(), F_OK) != 0) return "";
  std::string verdict = CheckClaims(path, ref);
  EXPECT_EQ(verdict.rfind("claims", 0), 0u) << verdict;
  return verdict;
}

size_t Pieces(const std::string& log) {
  std::ifstream in(log);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

pid_t StartChild(const std::string& dir, const std::string& log, uint32_t seed, bool burst = false,
                 bool claim = false) {
  pid_t child = fork();
  if (child != 0) return child;
  if (burst) setenv("JV_DM_CRASH_BURST", "1", 1);
  if (claim) setenv("JV_DM_CRASH_CLAIM", "1", 1);
  setenv("JV_DM_CRASH_DIR", dir.c_str(), 1);
  // The child's fixture makes a scratch folder it never cleans (it is
  // killed): it goes inside the test's folder, which the test removes.
  setenv("TMPDIR", dir.c_str(), 1);
  setenv("JV_DM_CRASH_LOG", log.c_str(), 1);
  setenv("JV_DM_CRASH_SEED", std::to_string(seed).c_str(), 1);
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  execl("/proc/self/exe", "daz_data_manager_test", "--gtest_also_run_disabled_tests",
        "--gtest_filter=DataManagerCrashChild.DISABLED_Run", static_cast<char*>(nullptr));
  _exit(127);
}

TEST(DataManagerCrashTest, KilledAtRandomMomentsLosesNothingItClaimed) {
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("seed=%u\n", seed);
  std::mt19937 rng(seed);
  fs_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string ref = dir.Sub("ref.bin");
  fs_test::WriteFile(ref, Content(0, kSize));
  const std::string path = dir.Sub("film.bin");
  for (int round = 0; round <= 20; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    const RangeQueue before = Claimed(path);
    const std::string log = dir.Sub("fetched" + std::to_string(round));
    pid_t child = StartChild(dir.path(), log, seed + round);
    ASSERT_GT(child, 0);
    int status = 0;
    if (round < 20) {
      usleep(std::uniform_int_distribution<int>(10000, 250000)(rng));
      kill(child, SIGKILL);
      ASSERT_EQ(waitpid(child, &status, 0), child);
    } else {
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    CheckRound(path, ref, log, before);
    std::printf("round %d: fetched %llu, claimed before %llu, %s\n", round,
                static_cast<unsigned long long>(Fetched(log).AllRangeLength()),
                static_cast<unsigned long long>(before.AllRangeLength()),
                WIFSIGNALED(status) ? "killed" : "exited");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
  }
  EXPECT_EQ(storage_test::Sha1Sum(path), storage_test::Sha1Sum(ref));
}

// The same with bursts: pieces arrive faster than the disk takes them, so
// the kill finds runs queued, writes in flight and saves in between. No
// config may claim a range whose bytes on disk differ from the source.
TEST(DataManagerCrashTest, KilledDuringWriteBurstsClaimsOnlyTheSourcesBytes) {
  const uint32_t seed = static_cast<uint32_t>(std::random_device{}());
  std::printf("seed=%u\n", seed);
  std::mt19937 rng(seed);
  fs_test::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string ref = dir.Sub("ref.bin");
  fs_test::WriteFile(ref, Content(0, kSize));
  const std::string path = dir.Sub("film.bin");
  int claimedRounds = 0;
  for (int round = 0; round <= 12; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    const RangeQueue before = Claimed(path);
    const std::string log = dir.Sub("fetched" + std::to_string(round));
    // The kill lands inside a burst: after a seeded number of pieces of
    // this run (the child's start-up takes a machine-dependent time).
    // Every fourth round it waits for a save that claims more than the run
    // started with (the child waits for one too), so that some kill surely
    // comes after a claim whatever the machine's disk and load make of the
    // bursts.
    const bool afterClaim = round < 12 && round % 4 == 0;
    pid_t child = StartChild(dir.path(), log, seed + round, true, afterClaim);
    ASSERT_GT(child, 0);
    int status = 0;
    if (round < 12) {
      const size_t pieces = std::uniform_int_distribution<size_t>(4, 60)(rng);
      auto due = [&] {
        if (Pieces(log) < pieces) return false;
        return !afterClaim || Claimed(path).AllRangeLength() > before.AllRangeLength();
      };
      bool exited = false;
      for (int wait = 0; wait < 30000 && !due(); ++wait) {
        if (waitpid(child, &status, WNOHANG) == child) {
          exited = true;
          break;
        }
        usleep(1000);
      }
      if (!exited) {
        usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
      }
    } else {
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string verdict = CheckRound(path, ref, log, before);
    if (!verdict.empty() && verdict.rfind("claims 0", 0) != 0) ++claimedRounds;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
  }
  EXPECT_GT(claimedRounds, 0) << "no kill came after a save: nothing was checked";
  EXPECT_EQ(storage_test::Sha1Sum(path), storage_test::Sha1Sum(ref));
}

}  // namespace
