/*
 * Answers an application's requests about entities, table records, viewports and plot files. The
 * handlers read their arguments from the shared item array, do the work through the core's list,
 * cursor and object calls, and write the reply over the same items, so arguments are copied into
 * locals before the first reply item is written. A handler returns 1 when the items hold an
 * answer, even a negative one such as tag none or a zero short, and 0 when the request failed as a
 * whole or the reply found no room. Functions that move the current entity do so between a push
 * and a pop of the entity cursor, so that the caller's place survives.
 */
#include "appinterface/app_entity_requests.h"

#include <cmath>
#include <string>
#include <strings.h>
#include <vector>

#include "appinterface/app_entity_lists.h"
#include "appinterface/app_entity_services.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_table_lists.h"
#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_codes.h"
#include "appinterface/tagged_list_objects.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/disk_list.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"

namespace tracery {

namespace {

// Tag none has two uses: alone at item 0 it says there is no answer, and after other items it
// closes the reply.
void reply_none(int at = 0) { set_item_tag(at, kTagNone); }
void reply_short(int at, int16_t v) {
  set_item_tag(at, kTagShort);
  put_buffer_i16(g_core_item_array, value_offset(at), v);
}
void reply_long(int at, int32_t v) {
  set_item_tag(at, kTagLong);
  put_buffer_i32(g_core_item_array, value_offset(at), v);
}
// A name travels as two 32-bit halves, the number at the value offset and the check 4 bytes on;
// name_at reads them back from the same places.
void reply_name(int at, ObjectId id) {
  int32_t number = 0, check = 0;
  app_name_of(id, &number, &check);
  set_item_tag(at, kTagEntityName);
  put_buffer_i32(g_core_item_array, value_offset(at), number);
  put_buffer_i32(g_core_item_array, value_offset(at) + 4, check);
}

// The entity name at the item: 1 with the id, 0 when the item holds none, -1 when refused.
int name_at(int at, ObjectId* id, bool erased_too = false) {
  if (item_tag(at) != kTagEntityName) return 0;
  const int32_t number = buffer_i32(g_core_item_array, value_offset(at));
  const int32_t check = buffer_i32(g_core_item_array, value_offset(at) + 4);
  // Both checks return non-zero for a refusal. The wider one also accepts erased entities, which
  // serve_erase_restore needs in order to bring them back.
  const int refused = erased_too ? app_name_valid_any(number, check, id) : app_name_valid(number, check, id);
  return refused ? -1 : 1;
}

// The 8 handle bytes (most significant first) of a hexadecimal text of 1..16 digits.
bool handle_of_text(const std::string& text, uint8_t handle[8]) {
  // Sixteen hexadecimal digits are 64 bits, exactly what the 8 bytes hold, so the shift below
  // cannot push a digit out. An empty text is refused instead of being read as handle 0.
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  // Filling from the last byte backwards aligns the number to the right: "1F" gives v = 31, so
  // handle[7] is 0x1F and the other seven bytes are 0.
  for (int i = 7; i >= 0; --i, v >>= 8) handle[i] = static_cast<uint8_t>(v & 0xFF);
  return true;
}

// Leaves *out alone when the tag differs, so a caller that ignores the result keeps its preset
// value; serve_table_search relies on this for its flag.
bool short_at(int at, int16_t* out) {
  if (item_tag(at) != kTagShort) return false;
  *out = buffer_i16(g_core_item_array, value_offset(at));
  return true;
}

// The coordinates lie 8 bytes apart. The third is read only under the 3D tag; a 2D point gets z =
// 0 instead of the bytes that happen to follow it.
bool point_at(int at, double out[3]) {
  const int16_t tag = item_tag(at);
  if (tag != kTagPoint2 && tag != kTagPoint3) return false;
  for (int i = 0; i < 3; ++i) out[i] = i < 2 || tag == kTagPoint3 ? buffer_f64(g_core_item_array, value_offset(at) + 8 * i) : 0.0;
  return true;
}

// The item index after the value at the index (texts span several items).
int after(int at) {
  // A span of 0 or less still counts as one item, so a loop stepping with this call cannot stand
  // still.
  const int span = item_span(at);
  return at + (span > 0 ? span : 1);
}

// Writes a list as the reply from item 0 and frees it: non-zero for reply code 4, 0 with code 5.
int reply_list(TypedValue* list) {
  g_item_cursor = 0;
  const int status = app_list_to_items(list);
  // The list is given up here whatever the status, so callers must neither use nor free it after
  // this call.
  app_list_free(list);
  if (status != 0) {
    set_item_code(0, kReplyFailed);
    return 0;
  }
  return 1;
}

// ---- Entities ---------------------------------------------------------------------------------

int serve_next_entity() {
  ObjectId named;
  const int given = name_at(0, &named);
  // A refused name must not pass for a missing one, or the caller would get the entity that
  // follows the null id instead of a refusal.
  if (given < 0) {
    reply_none();
    return 1;
  }
  ObjectId found;
  if (app_next_entity(given ? named : kNullId, &found)) reply_name(0, found); else reply_none();
  return 1;
}

int serve_last_entity() {
  ObjectId found;
  if (app_last_entity(&found)) reply_name(0, found); else reply_none();
  return 1;
}

// Item 0 the name; then application-name patterns until an item of tag 0.
// 2 for an entity the core keeps, 1 for an entity only the object model knows, 0 for an object
// that is no entity, -1 when it cannot be read.
int kind_of_named_object(ObjectId id) {
  // The classifier works on lists, so a single node of code -1 with the object's name is built
  // just to ask it. Only the kind is of interest; the id it finds is dropped.
  TypedValue* named = app_list_node_new(-1);
  if (!named) return -1;
  app_name_of(id, &named->value.words[0], &named->value.words[1]);
  ObjectId found;
  const int kind = classify_list_entity(named, &found);
  app_list_free(named);
  return kind;
}

// Chooses between two writers: kind 2 goes through app_entity_to_list, and every other result, -1
// included, through the object's own serializer.
int serve_entity_data() {
  ObjectId id;
  // An object that is no entity is named in the same way (a dictionary, a table record).
  const int32_t number = buffer_i32(g_core_item_array, value_offset(0));
  const int32_t check = buffer_i32(g_core_item_array, value_offset(0) + 4);
  // The tag is tested first, because the two numbers read above form a name only under the
  // entity-name tag.
  if (item_tag(0) != kTagEntityName || app_object_name_valid(number, check, &id) != 0) {
    reply_none();
    return 1;
  }
  std::vector<std::string> patterns;
  // Stops at tag none, at the end of the item array or at the first item that gives no text; the
  // patterns gathered until then are still used.
  for (int at = 1; at < kItemCount && item_tag(at) != kTagNone; at = after(at)) {
    std::string text;
    if (!item_text(at, &text)) break;
    patterns.push_back(text);
  }
  // The pointers are taken only once the vector of strings is complete: a later push_back could
  // move the strings and leave earlier pointers dangling.
  std::vector<const char*> pointers;
  for (const std::string& p : patterns) pointers.push_back(p.c_str());
  // What the core does not keep writes itself through the core-item serializer, its name the
  // reply's first item, with the extended data of the applications the patterns name, as the
  // core's own entities have it.
  if (kind_of_named_object(id) != 2) {
    std::vector<uint8_t> bits;
    const ApplicationFilter applications =
        app_names_to_bitmap(pointers.data(), static_cast<int>(pointers.size()), &bits);
    reply_name(0, id);
    object_to_tagged_items(id, &applications, 0);
    return 1;
  }
  TypedValue* list = nullptr;
  if (app_entity_to_list(id, pointers.data(), static_cast<int>(pointers.size()), &list) != 0) {
    reply_none();
    return 1;
  }
  return reply_list(list);
}

// The group-code list from item 0: 1 with *list, 0 when the items are damaged.
int read_group_list(int at, TypedValue** list) {
  *list = nullptr;
  // 100 is the one result that counts as success. After any other the list is set back to null, so
  // callers see either a complete list or none.
  if (app_items_to_group_list(nullptr, 0, at, list) != 100) {
    *list = nullptr;
    g_app_error = kAppErrorDamagedRequest;
    return 0;
  }
  return 1;
}

// The class item of a list (its first node after the entity names), or null.
const char* class_of_list(const TypedValue* list) {
  while (list && list->code == -1) list = list->next;
  // The text belongs to the list, so it must be used before the list is freed. A list of names
  // alone, or one whose next node is not code 0, gives null.
  return list && list->code == 0 ? list->value.text : nullptr;
}

// A list whose class is none of the core's entity types makes its object on the object side: an
// entity only the object model knows is handed over and appended to the space its list names,
// any other object is added to the drawing (a table record to its table). 1 with *made, 0 with
// g_app_error set.
int make_object_of_list(const TypedValue* list, ObjectId* made) {
  *made = kNullId;
  RuntimeClass* cls = nullptr;
  const int entity = lookup_list_class(list, &cls);
  // Stays 0 when the class lookup answers neither 0 nor 1, and when a step of the entity path
  // fails.
  int done = 0;
  if (entity == 0) {
    done = make_object_and_add(list, 1, made);
  } else if (entity == 1) {
    std::vector<uint8_t> record;
    DbObjectFacade* object = nullptr;
    int space = 0;
    // The entity path has a fixed order: the list is turned into record bytes, the object is taken
    // from those bytes together with its space, and only then is it appended. The first failure
    // ends the chain.
    if (hand_over_object_from_list(list, &record) &&
        take_pending_object(record.data(), record.size(), 1, &object, &space) && object) {
      // A failed append disposes of the object itself.
      if (append_object_to_space(object, space) == 0) {
        *made = current_entity_id();
        // The new entity is the current one after the append, so its id has to be fetched before
        // the entity is closed.
        done = !made->isNull();
        close_current_entity();
      }
    }
  }
  // The object side reports through its own error number. Where it left none, kAppErrorBadType
  // stands in, so that a failure does not reach the application without a number.
  if (!done) g_app_error = static_cast<int16_t>(g_tagged_list_error ? g_tagged_list_error : kAppErrorBadType);
  return done;
}

// Item 0 of the reply is a short that differs from the maker's results: kMakeDone (0) becomes 1,
// kMakeFailed (1) becomes 0 and kMakeOpen (2) stays 2. The new entity's name follows when there is
// one.
int serve_make_entity() {
  TypedValue* list = nullptr;
  if (!read_group_list(0, &list)) {
    reply_short(0, 0);
    reply_none(1);
    return 1;
  }
  ObjectId made;
  const char* cls = class_of_list(list);
  // While a complex entity or block definition is open, every list must go to the maker, even one
  // of an unknown class, because the maker holds the open state and has to judge the part itself.
  if (cls && !app_entity_kind_of_name(cls) && !app_maker_open()) {
    const int done = make_object_of_list(list, &made);
    app_list_free(list);
    reply_short(0, done ? 1 : 0);
    if (done) reply_name(1, made); else reply_none(1);
    reply_none(2);
    return 1;
  }
  const int result = app_make_entity_from_list(list, &made);
  app_list_free(list);
  if (result == kMakeOpen) {
    reply_short(0, 2);
    reply_none(1);
    return 1;
  }
  reply_short(0, result == kMakeDone ? 1 : 0);
  // Done with a null id is still a success: the reply is then the short 1 followed by none.
  if (result == kMakeDone && !made.isNull()) reply_name(1, made); else reply_none(1);
  reply_none(2);
  return 1;
}

// The list changes the object it names: an entity the core keeps through the core's list path,
// any other object reading the list itself.
int serve_change_entity() {
  TypedValue* list = nullptr;
  int ok = 0;
  if (read_group_list(0, &list)) {
    // Cleared so that the test below can tell whether this call set a number. A number left by an
    // earlier request would otherwise hide the one from the object side, which is used only when
    // this one is still 0.
    g_app_error = 0;
    ok = apply_tagged_list(list) == 0;
    if (!ok && !g_app_error && g_tagged_list_error) g_app_error = static_cast<int16_t>(g_tagged_list_error);
  }
  app_list_free(list);
  reply_short(0, static_cast<int16_t>(ok));
  return 1;
}

int serve_erase_restore() {
  ObjectId id;
  // A name is required here, so a missing one (0) fails just like a refused one (-1).
  if (name_at(0, &id, true) != 1 || !app_toggle_erase(id)) {
    reply_none();
    return 1;
  }
  reply_name(0, id);
  return 1;
}

int serve_entity_by_handle() {
  std::string text;
  uint8_t handle[8] = {};
  ObjectId id;
  // Each step feeds the next: text to bytes, bytes to id, id to the live test. An entity that is
  // found but not live gets the same error as an unknown handle.
  if (!item_text(0, &text) || !handle_of_text(text, handle) || !id_from_handle(handle, &id) ||
      !app_entity_is_live(id)) {
    g_app_error = kAppErrorHandleUnknown;
    reply_none();
    return 1;
  }
  reply_name(0, id);
  return 1;
}

int serve_ext_data_room() {
  ObjectId id;
  if (name_at(0, &id) != 1) {
    reply_none();
    return 1;
  }
  // An entity that holds 383 bytes has 16383 - 383 = 16000 left. The answer has the long tag, so a
  // room of 0 stays distinct from the none sent for a refused name.
  reply_long(0, app_ext_data_room(id));
  return 1;
}

// The list names the entity (-1) whose extended data it would change, or none.
int serve_ext_data_size() {
  TypedValue* list = nullptr;
  int size = 0;
  bool ok = false;
  if (read_group_list(0, &list)) {
    ObjectId id;
    // A list without a name is accepted and id is passed on as constructed; only a name that is
    // given and refused ends the request.
    bool named_ok = true;
    if (list && list->code == -1) named_ok = app_name_valid(list->value.words[0], list->value.words[1], &id) == 0;
    ok = named_ok && app_ext_data_size(id, list, &size) == 0;
  }
  app_list_free(list);
  if (ok) reply_long(0, size); else reply_none();
  return 1;
}

// The result is the tag of item 0 itself, 100 for done and -1 for failed; no value goes with it.
int serve_transform_set() {
  if (item_tag(0) != kTagSetName) {
    g_app_error = kAppErrorNoSet;
    set_item_tag(0, -1);
    return 1;
  }
  const AppSetName name{buffer_i32(g_core_item_array, value_offset(0)), buffer_i32(g_core_item_array, value_offset(0) + 4)};
  double columns[4][3];
  for (int i = 0; i < 4; ++i) {
    if (!point_at(1 + i, columns[i])) {
      g_app_error = kAppErrorBadMatrix;
      set_item_tag(0, -1);
      return 1;
    }
  }
  TempList* members = app_find_selection_set(name, 0);
  if (!members) {
    set_item_tag(0, -1);
    return 1;
  }
  // The members are copied out first because app_transform_entities takes a plain array. Stepping
  // starts at index -1, before the first entry, and ends at the first non-zero result.
  std::vector<ObjectId> ids;
  int index = -1;
  TempListEntry entry;
  while (temp_list_step_next(members, &index, &entry) == 0) ids.push_back(entry.id);
  TransformMatrix m{};
  // The items give the matrix by columns while m.m is indexed by row, hence the swapped indexes: a
  // fourth point (5, 6, 0) becomes m.m[0][3] = 5, m.m[1][3] = 6 and m.m[2][3] = 0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = columns[c][r];
  m.flags = kMatrixElementBits;
  const int ok = app_transform_entities(ids.data(), static_cast<int>(ids.size()), m);
  set_item_tag(0, static_cast<int16_t>(ok ? 100 : -1));
  return 1;
}

// ---- Table records ----------------------------------------------------------------------------

int reply_record(int ok, TypedValue* list) {
  // Keeps failure and absence apart: not ok is a failed request, while ok without a list is a
  // valid answer of none. A list that is present passes to reply_list, which frees it.
  if (!ok) {
    app_list_free(list);
    set_item_code(0, kReplyFailed);
    reply_none();
    return 0;
  }
  if (!list) {
    reply_none();
    return 1;
  }
  return reply_list(list);
}

// Item 0 the set-next flag, items 1 and 2 the type name and the record name.
int serve_table_search() {
  int16_t flag = 0;
  std::string type, name;
  short_at(0, &flag);
  // The flag may be left out. The type name is then at item 0 instead of item 1, and the flag
  // keeps its 0.
  const int type_at = item_tag(0) == kTagShort ? 1 : 0;
  // The name's place is found with after(), since a long type name can fill more than one item.
  if (!item_text(type_at, &type) || !item_text(after(type_at), &name)) return reply_record(0, nullptr);
  TypedValue* list = nullptr;
  const int ok = app_find_table_record(type.c_str(), name.c_str(), flag, &list);
  return reply_record(ok, list);
}

int serve_next_table_record() {
  int16_t rewind = 0;
  std::string type;
  short_at(0, &rewind);
  // The same optional leading short as in serve_table_search, here asking for a rewind.
  const int type_at = item_tag(0) == kTagShort ? 1 : 0;
  if (!item_text(type_at, &type)) return reply_record(0, nullptr);
  TypedValue* list = nullptr;
  const int ok = app_next_table_record(rewind, type.c_str(), &list);
  return reply_record(ok, list);
}

// Item 0 the record flags; the record's list from item 1 (its type name, code 0, first).
int serve_table_record_list(int change) {
  int16_t flags = 0;
  TypedValue* list = nullptr;
  if (!short_at(0, &flags) || !read_group_list(1, &list)) {
    reply_none();
    return 1;
  }
  // The flags become a node of code 70 in front of the list that was read. The new head then owns
  // the whole chain, so the one free below covers both.
  TypedValue* head = app_list_node_new(70);
  int ok = 0;
  if (head) {
    head->value.int16 = flags;
    head->next = list;
    list = head;
    // With the flags node in front, list->next is the first node the application sent. It has to
    // be the type name before the list is passed on.
    ok = list->next && list->next->code == 0 ? app_make_table_record(list, change) : 0;
    // This error is set only when the type name is missing, so that a number from
    // app_make_table_record is not overwritten.
    if (!ok && !(list->next && list->next->code == 0)) g_app_error = kAppErrorTableCheck;
  }
  app_list_free(list);
  if (ok) reply_short(0, 1); else reply_none();
  return 1;
}
int serve_make_table_record() { return serve_table_record_list(0); }
int serve_change_table_record() { return serve_table_record_list(1); }

int serve_table_record_object() {
  std::string type, name;
  if (!item_text(0, &type) || !item_text(after(0), &name)) {
    reply_none();
    return 1;
  }
  // The row selects from kKinds and kCodes together, so both must keep the order of
  // app_table_type_index. A code of -1 (rows 3, 5, 6 and 7) or a row outside the arrays ends in
  // kAppErrorNoSuchObject, GROUP aside.
  const int row = app_table_type_index(type.c_str());
  // The tables whose records the core names by index. Provisional: the other tables' record
  // objects are not handed out yet.
  static const int kKinds[] = {kTableKindLinetype, kTableKindLayer, kTableKindTextStyle, kTableKindView,
                               kTableKindBlock, kTableKindCoordinateSystem, kTableKindViewportConfig,
                               kTableKindAppName, kTableKindDimensionStyle};
  static const int kCodes[] = {kCoreTableLinetype, kCoreTableLayer, kCoreTableTextStyle, -1, kCoreTableBlock,
                               -1, -1, -1, kCoreTableDimensionStyle};
  constexpr int kIndexedRows = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);
  // A group is its own object, found by name in the group dictionary.
  if (strcasecmp(type.c_str(), "GROUP") == 0) {
    ObjectId group;
    // A hidden group is answered exactly like one that does not exist.
    if (find_named_group(name.c_str(), &group) != StatusOk || group_is_hidden(group)) {
      g_app_error = kAppErrorNoSuchObject;
      reply_none();
      return 1;
    }
    reply_name(0, group);
    return 1;
  }
  ObjectId* table = row >= 0 && row < kIndexedRows && kCodes[row] >= 0 ? current_table_id(kKinds[row]) : nullptr;
  int index = -1;
  if (table) {
    CoreRecordHead head;
    const int count = table_record_count(table);
    // Stops at the first match. Erased records are passed over, so a live record of the same name
    // further on is still found; upper and lower case count as equal.
    for (int i = 0; i < count && index < 0; ++i)
      if (get_table_record_name(table, i, &head) != 0 && !(head.flags & kCoreRecordErased) &&
          strcasecmp(head.name, name.c_str()) == 0)
        index = i;
  }
  // An index of 0 or more implies that a table was found and thus that row is in range, so
  // kCodes[row] is read only when it is valid.
  const ObjectId id = index >= 0 ? core_id_of_table_index(index, kCodes[row], g_current_database) : kNullId;
  if (id.isNull()) {
    g_app_error = kAppErrorNoSuchObject;
    reply_none();
    return 1;
  }
  reply_name(0, id);
  return 1;
}

// Item 0 the viewport's number, the view record's pairs from item 1.
int serve_set_viewport_view() {
  int16_t number = 0;
  if (!short_at(0, &number)) {
    g_app_error = kAppErrorViewNumber;
    set_item_code(0, kReplyFailed);
    return 0;
  }
  TypedValue* list = nullptr;
  int ok = 0;
  // The push covers reading the list as well as the change. If it fails, the list stays null and
  // the request ends as failed.
  if (app_push_entity_cursor(0) == 0) {
    if (read_group_list(1, &list)) ok = app_set_viewport_view(list, number);
    app_pop_entity_cursor(0);
  }
  app_list_free(list);
  if (!ok) {
    set_item_code(0, kReplyFailed);
    reply_none();
    return 0;
  }
  reply_none();
  return 1;
}

int serve_list_viewports() {
  // Each viewport takes three items: its number, its lower left corner and its upper right corner.
  // Two viewports thus make 2 * 3 + 1 = 7 items with the closing none.
  g_item_cursor = 0;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    // Each item gets its own reservation, and the cursor is moved past it once it is written. A
    // negative index ends the request with 0 and without the closing none.
    int at = app_reserve_out_items(0);
    if (at < 0) return 0;
    reply_short(at, v->view_number);
    g_item_cursor = static_cast<int16_t>(at + 1);
    for (int corner = 0; corner < 2; ++corner) {
      at = app_reserve_out_items(0);
      if (at < 0) return 0;
      set_item_tag(at, kTagPoint2);
      put_buffer_f64(g_core_item_array, value_offset(at), corner ? v->view_right : v->view_left);
      put_buffer_f64(g_core_item_array, value_offset(at) + 8, corner ? v->view_upper : v->view_lower);
      g_item_cursor = static_cast<int16_t>(at + 1);
    }
  }
  const int end = app_reserve_out_items(0);
  if (end < 0) return 0;
  reply_none(end);
  return 1;
}

// Item 0 the set to write (tag 7) or nothing for the whole drawing, item 1 a short: 1 gives
// every point its normal. The file's name is replied as a text; no file: tag 0.
int serve_vector_plot_file() {
  const int16_t tag = item_tag(0);
  // Any other tag is refused, so that a wrong item is not taken as a wish for the whole drawing.
  if (tag != kTagSetName && tag != kTagNone) {
    g_app_error = kAppErrorDamagedRequest;
    set_item_code(0, kReplyFailed);
    reply_none();
    return 0;
  }
  std::vector<ObjectId> members;
  if (tag == kTagSetName) {
    const AppSetName name{buffer_i32(g_core_item_array, value_offset(0)), buffer_i32(g_core_item_array, value_offset(0) + 4)};
    TempList* list = app_find_selection_set(name, 0);
    if (!list) {
      reply_none();
      return 1;
    }
    int index = -1;
    TempListEntry entry;
    while (temp_list_step_next(list, &index, &entry) == 0) members.push_back(entry.id);
  }
  // Fetched before the reply overwrites the items; without a short in item 1 there are no normals.
  const int normals = item_tag(1) == kTagShort && buffer_i16(g_core_item_array, value_offset(1)) != 0;
  std::string name;
  int made = 0;
  if (g_app_entity_services.render_vector_plot && app_push_entity_cursor(0) == 0) {
    // Null means the whole drawing, while a set without members passes an empty vector. The two
    // must stay distinct, or an empty set would plot everything.
    made = g_app_entity_services.render_vector_plot(tag == kTagSetName ? &members : nullptr, normals, &name);
    app_pop_entity_cursor(0);
  }
  if (!made || name.empty()) {
    reply_none();
    return 1;
  }
  // A name too long for the items leaves as an outgoing long text instead.
  if (items_fit(0, name.size())) {
    set_item_tag(0, kTagText);
    write_item_text(0, name.c_str());
  } else {
    set_outgoing_long_text(name);
  }
  return 1;
}

// Tests the flag of value 4: flags 6 count as locked, flags 3 do not. A layer whose table or
// record cannot be had counts as unlocked.
bool layer_locked(int16_t layer) {
  CoreLayerRecord record;
  ObjectId* table = current_table_id(kTableKindLayer);
  return table && get_table_record(table, layer, &record) && (record.flags & 4);
}

// The record of an erased entity holds its type negated. Dropping the sign lets code compare kinds
// whether the entity is erased or not.
int16_t absolute_type(int16_t type) { return type < 0 ? static_cast<int16_t>(-type) : type; }

}  // namespace

int app_next_entity(ObjectId after_id, ObjectId* out) {
  *out = kNullId;
  // The search moves the current entity, so it runs between push and pop. Every path after a
  // successful push has to pop exactly once.
  if (app_push_entity_cursor(0) != 0) return 0;
  const ObjectId found = entity_after_id(after_id);
  if (found.isNull()) g_app_error = static_cast<int16_t>(g_tagged_list_error);
  app_pop_entity_cursor(0);
  *out = found;
  return found.isNull() ? 0 : 1;
}

int app_last_entity(ObjectId* out) {
  *out = kNullId;
  if (app_push_entity_cursor(0) != 0) return 0;
  const ObjectId found = last_entity(0, 1);
  if (found.isNull()) g_app_error = kAppErrorNoSuchObject;
  app_pop_entity_cursor(0);
  *out = found;
  return found.isNull() ? 0 : 1;
}

int app_toggle_erase(ObjectId entity) {
  if (app_push_entity_cursor(0) != 0) return 0;
  seek_current_entity(entity);
  int ok = 0;
  if (!current_entity_id().isNull()) {
    // The kind is compared without its sign, so the parts of a complex entity are refused in both
    // directions, for erasing and for restoring.
    const int16_t type = absolute_type(g_current_entity.type);
    if (type == kCoreVertex || type == kCoreSequenceEnd || type == kCoreAttribute) {
      g_app_error = kAppErrorSequenceEnd;
    } else if (layer_locked(g_current_entity.layer)) {
      // A locked layer blocks restoring as well as erasing, because this test comes before the
      // sign of the type is looked at.
      g_app_error = kAppErrorLockedLayer;
    } else if (g_current_entity.type < 0) {
      restore_current_entity();
      // Sought again so that the drawing below works on the restored entity, not on the record
      // read while it was erased.
      seek_current_entity(entity);
      if (g_app_entity_services.draw_current) g_app_entity_services.draw_current();
      mark_drawing_modified_by_bridge(1);
      ok = 1;
    } else {
      erase_current_entity_dropping_display();
      ok = 1;
    }
  } else {
    g_app_error = kAppErrorNoEntity;
  }
  app_pop_entity_cursor(0);
  return ok;
}

int app_transform_entities(const ObjectId* entities, int count, const TransformMatrix& matrix) {
  if (app_push_entity_cursor(0) != 0) return 0;
  // The first refused member stops the check, so one locked or erased entity refuses the whole set
  // before anything is touched.
  int error = 0;
  // Every member is checked before any is changed.
  for (int i = 0; i < count && !error; ++i) {
    // The order of the tests decides which error is reported: an erased viewport on a locked layer
    // gives kAppErrorErased, not the viewport or layer error.
    seek_current_entity(entities[i]);
    if (current_entity_id().isNull() || g_current_entity.type < 0) error = kAppErrorErased;
    else if (g_current_entity.type == kCoreSequenceEnd) error = kAppErrorSequenceEnd;
    else if (app_display_overrides_pending()) error = kAppErrorOverridesPending;
    else if (g_current_entity.type == kCoreViewport) error = kAppErrorViewport;
    else if (layer_locked(g_current_entity.layer)) error = kAppErrorLockedLayer;
  }
  const AppEntityServices& s = g_app_entity_services;
  // begin_transform stands last, so it runs only when all members passed and all three services
  // exist. Once it has succeeded, end_transform must follow; keep early returns out of the loop
  // below.
  if (!error && (!s.begin_transform || !s.transform_current || !s.end_transform || !s.begin_transform(matrix)))
    error = kAppErrorBadMatrix;
  if (error) {
    app_pop_entity_cursor(0);
    g_app_error = static_cast<int16_t>(error);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    seek_current_entity(entities[i]);
    // The old picture is removed while the entity still has its old geometry; the new one is drawn
    // only after the parts have been changed too.
    if (s.erase_from_views) s.erase_from_views(entities[i]);
    // Decided while the header is current, since next_entity below replaces the current entity. A
    // block reference has parts to visit only when its follow flag is set.
    const bool complex = g_current_entity.type == kCorePolyline ||
                         (g_current_entity.type == kCoreBlockReference && g_current_entity.follow_flag);
    // The entity is written back only when the service returns 0.
    if (s.transform_current() == 0) update_current_entity();
    if (complex) {
      // Visits the parts behind the header up to the sequence end, which is not transformed
      // itself. Any other kind also ends the walk, so entities that are no parts stay untouched;
      // an erased part does not end it, as its sign is dropped.
      while (next_entity() == 0) {
        const int16_t type = absolute_type(g_current_entity.type);
        if (type != kCoreVertex && type != kCoreAttribute && type != kCoreSequenceEnd) break;
        if (type != kCoreSequenceEnd && s.transform_current() == 0) update_current_entity();
        if (type == kCoreSequenceEnd) break;
      }
    }
    // The walk has left the header, so it is made current again before drawing.
    seek_current_entity(entities[i]);
    if (s.draw_current) s.draw_current();
  }
  s.end_transform();
  mark_drawing_modified_by_bridge(1);
  app_pop_entity_cursor(0);
  return 1;
}

// The handlers, for the table (appinterface/app_handler_table.cpp).
int app_serve_next_entity() { return serve_next_entity(); }
// The handlers have internal linkage through the unnamed namespace; these wrappers make them
// reachable for the table in another source file.
int app_serve_last_entity() { return serve_last_entity(); }
int app_serve_entity_data() { return serve_entity_data(); }
int app_serve_make_entity() { return serve_make_entity(); }
int app_serve_change_entity() { return serve_change_entity(); }
int app_serve_erase_restore() { return serve_erase_restore(); }
int app_serve_entity_by_handle() { return serve_entity_by_handle(); }
int app_serve_ext_data_room() { return serve_ext_data_room(); }
int app_serve_ext_data_size() { return serve_ext_data_size(); }
int app_serve_transform_set() { return serve_transform_set(); }
int app_serve_table_search() { return serve_table_search(); }
int app_serve_next_table_record() { return serve_next_table_record(); }
int app_serve_make_table_record() { return serve_make_table_record(); }
int app_serve_change_table_record() { return serve_change_table_record(); }
int app_serve_table_record_object() { return serve_table_record_object(); }
int app_serve_set_viewport_view() { return serve_set_viewport_view(); }
int app_serve_list_viewports() { return serve_list_viewports(); }
int app_serve_vector_plot_file() { return serve_vector_plot_file(); }

}  // namespace tracery
