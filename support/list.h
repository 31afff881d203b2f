// Doubly linked list with a current node, a 1-based position and a sorted
// flag. Fixed-size elements are copied into the list's own nodes; variable
// elements (strings) are made and copied by a ListOps table. Every operation
// returns 0 / null on failure and prints nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct ListNode {
  ListNode* next;
  ListNode* prev;
  // element data follows the header
};

// Returns the data of a node.
inline void* list_node_data(ListNode* n) { return reinterpret_cast<char*>(n) + sizeof(ListNode); }
// Returns the node of element data handed out by the list.
inline ListNode* list_data_node(void* data) {
  return reinterpret_cast<ListNode*>(static_cast<char*>(data) - sizeof(ListNode));
}

typedef int (*ListCompare)(const void* element, const void* other);

// Nodes are freed with free(), so make_node allocates with malloc().
struct ListOps {
  ListNode* (*make_node)(const void* data);              // new node holding a copy, or null
  int (*copy_in)(void* node_data, const void* data);      // unused by the list itself
  int (*copy_out)(void* dest, const void* node_data);     // nonzero on success
  int (*copy_out_remove)(void* dest, const void* node_data);  // dest may be null
};

struct List {
  ListNode* head;
  ListNode* current;
  ListNode* tail;
  uint16_t position;   // 1-based position of current, 0 when none
  uint16_t count;
  uint16_t capacity;   // 65535
  uint16_t element_size;  // 0 for table-handled lists
  uint16_t node_size;     // element_size + 8 (0 for table-handled lists)
  uint16_t sorted;
  ListCompare compare;
  const ListOps* ops;
  int (*release)(void* extra);
};

// The operations table for lists of NUL-terminated strings.
extern const ListOps list_string_ops;

// Zeroes the header and sets it up for fixed elements of element_size bytes
// (1..65511); returns list, or null for a bad size.
List* list_init(List* list, unsigned element_size);
// Zeroes the header and sets it up for elements handled by ops; null without ops.
List* list_init_strings(List* list, const ListOps* ops);
// Allocates a header with extra caller bytes behind it; null on failure.
List* list_new(unsigned element_size, unsigned extra, int (*release)(void* extra));
// The caller's extra bytes behind a list_new header.
void* list_extra(List* list);
// Releases a list_new list (release, then clear, then free); sets *list to null. 1 on success.
int list_destroy(List** list);
// Removes every node; 1 when the list is then empty.
int list_clear(List* list);
// New node at the tail (copy of data, or zeroes when data is null); returns its data.
void* list_append(List* list, const void* data);
// New node after the current one (at the head when none is current); it becomes current.
void* list_insert_after(List* list, const void* data);
// Links an existing node after the current one; it becomes current.
ListNode* list_link_after(List* list, ListNode* node);
// Links an existing node at the head; the current node stays current.
ListNode* list_link_first(List* list, ListNode* node);
// Inserts a copy of data at its sorted place (after equal elements); returns its data.
void* list_insert_sorted(List* list, const void* data);
// Links an existing node at its sorted place (re-sorts an unsorted list first).
void* list_link_sorted(List* list, ListNode* node);
// Finds an element comparing equal to key; it becomes current. Null when absent.
void* list_find(List* list, const void* key);
// Makes the node at position current and returns its data (0 or too large: none current).
void* list_goto(List* list, unsigned position);
// Steps to the next node (the head when none is current) and copies it out when dest is given.
void* list_next(List* list, void* dest);
// Removes the head, copying it out when dest is given. 1 on success.
int list_remove_first(List* list, void* dest);
// Removes the current node; the previous one becomes current. 1 on success.
int list_remove_current(List* list, void* dest);
// Detaches the current node without freeing it; returns it with cleared links.
ListNode* list_unlink_current(List* list);
// Detaches the head without freeing it.
ListNode* list_unlink_first(List* list);
// Sets the compare function and marks the list unsorted.
int list_set_compare(List* list, ListCompare compare);
// Sorts the list (stable) by the given or stored compare function.
int list_sort(List* list, ListCompare compare);
