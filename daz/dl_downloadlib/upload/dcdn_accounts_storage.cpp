/*
 * Keeps byte counts per peer in a sorted map and carries them to and from a small file. Batches
 * are taken from the front of the map and come back through AddBytesRecord, which merges by peer
 * id. Save and Load go through Encode and Decode; a successful Save also empties the map, so the
 * counts then live in the file alone.
 */
#include "upload/dcdn_accounts_storage.h"

#include <fcntl.h>
#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "utility/base64.h"
#include "utility/global_info.h"
#include "utility/json_text.h"
#include "utility/pal_number_hex.h"
#include "utility/singleton_ex.h"
#include "utility/slog.h"

namespace {

SLogId s_logId("DcdnAccounts");

constexpr char kFileName[] = "dcdncost.info";

// A number as the file writes it, read with automatic base detection (0x
// hexadecimal, a leading 0 octal, else decimal), stopping at the first
// character that does not fit.
uint64_t ReadNumber(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

// Anything but a string in that place gives "", which ReadNumber turns into 0: an unquoted 4 as
// p2p id reads as 0.
std::string Text(const Json::Value& element, Json::ArrayIndex i) {
  if (!element.isArray() || i >= element.size() || !element[i].isString()) return std::string();
  return element[i].asString();
}

bool IsHex40(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken, and a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Makes the rename itself durable, as fsync of a file does not cover its folder entry. "/a/b"
// syncs "/a", "/b" syncs "/" and "b" syncs "."; a failure here is ignored.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string DcdnAccountsStorage::DefaultPath() {
  const GlobalInfo* info = SingletonEx<GlobalInfo>::GetInstance();
  std::string folder = info != nullptr ? info->GetLogSavePath() : std::string();
  // Without a log folder there is no file: a relative name would land in
  // whatever the working folder is.
  if (folder.empty()) return std::string();
  if (folder.back() != '/') folder += '/';
  return folder + kFileName;
}

const std::string& DcdnAccountsStorage::Path() {
  // An empty default is not remembered: it is looked up again on the next call, so a log folder
  // set later still counts.
  if (m_path.empty()) m_path = DefaultPath();
  return m_path;
}

void DcdnAccountsStorage::AddBytesRecord(const std::string& peerId, const DownBytesRecord& record) {
  auto it = m_records.find(peerId);
  if (it == m_records.end()) {
    m_records.emplace(peerId, record);
  } else {
    it->second.bytes += record.bytes;
  }
}

void DcdnAccountsStorage::LoadBytesRecord(Records& out) {
  out.clear();
  if (m_records.size() <= kBatch) {
    out.swap(m_records);
    return;
  }
  // The map is sorted by peer id, so the lowest ids go first: of 600 records 512 leave and 88
  // stay.
  auto end = m_records.begin();
  std::advance(end, kBatch);
  out.insert(m_records.begin(), end);
  m_records.erase(m_records.begin(), end);
}

std::string DcdnAccountsStorage::Encode(const Records& records) {
  Json::Value root(Json::arrayValue);
  for (const auto& [peerId, r] : records) {
    Json::Value element(Json::arrayValue);
    element.append(peerId);
    // Both numbers are written as decimal text; to_string adds no leading 0, so ReadNumber never
    // takes them for octal.
    element.append(std::to_string(r.bytes));
    element.append(std::to_string(r.p2pId));
    element.append(cid_to_hex_string(r.gcid));
    root.append(element);
  }
  return Base64Encode(root.toStyledString());
}

bool DcdnAccountsStorage::Decode(const std::string& text, Records& out) {
  const std::string json = Base64Decode(text);
  if (json.empty()) return false;
  Json::Value root;
  if (!ParseJsonText(json, root) || !root.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    const Json::Value& element = root[i];
    const std::string gcidHex = Text(element, 3);
    // Only a 20-byte GCID makes a record the report can carry.
    if (!IsHex40(gcidHex)) {
      SLOG_WARN(s_logId, "dcdncost.info record %u skipped: content id of %zu characters", i,
                gcidHex.size());
      continue;
    }
    DownBytesRecord r;
    r.bytes = ReadNumber(Text(element, 1));
    r.p2pId = ReadNumber(Text(element, 2));
    r.gcid.resize(20);
    hex2str(gcidHex.data(), 40, r.gcid.data(), 20);
    // Assignment, not addition: when a peer id occurs twice in the file, the later element wins.
    out[Text(element, 0)] = r;
  }
  return true;
}

bool DcdnAccountsStorage::Load() {
  if (Path().empty()) return false;
  FILE* f = std::fopen(Path().c_str(), "rb");
  if (f == nullptr) return false;
  std::string text;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror tells a file cut short by an
  // error from a complete one.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || text.empty()) return false;
  // Decoded aside first, so that an unreadable file leaves the records in memory as they were.
  Records loaded;
  if (!Decode(text, loaded)) return false;
  for (auto& [peerId, r] : loaded) m_records[peerId] = r;
  return true;
}

bool DcdnAccountsStorage::Save() {
  const std::string& path = Path();
  // No file to keep them in: the counts stay in memory.
  if (path.empty()) return false;
  const std::string tmp = path + ".tmp";
  if (m_records.empty()) {
    std::remove(path.c_str());
    std::remove(tmp.c_str());
    return true;
  }
  const std::string text = Encode(m_records);
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SLOG_ERROR(s_logId, "dcdncost.info not saved: cannot create the temporary file (%d)", errno);
    return false;
  }
  // Written in two halves so that the hook at step 1 sees a partly written temporary file.
  const size_t half = text.size() / 2;
  bool ok = WriteAll(fd, text.data(), half);
  Step(1);
  ok = ok && WriteAll(fd, text.data() + half, text.size() - half);
  Step(2);
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  Step(3);
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    SLOG_ERROR(s_logId, "dcdncost.info not saved (%d)", errno);
    std::remove(tmp.c_str());
    return false;
  }
  SyncFolderOf(path);
  Step(4);
  // Reached only after the rename; every failure above returns with the records still in memory.
  m_records.clear();
  return true;
}
