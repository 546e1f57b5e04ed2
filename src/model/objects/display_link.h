#pragma once
// Entity display links: the small record that ties an entity to the display files of the
// viewports. Its sequence number indexes one 32-bit slot per entity in every viewport's
// display-index stream (the slot holds the entity's position in that viewport's display file);
// the fixed sheet viewport has no index stream, so the entity's position there is kept in the
// link itself. The long form adds display flags, two words and the entity's extents in the
// storage mode chosen at start (none, six 16-bit values, or six 32-bit values).
//
//   word 0   bits 0..28 the sequence number; 0x20000000 a display flag set from the display
//            info; 0x40000000 a display flag copied from the current-entity record;
//            0x80000000 the long form
//   word 1   the display position in the sheet viewport
//   word 2   long form: a word with a flag in bit 0
//   word 3   long form: a word with a flag in bit 0
//   then     long form: the extents in the mode's form
//
// Short links (8 bytes) come from the module heap, long links from a pool whose element size
// is the mode's (16, 28 or 40 bytes). In-process only: links are never written to a file in
// this form (the pager writes link_paged_size bytes and reads them back in the same run).
#include <cstddef>
#include <cstdint>

#include "store/status.h"

namespace tracery {

struct Stream;
struct ViewportRecord;
struct MemoryPool;

inline constexpr uint32_t kLinkSequenceMask = 0x1FFFFFFFu;
inline constexpr uint32_t kLinkInfoFlag = 0x20000000u;
inline constexpr uint32_t kLinkRecordFlag = 0x40000000u;
inline constexpr uint32_t kLinkLong = 0x80000000u;

inline constexpr size_t kShortLinkSize = 8;

struct DisplayLink {
  uint32_t flags;           // word 0
  uint32_t sheet_position;  // word 1

  uint32_t sequence() const { return flags & kLinkSequenceMask; }
  bool isLong() const { return (flags & kLinkLong) != 0; }
};

struct LongDisplayLink : DisplayLink {
  uint32_t word2;
  uint32_t word3;
  // The extents follow in the mode's form.
};
static_assert(sizeof(DisplayLink) == kShortLinkSize);
static_assert(sizeof(LongDisplayLink) == 16);

// The extents as the display computes them: minimum x, y, z, then maximum x, y, z.
struct DisplayExtents {
  int32_t min[3];
  int32_t max[3];
};

// Extents storage modes.
inline constexpr int kExtentsNone = 0;
inline constexpr int kExtentsHigh16 = 1;  // the high 16 bits of each value
inline constexpr int kExtentsFull = 2;

// The box that entities without stored extents report: the empty box, every minimum above
// every maximum. The mode-1 defaults are its high halves.
extern const DisplayExtents g_default_display_extents;

// The mode and the pool element size; the pool, null before start_display_links.
extern int g_display_link_mode;
extern size_t g_display_link_size;
extern MemoryPool* g_display_link_pool;

// Creates the pool of long links once (nothing when it exists): mode 0, 1, 2 gives the element
// size 16, 28, 40; another mode is an assertion and keeps the previous mode and size. A pool
// that cannot be made is an assertion.
void start_display_links(int mode);
// Checks and destroys the pool: 1 when the check finds a problem (message 697:12 names the
// module; the pool is kept), else 0. Nothing but 0 without a pool.
int end_display_links();

// A long link with the next sequence number, words 1..3 zero and the mode's default extents;
// null when the pool cannot give one (or before start_display_links).
LongDisplayLink* new_long_link();
// A short link from the module heap, started as init_short_link does; null when out of memory.
DisplayLink* new_short_link();
// Takes the next sequence number, clears word 1 and writes 0 into the link's slot of every
// viewport but the sheet viewport.
void init_short_link(DisplayLink* link);
// The same, and then the link is long (words 2 and 3 zero, the mode's default extents). The
// link must have the pool's size.
void init_long_link(DisplayLink* link);
// A long link back to the pool, a short one to the heap; null does nothing.
void free_link(DisplayLink* link);

// The value in the link's slot of a viewport, and its write. The viewport must have an index
// stream (asserted: the read then gives 0 and the write does nothing); a seek or transfer
// failure on the stream is fatal, as the display cannot go on without its index.
uint32_t read_link_slot(const DisplayLink* link, const ViewportRecord* viewport);
void write_link_slot(const DisplayLink* link, const ViewportRecord* viewport, uint32_t value);

// The bytes the pager writes for the link: the mode's size when long, else 8.
size_t link_paged_size(const DisplayLink* link);
// A new link of the source's form with the source's bytes (a long one from the pool without
// defaults): 0, or 6 when out of memory (*out is then null).
Status copy_link_in(const DisplayLink* source, DisplayLink** out);

// The extents of a link in the current mode: the stored ones of a long link, else the default
// box. Mode 1 gives minimums with their low 16 bits clear and maximums with them set.
void read_link_extents(const DisplayLink* link, DisplayExtents* box);
// Stores the extents into a long link (nothing for a short link or in mode 0).
void write_link_extents(DisplayLink* link, const DisplayExtents* box);

// The process-wide sequence counter.
void reset_link_sequence();
uint32_t current_link_sequence();
uint32_t next_link_sequence();  // the current value; the counter advances

// How links reach the viewports. The display keeps each viewport's display-index stream and
// the fixed sheet viewport (recognised by its address); it installs them here. Without an
// index-stream source no viewport has a stream.
using ViewportIndexStreamOf = Stream* (*)(const ViewportRecord* viewport);
void set_display_index_access(ViewportIndexStreamOf stream_of, const ViewportRecord* sheet_viewport);
const ViewportRecord* sheet_viewport();

// Destroys the pool (whatever it holds) and puts the mode, counter and access back as at
// start-up.
void reset_display_link_state();

}  // namespace tracery
