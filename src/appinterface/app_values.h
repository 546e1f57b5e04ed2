#pragma once
// Typed values exchanged with applications: the plain value lists (type code 5000 + the item's
// tag) read from and written to the exchange items, and the entity names handed to
// applications. A name travels as a 32-bit number of this session's name table and a check word
// (the number XOR two key words of the session); the program never hands out or trusts an
// address. The nodes are the typed value nodes of the object core.
#include <cstdint>

#include "foundation/object_id.h"
#include "objectdb/typed_values.h"

namespace tracery {

inline constexpr int16_t kTypeCodeBase = 5000;

// The interface's error number, readable by applications.
extern int16_t g_app_error;
inline constexpr int16_t kAppErrorBadName = 2;
inline constexpr int16_t kAppErrorNoEntity = 5;
// Provisional number of the error of a request whose items are damaged.
inline constexpr int16_t kAppErrorDamagedRequest = 120;

// Takes new key words (a drawing session starts): names handed out before no longer pass.
void start_name_session(uint32_t key0, uint32_t key1);
// The 8-byte name of an id: number and check word.
void app_name_of(ObjectId id, int32_t* number, int32_t* check);
// 1 when the check word matches the number; else g_app_error 2 and 0.
int app_name_check(int32_t number, int32_t check);
// 0 with the id when the name passes and names an entity that still exists; else 1 with
// g_app_error 2 or 5.
int app_name_valid(int32_t number, int32_t check, ObjectId* id);

// Fills a node from one plain item; the item's tag, or 0 (node type 5000) for a tag it does not
// take.
int app_item_to_node(int index, TypedValue* node);
// Reads all items of the current request from item 0 into one list: 100 with *list (null for an
// empty list), or kItemLinkFailed / kItemDamaged with nothing kept.
int app_items_to_list(TypedValue** list);
// Writes a plain list as reply items from the cursor on, ending with a tag-0 item; 0 or -1.
int app_list_to_items(const TypedValue* first);

}  // namespace tracery
