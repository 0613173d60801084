#include "Corvekit/video_control.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>

#include "Corvekit/play_cache_mark.h"
#include "Corvekit/stat_report.h"

namespace corvekit {
namespace {

constexpr int32_t kOk = QJ_API_SUCCESS;
constexpr int32_t kAlreadyLaunched = 9103;
constexpr uint32_t kDcdnKind = 5;
constexpr int64_t kRelaunchGapNs = 1'000'000'001;
constexpr int64_t kMinSpeedLimit = 16384;
constexpr uint32_t kFailNoRecvData = 111176;
constexpr uint32_t kFailNoDataPipe = 111136;

// The freezing log: one buffer for the process, a 32-bit used length and
// then the engine's lines, each ended by a newline.
std::mutex sLogFlushMutex;
uint8_t* sFreezinglogInfo = nullptr;
uint32_t sFreezinglogSize = 0;

void FreezingLogWatcher(const char* line, int length) {
  if (line == nullptr || length < 0) return;
  std::lock_guard<std::mutex> lock(sLogFlushMutex);
  if (sFreezinglogInfo == nullptr) return;
  uint32_t used = 0;
  std::memcpy(&used, sFreezinglogInfo, sizeof(used));
  // In 64 bits: the header, the lines so far, this line and its newline
  // must all lie inside the buffer.
  if (uint64_t{used} + uint64_t(length) + 6 > uint64_t{sFreezinglogSize}) return;
  std::memcpy(sFreezinglogInfo + 4 + used, line, size_t(length));
  sFreezinglogInfo[4 + used + uint32_t(length)] = '\n';
  used += uint32_t(length) + 1;
  std::memcpy(sFreezinglogInfo, &used, sizeof(used));
}

class SteadyVideoClock : public VideoClock {
 public:
  int64_t nowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  uint64_t wallMs() override {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
  }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineNs, const std::function<bool()>& ready) override {
    const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
    return !cv.wait_until(lock, deadline, ready);
  }
};

}  // namespace

VideoClock& SystemVideoClock() {
  static SteadyVideoClock clock;
  return clock;
}

uint32_t RandomSeqId() {
  uint32_t seed = 0;
  if (FILE* f = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(&seed, sizeof(seed), 1, f) != 1) seed = 0;
    std::fclose(f);
  }
  seed %= 2147483647u;
  if (seed == 0) seed = 1;
  std::minstd_rand gen(seed);
  std::uniform_int_distribution<uint32_t> dist(100000000u, 0xFEEEEEEEu);
  return dist(gen);
}

VideoCtrlInner::VideoCtrlInner(const VideoEngineCalls& engine, VideoClock& clock,
                               VideoReportSink report)
    : engine_(engine), clock_(clock), report_(std::move(report)) {
  try {
    // The poll grid starts at creation, not whenever the thread first runs.
    const int64_t firstPoll = clock_.nowNs() + kPollPeriodNs;
    thread_ = std::thread([this, firstPoll] { threadMain(firstPoll); });
    started_ = true;
  } catch (const std::system_error& e) {
    lastError_ = e.code().value();
  }
}

VideoCtrlInner::~VideoCtrlInner() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = true;
    queue_.clear();
  }
  queueCv_.notify_all();
  if (thread_.joinable()) thread_.join();

  std::lock_guard<std::mutex> lock(mutex_);
  if (taskId_ != 0) {
    bool fresh = false;
    {
      std::lock_guard<std::mutex> info(infoMutex_);
      fresh = last_.info.nTaskStatus == QJ_TASK_RUNNING ||
              (last_.info.nTaskStatus == QJ_TASK_IDLE && last_.info.nFileSize == 0);
    }
    if (engine_.stopTask(taskId_) == kOk) {
      if (fresh) {
        Info f;
        if (readInfo(taskId_, &f)) {
          std::lock_guard<std::mutex> info(infoMutex_);
          last_ = f;
        } else {
          taskId_ = 0;
        }
      }
      if (engine_.releaseTask(taskId_) == kOk && record_) {
        ClearVodTaskFile(record_->filePath, record_->url, engine_.clearTaskFile);
      }
    }
  }
  reportBeforeDestroy();
  token_.reset();
  record_.reset();
}

void VideoCtrlInner::threadMain(int64_t deadline) {
  for (;;) {
    Call call;
    bool have = false;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      if (stop_) return;
      if (!queue_.empty()) {
        call = queue_.front();
        queue_.pop_front();
        have = true;
      } else {
        const bool timedOut =
            clock_.waitUntil(lock, queueCv_, deadline, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        if (timedOut) {
          // The grid stays fixed: missed polls follow at once. A poll's time
          // is its place on the grid, however late the thread got to it.
          call.atNs = deadline;
          deadline += kPollPeriodNs;
          call.kind = kPoll;
          have = true;
        }
      }
    }
    if (have) carryOut(call);
  }
}

void VideoCtrlInner::push(Call call) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (Call& waiting : queue_) {
      if (waiting.kind == call.kind) {
        waiting.value = call.value;
        waiting.speed = call.speed;
        return;
      }
    }
    queue_.push_back(call);
  }
  queueCv_.notify_one();
}

void VideoCtrlInner::carryOut(const Call& call) {
  if (call.kind == kPoll) {
    poll(call.atNs);
    return;
  }
  uint64_t task = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task = taskId_;
  }
  // Only this thread replaces or releases the task while the controller
  // lives, so the id read above stays valid for the call.
  switch (call.kind) {
    case kPos:
      if (task != 0) engine_.synPlayPos(task, call.value);
      break;
    case kCached:
      if (task != 0) engine_.synPlayCached(task, int32_t(call.value));
      break;
    case kBitrate:
      lastBitrate_ = uint32_t(call.value);
      if (task != 0) engine_.synPlayBitrate(task, uint32_t(call.value));
      break;
    case kState:
      lastState_ = uint32_t(call.value);
      if (task != 0) engine_.synPlayState(task, int32_t(call.value));
      break;
    case kSpeed:
      lastSpeed_ = call.speed;
      if (task != 0) engine_.synPlaySpeed(task, call.speed);
      break;
    default:
      break;
  }
}

bool VideoCtrlInner::readInfo(uint64_t taskId, Info* out) {
  static const uint32_t kKinds[1] = {kDcdnKind};
  *out = Info{};
  out->info.nLength = sizeof(TAG_QJ_TASK_INFO_EX);
  out->info.nExtraCount = 1;
  out->info.pExtraKinds = kKinds;
  out->info.pExtraStat = &out->dcdn;
  const bool ok = engine_.getTaskInfo(taskId, &out->info) == kOk;
  // The stored copy must not point into a temporary.
  out->info.pExtraKinds = nullptr;
  out->info.pExtraStat = nullptr;
  return ok;
}

void VideoCtrlInner::poll(int64_t atNs) {
  uint64_t task = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task = taskId_;
  }
  if (task == 0) {
    relaunch(atNs);
    return;
  }
  int32_t prevDcdn = 0, prevOrigin = 0;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    prevDcdn = last_.info.dcdn_res_state;
    prevOrigin = last_.info.nOriginErrCode;
  }
  Info fresh;
  if (!readInfo(task, &fresh)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taskId_ == task) taskId_ = 0;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    last_ = fresh;
  }
  const TAG_QJ_TASK_INFO_EX& info = fresh.info;
  if (info.nOriginErrCode != prevOrigin &&
      send(kVideoMsgOriginError, uint64_t(uint32_t(info.nOriginErrCode)))) {
    if (info.nOriginErrCode >= 100 && info.nOriginErrCode <= 199) ++changeUrlCount_;
  }
  if (info.dcdn_res_state != prevDcdn &&
      send(kVideoMsgDcdnState, uint64_t(uint32_t(info.dcdn_res_state)))) {
    if (info.dcdn_res_state == 64) ++setTokenCount_;
  }
  if (info.nTaskStatus == QJ_TASK_FAILED && (uint32_t(info.nErrorCode) == kFailNoRecvData ||
                                             uint32_t(info.nErrorCode) == kFailNoDataPipe)) {
    relaunch(atNs);
  }
}

int32_t VideoCtrlInner::launchLocked(uint64_t* taskId, std::string* playUrl) {
  TAG_TASK_PARAM p{};
  p.nCreateMode = QJ_CREATE_CONTINUE;
  p.nSeqId = record_->seqId;
  p.szUrl = record_->url.c_str();
  p.nUrlLen = uint32_t(record_->url.size());
  p.szRefUrl = p.szCookie = p.szUser = p.szPass = "";
  p.szFilePath = record_->filePath.c_str();
  p.nFilePathLen = uint32_t(record_->filePath.size());
  // The engine may fill the name in; the record keeps it empty for the
  // next launch.
  char name[1] = {0};
  p.szFileName = name;
  p.nFileNameLen = 0;
  char buffer[512] = {0};
  const int32_t rc = engine_.launchPlayTask(&p, traceId_.c_str(), taskId, buffer, 511);
  buffer[511] = '\0';
  if (playUrl != nullptr) *playUrl = buffer;
  return rc;
}

void VideoCtrlInner::applyTokenLocked(uint64_t taskId) {
  if (!token_ || taskId == 0) return;
  TAG_ACCELERATE_TOKEN_PARAM t{token_->kind, token_->text.c_str(), uint32_t(token_->text.size()),
                               token_->appTaskId};
  engine_.setAccelerateToken(taskId, 0, &t);
}

void VideoCtrlInner::relaunch(int64_t now) {
  int32_t code = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!record_) return;
    if (relaunchStampNs_ == 0) {
      relaunchStampNs_ = now;
      return;
    }
    if (now - relaunchStampNs_ < kRelaunchGapNs) return;
    const uint64_t old = taskId_;
    if (old != 0) {
      engine_.stopTask(old);
      engine_.releaseTask(old);
      taskId_ = 0;
    }
    uint64_t id = 0;
    const int32_t rc = launchLocked(&id, nullptr);
    if (rc == kOk) {
      taskId_ = id;
      applyTokenLocked(id);
      lastRelaunchError_ = 0;
      relaunchStampNs_ = 0;
      if (speedLimit_ > 0) engine_.setTaskSpeedLimit(id, speedLimit_);
      engine_.synPlayBitrate(id, lastBitrate_.load());
      engine_.synPlaySpeed(id, lastSpeed_.load());
      engine_.synPlayState(id, int32_t(lastState_.load()));
    } else {
      lastRelaunchError_ = rc;
      relaunchStampNs_ = now;
      if (old != 0) ClearVodTaskFile(record_->filePath, record_->url, engine_.clearTaskFile);
    }
  }
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    code = last_.info.nErrorCode;
  }
  send(kVideoMsgRelaunch, uint64_t(uint32_t(code)));
}

bool VideoCtrlInner::send(int32_t type, uint64_t value) {
  VideoCtrlMsgCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
  }
  if (!callback) return false;
  auto msg = std::make_shared<VideoCtrlMsg>();
  msg->type = type;
  msg->value = value;
  callback(std::move(msg));
  return true;
}

void VideoCtrlInner::setMsgCallback(VideoCtrlMsgCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

std::string VideoCtrlInner::playTask2(const std::string& url, const std::string& cacheFolder,
                                      const std::string& traceId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (record_) {
    lastError_ = kAlreadyLaunched;
    return {};
  }
  Record r;
  r.seqId = RandomSeqId();
  r.url = url;
  r.filePath = cacheFolder;
  if (!r.filePath.empty() && r.filePath.back() == '/') r.filePath.pop_back();
  record_ = r;
  traceId_ = traceId;
  reportInfo_["AppSeqId"] = std::to_string(r.seqId);
  TryCleanCachePath(r.filePath, engine_.clearTaskFile);
  uint64_t id = 0;
  std::string playUrl;
  const int32_t rc = launchLocked(&id, &playUrl);
  if (rc != kOk) {
    lastError_ = rc;
    return {};
  }
  lastError_ = 0;
  taskId_ = id;
  applyTokenLocked(id);
  if (speedLimit_ > 0) engine_.setTaskSpeedLimit(id, speedLimit_);
  reportInfo_["Gcid"] = MakeVodFileMark(r.filePath, url);
  return playUrl;
}

uint64_t VideoCtrlInner::getTaskId() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (taskId_ == 0) lastError_ = lastRelaunchError_.load();
  return taskId_;
}

void VideoCtrlInner::setResultError(int32_t code) {
  lastError_ = (code == kOk || code == 0) ? 0 : code;
}

bool VideoCtrlInner::changeUrl(const std::string& url) {
  --changeUrlCount_;
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t rc = engine_.changeOriginRes(taskId_, url.c_str(), int32_t(url.size()));
  setResultError(rc);
  return lastError_ == 0;
}

void VideoCtrlInner::synPlayFilePos(uint64_t position) { push(Call{kPos, position, 0}); }

void VideoCtrlInner::synPlayState(uint32_t state) {
  if (state == 1 || state == 2 || state == 3 || state == 5 || state == 10)
    push(Call{kState, state, 0});
}

void VideoCtrlInner::setAvgBitrate(uint32_t bitrate) {
  if (bitrate != 0) push(Call{kBitrate, bitrate, 0});
}

void VideoCtrlInner::syncSurplusPlayableCacheTime(int64_t time) {
  push(Call{kCached, uint64_t(std::clamp<int64_t>(time, 0, std::numeric_limits<int32_t>::max())),
            0});
}

void VideoCtrlInner::setPlaySpeed(float speed) { push(Call{kSpeed, 0, speed}); }

int64_t VideoCtrlInner::getError() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t e = lastError_;
  lastError_ = 0;
  return e;
}

void VideoCtrlInner::setReportMap(ReportMap items) {
  std::lock_guard<std::mutex> lock(mutex_);
  playerItems_ = std::move(items);
}

ReportMap VideoCtrlInner::getReportInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  updateWeCollect();
  return reportInfo_;
}

bool VideoCtrlInner::setAccelerateToken(const std::string& token, uint64_t appTaskId,
                                        uint32_t kind) {
  --setTokenCount_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (appTaskId != 0)
    tokenAppTaskId_ = appTaskId;
  else if (tokenAppTaskId_ == 0)
    tokenAppTaskId_ = clock_.wallMs();
  token_ = Token{kind, token, tokenAppTaskId_};
  if (taskId_ == 0) {
    lastError_ = 0;
    return true;
  }
  TAG_ACCELERATE_TOKEN_PARAM t{token_->kind, token_->text.c_str(), uint32_t(token_->text.size()),
                               token_->appTaskId};
  setResultError(engine_.setAccelerateToken(taskId_, 0, &t));
  return lastError_ == 0;
}

std::string VideoCtrlInner::getTaskInfo(const std::string& key) {
  if (key != "speed") return {};
  std::lock_guard<std::mutex> lock(infoMutex_);
  return std::to_string(last_.info.nDownloadSpeed);
}

void VideoCtrlInner::setSpeedLimit(uint64_t limit) {
  const int64_t signedLimit = int64_t(limit);
  const int64_t next = signedLimit < 1 ? -1 : std::max(signedLimit, kMinSpeedLimit);
  std::lock_guard<std::mutex> lock(mutex_);
  if (next == speedLimit_) return;
  speedLimit_ = next;
  if (taskId_ == 0) {
    lastError_ = 0;
    return;
  }
  setResultError(engine_.setTaskSpeedLimit(taskId_, next));
}

void* VideoCtrlInner::enableFreezingLog(bool on, uint32_t size) {
  // A buffer smaller than its 4-byte header and the room a line needs
  // could not hold anything: such a size means none.
  if (size < 6) size = 0;
  if (on && size == 0) return nullptr;
  QJ_LOG_WATCHER watcher = nullptr;
  void* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(sLogFlushMutex);
    if (on) {
      if (sFreezinglogInfo != nullptr && sFreezinglogSize != size) {
        std::free(sFreezinglogInfo);
        sFreezinglogInfo = nullptr;
      }
      if (sFreezinglogInfo == nullptr) {
        sFreezinglogInfo = static_cast<uint8_t*>(std::calloc(size, 1));
        sFreezinglogSize = sFreezinglogInfo != nullptr ? size : 0;
      }
      watcher = &FreezingLogWatcher;
      buffer = sFreezinglogInfo;
    } else {
      std::free(sFreezinglogInfo);
      sFreezinglogInfo = nullptr;
      sFreezinglogSize = 0;
    }
  }
  const int32_t rc = engine_.watchLog(watcher);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    setResultError(rc);
  }
  return buffer;
}

void VideoCtrlInner::updateWeCollect() {
  Info last;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    last = last_;
  }
  const TAG_QJ_TASK_INFO_EX& i = last.info;
  reportInfo_["origin_receive_size"] = std::to_string(i.stOrigin.nBytes);
  reportInfo_["p2s_receive_size"] = std::to_string(i.stP2s.nBytes);
  reportInfo_["p2p_receive_size"] = std::to_string(i.stP2p.nBytes);
  reportInfo_["dcdn_receive_size"] = std::to_string(last.dcdn.nBytes);
  reportInfo_["FileSize"] = i.nFileSize == std::numeric_limits<uint64_t>::max()
                                ? std::string("-1")
                                : std::to_string(i.nFileSize);
  reportInfo_["ChangeUrl"] = std::to_string(changeUrlCount_.load());
  reportInfo_["SetToken"] = std::to_string(setTokenCount_.load());
  reportInfo_["Bitrate"] = std::to_string(lastBitrate_.load());
}

void VideoCtrlInner::reportBeforeDestroy() {
  if (playerItems_.empty()) return;
  reportInfo_["PlayerCollect"] = std::to_string(playerItems_.size());
  const std::string version = StatReport::orbPlayerVersion();
  if (!version.empty()) reportInfo_["OrbPlayer_version"] = version;
  updateWeCollect();
  ReportMap merged = reportInfo_;
  merged.insert(playerItems_.begin(), playerItems_.end());
  if (report_) report_(merged);
}

int64_t VideoCtrlInner::speedLimitForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return speedLimit_;
}

uint64_t VideoCtrlInner::tokenAppTaskIdForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tokenAppTaskId_;
}

}  // namespace corvekit
