#pragma once
// The command core's small in-memory collections: singly linked lists whose nodes begin with
// the link, string lists whose nodes own a copy of their text, and the interned sets of
// viewports that record where an entity is highlighted.
//
// A list is a head variable pointing at the first node; operations that change the list take
// the head by address. Nodes are zero-filled when made and freed with mem_free.
//
// A viewport set exists once per distinct combination of viewports, so two entities are
// highlighted in the same viewports exactly when their set pointers are equal. Sets never
// change after they are made and live until free_viewport_sets; null is the empty set.
#include <cstddef>
#include <cstdint>

#include "foundation/viewport_record.h"

namespace tracery {

// ---- Linked lists ------------------------------------------------------------------------

// The link every list node starts with; the rest of a node belongs to its user, who derives
// the node type from ListNode (or puts a ListNode first) and gives the full size when inserting.
struct ListNode {
  ListNode* next;
};

// A new zero-filled node of node_size bytes after the node, or first when the node is null.
// Null when the size cannot hold the link (reported) or the node is not in the list.
ListNode* list_insert_after(ListNode** head, ListNode* node, size_t node_size);
ListNode* list_push_front(ListNode** head, size_t node_size);
ListNode* list_push_back(ListNode** head, size_t node_size);
// Takes the node out without freeing it. Returns the node that followed it; for the last node
// its predecessor; for the first node the new first node (null once the list is empty). Null,
// with nothing changed, for an empty list, a null node or a node that is not in the list.
ListNode* list_unlink(ListNode** head, ListNode* node);
// Unlinks the node (the first node when null) and frees it; the result of list_unlink.
ListNode* list_delete_node(ListNode** head, ListNode* node);
ListNode* list_pop_front(ListNode** head);
// Frees every node and sets the head to null; returns null.
ListNode* list_free(ListNode** head);
ListNode* list_last(ListNode* first);
int list_count(const ListNode* first);
ListNode* list_nth(ListNode* first, int n);  // node n counting from 0, or null
int list_contains(const ListNode* first, const ListNode* node);

// ---- String lists ------------------------------------------------------------------------

// A node that owns a copy of its text (null when the copy could not be made). Callers with more
// fields derive from it and give their full node size.
struct StringListNode : ListNode {
  char* text;
};

// Node size 0 stands for sizeof(StringListNode); smaller sizes are refused (reported, null).
// The text copy takes exactly its length plus the terminator.
StringListNode* string_list_insert(StringListNode** head, StringListNode* node, const char* text,
                                   size_t node_size);
// The node whose text equals the text, or a new node at its place in byte order (ascending, or
// descending with the flag). Null for a null text.
StringListNode* string_list_insert_sorted(StringListNode** head, const char* text, int descending,
                                          size_t node_size);
StringListNode* string_list_find(StringListNode* first, const char* text);         // exact bytes
StringListNode* string_list_find_nocase(StringListNode* first, const char* text);  // ignoring case
// Frees the node's text, then list_delete_node; null for a null node.
StringListNode* string_list_delete_node(StringListNode** head, StringListNode* node);
// With a text: deletes the first node whose text equals it (null when none does). With null:
// frees every node with its text and sets the head to null.
StringListNode* string_list_remove(StringListNode** head, const char* text);

// ---- Interned viewport sets --------------------------------------------------------------

// One node per distinct set. The members follow the header in the order they were added.
struct ViewportSet {
  ViewportSet* next;      // the chain g_viewport_sets, newest first
  std::uint16_t count;
  std::uint32_t serial;   // 1-based position in the table of sets that list files refer to
  ViewportRecord* const* members() const { return reinterpret_cast<ViewportRecord* const*>(this + 1); }
  ViewportRecord* member(int i) const { return members()[i]; }
};

extern ViewportSet* g_viewport_sets;

// Most members a set can hold; adding to a full set is refused (reported, set unchanged).
inline constexpr int kMaxViewportSetMembers = 0xFFFF;

int viewport_set_contains(const ViewportSet* set, const ViewportRecord* viewport);
ViewportSet* viewport_set_add(ViewportSet* set, ViewportRecord* viewport);
ViewportSet* viewport_set_remove(ViewportSet* set, const ViewportRecord* viewport);
// The members of set that are not in other: set itself when either is null, null when they
// are the same node.
ViewportSet* viewport_set_difference(ViewportSet* set, ViewportSet* other);
ViewportSet* viewport_set_of_current_view();
// Every viewport of g_viewport_list, or of the work list; g_current_viewport is restored.
ViewportSet* viewport_set_of_all_views();
ViewportSet* viewport_set_of_work_list();
// Rebuilds the work list from the members in their order; a null or empty set leaves it empty
// (a null set leaves it as it was).
void set_work_list_from_set(const ViewportSet* set);
// Frees every set at the end of a drawing session. The selection lists, whose entries name sets,
// must be empty by then (reported otherwise).
void free_viewport_sets();

// The set a list file names by its serial (0 is the empty set). Null with *valid 0 for a serial
// that names no set; valid may be null.
ViewportSet* viewport_set_by_serial(std::uint32_t serial, int* valid);
inline std::uint32_t viewport_set_serial(const ViewportSet* set) { return set ? set->serial : 0; }

// Frees the sets without the selection-list check.
void reset_linked_lists_state();

}  // namespace tracery
