// tagLIST: a circular doubly linked list of pointers.
//
// The list record starts with a node of its own (`head`, whose data holds
// nothing), so the chain is circular through it: an empty list's prev and
// next point at the head. Lists are single-thread structures; none of the
// calls lock. Nodes come from the process-wide list slab
// (list_alloctor_init).
#pragma once

#include <cstdint>

struct t_list_node {
  void* data;
  t_list_node* prev;
  t_list_node* next;
};

struct tagLIST {
  t_list_node head;
  uint32_t count;
};

// Creates, destroys the process-wide list node slab. init returns 0 when the
// slab exists already or was created; uninit always returns 0.
int32_t list_alloctor_init();
int32_t list_alloctor_uninit();

void list_init(tagLIST* list);

// Number of entries; 0 for a null list.
uint32_t list_size(const tagLIST* list);

// Appends `data`. Returns 0 or the allocation error.
int32_t list_push(tagLIST* list, void* data);

// Inserts `data` in a new node before `node` (the head appends). Returns 0 or
// the allocation error.
int32_t list_insert(tagLIST* list, void* data, t_list_node* node);

// Removes the first entry into *data. An empty list gives 0 and null; a list
// whose count and chain disagree gives 111038.
int32_t list_pop(tagLIST* list, void** data);

// Removes and frees `node`. Returns 0, or 111038 for the head itself.
int32_t list_erase(tagLIST* list, t_list_node* node);

// Frees every node. A null or empty list is left alone. Returns 0.
int32_t list_clear(tagLIST* list);

// Exchanges the chains and counts of two lists.
void list_swap(tagLIST* a, tagLIST* b);

// Moves every node of `src` to the end of `dest`, in order, without
// allocating; `src` is left empty. Returns the number moved.
uint32_t list_cat_and_clear(tagLIST* dest, tagLIST* src);
