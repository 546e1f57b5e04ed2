#pragma once
// Selection filters: a command says with a bit mask which objects it can work on, and every
// object that a selection or a pick finds passes through run_selection_filters, which asks the
// tests chosen by the mask in bit order and stops at the first that refuses. Refusals are
// counted per filter and reported once per selection step, or at once for single picks.
//
// Bits and their tests (the masks the commands pass keep these meanings):
//   0x0001 the entity lies in the current construction plane
//   0x0010 viewport entities only
//   0x0020 the entity's layer is not locked
//   0x0080 the entity lies in the current space
//   0x0100 not the sheet's own viewport
//   0x0400 no block references with rows or columns
//   0x0800 no references to external or dependent blocks
//   0x1000 block references scaled alike in x, y and z
//   0x2000 block references, complex entities and object-only entities
//   0x4000 viewport entities whose viewport is on
// Bits 1, 2, 3, 6 and 9 have no test (they accept). The default mask of editing is 0x1a0.
#include <cstdint>

#include "foundation/entity_record.h"
#include "platform/object_id.h"

namespace tracery {

inline constexpr int kSelectionFilterSlots = 15;
inline constexpr int kFilterPlane = 0x1, kFilterViewportOnly = 0x10, kFilterLayerUnlocked = 0x20;
inline constexpr int kFilterCurrentSpace = 0x80, kFilterNotSheetViewport = 0x100, kFilterNoArrays = 0x400;
inline constexpr int kFilterNoExternalBlocks = 0x800, kFilterUniformScale = 0x1000;
inline constexpr int kFilterReferenceTypes = 0x2000, kFilterViewportOn = 0x4000;
inline constexpr int kDefaultSelectionMask = 0x1a0;
// Beside the filter bits: count refusals, report a refusal at once.
inline constexpr int kFilterCount = 0x8000;
inline constexpr int kFilterReportAtOnce = 0x10000;

// While non-zero each filter pass keeps the entity cursor as it found it (the tests make the
// entity current).
extern int g_filter_walker_on;
// While non-zero the layer tests keep the state of the layer asked last (set by a selection step,
// during which layers do not change); reset_filter_counts forgets it.
extern int g_filter_layer_cache_on;
// Non-zero: every block reference passes the uniform-scale test.
extern int16_t g_uniform_scale_override;
// Scale factors whose magnitude is below this count as zero.
inline constexpr double kZeroScaleTolerance = 1e-10;

// 1 when the entity passes every test of the mask. The record is the cursor's head data of the
// entity with its layer index filled in (null: both are read here); owner is the complex entity
// of a sub-entity (may be null).
int run_selection_filters(int mask, const EntityCoreRecord* record, ObjectId id, ObjectId owner);
int run_selection_filters_entry(int mask, const EntityCoreRecord* record, ObjectId id, ObjectId owner);
// Zeroes the refusal counts.
void reset_filter_counts();
// One line per filter that refused anything: 164:14 for one object, 164:15 with the number.
void report_filter_counts();
int selection_filter_refusals(int bit);

// 1 when the current entity lies in the current construction plane.
int current_thickness_vector();
int entity_plane_test(const EntityCoreRecord* record, ObjectId id, ObjectId owner);
// 0 only for a viewport entity that is no part of a complex entity.
int viewport_entity_filter(const EntityCoreRecord* record, ObjectId id, ObjectId owner);
double manhattan_distance(double x1, double y1, double x2, double y2);

// The disk-backed lists reach the filters through their hooks (foundation/disk_list.h). Start-up
// installs them; registering a filter installs them too.
void install_selection_filter_hooks();
// Replaces the test of a row by one that sees only the entity's flags and id (a null test puts
// the row's own test back); the name appears in the refusal report. 0, or -1 for a bit outside
// 0 to 14.
using SelectionFilter = int (*)(int entity_flags, ObjectId entity);
int register_selection_filter(int bit, const char* name, SelectionFilter filter);
// The refusal count of a row (the form the disk-backed lists' tests read).
int selection_filter_rejects(int bit);
// 1 when a registered test stands in for the row of the bit.
int selection_filter_replaced(int bit);

void reset_selection_filters_state();

}  // namespace tracery
