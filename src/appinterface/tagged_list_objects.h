#pragma once
// Database objects made, changed and handed out as tagged-value lists (group code and value per
// node, the codes of the interchange file): an application's list modifies the object its
// entity name names (apply_tagged_list), makes a new object (make_object_from_list), or makes a
// table record or other object and adds it (make_object_and_add); a new object can wait in the
// pending objects until the core takes it (hand_over_object_from_list, take_pending_object).
// Every object reads the list with its own tagged reader through TaggedListReader, in the
// value-list dialect (kind 3, every value).
//
// The way back: CoreItemSerializer takes what an object writes with its own tagged writer and
// makes a new list of it, or the items of the exchange buffer (object_to_tagged_items). It
// places the object's handle and space flag in a fixed leading order.
//
// The error number of every operation is left in g_tagged_list_error, which each sets to 0
// first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "serialization/tagged_reader.h"
#include "store/handle64.h"
#include "store/typed_values.h"

namespace tracery {

class DbObjectFacade;

// Error numbers of this unit (g_tagged_list_error); a status of the object model is given as
// the status plus 1000.
inline constexpr int kListErrorTableAdd = 1;
inline constexpr int kListErrorBadName = 2;
inline constexpr int kListErrorNoList = 8;
inline constexpr int kListErrorOverride = 23;
inline constexpr int kListErrorClassItem = 30;
inline constexpr int kListErrorHandle = 33;
inline constexpr int kListErrorUnknownClass = 36;
inline constexpr int kListErrorNoEntityName = 47;
inline constexpr int kListErrorReservedName = 1000;
inline constexpr int kListErrorGroup = 1003;
inline constexpr int kListStatusOffset = 1000;

// The reader of a list: the pairs come from the list's nodes (texts and chunks copied, entity
// names whose check word fails read as null).
class TaggedListReader final : public TaggedTextSerializer {
 public:
  explicit TaggedListReader(const TypedValue* list);
  ~TaggedListReader() override;

  int fetchPair() override;
  // The first node from the read position on with the code, copied into out (the caller frees
  // its value with free_group_value): 1, or 0 at the end of the list or at a node of code 0,
  // 1001 or -3 (which are never found). The position stays.
  int findPair(int16_t code, TypedValue* out) const;
  // Reads the whole list with the common values captured (handle 5, space 67, layer, colour,
  // ...), then goes back to where it started with the status clear.
  void gatherAll();
  int kind() const override { return 3; }
  int fileEveryValue() const override { return 1; }
  const TypedValue* position() const { return node_; }

  // Copies a node into a pair, its text and chunk into fresh copies.
  static int copyPair(const TypedValue* node, TypedValue* out);

 private:
  const TypedValue* node_;
};

// 2 for an entity the core keeps (its core type is not 26), 1 for an object-only entity, 0 for
// a non-entity named in the first node, -1 after a failure; *id the object named by the last
// code -1 node.
int classify_list_entity(const TypedValue* list, ObjectId* id);
// 1 for an entity class, 0 for another class named at the head, -1 after a failure; *cls the
// class of the last code 0 node.
int lookup_list_class(const TypedValue* list, RuntimeClass** cls);

// Modifies the object the list names: 0 done, 1 failed (g_tagged_list_error).
int apply_tagged_list(const TypedValue* list);
// A new object of the list's class, in no database; null after a failure. *space the list's
// group 67 (0 without one).
DbObjectFacade* make_object_from_list(const TypedValue* list, int* space);
// Makes a non-entity object (without any_class only a table record) and adds it to the current
// database or its table: 1 with *id, 0 after a failure.
int make_object_and_add(const TypedValue* list, int any_class, ObjectId* id);

// The hand-over record written to the exchange stream for an object made from a list: group 0
// with the record name, group 1071 with the object's token (an opaque number, never an
// address), group 67 with its space flag, all little-endian without padding.
extern const char* const kHandOverRecordName;  // six characters
inline constexpr size_t kHandOverRecordSize = 2 + 2 + 7 + 2 + 4 + 2 + 2;
// Makes the object and keeps it among the pending objects: 1 with the record appended to
// stream, 0 after a failure (every pending object is deleted then).
int hand_over_object_from_list(const TypedValue* list, std::vector<uint8_t>* stream);
// Reads a hand-over record (at most size bytes): 1 when it names a pending object; with take the
// object leaves the pending objects into *taken (the caller closes or deletes it). A record that
// is damaged or names no pending object clears the pending objects and answers 0.
int take_pending_object(const uint8_t* record, size_t size, int take, DbObjectFacade** taken, int* space);
void clear_pending_objects();
size_t pending_object_count();

// The reserved names of the standard table records, checked around a change of a record.
struct ReservedNameCheck {
  int refused = 0;
  int entry = -1;
  std::string name;
};
ReservedNameCheck check_reserved_record(DbObjectFacade* record);
// Nonzero when a record whose name is kept got another name.
int reserved_record_name_changed(const ReservedNameCheck& check, DbObjectFacade* record);

// The serializer that turns what an object writes into a list or into exchange items.
class CoreItemSerializer final : public TaggedSerializer {
 public:
  // list_mode 1: a new list; 0: the items of the exchange buffer (from item 1 on).
  explicit CoreItemSerializer(int list_mode);
  ~CoreItemSerializer() override;

  // Starts an object (list mode: the list begins with its entity name, item mode: from item 1;
  // entry 1 also makes item 0 the entity-name reply).
  void begin(ObjectId id, int entry);
  // Places what the order still holds and ends the object (item mode: an item of tag 0).
  Status finish();
  // Off: the object gets no leading order. Answers whether the order was waiting for the
  // handle.
  int suspendOrder(int on);
  // The list made; the caller frees it with app_list_free.
  TypedValue* takeList();

  Status status() const override { return status_; }
  int kind() const override { return 3; }
  int fileEveryValue() const override { return 1; }
  TR_TAGGED_WRITER_OVERRIDES

  // The order of the leading groups: entry 5 stands for the held handle, the last is 67.
  static const int16_t kOrder[8];

 private:
  // Places the held groups that come before code in the order: 1 when the group may go out.
  int placeBefore(int code);
  Status putNode(TypedValue* node);
  Status putText(int16_t code, const char* text, int handle_text);
  Status itemResult(int result);

  int list_mode_;
  Status status_ = StatusOk;
  TypedValue* head_ = nullptr;
  TypedValue* tail_ = nullptr;
  int order_ = -1;
  Handle64 held_handle_;
  int space_held_ = 0;
  int16_t held_space_ = 0;
};

// The tagged form of one object: a new list (list 1; the caller frees it), or the items of the
// exchange buffer (list 0, answer null). Erased objects and proxies give no result (item 0's
// tag 0). applications: the applications whose extended data is written (null: all).
TypedValue* object_to_tagged_items(ObjectId id, const ApplicationFilter* applications, int list);

// The filter of the applications whose names match one of the patterns (each a comma-separated
// list of wildcard patterns), by their records' positions in the application-name table; no
// pattern selects none. The bits are kept in *bits, which the filter points into.
ApplicationFilter app_names_to_bitmap(const char* const* patterns, int count, std::vector<uint8_t>* bits);

// The next entry of a dictionary (the first with rewind) in its tagged form: 1 with *out (a new
// list, or null when no entry is left; without out the entry goes into the exchange items),
// 0 when the dictionary cannot be read (g_tagged_list_error 19). Missing and proxy entries are
// passed over.
int next_dictionary_entry_items(int rewind, ObjectId dictionary, TypedValue** out);
// The entry stored under a name: 1 with *out, 0 when the dictionary or the name gives none
// (19). With set_next the next call of next_dictionary_entry_items goes on after it.
int dictionary_entry_items_by_name(ObjectId dictionary, const char* name, int set_next, TypedValue** out);
// Forgets where each dictionary's walk stands (all databases are discarded).
void free_dictionary_positions();
inline constexpr int kListErrorDictionary = 19;

void reset_tagged_list_objects_state();

}  // namespace tracery
