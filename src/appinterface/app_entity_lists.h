#pragma once
// Entities made and changed from group-code lists of applications. A list names its type with
// code 0 and gives the entity's values by group code; the maker fills the current-entity record
// from it through a per-type table of (code, operation, field) rows, checks it, completes it
// with defaults and appends it. Complex entities (a polyline with its vertices, a block
// reference with its attributes) and block definitions arrive as a series of lists, one part
// each; the maker keeps their state between the calls. The modifier applies a list that names
// an entity (code -1) to that entity and writes it back. Extended data (after the marker -3)
// replaces the groups of the applications the list names and keeps every other application's.
//
// Failures set g_app_error and leave the drawing as it was: a refused part of a complex entity
// or block definition leaves it open for the next list.
//
// The program's current properties, text placement, drawing and the hatches that follow an
// entity come through appinterface/app_entity_services.h.
//
// A shape names its glyph (code 2) in the loaded shape files. A dimension names its style by
// name (code 3, the current style when missing) and may name a block (code 2, "*D12" the
// anonymous block 12); on append it gets a new block of its own from the program's dimension
// generation. A block definition of a name that exists redefines that block at its end: the
// record keeps its place in the table, and a failure leaves the old definition whole. Types
// drawn through a reference's display overrides are refused (23) while those are pending.
#include <cstdint>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

// Error numbers of the maker and the modifier.
inline constexpr int16_t kAppErrorBadNameCharacters = 1;
inline constexpr int16_t kAppErrorBadTag = 22;
inline constexpr int16_t kAppErrorOverridesPending = 23;
inline constexpr int16_t kAppErrorWrongType = 24;
inline constexpr int16_t kAppErrorUnknownLayer = 25;
inline constexpr int16_t kAppErrorUnknownLinetype = 26;
inline constexpr int16_t kAppErrorBadColour = 27;
inline constexpr int16_t kAppErrorUnknownStyle = 28;
inline constexpr int16_t kAppErrorUnknownCode = 30;
inline constexpr int16_t kAppErrorSequenceEnd = 32;
inline constexpr int16_t kAppErrorWrongHandle = 33;
inline constexpr int16_t kAppErrorLockedLayer = 35;
inline constexpr int16_t kAppErrorBadType = 36;
inline constexpr int16_t kAppErrorMisplaced = 37;
inline constexpr int16_t kAppErrorEndInComplex = 38;
inline constexpr int16_t kAppErrorFlagsTwice = 40;
inline constexpr int16_t kAppErrorNameTwice = 41;
inline constexpr int16_t kAppErrorZeroExtrusion = 42;
inline constexpr int16_t kAppErrorNoBlockName = 43;
inline constexpr int16_t kAppErrorNoBlockFlags = 44;
inline constexpr int16_t kAppErrorAnonymousMismatch = 45;
inline constexpr int16_t kAppErrorBlockNotMade = 46;
inline constexpr int16_t kAppErrorMissingCode = 47;
inline constexpr int16_t kAppErrorBadExtData = 48;
inline constexpr int16_t kAppErrorBraces = 49;
inline constexpr int16_t kAppErrorNoApplication = 50;
inline constexpr int16_t kAppErrorExtDataTooLarge = 51;
inline constexpr int16_t kAppErrorApplicationTwice = 53;
inline constexpr int16_t kAppErrorViewport = 54;
inline constexpr int16_t kAppErrorBadBlockFlags = 55;
inline constexpr int16_t kAppErrorErased = 17;
inline constexpr int16_t kAppErrorMeshBits = 103;

// Results of the maker.
inline constexpr int kMakeDone = 0;
inline constexpr int kMakeFailed = 1;
inline constexpr int kMakeOpen = 2;

// The house names of the entity types (code 0), and the type of a name (0 for none).
const char* app_entity_type_name(int type);
int app_entity_kind_of_name(const char* name);

// Makes one entity (or one part of a complex entity or block definition) from the list: 0 made
// (*made the new entity, or the header of the complex entity it completes), 2 while a complex
// entity or block definition waits for more lists, 1 failed with g_app_error.
int app_make_entity_from_list(const TypedValue* list, ObjectId* made);
// Abandons an open complex entity or block definition (the parts made are erased) and resets
// the maker: at the end of a drawing session or of the application.
void app_reset_maker();
// Forgets the maker's state without touching the drawing: the drawing session ended.
void app_forget_maker();
// 1 while a complex entity or block definition is open.
int app_maker_open();

// The entity's group-code list: -1 its name, 0 its type, 5 handle, 8 layer, 6 linetype, 62
// colour, the common values that differ from their defaults, its fields by the type's rows, and
// after -3 the extended data of the applications whose names match one of the patterns (none
// without patterns). 0 with *out (a new list), 1 with g_app_error.
int app_entity_to_list(ObjectId entity, const char* const* patterns, int pattern_count, TypedValue** out);

// Applies a list that names an entity (code -1) to it: 0 changed, 1 failed with g_app_error.
int app_modify_entity(const TypedValue* list);
// The size in bytes that the entity's extended data takes once the list's extended data (from
// its marker -3) is applied to it: 0 with *size, 1 failed with g_app_error. Nothing is stored.
int app_ext_data_size(ObjectId entity, const TypedValue* list, int* size);
// The room left for extended data on the entity: 16383 less what it holds.
int app_ext_data_room(ObjectId entity);

void reset_app_entity_lists_state();

}  // namespace tracery
