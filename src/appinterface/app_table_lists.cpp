/*
 * Turns symbol table records into linked lists of coded values for applications, and builds or
 * changes records from such lists. A type name selects a row of kTableTypes, and that row number
 * picks the table, its walk cursor and the branch that knows the record's fields. Reading goes
 * through record_to_list, whether the record was reached by stepping or by name. Writing gathers
 * the pairs into a local record first, so a bad pair leaves the table untouched, then stores it
 * and lets an installed check reject it. The cursors and the two installed hooks last between
 * calls until the state reset clears them.
 */
#include "appinterface/app_table_lists.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

#include "annotation/dimension_styles.h"
#include "appinterface/app_entity_lists.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/group_access.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "appinterface/app_entity_services.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/disk_list.h"
#include "foundation/linked_lists.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// One row per type name an application may use. The row's position, not its kind, is the number
// passed around as "row".
struct TableType {
  const char* name;
  int kind;
};
// The groups are no table of the bridge: their dictionary stands in for one, in dictionary order.
constexpr int kGroupTable = -1;
// The position of an entry is also its slot in g_next_index and the value app_table_type_index
// returns, so reordering the rows changes the numbers callers receive.
const TableType kTableTypes[] = {
    {"LINETYPE", kTableKindLinetype},       {"LAYER", kTableKindLayer},
    {"TEXT_STYLE", kTableKindTextStyle},    {"VIEW", kTableKindView},
    {"BLOCK", kTableKindBlock},             {"COORDINATE_SYSTEM", kTableKindCoordinateSystem},
    {"VIEWPORT_CONFIG", kTableKindViewportConfig}, {"APP_NAME", kTableKindAppName},
    {"DIMENSION_STYLE", kTableKindDimensionStyle}, {"GROUP", kGroupTable},
};
// Taken from the array, so that a new row gets its own cursor without a second edit.
constexpr int kTableTypeCount = static_cast<int>(sizeof kTableTypes / sizeof kTableTypes[0]);
// The viewport configuration the program keeps for itself; stepping passes over it.
constexpr const char* kReservedViewportConfig = "*ACTIVE";
// The largest lens length a view record may have.
constexpr double kLensLimit = 1e6;

// For each row, the index of the record that the next step of the walk tries first. It is kept
// between calls, and walks over different tables do not disturb each other.
int g_next_index[kTableTypeCount] = {};
// While this is null, making or changing a block fails with kAppErrorNotReference.
ReferenceAttacher g_reference_attacher = nullptr;
// While this is null, a record that was stored successfully is accepted without a further check.
TableRecordCheck g_record_check = nullptr;

// ---- Lists ------------------------------------------------------------------------------------

struct ListBuilder {
  // The builder owns the nodes from here until release() hands them over, so a reader can return
  // early at any point and the half-built list is freed by the destructor.
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  // Once set, this stays set: later values may still be appended, but release() then gives null.
  // Callers therefore test only the final result and not each append.
  bool failed = false;
  ~ListBuilder() { app_list_free(first); }
  TypedValue* release() {
    // A list with a failed node is never handed out in part; it is freed whole and null is
    // returned. Clearing both pointers afterwards keeps the destructor from freeing nodes the
    // caller now owns.
    TypedValue* out = failed ? nullptr : first;
    if (failed) app_list_free(first);
    first = last = nullptr;
    return out;
  }
  // Appends at the tail, so the list keeps the order of the calls. The node is linked before its
  // value is filled in, which means a failure while filling still leaves it reachable for freeing.
  TypedValue* add(int code) {
    TypedValue* n = app_list_node_new(static_cast<int16_t>(code));
    if (!n) {
      failed = true;
      return nullptr;
    }
    if (last) last->next = n; else first = n;
    last = n;
    return n;
  }
  void text(int code, const char* t) {
    if (TypedValue* n = add(code)) {
      const size_t length = std::strlen(t);
      // The text is copied because callers pass the c_str() of temporary strings, which are gone
      // before the list is read.
      auto* copy = static_cast<char*>(string_heap_alloc(length + 1));
      if (!copy) {
        failed = true;
        return;
      }
      std::memcpy(copy, t, length + 1);
      n->value.text = copy;
    }
  }
  void word(int code, int16_t v) {
    if (TypedValue* n = add(code)) n->value.int16 = v;
  }
  void real(int code, double v) {
    if (TypedValue* n = add(code)) n->value.real = v;
  }
  // Only the first count coordinates are written; a count of 2 leaves the third as the new node
  // had it.
  void point(int code, const double* p, int count) {
    if (TypedValue* n = add(code))
      for (int i = 0; i < count; ++i) n->value.point[i] = p[i];
  }
  // An entity or object goes out as the two words of its application name, never as the raw id.
  void name(int code, ObjectId id) {
    if (TypedValue* n = add(code)) app_name_of(id, &n->value.words[0], &n->value.words[1]);
  }
};

// Null for the group row as well as for a table that cannot be had, so callers must deal with
// groups before they use the result.
ObjectId* table_of(int row) {
  return kTableTypes[row].kind == kGroupTable ? nullptr : current_table_id(kTableTypes[row].kind);
}

// The list is built anew on each call. A group's index is its position in that list, so it holds
// only while the groups stay as they are.
std::vector<NamedGroup> named_groups() {
  std::vector<NamedGroup> groups;
  list_named_groups(&groups);
  return groups;
}

// The number of records of the row's table.
int record_count(int row) {
  // This is only the upper bound for indexes. Whether the record at an index can be shown is
  // decided by record_to_list, which may refuse some of them.
  if (kTableTypes[row].kind == kGroupTable) return static_cast<int>(named_groups().size());
  ObjectId* table = table_of(row);
  return table ? table_record_count(table) : 0;
}

// A group's list: 0 GROUP, 2 its name, 70 its flags (1 unnamed, 2 selectable), 300 its
// description, 340 a new selection set of its live members (none when no set can be made).
int group_to_list(int index, ListBuilder& list) {
  const std::vector<NamedGroup> groups = named_groups();
  if (index < 0 || index >= static_cast<int>(groups.size())) return 0;
  const NamedGroup& group = groups[static_cast<size_t>(index)];
  // Returning 0 makes a walk step over a hidden group, in agreement with find_index, which does
  // not find one by name either.
  if (group_is_hidden(group.id)) return 0;
  list.text(0, "GROUP");
  list.text(2, group.name.c_str());
  const int unnamed = !group.name.empty() && group.name[0] == '*';
  // A selectable group whose name begins with '*' gets 1 + 2 = 3, a selectable one with an
  // ordinary name gets 2.
  list.word(70, static_cast<int16_t>((unnamed ? 1 : 0) | (group_is_selectable(group.id) ? 2 : 0)));
  list.text(300, group_description(group.id).c_str());
  std::vector<ObjectId> members;
  // The members are fetched before the selection set is made, so a failure here does not leave a
  // set behind that no list names.
  if (group_live_members(group.id, &members) != StatusOk) return 0;
  AppSetName name;
  // The name is taken through the pointer, so no reply item is involved and the index is -1. The
  // set stays in existence after this call and counts toward the limit on live sets until it is
  // freed; a walk over many groups uses one set for each group listed.
  if (TempList* set = app_new_selection_set(-1, &name)) {
    for (const ObjectId& id : members) temp_list_append(set, id, viewport_set_of_all_views(), nullptr, 0);
    if (TypedValue* n = list.add(340)) {
      n->value.words[0] = name.number;
      n->value.words[1] = name.check;
    }
  }
  return 1;
}

// ---- Dimension styles -------------------------------------------------------------------------

// The dimension variables of a style in the order its record files them: the texts, the reals,
// the switches and small numbers of groups 71..78 and 170..175, the colours, the unit words with
// the text style (340, the name of its record) among them, and the bytes of groups 280..288.
constexpr int16_t kDimStyleCodes[] = {
    3,   4,   5,   6,   7,   40,  41,  42,  43,  44,  45,  46,  47,  48,  140, 141, 142, 143, 144,
    145, 146, 147, 71,  72,  73,  74,  75,  76,  77,  78,  170, 171, 172, 173, 174, 175, 176, 177,
    178, 270, 271, 272, 273, 274, 340, 275, 280, 281, 282, 283, 284, 285, 286, 287, 288};
// Catches a style variable that was added or removed without a matching change to the codes above.
static_assert(sizeof kDimStyleCodes / sizeof kDimStyleCodes[0] == kDimensionStyleVariableCount);

// The descriptor of a list code: the byte variables of groups 71..78 and 170..175 are kept
// under the code 10 higher. -1 for a code of no style variable.
int dim_variable_of_list_code(int code) {
  // Code 71 is looked up as 81 and 175 as 185, while 176 to 178 are looked up unchanged. The
  // shifted codes themselves are refused as input, since otherwise 71 and 81 would both reach the
  // same variable.
  if ((code >= 71 && code <= 78) || (code >= 170 && code <= 175)) code += 10;
  else if ((code >= 81 && code <= 88) || (code >= 180 && code <= 185)) return -1;
  return dimension_variable_of_code(code);
}

// A negative index means that no text style is set and gives the null id without a lookup.
ObjectId text_style_id(int index) {
  return index < 0 ? kNullId : cached_id_of_table_index(index, kTableCodeTextStyle, g_current_database);
}

// Two index values stand for no record and are turned into fixed words before the table is asked.
// An index that cannot be read gives an empty string, so the layer's list still has its code 6.
std::string linetype_name(int16_t index) {
  if (index == kLinetypeByLayer) return "BYLAYER";
  if (index == kLinetypeByBlock) return "BYBLOCK";
  CoreLinetypeRecord r;
  ObjectId* table = current_table_id(kTableKindLinetype);
  if (!table || !get_table_record(table, index, &r)) return "";
  return r.name;
}

// Each variable is fetched as raw bytes, and its descriptor's kind decides how they are read: as a
// real, as text, as a text style index or as a small number. The order of kDimStyleCodes is the
// order of the resulting list.
void dim_style_to_list(const DimensionSettings& settings, ListBuilder& list) {
  for (int16_t code : kDimStyleCodes) {
    const int index = dim_variable_of_list_code(code);
    const DimensionVariableDescriptor* d = index < 0 ? nullptr : dimension_variable_descriptor(index);
    // A code without a variable or a descriptor is left out, and the rest of the style is still
    // listed.
    if (!d) continue;
    char value[kDimensionBlockNameSize] = {};
    get_dimension_variable_of(settings, index, value);
    int16_t word = 0;
    // The word is copied out before the kind is known; the branches for reals and texts ignore it.
    // The buffer is cleared first, so both bytes are defined. The copy also avoids reading a
    // number through a char buffer that may not be aligned for it.
    std::memcpy(&word, value, sizeof word);
    switch (d->kind) {
      case kDimKindRealFactor:
      case kDimKindDistance: {
        double real = 0.0;
        std::memcpy(&real, value, sizeof real);
        list.real(code, real);
        break;
      }
      case kDimKindText:
      case kDimKindBlockName: list.text(code, value); break;
      case kDimKindTextStyle: {
        // A style without a text style lists none.
        const ObjectId id = text_style_id(word);
        if (!id.isNull()) list.name(code, id);
        break;
      }
      default: list.word(code, word); break;
    }
  }
}

// The base point and, for a reference to another drawing, the path of the block record at the
// index; false when its record does not open.
bool block_values(int index, double base[3], std::string* path) {
  // The id is looked up from the index in the current database, and a null id ends the call before
  // anything is opened.
  const ObjectId id = cached_id_of_table_index(index, kTableCodeBlock, g_current_database);
  DbObjectFacade* object = nullptr;
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return false;
  // The object may open and still not be a block record. In that case the outputs stay as they
  // were, the object is closed all the same and the result is false.
  BlockRecordImpl* record = block_record_impl_of(object);
  if (record) {
    record->origin(base);
    *path = record->pathName() ? record->pathName() : "";
  }
  // Every successful open reaches this close. The base point and path have been copied by now, so
  // the caller holds nothing that depends on the open object.
  object->close();
  return record != nullptr;
}

// Reads the record at the index into a list: 1 with *out, 0 when there is none or it is deleted.
int record_to_list(int row, int index, TypedValue** out) {
  *out = nullptr;
  // Every "return 0" below relies on this builder's destructor to free what was gathered so far.
  ListBuilder list;
  if (kTableTypes[row].kind == kGroupTable) {
    if (!group_to_list(index, list)) return 0;
    *out = list.release();
    return *out ? 1 : 0;
  }
  ObjectId* table = table_of(row);
  if (!table) return 0;
  // Puts the type name, the record name and the flags first, in that order. reserved_record
  // depends on it, because it takes the second node to be the name.
  auto head = [&](const CoreRecordHead& r) {
    list.text(0, kTableTypes[row].name);
    // An anonymous block or dimension style keeps its prefix; its name reads with its index.
    const int kind = kTableTypes[row].kind;
    // The index is appended so that the name can be looked up again: a block stored as "*U" at
    // index 12 reads as "*U12", which anonymous_record_index splits back into the two parts.
    if ((kind == kTableKindBlock || kind == kTableKindDimensionStyle) && (r.flags & 1))
      list.text(2, (std::string(r.name) + std::to_string(index)).c_str());
    else
      list.text(2, r.name);
    // Only the low seven bits of the flags are shown to the application.
    list.word(70, static_cast<int16_t>(r.flags & 0x7F));
  };
  switch (kTableTypes[row].kind) {
    case kTableKindLinetype: {
      CoreLinetypeRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      list.text(3, r.description);
      list.word(72, r.alignment);
      list.word(73, r.dashCount);
      list.real(40, r.patternLength);
      // The second bound keeps the loop inside the array if a record's count is larger than the
      // array.
      for (int i = 0; i < r.dashCount && i < kCoreMaxDashes; ++i) list.real(49, r.dashLengths[i]);
      break;
    }
    case kTableKindLayer: {
      CoreLayerRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      list.word(62, r.colour);
      list.text(6, linetype_name(r.linetypeIndex).c_str());
      break;
    }
    case kTableKindTextStyle: {
      CoreTextStyleRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      list.real(40, r.fixedHeight);
      list.real(41, r.widthFactor);
      list.real(50, r.obliqueAngle);
      list.word(71, r.generationFlags);
      list.real(42, r.lastHeight);
      list.text(3, r.fontName);
      list.text(4, r.bigFontName);
      break;
    }
    case kTableKindView: {
      CoreViewRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      list.real(40, r.height);
      list.point(10, r.centre, 2);
      list.real(41, r.width);
      list.point(11, r.direction, 3);
      list.point(12, r.target, 3);
      list.real(42, r.lensLength);
      list.real(43, r.frontClip);
      list.real(44, r.backClip);
      list.real(50, r.twist);
      list.word(71, r.viewMode);
      break;
    }
    case kTableKindBlock: {
      CoreBlockRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      double base[3] = {0.0, 0.0, 0.0};
      std::string path;
      // When the block record cannot be opened, the base point and path are left out but the block
      // is still listed.
      if (block_values(index, base, &path)) {
        list.point(10, base, 3);
        // Flag 4 marks a reference to another drawing; only such a block lists a path.
        // app_make_table_record demands the same flag.
        if (r.flags & 4) list.text(1, path.c_str());
      }
      if (!r.begin[0].isNull()) list.name(-2, r.begin[0]);
      break;
    }
    case kTableKindCoordinateSystem: {
      CoreCoordSysRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      list.point(10, r.origin, 3);
      list.point(11, r.xAxis, 3);
      list.point(12, r.yAxis, 3);
      break;
    }
    case kTableKindViewportConfig: {
      CoreViewportConfigRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      // The four corner values are two points laid end to end: elements 0 and 1 go out under code
      // 10, elements 2 and 3 under code 11.
      list.point(10, r.corners, 2);
      list.point(11, r.corners + 2, 2);
      list.point(12, r.centre, 2);
      list.point(16, r.direction, 3);
      list.point(17, r.target, 3);
      list.real(40, r.height);
      list.real(41, r.aspect);
      list.real(42, r.lensLength);
      list.real(43, r.frontClip);
      list.real(44, r.backClip);
      list.real(51, r.twist);
      list.word(71, r.viewMode);
      break;
    }
    case kTableKindAppName: {
      CoreAppNameRecord r;
      if (!get_table_record(table, index, &r) || (r.flags & kCoreRecordErased)) return 0;
      head(r);
      break;
    }
    case kTableKindDimensionStyle: {
      // The record buffer of the dimension styles is the current settings block: a local copy
      // keeps the current settings as they are.
      auto r = std::make_unique<CoreDimStyleRecord>();
      if (!get_table_record(table, index, r.get()) || (r->flags & kCoreRecordErased)) return 0;
      head(*r);
      dim_style_to_list(r->settings, list);
      break;
    }
    default: return 0;
  }
  *out = list.release();
  // A list that ran out of memory gives 0 just as a deleted record does, so a walk passes over it.
  return *out ? 1 : 0;
}

// 1 when the record is one the walk passes over.
bool reserved_record(int row, const TypedValue* list) {
  // The name is compared without regard to case. The tests for a second node and for its text come
  // first, so an incomplete list counts as not reserved.
  return kTableTypes[row].kind == kTableKindViewportConfig && list && list->next && list->next->value.text &&
         strcasecmp(list->next->value.text, kReservedViewportConfig) == 0;
}

// The anonymous record a name of "*", its prefix letters and an index names (a block "*U12", a
// dimension style "*D3"): the index when that record is live, anonymous and keeps that prefix;
// -1 otherwise, and for a name without an index.
int anonymous_record_index(ObjectId* table, const char* name) {
  const size_t length = std::strlen(name);
  size_t digits = length;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  // For "*U12" the digits start at position 2 and two of them follow, so it passes. "*12" has no
  // prefix letter and "*U" no index, so both are refused. At most five digits are accepted, which
  // keeps the number within the range of atoi.
  if (name[0] != '*' || digits < 2 || digits == length || length - digits > 5) return -1;
  const int index = std::atoi(name + digits);
  CoreRecordHead head;
  // The index comes from the caller's text, so it is held against the table's count before the
  // record is read.
  if (index >= table_record_count(table) || get_table_record_name(table, index, &head) != -1) return -1;
  if ((head.flags & kCoreRecordErased) || !(head.flags & 1)) return -1;
  // The stored name must be exactly the prefix: "*D12" does not match a record at index 12 that is
  // stored as "*U".
  return std::strlen(head.name) == digits && strncasecmp(head.name, name, digits) == 0 ? index : -1;
}

// Gives the index that record_to_list accepts for the same row, or -1. A null or empty name finds
// nothing. Both the lookup by name and the making of records use it, so they agree on which names
// exist.
int find_index(int row, const char* name) {
  if (kTableTypes[row].kind == kGroupTable) {
    if (!name || !*name) return -1;
    const std::vector<NamedGroup> groups = named_groups();
    for (size_t i = 0; i < groups.size(); ++i)
      if (strcasecmp(groups[i].name.c_str(), name) == 0 && !group_is_hidden(groups[i].id)) return static_cast<int>(i);
    return -1;
  }
  ObjectId* table = table_of(row);
  if (!table || !name || !*name) return -1;
  // Anonymous records are named with their index; every other record by its name.
  const int kind = kTableTypes[row].kind;
  const bool numbered = kind == kTableKindBlock || kind == kTableKindDimensionStyle;
  if (numbered && name[0] == '*') {
    const int index = anonymous_record_index(table, name);
    // A starred name that is no anonymous record falls through to the plain search, since a record
    // may have such a name without being anonymous.
    if (index >= 0) return index;
  }
  CoreRecordHead head;
  const int count = table_record_count(table);
  for (int i = 0; i < count; ++i) {
    if (get_table_record_name(table, i, &head) == 0) continue;
    // In blocks and dimension styles the stored name of an anonymous record is only its prefix and
    // does not tell which record is meant, so the plain search must not match it.
    if ((head.flags & kCoreRecordErased) || (numbered && (head.flags & 1))) continue;
    if (strcasecmp(head.name, name) == 0) return i;
  }
  return -1;
}

// ---- Making -----------------------------------------------------------------------------------

bool text_node(const TypedValue* n) {
  // Decides by the code whether a value may be read as text. Null gives false, so a caller can
  // pass a next pointer without testing it first.
  return n && (n->code == kTypeCodeBase + kTagText || (n->code >= 0 && n->code <= 9) || n->code == 1000);
}
// Expects a node that is not null; a missing string reads as an empty one.
const char* text_of(const TypedValue* n) { return n->value.text ? n->value.text : ""; }

// Strictly less than, so that the terminating zero has room as well.
bool fits(const char* text, size_t size) { return std::strlen(text) < size; }

// Lets a failing path set the error and return its 0 in one statement.
int fail(int16_t error) {
  g_app_error = error;
  return 0;
}

}  // namespace

// Case is ignored. A null name and an unknown one both give -1 with kAppErrorTableName.
int app_table_type_index(const char* name) {
  if (name) {
    for (int i = 0; i < kTableTypeCount; ++i)
      if (strcasecmp(kTableTypes[i].name, name) == 0) return i;
  }
  g_app_error = kAppErrorTableName;
  return -1;
}

// Returns 0 only for an unknown type name. The end of the table is a success with a null list, so
// the caller must test *out to know when to stop. The caller owns the list it gets.
int app_next_table_record(int rewind, const char* type_name, TypedValue** out) {
  *out = nullptr;
  const int row = app_table_type_index(type_name);
  if (row < 0) {
    // Replaces the error that app_table_type_index has just set.
    g_app_error = kAppErrorTableField;
    return 0;
  }
  if (rewind) g_next_index[row] = 0;
  const int count = record_count(row);
  while (g_next_index[row] < count) {
    // The cursor moves on before the record is read; without that, a record that cannot be listed
    // would be tried again forever.
    const int index = g_next_index[row]++;
    TypedValue* list = nullptr;
    if (!record_to_list(row, index, &list)) continue;
    if (reserved_record(row, list)) {
      // This list was built in full only to learn its name, so it must be freed before the walk
      // goes on.
      app_list_free(list);
      continue;
    }
    *out = list;
    return 1;
  }
  return 1;
}

// A name that is not found is a success with a null list; 0 is returned only for an unknown type
// name.
int app_find_table_record(const char* type_name, const char* name, int set_next, TypedValue** out) {
  *out = nullptr;
  const int row = app_table_type_index(type_name);
  if (row < 0) return 0;
  const int index = find_index(row, name);
  if (index < 0) return 1;
  if (!record_to_list(row, index, out)) return 1;
  // A following step without rewind goes on after the record found: a hit at index 4 sets the
  // cursor to 5. A failed lookup returns earlier and leaves the walk where it was.
  if (set_next) g_next_index[row] = index + 1;
  return 1;
}

// Serves both making and changing. The shared checks on type, name and flags come first, then one
// branch per kind fills its record. The result is 1, or 0 with g_app_error set.
int app_make_table_record(const TypedValue* list, int change) {
  // 70 the flags, then the type name.
  if (!list || list->code != 70 || !text_node(list->next)) return fail(kAppErrorTableCheck);
  const int16_t flags = list->value.int16;
  int row = -1;
  for (int i = 0; i < kTableTypeCount; ++i)
    if (strcasecmp(kTableTypes[i].name, text_of(list->next)) == 0) row = i;
  // Dimension styles and groups have no builder: they are read only.
  if (row < 0 || kTableTypes[row].kind == kTableKindDimensionStyle || kTableTypes[row].kind == kGroupTable)
    return fail(kAppErrorTableCheck);
  ObjectId* table = table_of(row);
  if (!table) return fail(kAppErrorTableCheck);
  const int kind = kTableTypes[row].kind;
  const TypedValue* pairs = list->next->next;

  // The common fields: the name (upper-cased, 1..249 characters) and the flags.
  std::string name;
  // The name is needed before any other field, because it decides whether the record exists, so
  // the pairs are walked once for it alone. It may stand anywhere among them, and the last one
  // counts when there are several.
  for (const TypedValue* n = pairs; n; n = n->next) {
    if (n->code == 2) {
      if (!text_node(n)) return fail(kAppErrorTableField);
      name = text_of(n);
    }
  }
  // Only a to z are changed, by the fixed distance of 32 ('a' 97 becomes 'A' 65); other bytes keep
  // their value.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (name.empty() || name.size() > 249 || !check_name_characters(name.c_str(), 0)) return fail(kAppErrorTableName);
  const int existing = find_index(row, name.c_str());
  // A change needs an existing record of that name, and a new record needs the name to be free.
  if (change ? existing < 0 : existing >= 0) return fail(kAppErrorTableName);
  // A new record goes to the index just past the last one.
  const int index = change ? existing : table_record_count(table);
  if (change) {
    CoreRecordHead head;
    get_table_record_name(table, index, &head);
    // A change cannot alter the flags. Apart from kCoreRecordWritten, the low seven bits given
    // must equal those already stored.
    if ((head.flags & 0x7F & ~kCoreRecordWritten) != (flags & 0x7F & ~kCoreRecordWritten)) return fail(kAppErrorTableField);
  }

  // The pairs of each kind into a record that starts empty (a change starts from the old one).
  auto each = [&](auto&& take) -> int {
    // The name and flags were dealt with above, so they are skipped here and the takers can treat
    // every code they do not know as an error. The first pair refused ends the walk.
    for (const TypedValue* n = pairs; n; n = n->next) {
      if (n->code == 2 || n->code == 70) continue;
      if (!take(n)) return 0;
    }
    return 1;
  };
  // Called after the pairs have been taken, so name and flags are the checked ones even when the
  // record began as a copy of the old one. The name field is cleared first so that nothing of a
  // longer old name remains behind the new one.
  auto set_head = [&](CoreRecordHead& r) {
    r.flags = static_cast<uint8_t>(flags & 0x7F);
    std::memset(r.name, 0, sizeof r.name);
    copy_text_bounded(r.name, name.c_str(), sizeof r.name - 1);
  };
  // The record is stored and then checked: one that fails the check is taken back (the old
  // record put back, a new one erased) and the make or change fails with 87.
  auto store = [&](const auto* record) -> int {
    using Record = std::remove_cv_t<std::remove_pointer_t<decltype(record)>>;
    auto old = std::make_unique<Record>();
    // The old record is read before the new one is written, since it is what a failed check puts
    // back. If it cannot be read, nothing is written.
    if (change && get_table_record(table, index, old.get()) != 1) return fail(kAppErrorTableCheck);
    if (put_table_record(table, index, record) != StatusOk) {
      // A failed write may have left something at the new index, so it is erased there as well.
      if (!change) erase_table_record(table, index);
      return fail(kAppErrorTableCheck);
    }
    if (g_record_check && !g_record_check(index, table)) {
      if (change) put_table_record(table, index, old.get());
      else erase_table_record(table, index);
      // The layer maps are refreshed on this path too, because the layer table has been written
      // twice by now.
      if (kind == kTableKindLayer) refresh_layer_maps();
      return fail(kAppErrorTableCheck);
    }
    if (kind == kTableKindLayer) refresh_layer_maps();
    return 1;
  };
  switch (kind) {
    case kTableKindLinetype: {
      auto r = std::make_unique<CoreLinetypeRecord>();
      // Fields that the list does not mention keep their old values, because the record starts as
      // the stored one.
      if (change) get_table_record(table, index, r.get());
      int dashes = 0, declared = -1;
      // The lengths wait here until the count has been checked, since the count under 73 may come
      // before or after the dashes.
      double lengths[kCoreMaxDashes] = {};
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          case 3:
            // A text that is too long makes the whole call fail instead of being cut.
            if (!text_node(n) || !fits(text_of(n), kCoreDescriptionSize - 1)) return false;
            std::memset(r->description, 0, sizeof r->description);
            copy_text_bounded(r->description, text_of(n), sizeof r->description - 1);
            return true;
          case 40: r->patternLength = n->value.real; return std::isfinite(n->value.real);
          case 49:
            if (dashes >= kCoreMaxDashes || !std::isfinite(n->value.real)) return false;
            lengths[dashes++] = n->value.real;
            return true;
          case 72: r->alignment = static_cast<uint8_t>(n->value.int16); return true;
          case 73: declared = n->value.int16; return true;
          default: return false;
        }
      });
      // The dash lengths, as many as the record holds, must agree with the dash count.
      if (!ok || (declared >= 0 && declared != dashes)) return fail(kAppErrorTableField);
      // A change that gives neither 73 nor 49 keeps the old pattern. A 73 of 0 without dashes
      // clears it, and unused slots are set to 0. A 73 of 3 with two dashes was already refused
      // above.
      if (declared >= 0 || dashes > 0) {
        r->dashCount = static_cast<uint8_t>(dashes);
        for (int i = 0; i < kCoreMaxDashes; ++i) r->dashLengths[i] = i < dashes ? lengths[i] : 0.0;
      }
      set_head(*r);
      return store(r.get());
    }
    case kTableKindLayer: {
      CoreLayerRecord r;
      if (change) get_table_record(table, index, &r);
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          case 6: {
            if (!text_node(n)) return false;
            CoreLinetypeRecord lt;
            const int found = find_table_record(current_table_id(kTableKindLinetype), text_of(n), &lt);
            if (found < 0) {
              g_app_error = kAppErrorTableLinetype;
              return false;
            }
            // The layer stores the linetype by its index in the table, so the named linetype must
            // exist before the layer is made.
            r.linetypeIndex = static_cast<int16_t>(found);
            return true;
          }
          // Zero is refused. Negative numbers down to -255 pass, as only the size is tested.
          case 62: r.colour = n->value.int16; return n->value.int16 != 0 && std::abs(n->value.int16) <= 255;
          default: g_app_error = kAppErrorTableField; return false;
        }
      });
      if (!ok) return fail(g_app_error == kAppErrorTableLinetype ? kAppErrorTableLinetype : kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindTextStyle: {
      CoreTextStyleRecord r;
      if (change) get_table_record(table, index, &r);
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          case 3:
          case 4: {
            if (!text_node(n) || !fits(text_of(n), kCoreFontNameSize - 2)) return false;
            // Both fonts follow the same steps; the code picks the field they are written to.
            char* field = n->code == 3 ? r.fontName : r.bigFontName;
            std::memset(field, 0, kCoreFontNameSize);
            copy_text_bounded(field, text_of(n), kCoreFontNameSize - 1);
            return true;
          }
          // A height of 0 is allowed, whereas the width factor below must be above 0.
          case 40: r.fixedHeight = n->value.real; return std::isfinite(n->value.real) && n->value.real >= 0;
          case 41: r.widthFactor = n->value.real; return std::isfinite(n->value.real) && n->value.real > 0;
          case 42: r.lastHeight = n->value.real; return std::isfinite(n->value.real);
          case 50: r.obliqueAngle = n->value.real; return std::isfinite(n->value.real);
          case 71: r.generationFlags = static_cast<uint8_t>(n->value.int16); return true;
          default: return false;
        }
      });
      if (!ok) return fail(kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindView: {
      CoreViewRecord r;
      if (change) get_table_record(table, index, &r);
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          // The centre of a view has two coordinates, so the third value of the point is ignored.
          case 10: r.centre[0] = n->value.point[0]; r.centre[1] = n->value.point[1]; return true;
          case 11: for (int i = 0; i < 3; ++i) r.direction[i] = n->value.point[i]; return true;
          case 12: for (int i = 0; i < 3; ++i) r.target[i] = n->value.point[i]; return true;
          case 40: r.height = n->value.real; return true;
          case 41: r.width = n->value.real; return true;
          case 42: r.lensLength = n->value.real; return true;
          case 43: r.frontClip = n->value.real; return true;
          case 44: r.backClip = n->value.real; return true;
          case 50: r.twist = n->value.real; return true;
          case 71: r.viewMode = n->value.int16; return true;
          default: return false;
        }
      });
      if (!ok) return fail(kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindCoordinateSystem: {
      CoreCoordSysRecord r;
      if (change) get_table_record(table, index, &r);
      const int ok = each([&](const TypedValue* n) {
        // The code picks one of three arrays of three values, and any other code gives null and
        // fails the call.
        double* target = n->code == 10 ? r.origin : n->code == 11 ? r.xAxis : n->code == 12 ? r.yAxis : nullptr;
        if (!target) return false;
        for (int i = 0; i < 3; ++i) target[i] = n->value.point[i];
        return true;
      });
      if (!ok) return fail(kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindViewportConfig: {
      CoreViewportConfigRecord r;
      if (change) get_table_record(table, index, &r);
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          // The two corners fill one array of four, the reverse of what record_to_list does with
          // them.
          case 10: r.corners[0] = n->value.point[0]; r.corners[1] = n->value.point[1]; return true;
          case 11: r.corners[2] = n->value.point[0]; r.corners[3] = n->value.point[1]; return true;
          case 12: r.centre[0] = n->value.point[0]; r.centre[1] = n->value.point[1]; return true;
          case 16: for (int i = 0; i < 3; ++i) r.direction[i] = n->value.point[i]; return true;
          case 17: for (int i = 0; i < 3; ++i) r.target[i] = n->value.point[i]; return true;
          case 40: r.height = n->value.real; return true;
          case 41: r.aspect = n->value.real; return true;
          case 42: r.lensLength = n->value.real; return true;
          case 43: r.frontClip = n->value.real; return true;
          case 44: r.backClip = n->value.real; return true;
          case 51: r.twist = n->value.real; return true;
          case 71: r.viewMode = n->value.int16; return true;
          default: return false;
        }
      });
      if (!ok) return fail(kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindAppName: {
      CoreAppNameRecord r;
      if (change) get_table_record(table, index, &r);
      // An application name has no fields beyond name and flags, so any further pair is an error;
      // a list without one passes.
      if (!each([](const TypedValue*) { return false; })) return fail(kAppErrorTableField);
      set_head(r);
      return store(&r);
    }
    case kTableKindBlock: {
      // Only a reference to another drawing is made or changed from a list: attached from its
      // path and placed, or read again, through the references' hook.
      std::string path;
      AppReferencePlacement placement;
      bool y_given = false, z_given = false;
      const int ok = each([&](const TypedValue* n) {
        switch (n->code) {
          case 1:
            if (!text_node(n)) return false;
            path = text_of(n);
            return true;
          case 10:
            for (int i = 0; i < 3; ++i) placement.point[i] = n->value.point[i];
            return true;
          case 41: placement.scale[0] = n->value.real; return true;
          case 42: placement.scale[1] = n->value.real; y_given = true; return true;
          case 43: placement.scale[2] = n->value.real; z_given = true; return true;
          case 50: placement.rotation = n->value.real; return true;
          default: return false;
        }
      });
      if (!ok) return fail(kAppErrorTableField);
      // Checked after the pairs, so an unknown code is reported before a missing reference flag.
      if (!(flags & 4) || !g_reference_attacher) return fail(kAppErrorNotReference);
      if (path.empty()) return fail(kAppErrorTableName);
      // The scales not given follow X, as the insertion's answers do.
      if (!y_given) placement.scale[1] = placement.scale[0];
      // With only an X scale of -2 given, Y becomes -2 but Z becomes 2, because Z takes the size
      // without the sign.
      if (!z_given) placement.scale[2] = std::fabs(placement.scale[0]);
      // The hook does all the work on the drawing, so this branch does not pass through store and
      // the record check is not called here. Its result is translated into the error codes of this
      // interface.
      switch (g_reference_attacher(name.c_str(), path.c_str(), placement, change)) {
        case kAppReferenceDone: return 1;
        case kAppReferenceFileMissing: return fail(kAppErrorTableName);
        case kAppReferenceNotReference: return fail(kAppErrorNotReference);
        case kAppReferenceBadPlacement: return fail(kAppErrorTableField);
        default: return fail(kAppErrorTableCheck);
      }
    }
    default:
      return fail(kAppErrorTableCheck);
  }
}

// Starts from the viewport's present view, lays the list's values over it, checks the result as a
// whole and only then sets it. A failure at any step leaves the viewport unchanged, and codes not
// given keep their present values.
int app_set_viewport_view(const TypedValue* list, int16_t viewport_number) {
  AppViewValues view;
  const AppEntityServices& s = g_app_entity_services;
  if (!s.viewport_view || !s.set_viewport_view || !s.viewport_view(viewport_number, &view))
    return fail(kAppErrorNoViewport);
  std::vector<int> seen;
  for (const TypedValue* n = list; n; n = n->next) {
    const int code = n->code;
    for (int s : seen)
      if (s == code) return fail(kAppErrorViewCodeTwice);
    seen.push_back(code);
    switch (code) {
      case 2:
        // The name is checked for its characters but is not used for the view.
        if (!text_node(n) || !check_name_characters(text_of(n), 0)) return fail(kAppErrorBadNameCharacters);
        break;
      case 70: break;
      case 10: view.centre[0] = n->value.point[0]; view.centre[1] = n->value.point[1]; break;
      case 11: view.direction = Vector3{n->value.point[0], n->value.point[1], n->value.point[2]}; break;
      case 12: view.target = Point3{n->value.point[0], n->value.point[1], n->value.point[2]}; break;
      case 40: view.height = n->value.real; break;
      case 42: view.lens_length = n->value.real; break;
      case 43: view.front_clip = n->value.real; break;
      case 44: view.back_clip = n->value.real; break;
      case 50: view.twist = n->value.real; break;
      case 71: view.view_mode = n->value.int16; break;
      // Accepted so that a list that has these codes is not refused, but their values have no
      // effect.
      case 13: case 41: break;
      default: return fail(kAppErrorViewCode);
    }
  }
  // The length of the view direction; a length of zero would leave no direction to look along.
  const double d = std::sqrt(view.direction.x * view.direction.x + view.direction.y * view.direction.y +
                             view.direction.z * view.direction.z);
  const bool perspective = (view.view_mode & 1) != 0;
  // The tests are written as negated comparisons because a comparison with NaN is false, so NaN is
  // refused too. A lens length of 0 passes, 1e6 does not. In the last test a view mode of 3 needs
  // a front clip above 0, while 19 (16 + 3) does not.
  if (!(view.height > 0.0) || !std::isfinite(view.height) || !(view.lens_length >= 0.0) ||
      !(view.lens_length < kLensLimit) || !(d > 0.0) || !std::isfinite(d) ||
      (perspective && (view.view_mode & 2) && view.front_clip <= 0.0 && !(view.view_mode & 16)))
    return fail(kAppErrorBadView);
  s.set_viewport_view(viewport_number, view);
  return 1;
}

// Returns the hook that was installed before, so a caller can put it back later. Null takes the
// hook out.
ReferenceAttacher set_app_reference_attacher(ReferenceAttacher attacher) {
  ReferenceAttacher previous = g_reference_attacher;
  g_reference_attacher = attacher;
  return previous;
}

// Works in the same way for the check that runs after a record has been stored.
TableRecordCheck set_app_table_record_check(TableRecordCheck check) {
  TableRecordCheck previous = g_record_check;
  g_record_check = check;
  return previous;
}

void reset_app_table_lists_state() {
  // All walks start again at the first record.
  for (int& i : g_next_index) i = 0;
  g_reference_attacher = nullptr;
  g_record_check = nullptr;
}
// Registers the reset with the program's state reset, so the cursors and hooks do not need to be
// cleared by hand.
TR_REGISTER_STATE_RESET(reset_app_table_lists_state, kResetRankProgram)

}  // namespace tracery
