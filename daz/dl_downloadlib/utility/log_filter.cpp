/*
 * Turns a key=value text into a default log level, a map of module levels and a file size limit,
 * then answers level lookups from them. Init obtains the text and hands it to ApplyConfig, which
 * finds each key by plain search and passes its value to the matching handler. Lookups come later
 * through log_filter_update_level, which writes the level into the module's id so that the id need
 * not ask again.
 */
#include "utility/log_filter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "utility/basic_type_conversion.h"
#include "utility/pal_fs.h"
#include "utility/sd_dir.h"

// The empty lists add no entries, so each module falls back to the default level, debug.
const char LogFilter::kBuiltinConfig[] =
    "logger.default.level=debug\r\nlogger.debug.level=\r\nlogger.error.level=\r\n"
    "logger.off.level=\r\nlogger.logfile=sdk.txt\r\n";

namespace {

// The list keys in the order they are applied: a module named in several
// lists keeps the level of the last.
struct SubLevelKey {
  const char* key;
  int32_t level;
};
constexpr SubLevelKey kSubLevelKeys[] = {
    {"logger.trace.level", SLOG_LEVEL_TRACE}, {"logger.debug.level", SLOG_LEVEL_DEBUG},
    {"logger.info.level", SLOG_LEVEL_INFO},   {"logger.warn.level", SLOG_LEVEL_WARN},
    {"logger.error.level", SLOG_LEVEL_ERROR}, {"logger.off.level", SLOG_LEVEL_NOLOG},
};

bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The value of the key found at `at`.
std::string ValueAt(const char* at) {
  // The extra byte is for the terminator that ExtractString writes after the longest value.
  std::vector<char> buf(LogFilter::kMaxValueChars + 1);
  size_t n =
      LogFilter::ExtractString(LogFilter::FindValue(at), buf.data(), LogFilter::kMaxValueChars);
  return std::string(buf.data(), n);
}

}  // namespace

namespace {
// Not owned here and read without a lock of its own, so it has to be set before any thread logs.
ILogLevelForm* g_levelForm = nullptr;
}  // namespace

void SetLogLevelForm(ILogLevelForm* form) { g_levelForm = form; }

int32_t LogFilter::Init(const char* path) {
  std::string text;
  if (path != nullptr) {
    const char* name = nullptr;
    auto dir = std::make_unique<SdDir>(path, &name);
    const char* full = (name != nullptr && name[0] != '\0') ? dir->GetFullPath(name) : nullptr;
    if (full != nullptr) {
      std::printf("*log conf path:%s \n", full);
      SDAutoFile file(full, "rb");
      if (file.get() != nullptr) {
        std::vector<char> buf(kMaxConfigBytes);
        size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n == kMaxConfigBytes) --n;
        text.assign(buf.data(), n);
      }
    }
  }
  // Covers a null path, a file that did not open and an empty one. A file with text but no default
  // level key does not come here, and a fresh table then stays at NOLOG.
  if (text.empty()) {
    m_defaultLevel = SLOG_LEVEL_DEBUG;
    text = kBuiltinConfig;
  }
  ApplyConfig(text.c_str());
  return 0;
}

// Only the first occurrence of a key counts. The module map is not cleared, so a second call adds
// to or overrides the earlier entries.
void LogFilter::ApplyConfig(const char* text) {
  if (text == nullptr) return;
  if (const char* at = std::strstr(text, "logger.default.level")) HandleDefaultLevel(ValueAt(at));
  for (const SubLevelKey& k : kSubLevelKeys) {
    if (const char* at = std::strstr(text, k.key)) HandleSubLevel(k.level, ValueAt(at));
  }
  if (const char* at = std::strstr(text, "logger.filesize")) {
    int64_t mib = 0;
    ExtractInt(FindValue(at), &mib);
    // 64 gives 67108864 bytes. The upper bound of 1023 keeps the product within 32 bits, and a
    // value without digits leaves mib at 0, which selects the default.
    m_maxFileSize =
        (mib >= 1 && mib <= 1023) ? static_cast<uint32_t>(mib) * 1048576u : kDefaultMaxFileSize;
  }
  // Comes last so that the form sees the finished table.
  if (g_levelForm != nullptr) g_levelForm->Configured(m_defaultLevel, m_levels);
}

void LogFilter::UpdateLogLevel(SLogId& id) const {
  // A level of 0 or more is already cached and is kept; a negative one means the module has not
  // been looked up.
  if (id.level.load(std::memory_order_relaxed) >= 0) return;
  if (g_levelForm != nullptr) {
    id.level.store(g_levelForm->LevelOf(id.name != nullptr ? id.name : ""),
                   std::memory_order_relaxed);
    return;
  }
  auto it = m_levels.find(id.name != nullptr ? id.name : "");
  id.level.store(it != m_levels.end() ? it->second : m_defaultLevel, std::memory_order_relaxed);
}

void LogFilter::HandleDefaultLevel(const std::string& value) {
  std::string name = BasicTypeConversion::Trim(value);
  BasicTypeConversion::ToLower(name);
  if (name == "off") {
    m_defaultLevel = SLOG_LEVEL_NOLOG;
  } else if (name == "error") {
    m_defaultLevel = SLOG_LEVEL_ERROR;
  } else if (name == "warn") {
    m_defaultLevel = SLOG_LEVEL_WARN;
  } else if (name == "info") {
    m_defaultLevel = SLOG_LEVEL_INFO;
  } else if (name == "debug") {
    m_defaultLevel = SLOG_LEVEL_DEBUG;
  } else if (name == "trace") {
    m_defaultLevel = SLOG_LEVEL_TRACE;
  }
}

// For "a,,b" the items are "a", an empty one that is skipped, and "b"; start then reaches 5, past
// the size of 4, and the loop ends. Module names keep their case, unlike level names.
void LogFilter::HandleSubLevel(int32_t level, const std::string& value) {
  std::string list = BasicTypeConversion::Trim(value);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = BasicTypeConversion::Trim(list.substr(start, comma - start));
    if (!item.empty()) m_levels[item] = level;
    start = comma + 1;
  }
}

size_t LogFilter::ExtractString(const char* text, char* out, size_t max) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  // The limit is tested first, so no character beyond max is read.
  while (n < max && !IsLineEnd(p[n])) {
    out[n] = p[n];
    ++n;
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) --n;
  out[n] = '\0';
  return n;
}

bool LogFilter::ExtractInt(const char* text, int64_t* out) {
  const char* p = text;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  if (*p == '\0') return false;
  int64_t value = 0;
  // Ten digits give at most 9999999999, which fits in 64 bits, so the sum cannot overflow.
  for (int digits = 0; digits < 10 && *p >= '0' && *p <= '9'; ++digits, ++p) {
    value = value * 10 + (*p - '0');
  }
  *out = value;
  return true;
}

const char* LogFilter::FindValue(const char* text) {
  const char* p = text;
  while (!IsLineEnd(*p) && *p != '=') ++p;
  return *p == '=' ? p + 1 : p;
}

void log_filter_update_level(SLogId& id) {
  // An installed form's LevelOf also runs under this lock; it must not look up a level through
  // here itself, because std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(SingletonEx<LogFilter>::Mutex());
  if (LogFilter* filter = SingletonEx<LogFilter>::GetInstance()) filter->UpdateLogLevel(id);
}
