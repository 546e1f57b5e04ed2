#include "foundation/linked_lists.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"

namespace tracery {

ViewportSet* g_viewport_sets = nullptr;

namespace {

// Serial - 1 indexes this table; list files keep serials, never set addresses.
std::vector<ViewportSet*> g_set_table;

}  // namespace

// ---- Linked lists ------------------------------------------------------------------------

ListNode* list_insert_after(ListNode** head, ListNode* node, size_t node_size) {
  TR_ASSERT(head != nullptr && node_size >= sizeof(ListNode));
  if (!head || node_size < sizeof(ListNode)) return nullptr;
  if (node && !list_contains(*head, node)) return nullptr;
  auto* fresh = static_cast<ListNode*>(alloc_zeroed(1, node_size));
  if (node) {
    fresh->next = node->next;
    node->next = fresh;
  } else {
    fresh->next = *head;
    *head = fresh;
  }
  return fresh;
}

ListNode* list_push_front(ListNode** head, size_t node_size) {
  return list_insert_after(head, nullptr, node_size);
}

ListNode* list_push_back(ListNode** head, size_t node_size) {
  if (!head) return list_insert_after(head, nullptr, node_size);
  return list_insert_after(head, list_last(*head), node_size);
}

ListNode* list_unlink(ListNode** head, ListNode* node) {
  if (!head || !*head || !node) return nullptr;
  if (*head == node) {
    *head = node->next;
    node->next = nullptr;
    return *head;
  }
  for (ListNode* previous = *head; previous->next; previous = previous->next) {
    if (previous->next != node) continue;
    previous->next = node->next;
    node->next = nullptr;
    return previous->next ? previous->next : previous;
  }
  return nullptr;
}

ListNode* list_delete_node(ListNode** head, ListNode* node) {
  if (!head || !*head) return nullptr;
  if (!node) node = *head;
  if (!list_contains(*head, node)) return nullptr;
  ListNode* result = list_unlink(head, node);
  mem_free(node);
  return result;
}

ListNode* list_pop_front(ListNode** head) { return list_delete_node(head, nullptr); }

ListNode* list_free(ListNode** head) {
  if (!head) return nullptr;
  ListNode* node = *head;
  *head = nullptr;
  while (node) {
    ListNode* next = node->next;
    mem_free(node);
    node = next;
  }
  return nullptr;
}

ListNode* list_last(ListNode* first) {
  if (!first) return nullptr;
  while (first->next) first = first->next;
  return first;
}

int list_count(const ListNode* first) {
  int n = 0;
  for (; first; first = first->next) ++n;
  return n;
}

ListNode* list_nth(ListNode* first, int n) {
  if (n < 0) return nullptr;
  for (; first && n > 0; --n) first = first->next;
  return first;
}

int list_contains(const ListNode* first, const ListNode* node) {
  if (!node) return 0;
  for (; first; first = first->next)
    if (first == node) return 1;
  return 0;
}

// ---- String lists ------------------------------------------------------------------------

namespace {

// Byte order of two texts, bytes taken as unsigned; a missing text orders as empty.
int compare_bytes(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*x && *x == *y) ++x, ++y;
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

StringListNode* next_string_node(StringListNode* node) { return static_cast<StringListNode*>(node->next); }

}  // namespace

StringListNode* string_list_insert(StringListNode** head, StringListNode* node, const char* text,
                                   size_t node_size) {
  if (node_size == 0) node_size = sizeof(StringListNode);
  TR_ASSERT(node_size >= sizeof(StringListNode));
  if (!head || node_size < sizeof(StringListNode)) return nullptr;
  ListNode* list = *head;
  auto* fresh = static_cast<StringListNode*>(list_insert_after(&list, node, node_size));
  *head = static_cast<StringListNode*>(list);
  if (!fresh) return nullptr;
  if (text) {
    size_t length = std::strlen(text);
    fresh->text = static_cast<char*>(mem_alloc(length + 1));
    if (fresh->text) std::memcpy(fresh->text, text, length + 1);
  }
  return fresh;
}

StringListNode* string_list_insert_sorted(StringListNode** head, const char* text, int descending,
                                          size_t node_size) {
  if (!head || !text) return nullptr;
  StringListNode* passed = nullptr;
  for (StringListNode* node = *head; node; node = next_string_node(node)) {
    int order = compare_bytes(node->text, text);
    if (node->text && order == 0) return node;
    if (descending ? order < 0 : order > 0) break;
    passed = node;
  }
  return string_list_insert(head, passed, text, node_size);
}

StringListNode* string_list_find(StringListNode* first, const char* text) {
  if (!text) return nullptr;
  for (; first; first = next_string_node(first))
    if (first->text && std::strcmp(first->text, text) == 0) return first;
  return nullptr;
}

StringListNode* string_list_find_nocase(StringListNode* first, const char* text) {
  if (!text) return nullptr;
  for (; first; first = next_string_node(first))
    if (first->text && compare_nocase(first->text, text) == 0) return first;
  return nullptr;
}

StringListNode* string_list_delete_node(StringListNode** head, StringListNode* node) {
  if (!head || !node || !list_contains(*head, node)) return nullptr;
  mem_free(node->text);
  node->text = nullptr;
  ListNode* list = *head;
  auto* result = static_cast<StringListNode*>(list_delete_node(&list, node));
  *head = static_cast<StringListNode*>(list);
  return result;
}

StringListNode* string_list_remove(StringListNode** head, const char* text) {
  if (!head) return nullptr;
  if (text) {
    StringListNode* found = string_list_find(*head, text);
    return found ? string_list_delete_node(head, found) : nullptr;
  }
  for (StringListNode* node = *head; node; node = next_string_node(node)) mem_free(node->text);
  ListNode* list = *head;
  list_free(&list);
  *head = nullptr;
  return nullptr;
}

// ---- Interned viewport sets --------------------------------------------------------------

namespace {

int member_count(const ViewportSet* set) { return set ? set->count : 0; }

// A node with these members in this order, at the head of the chain.
ViewportSet* make_set(ViewportRecord* const* members, int count) {
  size_t size = sizeof(ViewportSet) + static_cast<size_t>(count) * sizeof(ViewportRecord*);
  void* block = alloc_checked(size);
  auto* set = new (block) ViewportSet{g_viewport_sets, static_cast<std::uint16_t>(count), 0};
  auto** slots = reinterpret_cast<ViewportRecord**>(set + 1);
  for (int i = 0; i < count; ++i) slots[i] = members[i];
  g_set_table.push_back(set);
  set->serial = static_cast<std::uint32_t>(g_set_table.size());
  g_viewport_sets = set;
  return set;
}

// True when every member of set other than the skipped viewport is in candidate.
bool holds_members_of(const ViewportSet* candidate, const ViewportSet* set, const ViewportRecord* skipped) {
  for (int i = 0; i < member_count(set); ++i) {
    const ViewportRecord* v = set->member(i);
    if (v != skipped && !viewport_set_contains(candidate, v)) return false;
  }
  return true;
}

void release_all_sets() {
  ViewportSet* set = g_viewport_sets;
  g_viewport_sets = nullptr;
  while (set) {
    ViewportSet* next = set->next;
    mem_free(set);
    set = next;
  }
  g_set_table.clear();
}

// The set of every viewport along a chain from its head; a chain longer than any set could
// hold is taken as broken and ends the walk.
ViewportSet* set_of_chain(ViewportRecord* head, ViewportRecord* ViewportRecord::*link) {
  ViewportRecord* saved = g_current_viewport;
  ViewportSet* set = nullptr;
  int steps = 0;
  g_current_viewport = head;
  while (next_view()) {
    if (++steps > kMaxViewportSetMembers) {
      TR_ASSERT(steps <= kMaxViewportSetMembers);
      break;
    }
    set = viewport_set_add(set, g_current_viewport);
    g_current_viewport = g_current_viewport->*link;
  }
  g_current_viewport = saved;
  return set;
}

}  // namespace

int viewport_set_contains(const ViewportSet* set, const ViewportRecord* viewport) {
  for (int i = 0; i < member_count(set); ++i)
    if (set->member(i) == viewport) return 1;
  return 0;
}

ViewportSet* viewport_set_add(ViewportSet* set, ViewportRecord* viewport) {
  TR_ASSERT(viewport != nullptr);
  if (!viewport || viewport_set_contains(set, viewport)) return set;
  int n = member_count(set) + 1;
  TR_ASSERT(n <= kMaxViewportSetMembers);
  if (n > kMaxViewportSetMembers) return set;
  for (ViewportSet* node = g_viewport_sets; node; node = node->next)
    if (node->count == n && viewport_set_contains(node, viewport) && holds_members_of(node, set, nullptr))
      return node;
  std::vector<ViewportRecord*> members(set ? set->members() : nullptr, set ? set->members() + set->count : nullptr);
  members.push_back(viewport);
  return make_set(members.data(), n);
}

ViewportSet* viewport_set_remove(ViewportSet* set, const ViewportRecord* viewport) {
  if (!set || !viewport_set_contains(set, viewport)) return set;
  int n = set->count - 1;
  for (ViewportSet* node = g_viewport_sets; node; node = node->next)
    if (node->count == n && holds_members_of(node, set, viewport)) return node;
  std::vector<ViewportRecord*> members;
  for (int i = 0; i < set->count; ++i)
    if (set->member(i) != viewport) members.push_back(set->member(i));
  TR_ASSERT(static_cast<int>(members.size()) == n);
  return make_set(members.data(), static_cast<int>(members.size()));
}

ViewportSet* viewport_set_difference(ViewportSet* set, ViewportSet* other) {
  if (!set || !other) return set;
  if (set == other) return nullptr;
  for (int i = 0; i < other->count; ++i) set = viewport_set_remove(set, other->member(i));
  return set;
}

ViewportSet* viewport_set_of_current_view() {
  return g_current_viewport ? viewport_set_add(nullptr, g_current_viewport) : nullptr;
}

ViewportSet* viewport_set_of_all_views() { return set_of_chain(g_viewport_list, &ViewportRecord::next_viewport); }

ViewportSet* viewport_set_of_work_list() { return set_of_chain(g_viewport_work_list, &ViewportRecord::next_work); }

void set_work_list_from_set(const ViewportSet* set) {
  if (!set) return;
  g_viewport_work_list = set->count ? set->member(0) : nullptr;
  for (int i = 0; i < set->count; ++i) set->member(i)->next_work = i + 1 < set->count ? set->member(i + 1) : nullptr;
}

void free_viewport_sets() {
  TR_ASSERT(temp_list_is_empty(&g_current_selection) && temp_list_is_empty(&g_previous_selection));
  release_all_sets();
}

ViewportSet* viewport_set_by_serial(std::uint32_t serial, int* valid) {
  bool known = serial <= g_set_table.size();
  if (valid) *valid = known ? 1 : 0;
  return known && serial ? g_set_table[serial - 1] : nullptr;
}

void reset_linked_lists_state() { release_all_sets(); }
TR_REGISTER_STATE_RESET(reset_linked_lists_state, kResetRankFoundation)

}  // namespace tracery
