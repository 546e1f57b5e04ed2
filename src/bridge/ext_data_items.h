#pragma once
// The command core's extended-data item lists: an entity's application data (group codes 1000
// and up) as typed items grouped per registered application, read and written one item at a
// time through a list header. The core names the application and layer of an item by table
// index; the list keeps record ids, so that an index is converted against the current
// database's tables when the item is put and back when it is read. A reference that names no
// record (any more) is dropped with a report, never handed on as a dangling index.
//
// A header that names a source object loads the object's extended data on first use
// (load_object_ext_data, the default of the load hook; tests may replace it).
//
// Entity records carry an entity's extended data in a stored form of their own, with the
// applications and layers named by table index (they travel with the drawing's tables): per
// application group its index (type byte 1, 16-bit index in the application-name table), then
// its items, each a type byte (code - 1000) and its value: 0 text (16-bit length, bytes),
// 2 control (byte), 3 layer (16-bit index in the layer table), 4 chunk (byte length, bytes),
// 5 handle (8 bytes), 10..13 point (three doubles), 40..42 real (double), 70 (16-bit),
// 71 (32-bit); little-endian.
//
// Provisional: the item filters and the public handle of the check report wait for the
// commands that use them (the check report is the object check's own record meanwhile).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

inline constexpr uint8_t kExtDataNoValue = 127;
inline constexpr int kExtDataTypeText = 0;
inline constexpr int kExtDataTypeAppName = 1;
inline constexpr int kExtDataTypeControl = 2;
inline constexpr int kExtDataTypeLayer = 3;
inline constexpr int kExtDataTypeChunk = 4;
inline constexpr int kExtDataTypeHandle = 5;
// At most this many bytes of extended data per entity.
inline constexpr int kMaxExtDataBytes = 16383;
// Bits of the header's state word.
inline constexpr uint16_t kExtDataEmptyForReaders = 1;
inline constexpr uint16_t kExtDataChanged = 2;

// One item in the core's form: the type is the group code - 1000.
struct ExtDataValue {
  uint8_t type = kExtDataNoValue;
  char* text = nullptr;       // type 0, owned (malloc)
  int16_t index = -1;         // types 1 and 3: a table index
  uint8_t control = 0;        // type 2: 0 open, 1 close
  int32_t chunkLength = 0;    // type 4
  uint8_t* chunk = nullptr;   // type 4, owned (malloc)
  uint8_t handle[8] = {};     // type 5
  double point[3] = {0, 0, 0};  // types 10..13
  double real = 0.0;          // types 40..42
  int16_t int16 = 0;          // type 70
  int32_t int32 = 0;          // type 71
};

// One item as the list keeps it: references as record ids.
struct ExtDataItem {
  int16_t code = 0;
  std::string text;
  std::vector<uint8_t> bytes;  // chunk, or the 8 handle bytes
  ObjectId id;
  double values[3] = {0, 0, 0};
  int32_t integer = 0;
};
// An application's group: its name record and its items.
struct ExtDataGroup {
  ObjectId app;
  std::vector<ExtDataItem> items;
};
struct ExtDataStore {
  std::vector<ExtDataGroup> groups;
};
struct ExtDataReader {
  size_t group = 0;
  size_t item = 0;
  int started = 0;
};

struct ExtDataItemList {
  ExtDataStore* list = nullptr;
  ObjectId source;  // the object the items come from; null for none
  ExtDataReader* reader = nullptr;
  uint16_t state = 0;
};

// The groups of the object's extended data appended to out: 1, or 0 when the id names no
// object (or memory runs out). Items the core list has no place for are reported and passed
// over; a damaged packed buffer is reported and what was read before it kept.
int load_object_ext_data(ObjectId source, ExtDataStore* out);
// The same from an extended-data list (model/objects/extended_data.h) held elsewhere, such as
// an entity record's own list; a null list appends nothing and answers 1.
class RuntimeObject;
int load_ext_data_list(const RuntimeObject* list, ExtDataStore* out);

// How a source's items are loaded (null: a source gives no list).
struct ExtDataObjectHooks {
  int (*load)(ObjectId source, ExtDataStore* out) = load_object_ext_data;
};
extern ExtDataObjectHooks g_ext_data_object_hooks;

void init_ext_data_list(ExtDataItemList* header);
void free_ext_data_list(ExtDataItemList* header);
int ensure_ext_data_list(ExtDataItemList* header);
int ensure_ext_data_reader(ExtDataItemList* header);
void rewind_ext_data_list(ExtDataItemList* header, ExtDataValue* out);
Status rewind_ext_data_list_keep(ExtDataItemList* header);
// Converts and appends the item, then frees the value. 0. A refused item is reported.
Status put_ext_data_item(ExtDataItemList* header, ExtDataValue* value);
int next_ext_data_group(ExtDataItemList* header, ExtDataValue* out);
int next_ext_data_item(ExtDataItemList* header, ExtDataValue* value);
// The stored size in bytes: 3 per application group plus each item's stored size.
int ext_data_item_count(const ExtDataItemList* header);
void free_ext_data_value(ExtDataValue* value);
int control_item_text(ExtDataValue* value);
int find_ext_data_type_name(const char* name);
uint8_t* copy_bytes_new(const uint8_t* data, size_t size);

// The group of the program's own application (kProgramAppName) of the source list copied into
// the target list, replacing the target's group of it: 1, or 0 when either list cannot be made
// or the source has no such group. The flag must be 0.
int copy_app_ext_data(ExtDataItemList* source, ExtDataItemList* target, int must_be_zero);
// Places the reader on the program's own group past its name item, so that the next read gives
// its first item: 1, or 0 for an empty list or one without that group. The flag must be 0.
int seek_app_ext_data(ExtDataItemList* header, int must_be_zero);

// The id of the program's own application record (application index 0) in the current
// database; null (after a report of a failing open) when there is none.
ObjectId program_app_id();

// The stored size of one item.
int ext_data_item_size(const ExtDataItem& item);

// The stored form of an extended-data list (model/objects/extended_data.h) for entity records:
// the byte count written into out (whole items only, at most capacity), 0 for an empty list, or
// -1 when the list is none. A group whose application has no index, or a layer item whose layer
// has none, is left out.
class RuntimeObject;
int encode_entity_ext_data(const RuntimeObject* list, uint8_t* out, int capacity);
// A new list of the current database from the stored form; null when the bytes hold no item of
// a known application. Damage ends the reading (what was read before is kept); an item of an
// application or layer index without a record is dropped.
RuntimeObject* decode_entity_ext_data(const uint8_t* bytes, int count);

// The load hook back to load_object_ext_data.
void reset_ext_data_items_state();

}  // namespace tracery
