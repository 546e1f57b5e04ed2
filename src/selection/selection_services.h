#pragma once
// Object selection's services to the lists below it: the selection filters with their
// rejection counts, reached by the disk-backed lists through their filter hooks
// (foundation/disk_list.h), and the closing of the two selection lists kept there.
//
// The filters here are a table that the selection code fills: each filter owns one bit of the
// mask (bits 0 to 14) and is asked whether an entity passes. The full selection code replaces
// this table with its own filters (layers, types, properties) when it is built.
#include "foundation/disk_list.h"
#include "foundation/object_id.h"

namespace tracery {

inline constexpr int kSelectionFilterSlots = 15;

// Installs the filter pass below into the disk-backed lists' selection filter hooks. Start-up
// calls it; registering a filter calls it too, so that a filter always takes effect.
void install_selection_filter_hooks();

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
