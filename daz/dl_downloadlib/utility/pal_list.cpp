/*
 * Keeps a circular doubly linked list whose head node sits inside the list itself, so linking
 * needs no special case for the ends. Pushing links before the head and popping takes the node
 * after it, which gives first in, first out. A list must be initialised before anything is
 * inserted. Nodes come from one slab shared by all lists, or from the heap while there is none;
 * the data pointers are never freed here.
 */
#include "utility/pal_list.h"

#include <atomic>

#include "utility/mempool.h"
#include "utility/qj_errno.h"

namespace {
// The release store at creation pairs with the acquire loads, so a thread that sees the pointer
// also sees the finished slab.
std::atomic<SLAB*> g_listSlab{nullptr};

// A slip is a plain heap block, so without the slab a node comes straight
// from pal_malloc.
int32_t AllocNode(t_list_node** node) {
  void* p = nullptr;
  SLAB* slab = g_listSlab.load(std::memory_order_acquire);
  int32_t ret = slab != nullptr ? mpool_get_slip_impl_new(slab, __FILE__, __LINE__, &p)
                                : pal_malloc(sizeof(t_list_node), &p);
  *node = static_cast<t_list_node*>(p);
  return ret;
}

void FreeNode(t_list_node* node) {
  SLAB* slab = g_listSlab.load(std::memory_order_acquire);
  if (slab != nullptr) {
    mpool_free_slip_impl_new(slab, node, __FILE__, __LINE__);
  } else {
    pal_free(node);
  }
}

void Unlink(t_list_node* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

// Re-points the end nodes of a chain at `list`'s own head (after a swap the
// ends still name the other list's head), or makes an empty list circular.
void Rehead(tagLIST* list) {
  if (list->count == 0 || list->head.next == nullptr) {
    list->head.next = list->head.prev = &list->head;
    return;
  }
  list->head.next->prev = &list->head;
  list->head.prev->next = &list->head;
}
}  // namespace

int32_t list_alloctor_init() {
  if (g_listSlab.load() != nullptr) return 0;
  SLAB* slab = nullptr;
  int32_t ret = mpool_create_slab_impl_new(sizeof(t_list_node), 2048, 0, &slab, __FILE__, __LINE__);
  if (ret != 0) return ret;
  g_listSlab.store(slab, std::memory_order_release);
  return 0;
}

int32_t list_alloctor_uninit() {
  // The exchange hands the slab to one caller only, so a second call finds null and destroys
  // nothing.
  SLAB* slab = g_listSlab.exchange(nullptr);
  if (slab != nullptr) mpool_destory_slab(slab);
  return 0;
}

void list_init(tagLIST* list) {
  list->head.data = nullptr;
  list->head.prev = list->head.next = &list->head;
  list->count = 0;
}

uint32_t list_size(const tagLIST* list) { return list != nullptr ? list->count : 0; }

int32_t list_push(tagLIST* list, void* data) { return list_insert(list, data, &list->head); }

int32_t list_insert(tagLIST* list, void* data, t_list_node* node) {
  t_list_node* n = nullptr;
  int32_t ret = AllocNode(&n);
  if (ret != 0) return ret;
  n->data = data;
  n->next = node;
  n->prev = node->prev;
  // This must run before node->prev is overwritten, as it reaches the old predecessor through it.
  node->prev->next = n;
  node->prev = n;
  ++list->count;
  return 0;
}

int32_t list_pop(tagLIST* list, void** data) {
  *data = nullptr;
  // An empty list is a success with null data, so a caller that stores null pointers must check
  // the size to tell the two apart.
  if (list->count == 0) return 0;
  t_list_node* first = list->head.next;
  // A count above zero with no node would otherwise unlink and free the head, which is part of the
  // list.
  if (first == &list->head) return QJ_ERR_LIST_BROKEN;
  *data = first->data;
  Unlink(first);
  FreeNode(first);
  --list->count;
  return 0;
}

// The node must belong to this very list, whose count is lowered. A caller walking the list has to
// read node->next before the call.
int32_t list_erase(tagLIST* list, t_list_node* node) {
  if (node == &list->head) return QJ_ERR_LIST_BROKEN;
  Unlink(node);
  FreeNode(node);
  --list->count;
  return 0;
}

int32_t list_clear(tagLIST* list) {
  if (list == nullptr || list->count == 0) return 0;
  t_list_node* node = list->head.next;
  while (node != &list->head) {
    // The successor is read first because the node is gone after FreeNode.
    t_list_node* next = node->next;
    FreeNode(node);
    node = next;
  }
  list_init(list);
  return 0;
}

void list_swap(tagLIST* a, tagLIST* b) {
  t_list_node* a_next = a->head.next;
  t_list_node* a_prev = a->head.prev;
  uint32_t a_count = a->count;
  a->head.next = b->head.next;
  a->head.prev = b->head.prev;
  a->count = b->count;
  b->head.next = a_next;
  b->head.prev = a_prev;
  b->count = a_count;
  Rehead(a);
  Rehead(b);
}

uint32_t list_cat_and_clear(tagLIST* dest, tagLIST* src) {
  uint32_t moved = src->count;
  if (moved == 0 || src->head.next == &src->head) {
    list_init(src);
    return 0;
  }
  t_list_node* first = src->head.next;
  t_list_node* last = src->head.prev;
  // With A, B in dest and C, D in src, B is joined to C and D to dest's head, giving A, B, C, D
  // without allocating. An empty dest works too, since its head is then its own last node.
  t_list_node* dest_last = dest->head.prev;
  dest_last->next = first;
  first->prev = dest_last;
  last->next = &dest->head;
  dest->head.prev = last;
  dest->count += moved;
  list_init(src);
  return moved;
}
