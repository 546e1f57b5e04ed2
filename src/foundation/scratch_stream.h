#pragma once
// The scratch page stream: one work file per run, opened in the first start-up stage and closed
// at exit, used as a paged store of fixed regions. Each region's owner keeps a 32-bit base offset
// and reads and writes blocks at base + offset; the header-variable defaults and descriptors, the
// audit's per-table record buffers and the undo journal keep their blocks here.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

// The largest offset + length that start-up accepts for the scratch stream.
constexpr int32_t kScratchLimit = 1000000000;
// Base name of the scratch work file (the work-file extension is added when it is opened).
constexpr const char* kScratchBaseName = "scratch";

extern Stream* g_scratch_stream;   // the open scratch stream, or null
extern int32_t g_scratch_limit;    // largest base + offset + length accepted; 0 until laid out
// How many transfers had to move the stream to another position since it was opened; a walk
// that passes each result back as the next offset moves it only once.
extern long long g_scratch_repositions;

// Creates the scratch stream as a work stream and keeps it (asserts it is not open yet).
Stream* open_scratch_stream();
// Closes and removes the scratch stream; nothing when it is not open.
void close_scratch_stream();

// Reads (write_flag 0) or writes (write_flag non-zero) one block of length bytes at
// base + offset and returns offset + length, so that a caller walks a region by passing the
// result back as the next offset. Bad arguments and a block beyond g_scratch_limit are
// assertions, and such a block is not transferred; a failed seek, a short read or a short
// write is a fatal error.
int32_t scratch_page_io(int write_flag, int32_t base, int32_t offset, int32_t length, void* buffer);

// One region of the scratch stream: the owner's base variable and the callback that fills the
// region and returns its size in bytes (null: the region takes no room).
using ScratchSizeCallback = int32_t (*)();
struct ScratchRegionSlot {
  int32_t* base;
  ScratchSizeCallback size;
};

// Sets g_scratch_limit to kScratchLimit, then walks the slots in order: each base gets the
// running total and the total grows by what the slot's callback returns. Call after
// open_scratch_stream, since the callbacks write their regions. Returns the total.
int32_t layout_scratch_regions(const ScratchRegionSlot* slots, size_t count);

// Closes the scratch stream and puts the state back as at start-up.
void reset_scratch_stream_state();

}  // namespace tracery
