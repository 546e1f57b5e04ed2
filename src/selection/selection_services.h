#pragma once
// What the lower layers need of object selection: the two global selection lists and the
// selection filters with their rejection counts.
//
// The filters here are a table that the selection code fills: each filter owns one bit of the
// mask (bits 0 to 14) and is asked whether an entity passes. The full selection code replaces
// this table with its own filters (layers, types, properties) when it is built.
#include "foundation/disk_list.h"
#include "objectdb/object_id.h"

namespace tracery {

// The selection being made and the one made before it. Their entries name viewport sets, so
// both must be empty before the sets are freed.
extern TempList g_current_selection;
extern TempList g_previous_selection;

// Mask bits beyond the filter bits.
inline constexpr int kFilterCountRejects = 0x8000;  // count each rejection against its filter
inline constexpr int kFilterBracket = 0x10000;      // the caller brackets the pass (see below)
inline constexpr int kSelectionFilterSlots = 15;

// Non-zero when the entity passes.
using SelectionFilter = int (*)(int entity_flags, ObjectId entity);

// Installs (a null filter removes) the filter of a bit; the name appears in the rejection
// report. 0, or -1 for a bit outside 0 to 14.
int register_selection_filter(int bit, const char* name, SelectionFilter filter);

// Non-zero when the entity passes every installed filter whose bit is in the mask. With
// kFilterCountRejects the first filter that rejects it counts one rejection.
int run_selection_filters(int mask, int entity_flags, ObjectId entity, int reserved);

// A bracketed pass: begin clears the rejection counts; end prints one line for each filter that
// rejected anything, with message (164, 14) for one entity or (164, 15) with the number, and
// clears the counts.
void begin_selection_filter_pass();
void end_selection_filter_pass();
int selection_filter_rejects(int bit);

// Closes both selection lists and removes every filter.
void reset_selection_services_state();

}  // namespace tracery
