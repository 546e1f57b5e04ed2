#pragma once
// Table records as group-code lists for applications: stepping through a named table of the
// drawing, looking a record up by name, making or changing a record from a list, and setting
// a viewport's view from a view record. Tables are named by their type names (LINETYPE, LAYER,
// TEXT_STYLE, VIEW, BLOCK, COORDINATE_SYSTEM, VIEWPORT_CONFIG, APP_NAME, DIMENSION_STYLE, GROUP).
// Every record list begins with 0 (the type name), 2 (the record's name) and 70 (its flags).
//
// A failed make or change leaves the table as it was: the list is checked before the record is
// stored, and a stored record that then fails the record check is taken back.
//
// A dimension style lists its 55 variables under their group codes in the order the style
// record files them (texts 3..7, reals 40..48 and 140..147, numbers 71..78 and 170..175,
// colours 176..178, 270..274, the text style's record name 340, 275, 280..288); reading leaves
// the current dimension settings as they are. Dimension styles are read only: a make or change
// is refused (87).
//
// A block record lists its base point (10), its path (1) when it refers to another drawing, and
// its block-begin entity (-2). Only a reference to another drawing (flag 4) is made or changed
// from a list: made, it is attached from its path and placed by a block reference; changed, it
// is read again from the path its record keeps. Any other block list, or any while no hook is installed, is refused (39); a
// reference without its path, or whose file is not found, gives 18. An
// anonymous block or dimension style reads and is found under its name with its index.
//
// The groups are read only (hidden ones are passed over): 70 holds 1 for an unnamed group and 2
// for a selectable one, 300 the description and 340 a new selection set of the live members.
#include <cstdint>

#include "platform/object_id.h"
#include "store/typed_values.h"

namespace tracery {

inline constexpr int16_t kAppErrorTableName = 18;
inline constexpr int16_t kAppErrorTableField = 19;
inline constexpr int16_t kAppErrorTableLinetype = 25;
inline constexpr int16_t kAppErrorNotReference = 39;
inline constexpr int16_t kAppErrorTableCheck = 87;
inline constexpr int16_t kAppErrorViewRefused = 92;
inline constexpr int16_t kAppErrorViewNumber = 93;
inline constexpr int16_t kAppErrorNoViewport = 94;
inline constexpr int16_t kAppErrorBadView = 95;
inline constexpr int16_t kAppErrorViewCode = 96;
inline constexpr int16_t kAppErrorViewCodeTwice = 97;

// The row of the type name, or -1 with g_app_error 18.
int app_table_type_index(const char* name);

// The next live record of the table from the walk's position (from record 0 with rewind), as a
// new list in *out (null at the end of the table): 1, or 0 for an unknown type (error 19).
int app_next_table_record(int rewind, const char* type_name, TypedValue** out);
// The live record of the name: 1 with the list in *out (null when there is none); 0 for an
// unknown type. With set_next the next step begins after it.
int app_find_table_record(const char* type_name, const char* name, int set_next, TypedValue** out);

// Makes (change 0) or changes (change 1) a record from a list: 70 the flags, then the type name
// (a text), then the record's pairs. 1, or 0 with g_app_error.
int app_make_table_record(const TypedValue* list, int change);

// Sets the view of the viewport of the number from a view record's pairs: 1, or 0 with
// g_app_error.
int app_set_viewport_view(const TypedValue* list, int16_t viewport_number);

// Where a reference made from a block list is placed: 10 the insertion point, 41..43 the X, Y
// and Z scales (Y as X and Z as X's magnitude when not given, X 1), 50 the rotation (0).
struct AppReferencePlacement {
  double point[3] = {0.0, 0.0, 0.0};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation = 0.0;
};
// What the reference hook's attach or reload came to.
inline constexpr int kAppReferenceDone = 0;
inline constexpr int kAppReferenceFileMissing = 1;  // error 18
inline constexpr int kAppReferenceNotReference = 2;  // error 39
inline constexpr int kAppReferenceBadPlacement = 3;  // error 19
inline constexpr int kAppReferenceFailed = 4;  // error 87

// Attaches and places (make) or reloads (change) the reference to another drawing of a block
// record: one of the results above. Installed by the references to other drawings; null
// refuses every block list.
using ReferenceAttacher = int (*)(const char* block_name, const char* path, const AppReferencePlacement& placement,
                                  int reload);
ReferenceAttacher set_app_reference_attacher(ReferenceAttacher attacher);

// The check a stored record (other than a block's) must pass: 1 when it passes. The audit's
// record check is installed; while none is, every record passes. A record that fails is taken back
// (the old one put back, a new one erased) and the make or change gives 87.
using TableRecordCheck = int (*)(int index, const ObjectId* table);
TableRecordCheck set_app_table_record_check(TableRecordCheck check);

void reset_app_table_lists_state();

}  // namespace tracery
