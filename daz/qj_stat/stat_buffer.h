// The kit's reference-counted byte buffer. Counts are not atomic: buffers
// live on one channel's worker thread. A bound buffer views memory that
// someone else owns and frees.
#pragma once

#include <cstddef>
#include <cstdint>

class QJStatBuffer {
 public:
  // New buffers start with one reference; none for size 0, no data or no
  // memory.
  static QJStatBuffer* create_buffer(size_t size);
  static QJStatBuffer* create_bind_buffer(unsigned char* data, size_t size);

  QJStatBuffer() = default;
  explicit QJStatBuffer(size_t size) { m_valid = init(size); }
  QJStatBuffer(unsigned char* data, size_t size) { m_valid = init_bind_buffer(data, size); }
  ~QJStatBuffer();
  QJStatBuffer(const QJStatBuffer&) = delete;
  QJStatBuffer& operator=(const QJStatBuffer&) = delete;

  bool init(size_t size);
  bool init_bind_buffer(unsigned char* data, size_t size);
  void clear();

  int64_t add_ref() { return ++m_refs; }
  // At 0 the buffer deletes itself (it must come from create_*).
  int64_t release();

  bool is_valid() const { return m_valid; }
  size_t get_size() const { return m_size; }
  unsigned char* get_buffer() const { return m_data; }

  // Copy length bytes at offset; length when the range lies inside the
  // buffer, else 0 and nothing copied.
  size_t read(size_t offset, void* dst, size_t length) const;
  size_t write(size_t offset, const void* src, size_t length);

  // A bound view of [offset, offset + length): it does not hold this buffer.
  QJStatBuffer* clip_sub_bind_buffer(size_t offset, size_t length) const;

 private:
  bool fits(size_t offset, size_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }

  int64_t m_refs = 1;
  bool m_valid = false;
  bool m_owned = false;
  unsigned char* m_data = nullptr;
  size_t m_size = 0;
};
