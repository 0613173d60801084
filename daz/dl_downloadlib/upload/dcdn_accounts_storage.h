// DcdnAccountsStorage: the DCDN byte counts not yet reported, per DCDN peer,
// and their file "dcdncost.info" in the engine's log folder, so that counts
// a hub has not taken survive a restart.
//
// The file holds Base64 text of a JSON array; each element is an array of
// four strings: peer id, bytes (decimal), p2p id (decimal), the file's GCID
// as 40 upper-case hex digits. Save replaces the file atomically (a
// temporary file beside it, fsync, rename), so that a crash leaves either
// the old or the new counts; an empty storage removes the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "query/dcdn_upload_stat.h"

class DcdnAccountsStorage {
 public:
  using Records = std::map<std::string, DownBytesRecord>;
  static constexpr size_t kBatch = 512;

  // The log save folder joined with "dcdncost.info" ("" without a log
  // folder: then nothing is read or written).
  static std::string DefaultPath();
  // Where the file lives (DefaultPath until set).
  void SetPath(const std::string& path) { m_path = path; }
  const std::string& Path();

  // A new peer id takes the whole record; a known one adds the bytes only.
  void AddBytesRecord(const std::string& peerId, const DownBytesRecord& record);
  // Empties `out`, then moves the first 512 records (all of them when no
  // more) from the storage into it.
  void LoadBytesRecord(Records& out);

  // Fills the storage from the file; true only when the file held an array.
  // A record whose content id is not 40 hex digits is skipped; a record
  // replaces an in-memory one of the same peer id.
  bool Load();
  // Writes the storage to the file and empties the storage; an empty
  // storage removes the file. False when the file could not be replaced
  // (the storage is then kept).
  bool Save();

  const Records& records() const { return m_records; }
  bool empty() const { return m_records.empty(); }

  // The file's text for these records, and the records of a text (false
  // when it is not an array): the codec Load and Save use.
  static std::string Encode(const Records& records);
  static bool Decode(const std::string& text, Records& out);

  // Called at each step of Save (1 part of the temporary file written, 2
  // before its fsync, 3 before the rename, 4 after it): the seam of the
  // crash tests.
  void SetStepHook(std::function<void(int)> hook) { m_hook = std::move(hook); }

 private:
  void Step(int n) {
    if (m_hook) m_hook(n);
  }

  std::string m_path;
  Records m_records;
  std::function<void(int)> m_hook;
};
