// The binary task state of engine versions before the JSON config file.
//
// It lives either in a separate file (the data file's path + ".cfg": a
// header of u64 magic and u32 body length, then the body) or at the end of
// the data file itself (the body, then a trailer of u32 body length and u64
// magic). All integers are little-endian; texts are a u32 byte count and
// the bytes. The body is read once into a tagConfigEntity; the old form is
// removed only after the caller has saved that state as a JSON config, so a
// crash leaves one of the two forms, never neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "data_manager/download_file.h"
#include "utility/range_queue.h"

namespace corvekit {

constexpr uint64_t kOldConfigMagic = 0x0102030405060708ULL;
constexpr uint32_t kOldConfigMaxBody = 4194304;
constexpr uint32_t kOldConfigHeadSize = 12;

// A cursor over an old config body.
class ConfigDeserialization {
 public:
  ConfigDeserialization(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Numbers and texts: 1 read, 0 the cursor stood at the end, -1 too few
  // bytes left (nothing read, the cursor stays; a text becomes empty).
  int Get(uint32_t& out);
  int Get(uint64_t& out);
  int Get(std::string& out);
  // A range list: 1 read (out replaced), 0 at the end (out cleared), -1 for
  // 1 to 3 bytes left (out cleared) or a missing, short or overlong item
  // (out unchanged). The cursor moves past what was read.
  int Get(RangeQueue& out);

  size_t Position() const { return m_pos; }
  void Seek(size_t pos) { m_pos = pos; }
  size_t Left() const { return m_size - m_pos; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The separate form's name: path + ".cfg"; empty for an empty path.
std::string engGetOldConfigName20161031(const std::string& path);

// The body parsers: true when the entity was filled.
bool ParseAppendedOldConfig(const uint8_t* data, size_t size, tagConfigEntity& entity);
bool ParseSeparateOldConfig(const uint8_t* data, size_t size, tagConfigEntity& entity);

// Reads the old form of the task whose data file is `dataPath` into the
// entity: 0, or 111143 (cannot open), 111305 (no size), 111142 (too small),
// 111132 (no header), 111131 (wrong magic or sizes), 111026 (no memory), the
// negated count of a short body read, 111135 (body refused). Nothing on
// disk changes.
int ReadOldTaskConfig(const std::string& dataPath, tagConfigEntity& entity);
// Removes the old form found again at `dataPath`: deletes the ".cfg" file,
// or cuts body and trailer off the data file.
void RemoveOldTaskConfig(const std::string& dataPath);

// The whole upgrade: read, then `save` the entity (as a JSON config), then
// remove the old form only when the save succeeded (otherwise it stays and
// is read again next time). 0 or a read error.
int engCfgUpgrade20161031(const std::string& dataPath, tagConfigEntity& entity,
                          const std::function<bool(const tagConfigEntity&)>& save);

// The form DownloadFile uses when a task has no JSON config.
OldConfigForm MakeOldConfigForm();

}  // namespace corvekit
