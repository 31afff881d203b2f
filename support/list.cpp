/*
 * Implements the list declared in support/list.h. make_node builds each node, either as one malloc
 * block holding a copy of a fixed-size element or through the list's ListOps table, and every
 * insertion path links it in while keeping count, the sorted flag and the current node with its
 * position in step. list_goto is the single way to reach a position. Sorted insertion and sorted
 * lookup both binary-search through it, so both leave the current node moved. list_sort rebuilds
 * the chain by re-linking each node in sorted order, which is why every edit that can break the
 * order clears the sorted flag.
 */
#include "support/list.h"

#include <cstdlib>
#include <cstring>

namespace {

// list_init and list_new enforce these limits; at the largest element size node_size is 65519,
// which still fits its uint16_t field.
const unsigned kMaxElementSize = 65511;
const unsigned kMaxExtra = 65483;

// The default release for list_new: it returns 1 so that list_destroy goes on to clear and free
// the list.
int release_nothing(void*) { return 1; }

// A fresh node for data: a copy (zeroes when data is null) for fixed-size
// lists, the table's make-node for table-handled ones (data required).
ListNode* make_node(List* list, const void* data) {
  ListNode* node;
  if (list->element_size) {
    node = static_cast<ListNode*>(std::malloc(sizeof(ListNode) + list->element_size));
    if (!node) return nullptr;
    if (data)
      std::memcpy(list_node_data(node), data, list->element_size);
    else
      std::memset(list_node_data(node), 0, list->element_size);
  } else {
    // A table-handled list has no default element, so null data is refused here rather than
    // zeroed.
    if (!list->ops || !list->ops->make_node || !data) return nullptr;
    node = list->ops->make_node(data);
    if (!node) return nullptr;
  }
  // The links are cleared here for both kinds of node, so a table's make_node need not clear them.
  node->next = nullptr;
  node->prev = nullptr;
  return node;
}

// Copies a node's element out as it is removed; false leaves it in place.
bool copy_out_on_removal(List* list, ListNode* node, void* dest) {
  if (list->element_size) {
    if (dest) std::memcpy(dest, list_node_data(node), list->element_size);
    return true;
  }
  // Without copy_out_remove the node is removed anyway and dest is left untouched.
  if (!list->ops || !list->ops->copy_out_remove) return true;
  return list->ops->copy_out_remove(dest, list_node_data(node)) != 0;
}

// Refusing adds at capacity (65535) keeps count and position within their uint16_t fields.
bool full(const List* list) { return list->count >= list->capacity; }

ListNode* string_node_make(const void* data) {
  // The node is sized exactly for this string and its NUL, and that length later bounds
  // string_copy_in.
  size_t len = std::strlen(static_cast<const char*>(data));
  ListNode* node = static_cast<ListNode*>(std::malloc(sizeof(ListNode) + len + 1));
  if (!node) return nullptr;
  node->next = nullptr;
  node->prev = nullptr;
  std::memcpy(list_node_data(node), data, len + 1);
  return node;
}

// Copies the caller's string over the node's; refused when it would not fit
// in the node's storage (the length of the string it was made with).
int string_copy_in(void* node_data, const void* data) {
  if (!node_data || !data) return 0;
  // Room is the node's current string length, not its allocation, so it can only shrink: a node
  // made with "abcdef" accepts "ab", but after that it refuses "abcd" (4 > 2).
  size_t room = std::strlen(static_cast<char*>(node_data));
  size_t len = std::strlen(static_cast<const char*>(data));
  if (len > room) return 0;
  std::memcpy(node_data, data, len + 1);
  return 1;
}

int string_copy_out(void* dest, const void* node_data) {
  // A 0 here makes list_next undo its step and return null.
  if (!dest) return 0;
  std::strcpy(static_cast<char*>(dest), static_cast<const char*>(node_data));
  return 1;
}

int string_copy_out_remove(void* dest, const void* node_data) {
  // Null dest is accepted so that removals which discard the element still succeed.
  if (dest) std::strcpy(static_cast<char*>(dest), static_cast<const char*>(node_data));
  return 1;
}

}  // namespace

// copy_in is not called by any list operation here.
const ListOps list_string_ops = {string_node_make, string_copy_in, string_copy_out,
                                 string_copy_out_remove};

// Only meaningful for headers from list_new, which allocates the extra bytes directly behind the
// List.
void* list_extra(List* list) { return list ? reinterpret_cast<char*>(list) + sizeof(List) : nullptr; }

List* list_init(List* list, unsigned element_size) {
  if (!list) return nullptr;
  // The header is zeroed before the size check, so a rejected size still leaves an empty, zeroed
  // header. sorted starts at 1 because an empty list is in order.
  std::memset(list, 0, sizeof(List));
  if (element_size == 0 || element_size > kMaxElementSize) return nullptr;
  list->capacity = 65535;
  list->element_size = static_cast<uint16_t>(element_size);
  list->node_size = static_cast<uint16_t>(element_size + 8);
  list->sorted = 1;
  return list;
}

// element_size and node_size stay 0, and make_node, list_next and copy_out_on_removal take that 0
// to mean the element goes through ops.
List* list_init_strings(List* list, const ListOps* ops) {
  if (!list) return nullptr;
  std::memset(list, 0, sizeof(List));
  if (!ops) return nullptr;
  list->capacity = 65535;
  list->sorted = 1;
  list->ops = ops;
  return list;
}

List* list_new(unsigned element_size, unsigned extra, int (*release)(void* extra)) {
  // Checking sizes first means the list_init call below cannot fail. calloc zeroes the caller's
  // extra bytes.
  if (element_size == 0 || element_size > kMaxElementSize || extra > kMaxExtra) return nullptr;
  List* list = static_cast<List*>(std::calloc(1, sizeof(List) + extra));
  if (!list) return nullptr;
  list_init(list, element_size);
  list->release = release ? release : release_nothing;
  return list;
}

int list_destroy(List** list) {
  if (!list || !*list) return 0;
  List* l = *list;
  // release runs first; if it returns 0, nothing is cleared or freed and *list stays set. A clear
  // that fails after release also keeps the header.
  if (!l->release || !l->release(list_extra(l))) return 0;
  if (!list_clear(l)) return 0;
  std::free(l);
  *list = nullptr;
  return 1;
}

int list_clear(List* list) {
  if (!list) return 0;
  // Removal stops at the first node whose table refuses copy_out_remove, and the nonzero count
  // then makes the result 0.
  while (list->head)
    if (!list_remove_first(list, nullptr)) break;
  if (list->count != 0) return 0;
  list->sorted = 1;
  return 1;
}

// current and position are untouched, because a node added at the tail shifts no earlier position.
void* list_append(List* list, const void* data) {
  if (!list || full(list)) return nullptr;
  ListNode* node = make_node(list, data);
  if (!node) return nullptr;
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  list->count++;
  list->sorted = 0;
  return list_node_data(node);
}

void* list_insert_after(List* list, const void* data) {
  // The capacity check comes before make_node, so a full list allocates nothing.
  if (!list || full(list)) return nullptr;
  ListNode* node = make_node(list, data);
  if (!node) return nullptr;
  list_link_after(list, node);
  return list_node_data(node);
}

// Puts node in front of the head; counts and the current node are the caller's.
static void link_at_head(List* list, ListNode* node) {
  node->prev = nullptr;
  node->next = list->head;
  if (list->head)
    list->head->prev = node;
  else
    list->tail = node;
  list->head = node;
}

// With current at position p, the node goes to p+1 and becomes current, and position++ gives p+1.
// With none current, position 0 becomes 1 for the new head.
ListNode* list_link_after(List* list, ListNode* node) {
  if (!list || !node || full(list)) return nullptr;
  ListNode* cur = list->current;
  if (cur) {
    node->prev = cur;
    node->next = cur->next;
    if (cur->next)
      cur->next->prev = node;
    else
      list->tail = node;
    cur->next = node;
  } else {
    link_at_head(list, node);
  }
  list->current = node;
  list->position++;
  list->count++;
  list->sorted = 0;
  return node;
}

ListNode* list_link_first(List* list, ListNode* node) {
  if (!list || !node || full(list)) return nullptr;
  link_at_head(list, node);
  // The current node keeps its identity but moves down one place, so position changes only when
  // there is a current node.
  if (list->current) list->position++;
  list->count++;
  list->sorted = 0;
  return node;
}

void* list_insert_sorted(List* list, const void* data) {
  // A compare function and data are required. The node is freed if linking fails, so a failed
  // insert leaves nothing allocated.
  if (!list || !data || !list->compare || full(list)) return nullptr;
  ListNode* node = make_node(list, data);
  if (!node) return nullptr;
  void* result = list_link_sorted(list, node);
  if (!result) std::free(node);
  return result;
}

void* list_link_sorted(List* list, ListNode* node) {
  if (!list || !node || !list->compare || full(list)) return nullptr;
  // list_sort is stable, so re-sorting an unsorted list first keeps equal elements in their
  // present order.
  if (!list->sorted && !list_sort(list, nullptr)) return nullptr;
  void* item = list_node_data(node);
  // Last position whose element is not greater than the new one.
  unsigned lo = 1, hi = list->count, at = 0;
  // Example with 1,3,3,5 and a new 3: mid=2 gives at=2, mid=3 gives at=3, and mid=4 (5 > 3) gives
  // hi=3. The node goes after position 3, behind the equal elements. An empty list gives at=0, so
  // the node goes to the head.
  while (lo <= hi) {
    unsigned mid = (lo + hi) / 2;
    void* element = list_goto(list, mid);
    if (list->compare(element, item) > 0) {
      hi = mid - 1;
    } else {
      at = mid;
      lo = mid + 1;
    }
  }
  // list_goto(0) clears current, so list_link_after puts the node at the head when every element
  // is greater.
  list_goto(list, at);
  list_link_after(list, node);
  // list_link_after cleared the flag, but the node was placed in order, so the list is sorted
  // again.
  list->sorted = 1;
  return item;
}

void* list_find(List* list, const void* key) {
  if (!list || !key || !list->compare) return nullptr;
  if (list->sorted) {
    // First position whose element is not less than the key.
    unsigned lo = 1, hi = list->count, at = list->count + 1u;
    // hi = mid - 1 cannot wrap, since mid is at least 1. Example with 2,4,6 and key 5: mid=2 gives
    // lo=3, and mid=3 gives at=3, hi=2.
    while (lo <= hi) {
      unsigned mid = (lo + hi) / 2;
      void* element = list_goto(list, mid);
      if (list->compare(element, key) < 0) {
        lo = mid + 1;
      } else {
        at = mid;
        hi = mid - 1;
      }
    }
    if (at <= list->count) {
      void* element = list_goto(list, at);
      if (list->compare(element, key) == 0) return element;
    }
    // On a miss, current is left on the last element less than key, which is the place key would
    // follow. With 2,4,6 and key 5 that is 4; when every element is greater, none is current.
    list_goto(list, at - 1);
    return nullptr;
  }
  // An unsorted list is scanned from the head. A miss runs list_next off the tail, which leaves
  // none current.
  list_goto(list, 0);
  void* element;
  while ((element = list_next(list, nullptr)) != nullptr)
    if (list->compare(element, key) == 0) return element;
  return nullptr;
}

void* list_goto(List* list, unsigned position) {
  if (!list) return nullptr;
  if (position == 0 || position > list->count) {
    list->current = nullptr;
    list->position = 0;
    return nullptr;
  }
  unsigned n = list->count;
  unsigned c = list->current ? list->position : 0;
  ListNode* node;
  unsigned at;
  bool backward;
  // The walk starts from whichever of head, tail or current is nearest. Example: n=10, current 2,
  // target 8 gives 5+1 < 8, so it walks back 2 steps from the tail instead of 6 forward.
  if (!list->current) {
    backward = n / 2 < position;
    node = backward ? list->tail : list->head;
    at = backward ? n : 1;
  } else if (c < position) {
    backward = n / 2 + c / 2 < position;
    node = backward ? list->tail : list->current;
    at = backward ? n : c;
  } else if (c > position) {
    backward = c / 2 < position;
    node = backward ? list->current : list->head;
    at = backward ? c : 1;
  } else {
    return list_node_data(list->current);
  }
  while (at != position) {
    if (backward) {
      node = node->prev;
      at--;
    } else {
      node = node->next;
      at++;
    }
  }
  list->current = node;
  list->position = static_cast<uint16_t>(at);
  return list_node_data(node);
}

void* list_next(List* list, void* dest) {
  if (!list) return nullptr;
  ListNode* before = list->current;
  uint16_t before_position = list->position;
  // At the end current is cleared, so the next call starts over at the head.
  ListNode* node = before ? before->next : list->head;
  if (!node) {
    list->current = nullptr;
    list->position = 0;
    return nullptr;
  }
  list->current = node;
  list->position = static_cast<uint16_t>(before ? before_position + 1 : 1);
  if (dest) {
    if (list->element_size) {
      std::memcpy(dest, list_node_data(node), list->element_size);
    } else if (!list->ops || !list->ops->copy_out ||
               !list->ops->copy_out(dest, list_node_data(node))) {
      // A failed copy undoes the step, so the caller can retry from the same place.
      list->current = before;
      list->position = before_position;
      return nullptr;
    }
  }
  return list_node_data(node);
}

// Detaches node from the chain (head/tail kept right), clearing its links.
static void detach(List* list, ListNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
  list->count--;
}

ListNode* list_unlink_first(List* list) {
  if (!list || !list->head) return nullptr;
  ListNode* node = list->head;
  // When the head was current, none is current afterwards. Otherwise the current node moves up one
  // place (position 3 becomes 2).
  if (list->current == node) {
    list->current = nullptr;
    list->position = 0;
  } else if (list->current) {
    list->position--;
  }
  detach(list, node);
  return node;
}

ListNode* list_unlink_current(List* list) {
  if (!list || !list->current) return nullptr;
  ListNode* node = list->current;
  // Removing the head makes prev null and position 0, the usual "none current" state.
  list->current = node->prev;
  list->position--;
  detach(list, node);
  return node;
}

int list_remove_first(List* list, void* dest) {
  if (!list || !list->head) return 0;
  // The element is copied out before unlinking, so a table's refusal leaves the node in place.
  // Nodes are freed with free().
  if (!copy_out_on_removal(list, list->head, dest)) return 0;
  std::free(list_unlink_first(list));
  return 1;
}

int list_remove_current(List* list, void* dest) {
  if (!list || !list->current) return 0;
  if (!copy_out_on_removal(list, list->current, dest)) return 0;
  std::free(list_unlink_current(list));
  return 1;
}

int list_set_compare(List* list, ListCompare compare) {
  if (!list) return 0;
  list->compare = compare;
  // The flag is cleared even for the same function, so the next sorted insertion re-sorts the list
  // first.
  list->sorted = 0;
  return 1;
}

int list_sort(List* list, ListCompare compare) {
  if (!list) return 0;
  // The list is already in order for this function, so only the current node is reset.
  if (list->sorted == 1 && (!compare || compare == list->compare)) {
    list->current = nullptr;
    list->position = 0;
    return 1;
  }
  if (!compare && !list->compare) return 0;
  if (compare) list->compare = compare;
  if (list->count) {
    List work;
    std::memset(&work, 0, sizeof work);
    work.capacity = 65535;
    work.sorted = 1;
    work.compare = list->compare;
    work.element_size = list->element_size;
    work.node_size = list->node_size;
    work.ops = list->ops;
    ListNode* node;
    while ((node = list_unlink_first(list)) != nullptr) list_link_sorted(&work, node);
    list->head = work.head;
    list->tail = work.tail;
    list->count = work.count;
  }
  list->sorted = 1;
  // Every position may have changed, so no node is left current.
  list->current = nullptr;
  list->position = 0;
  return 1;
}
