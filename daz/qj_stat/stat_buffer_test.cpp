/*
 * Checks the edges of creating, clipping, reading and writing buffers, and that the reference
 * count decides when one is deleted. Each test fills a small heap buffer, runs a table of ranges
 * against it and releases it.
 */
#include "qj_stat/stat_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(QJStatBufferTest, CreateBindAndClipEdges) {
  unsigned char mem[4] = {1, 2, 3, 4};
  EXPECT_EQ(QJStatBuffer::create_buffer(0), nullptr);
  EXPECT_EQ(QJStatBuffer::create_bind_buffer(nullptr, 4), nullptr);
  EXPECT_EQ(QJStatBuffer::create_bind_buffer(mem, 0), nullptr);
  EXPECT_FALSE(QJStatBuffer(0).is_valid());
  EXPECT_TRUE(QJStatBuffer(mem, 4).is_valid());

  QJStatBuffer* b = QJStatBuffer::create_buffer(12);
  ASSERT_NE(b, nullptr);
  for (unsigned char i = 0; i < 12; ++i) b->write(i, &i, 1);
  // The buffer has 12 bytes: 8+8 would end at 16 and fails, while 4+8 ends exactly at 12 and
  // passes.
  struct Clip {
    size_t offset, length;
    bool made;
  } clips[] = {{8, 8, false},  {4, 8, true},  {0, 12, true},
               {12, 0, false}, {11, 1, true}, {13, 0, false}};
  for (const Clip& c : clips) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    QJStatBuffer* v = b->clip_sub_bind_buffer(c.offset, c.length);
    EXPECT_EQ(v != nullptr, c.made);
    if (v == nullptr) continue;
    EXPECT_EQ(v->get_size(), c.length);
    EXPECT_EQ(v->get_buffer(), b->get_buffer() + c.offset);  // a view, not a copy
    EXPECT_EQ(v->release(), 0);                              // the view's memory stays with b
  }
  EXPECT_EQ(b->get_buffer()[11], 11);
  b->release();
}

TEST(QJStatBufferTest, ReadWriteBoundsAndReferences) {
  QJStatBuffer* b = QJStatBuffer::create_buffer(8);
  ASSERT_NE(b, nullptr);
  const char text[] = "abcdefgh";
  // With offset size_t(-1) and length 2 the sum would wrap to 1; comparing the offset with the
  // size first refuses it.
  struct Case {
    size_t offset, length, done;
  } cases[] = {{0, 8, 8}, {4, 4, 4}, {4, 5, 0}, {8, 0, 0}, {9, 0, 0}, {size_t(-1), 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    EXPECT_EQ(b->write(c.offset, text, c.length), c.done);
    char out[16] = {};
    EXPECT_EQ(b->read(c.offset, out, c.length), c.done);
  }
  char out[9] = {};
  b->read(0, out, 8);
  // The first write stores abcdefgh and the second puts abcd over efgh. The refused writes change
  // nothing.
  EXPECT_STREQ(out, "abcdabcd");
  EXPECT_EQ(b->add_ref(), 2);
  EXPECT_EQ(b->release(), 1);
  EXPECT_TRUE(b->is_valid());
  // Drops the memory but neither the object nor its count, so the last release is still due.
  b->clear();
  EXPECT_EQ(b->get_size(), 0u);
  EXPECT_EQ(b->release(), 0);  // deleted; ASan checks nothing leaks or is used after
}

}  // namespace
