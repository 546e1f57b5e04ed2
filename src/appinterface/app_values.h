#pragma once
// Typed values exchanged with applications: the plain value lists (type code 5000 + the item's
// tag) read from and written to the exchange items, and the entity names handed to
// applications. A name travels as a 32-bit number of this session's name table and a check word
// (the number XOR two key words of the session); the program never hands out or trusts an
// address. The nodes are the typed value nodes of the object core.
#include <cstdint>
#include <cstring>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

inline constexpr int16_t kTypeCodeBase = 5000;

// The interface's error number, readable by applications.
extern int16_t g_app_error;
inline constexpr int16_t kAppErrorBadName = 2;
inline constexpr int16_t kAppErrorNoEntity = 5;
// The error of a request whose items are damaged. Provisional: our own number until the
// interface's full list of error numbers is built with the rest of the application interface.
inline constexpr int16_t kAppErrorDamagedRequest = 120;

// Takes new key words (a drawing session starts): names handed out before no longer pass.
void start_name_session(uint32_t key0, uint32_t key1);
// The 8-byte name of an id: number and check word.
void app_name_of(ObjectId id, int32_t* number, int32_t* check);
// The check word that goes with a number handed out in this session (entity and set names).
int32_t app_check_word(int32_t number);
// 1 when the id names an entity of the drawing that opens and is not erased.
int app_entity_is_live(ObjectId id);
// 1 when the check word matches the number; else g_app_error 2 and 0.
int app_name_check(int32_t number, int32_t check);
// 0 with the id when the name passes and names an entity that still exists; else 1 with
// g_app_error 2 or 5.
int app_name_valid(int32_t number, int32_t check, ObjectId* id);
// The same, but an erased entity passes too (the requests that restore or refuse erased
// entities by their own error number).
int app_name_valid_any(int32_t number, int32_t check, ObjectId* id);
// The same for any object of the drawing (dictionaries and the other objects that are no
// entities too): it must open and not be erased.
int app_object_name_valid(int32_t number, int32_t check, ObjectId* id);

// Fills a node from one plain item; the item's tag, or 0 (node type 5000) for a tag it does not
// take.
int app_item_to_node(int index, TypedValue* node);
// Reads all items of the current request from item 0 into one list: 100 with *list (null for an
// empty list), or kItemLinkFailed / kItemDamaged with nothing kept.
int app_items_to_list(TypedValue** list);
// Writes a list as reply items from the cursor on, ending with a tag-0 item; group-code nodes
// go out as group-code items. 0 or -1.
int app_list_to_items(const TypedValue* first);

// ---- Group-code items ------------------------------------------------------------------------
// A group-code item's tag is the code with bit 0x1000 (object data, codes 0..999) or 0x5000
// (extended data: code - 1000); a 3D point adds 0x2000; entity names -1 and -2 carry the
// negative-code bit; the extended-data marker -3 and the operator texts -4 have tags 0x1803 and
// 0x1804. Texts, reals, points, shorts, longs (code 1071 too), binary chunks (a 16-bit count
// below 128 and the bytes), names (number and check word) travel as the code's class says.

// The item tag of a group code.
int16_t app_group_tag(int code, int point3);
// Writers of one group-code item at the next free items (the buffer is sent first when it is
// full): 0, -1 when the link failed, -2 for a chunk of 128 bytes or more.
int app_put_text_item(int code, const char* text);
int app_put_binary_item(int code, const uint8_t* bytes, int count);
int app_put_real_item(int code, double value);
int app_put_point2_item(int code, double x, double y);
int app_put_point3_item(int code, const double point[3]);
int app_put_short_item(int code, int16_t value);
int app_put_long_item(int code, int32_t value);
int app_put_name_item(int code, int32_t number, int32_t check);
// Reads the group-code items from the index (fetched: the item at the index is already read;
// else the cursor moves there and fetches it) into a list that begins with a -1 node holding the
// name's 8 bytes when a name node is given. Items of codes without a value class are dropped.
// The item that ends the list (tag 0 or no group code) is left unread. 100 with *list, or
// kItemLinkFailed / kItemDamaged with nothing kept.
int app_items_to_group_list(const TypedValue* name, int fetched, int index, TypedValue** list);

}  // namespace tracery
