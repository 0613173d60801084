/*
 * Fakes the engine for controller tests: the functions in kCalls turn each call into a text line
 * in the one shared EngineRecorder and answer with 9000 or with what the test set there. Recording
 * wakes the waits, so a test can block until a line with a given prefix appears. record() takes
 * the recorder's mutex itself, so the fakes let go of it first. The manual clock stands still
 * until a test advances it, which puts polling deadlines in the test's hands.
 */
#include "Corvekit/video_engine_recording_test_util.h"

#include <chrono>
#include <sstream>

namespace corvekit::testing {
namespace {

// The length is given, so the text needs no terminator.
std::string Str(const char* s, size_t n) {
  return s != nullptr ? std::string(s, n) : std::string("(null)");
}

EngineRecorder& R() { return EngineRecorder::get(); }

// Scripted results are used up one per launch, then launches succeed. An ID is spent on a failure
// too: after reset() with launchResults {9102}, the first launch returns 9102 and leaves *id
// alone, and the second returns 9000 with ID 8.
int32_t Launch(TAG_TASK_PARAM* p, const char* trace, uint64_t* id, char* buf, uint32_t len) {
  std::ostringstream line;
  line << "launch mode=" << p->nCreateMode << " url=" << Str(p->szUrl, p->nUrlLen)
       << " path=" << Str(p->szFilePath, p->nFilePathLen)
       << " name=" << Str(p->szFileName, p->nFileNameLen)
       << " trace=" << (trace != nullptr ? trace : "(null)") << " len=" << len;
  int32_t rc = 9000;
  uint64_t next = 0;
  std::string url;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!R().launchResults.empty()) {
      rc = R().launchResults.front();
      R().launchResults.pop_front();
    }
    next = R().nextTaskId++;
    url = R().playUrl;
    // Read with the recorder's mutex held: a clock that called back into the recorder would
    // deadlock.
    if (R().clock != nullptr) R().launchAtNs.push_back(R().clock->nowNs());
  }
  if (rc == 9000) {
    *id = next;
    snprintf(buf, len + 1, "%s", url.c_str());
  }
  R().record(line.str() + " rc=" + std::to_string(rc));
  return rc;
}

int32_t Info(uint64_t id, TAG_QJ_TASK_INFO_EX* info) {
  int32_t rc;
  {
    std::lock_guard<std::mutex> lock(R().mutex);
    rc = R().infoResult;
    if (rc == 9000) {
      // The prepared info overwrites the whole struct, so the caller's request for extra
      // statistics is kept aside and put back.
      const uint32_t* kinds = info->pExtraKinds;
      TAG_QJ_SPEED_BYTES* extra = info->pExtraStat;
      const uint32_t count = info->nExtraCount;
      *info = R().info;
      info->nExtraCount = count;
      info->pExtraKinds = kinds;
      info->pExtraStat = extra;
      // Only a request for kind 5 alone is filled in; otherwise the caller's extra buffer stays as
      // it was.
      if (count == 1 && kinds != nullptr && kinds[0] == 5 && extra != nullptr)
        extra->nBytes = R().dcdnBytes;
    }
  }
  R().record("info " + std::to_string(id));
  return rc;
}

int32_t Answer(int32_t EngineRecorder::*field) {
  std::lock_guard<std::mutex> lock(R().mutex);
  return R().*field;
}

// The line is recorded before the answer is read, so a test sets stopResult before the call, not
// on seeing its line.
int32_t Stop(uint64_t id) {
  R().record("stop " + std::to_string(id));
  return Answer(&EngineRecorder::stopResult);
}
int32_t Release(uint64_t id) {
  R().record("release " + std::to_string(id));
  return Answer(&EngineRecorder::releaseResult);
}
int32_t Token(uint64_t id, int32_t index, TAG_ACCELERATE_TOKEN_PARAM* t) {
  R().record("token " + std::to_string(id) + " " + std::to_string(index) +
             " kind=" + std::to_string(t->nType) + " text=" + Str(t->szToken, t->nTokenLen) +
             " app=" + std::to_string(t->nAppTaskId));
  return Answer(&EngineRecorder::tokenResult);
}
int32_t Limit(uint64_t id, int64_t limit) {
  R().record("limit " + std::to_string(id) + " " + std::to_string(limit));
  return Answer(&EngineRecorder::limitResult);
}
int32_t Change(uint64_t id, const char* url, int32_t len) {
  R().record("change " + std::to_string(id) + " " + Str(url, size_t(len)));
  return Answer(&EngineRecorder::changeResult);
}
int32_t Pos(uint64_t id, uint64_t pos) {
  {
    std::unique_lock<std::mutex> lock(R().mutex);
    // Waits before recording: while positions are held, no "pos" line appears and the calling
    // thread stays blocked here.
    R().cv.wait(lock, [] { return !R().holdPositions; });
  }
  R().record("pos " + std::to_string(id) + " " + std::to_string(pos));
  return 9000;
}
int32_t Cached(uint64_t id, int32_t t) {
  R().record("cached " + std::to_string(id) + " " + std::to_string(t));
  return 9000;
}
int32_t State(uint64_t id, int32_t s) {
  R().record("state " + std::to_string(id) + " " + std::to_string(s));
  return 9000;
}
int32_t Bitrate(uint64_t id, uint32_t b) {
  R().record("bitrate " + std::to_string(id) + " " + std::to_string(b));
  return 9000;
}
int32_t Speed(uint64_t id, float s) {
  std::ostringstream line;
  line << "speed " << id << " " << s;
  R().record(line.str());
  return 9000;
}
int32_t Watch(QJ_LOG_WATCHER w) {
  {
    // Stored before the line is recorded, so a test that has waited for "watch on" finds the
    // watcher set.
    std::lock_guard<std::mutex> lock(R().mutex);
    R().watcher = w;
  }
  R().record(w != nullptr ? "watch on" : "watch off");
  return 9000;
}
int32_t Clear(const char* path) {
  R().record(std::string("clear ") + path);
  return 9000;
}
int32_t Init(TAG_QJ_DOWNLOAD_LIB_INIT_PARAM*) {
  R().record("init");
  return 9000;
}
int32_t Uninit() {
  R().record("uninit");
  return 9000;
}

// Filled by position, in the order of the struct's fields. Stop and Release share a signature, so
// swapping them would still compile.
const VideoEngineCalls kCalls = {Launch, Info,  Stop,    Release, Token, Limit, Change, Pos,
                                 Cached, State, Bitrate, Speed,   Watch, Clear, Init,   Uninit};

}  // namespace

EngineRecorder& EngineRecorder::get() {
  // Lives for the whole process: lines and answers carry over from one test to the next until
  // reset().
  static EngineRecorder r;
  return r;
}

const VideoEngineCalls& EngineRecorder::calls() { return kCalls; }

void EngineRecorder::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  lines_.clear();
  launchResults.clear();
  nextTaskId = 7;
  playUrl = "http://127.0.0.1:9/play";
  infoResult = 9000;
  info = TAG_QJ_TASK_INFO_EX{};
  dcdnBytes = 0;
  stopResult = releaseResult = tokenResult = limitResult = changeResult = 9000;
  holdPositions = false;
  clock = nullptr;
  launchAtNs.clear();
  watcher = nullptr;
}

void EngineRecorder::record(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    lines_.push_back(std::move(line));
  }
  // Wakes all waiters, because waits for different prefixes and held position calls share this
  // condition.
  cv.notify_all();
}

std::vector<std::string> EngineRecorder::lines() {
  std::lock_guard<std::mutex> lock(mutex);
  return lines_;
}

std::vector<std::string> EngineRecorder::linesStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines()) {
    // Searching backwards from index 0 can match only at the start. The prefix is plain text:
    // "stop 7" also matches "stop 70".
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

size_t EngineRecorder::count(const std::string& prefix) { return linesStartingWith(prefix).size(); }

// Counts all lines since the last reset(), including those recorded before the wait: to await one
// more, pass the present count plus one.
bool EngineRecorder::waitFor(const std::string& prefix, size_t n) {
  std::unique_lock<std::mutex> lock(mutex);
  return cv.wait_for(lock, std::chrono::seconds(5), [&] {
    size_t c = 0;
    for (const std::string& l : lines_) c += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return c >= n;
  });
}

bool EngineRecorder::waitForBriefly(const std::string& prefix, size_t n) {
  std::unique_lock<std::mutex> lock(mutex);
  return cv.wait_for(lock, std::chrono::milliseconds(20), [&] {
    size_t c = 0;
    for (const std::string& l : lines_) c += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return c >= n;
  });
}

void EngineRecorder::releasePositions() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    holdPositions = false;
  }
  cv.notify_all();
}

int64_t ManualVideoClock::nowNs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

// Wakes nobody; a thread in waitUntil sees the new time at its next look. Advancing by 5 adds
// 5,000,000 ns.
void ManualVideoClock::advanceMs(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ms * 1'000'000;
}

bool ManualVideoClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 int64_t deadlineNs, const std::function<bool()>& ready) {
  // The controller's lock is its own: look at the manual time between short
  // waits on its condition.
  while (!ready()) {
    // Looked at only after ready() has failed, so when both hold the result is false. A deadline
    // already past returns true without waiting.
    if (nowNs() >= deadlineNs) return true;
    // Gives up the caller's lock meanwhile, so other threads can change what ready() looks at.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace corvekit::testing
