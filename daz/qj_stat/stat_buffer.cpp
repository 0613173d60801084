/*
 * Manages a byte block that is either allocated here or borrowed, with m_owned deciding whether
 * clear frees it. The create functions return an object only if its init succeeded, and release
 * deletes it at the last reference. Reads, writes and clips all go through the same range check.
 */
#include "qj_stat/stat_buffer.h"

#include <cstring>
#include <new>

QJStatBuffer* QJStatBuffer::create_buffer(size_t size) {
  auto* b = new (std::nothrow) QJStatBuffer(size);
  if (b != nullptr && !b->is_valid()) {
    delete b;
    return nullptr;
  }
  return b;
}

QJStatBuffer* QJStatBuffer::create_bind_buffer(unsigned char* data, size_t size) {
  auto* b = new (std::nothrow) QJStatBuffer(data, size);
  if (b != nullptr && !b->is_valid()) {
    delete b;
    return nullptr;
  }
  return b;
}

QJStatBuffer::~QJStatBuffer() {
  m_valid = false;
  clear();
}

bool QJStatBuffer::init(size_t size) {
  if (size == 0) return false;
  // Allocated before clear, so a failed allocation leaves the current contents in place.
  auto* data = new (std::nothrow) unsigned char[size];
  if (data == nullptr) return false;
  clear();
  m_data = data;
  m_size = size;
  m_owned = true;
  return true;
}

bool QJStatBuffer::init_bind_buffer(unsigned char* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  clear();
  m_data = data;
  // clear has set m_owned to false, so this memory is never freed here.
  m_size = size;
  return true;
}

void QJStatBuffer::clear() {
  if (m_owned) delete[] m_data;
  m_data = nullptr;
  m_size = 0;
  m_owned = false;
}

int64_t QJStatBuffer::release() {
  const int64_t left = --m_refs;
  if (left == 0) delete this;  // the destructor marks it invalid and frees owned memory
  return left;
}

size_t QJStatBuffer::read(size_t offset, void* dst, size_t length) const {
  if (dst == nullptr || !fits(offset, length)) return 0;
  if (length > 0) std::memcpy(dst, m_data + offset, length);
  return length;
}

size_t QJStatBuffer::write(size_t offset, const void* src, size_t length) {
  if (src == nullptr || !fits(offset, length)) return 0;
  if (length > 0) std::memcpy(m_data + offset, src, length);
  return length;
}

QJStatBuffer* QJStatBuffer::clip_sub_bind_buffer(size_t offset, size_t length) const {
  // A zero length is refused even in range, since a bound buffer cannot be empty.
  if (length == 0 || !fits(offset, length)) return nullptr;
  return create_bind_buffer(m_data + offset, length);
}
