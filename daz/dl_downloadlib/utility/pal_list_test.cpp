#include "utility/pal_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "utility/qj_errno.h"

namespace {

void* Item(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Walks the chain both ways, checking every back link and the count, and
// returns the entries in order.
std::vector<uintptr_t> Entries(const tagLIST& list) {
  std::vector<uintptr_t> forward;
  const t_list_node* head = &list.head;
  const t_list_node* node = head->next;
  const t_list_node* prev = head;
  while (node != head) {
    EXPECT_EQ(node->prev, prev) << "broken back link";
    forward.push_back(reinterpret_cast<uintptr_t>(node->data));
    prev = node;
    node = node->next;
    if (forward.size() > 1000) {
      ADD_FAILURE() << "chain does not return to its head";
      break;
    }
  }
  EXPECT_EQ(head->prev, prev) << "head's prev is not the last node";
  EXPECT_EQ(forward.size(), list.count);
  return forward;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(list_alloctor_init(), 0);
    list_init(&a_);
    list_init(&b_);
  }
  void TearDown() override {
    list_clear(&a_);
    list_clear(&b_);
    list_alloctor_uninit();
  }
  void Fill(tagLIST* list, std::initializer_list<uintptr_t> items) {
    for (uintptr_t i : items) ASSERT_EQ(list_push(list, Item(i)), 0);
  }
  tagLIST a_;
  tagLIST b_;
};

TEST_F(ListTest, PushPopInsertEraseKeepOrder) {
  Fill(&a_, {1, 3, 4});
  ASSERT_EQ(list_insert(&a_, Item(2), a_.head.next->next), 0);  // before 3
  EXPECT_EQ(Entries(a_), (std::vector<uintptr_t>{1, 2, 3, 4}));

  EXPECT_EQ(list_erase(&a_, a_.head.prev), 0);  // the 4
  void* p = nullptr;
  EXPECT_EQ(list_pop(&a_, &p), 0);
  EXPECT_EQ(p, Item(1));
  EXPECT_EQ(Entries(a_), (std::vector<uintptr_t>{2, 3}));
  EXPECT_EQ(list_size(&a_), 2u);
}

TEST_F(ListTest, RemovalErrors) {
  void* p = Item(5);
  EXPECT_EQ(list_pop(&a_, &p), 0);
  EXPECT_EQ(p, nullptr) << "empty list";

  EXPECT_EQ(list_erase(&a_, &a_.head), QJ_ERR_LIST_BROKEN);
  EXPECT_EQ(list_size(nullptr), 0u);

  tagLIST broken;
  list_init(&broken);
  broken.count = 1;  // count says one entry, the chain holds none
  p = Item(5);
  EXPECT_EQ(list_pop(&broken, &p), QJ_ERR_LIST_BROKEN);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ListTest, CatAndClearMovesEveryNodeInOrder) {
  Fill(&a_, {1, 2});
  Fill(&b_, {3, 4, 5});
  EXPECT_EQ(list_cat_and_clear(&a_, &b_), 3u);
  EXPECT_EQ(Entries(a_), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(Entries(b_).empty());

  // The emptied source is usable again.
  Fill(&b_, {6});
  EXPECT_EQ(Entries(b_), std::vector<uintptr_t>{6});
  EXPECT_EQ(list_cat_and_clear(&a_, &b_), 1u);
  EXPECT_EQ(list_cat_and_clear(&b_, &a_), 6u);
  EXPECT_EQ(Entries(b_), (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ListTest, SwapLeavesBothListsWellFormed) {
  Fill(&b_, {1, 2});
  list_swap(&a_, &b_);
  EXPECT_EQ(Entries(a_), (std::vector<uintptr_t>{1, 2}));
  EXPECT_TRUE(Entries(b_).empty());
  EXPECT_EQ(b_.head.next, &b_.head);

  Fill(&b_, {7});
  list_swap(&a_, &b_);
  EXPECT_EQ(Entries(a_), std::vector<uintptr_t>{7});
  EXPECT_EQ(Entries(b_), (std::vector<uintptr_t>{1, 2}));
}

TEST_F(ListTest, ClearEmptiesTheList) {
  Fill(&a_, {1, 2, 3});
  EXPECT_EQ(list_clear(&a_), 0);
  EXPECT_TRUE(Entries(a_).empty());
  EXPECT_EQ(list_clear(nullptr), 0);
  Fill(&a_, {4});
  EXPECT_EQ(Entries(a_), std::vector<uintptr_t>{4});
}

}  // namespace
