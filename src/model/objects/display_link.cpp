/*
 * Hands out display links from two stores, a pool for the long form and the module heap for the
 * short one, and moves slot values and extents for them. A link takes its number from one
 * process-wide counter; that number picks the link's four bytes in a viewport's index stream, so
 * slot access works from the link and the viewport alone. The storage mode is set before the pool
 * is made and governs how the bytes behind a long link are read, so it has to stay fixed while
 * such links live. Slot access also needs the stream source installed by set_display_index_access.
 */
#include "model/objects/display_link.h"

#include <climits>
#include <cstring>

#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "store/module_memory.h"
#include "platform/object_memory.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kLinkMessageGroup = 697;
constexpr int kLinkPoolLeftMessage = 12;  // "%s: memory pool still in use"
constexpr const char* kModuleName = "display_link";
constexpr const char* kPoolLeftFallback = "%s: memory pool still in use\n";
// Failures on a viewport's display-index stream (one %u: the slot).
constexpr int kIndexSeekMessage = 40;
constexpr int kIndexReadMessage = 41;
constexpr int kIndexWriteMessage = 42;
constexpr const char* kIndexFailureFallback = "display index: transfer of slot %u failed";

// Indexed by mode: the 16-byte long link alone, then with six 16-bit values (16 + 12 = 28) or six
// 32-bit values (16 + 24 = 40). Element size and extents layout must change together.
constexpr size_t kLinkSizeOfMode[3] = {16, 28, 40};
constexpr size_t kExtentsOffset = sizeof(LongDisplayLink);
constexpr size_t kPoolChunkBytes = 32768;

uint32_t g_link_sequence = 0;
// Null until the display installs its access. index_stream then finds no stream for any viewport,
// and slot reads and writes end in an assertion.
ViewportIndexStreamOf g_index_stream_of = nullptr;
const ViewportRecord* g_link_sheet_viewport = nullptr;

uint8_t* extents_bytes(DisplayLink* link) { return reinterpret_cast<uint8_t*>(link) + kExtentsOffset; }
const uint8_t* extents_bytes(const DisplayLink* link) {
  return reinterpret_cast<const uint8_t*>(link) + kExtentsOffset;
}

// Mode-1 values are the high halves of the six extents, minimums first.
void pack_high_halves(const DisplayExtents& box, uint16_t out[6]) {
  // The cast to unsigned comes before the shift so that negative values keep their bit pattern: -1
  // is stored as 0xFFFF. A value of 0x00012345 is stored as 1.
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<uint16_t>(static_cast<uint32_t>(box.min[i]) >> 16);
    out[3 + i] = static_cast<uint16_t>(static_cast<uint32_t>(box.max[i]) >> 16);
  }
}

// Rounds outward, so the box that comes back contains the one packed, provided that one was not
// empty. A minimum and a maximum of 0x00012345 return as 0x00010000 and 0x0001FFFF; a minimum of
// -1 returns as -65536. Each side moves by at most 65535.
void unpack_high_halves(const uint16_t in[6], DisplayExtents* box) {
  for (int i = 0; i < 3; ++i) {
    box->min[i] = static_cast<int32_t>(static_cast<uint32_t>(in[i]) << 16);
    box->max[i] = static_cast<int32_t>((static_cast<uint32_t>(in[3 + i]) << 16) | 0xFFFFu);
  }
}

void store_default_extents(DisplayLink* link) {
  if (g_display_link_mode == kExtentsHigh16) {
    uint16_t halves[6];
    pack_high_halves(g_default_display_extents, halves);
    std::memcpy(extents_bytes(link), halves, sizeof halves);
  } else if (g_display_link_mode == kExtentsFull) {
    std::memcpy(extents_bytes(link), &g_default_display_extents, sizeof g_default_display_extents);
  }
}

// Stream* of a viewport, null when it has none.
Stream* index_stream(const ViewportRecord* viewport) {
  // The sheet viewport is turned away here, before the source is asked, because its position lives
  // in the link's word 1.
  if (!viewport || !g_index_stream_of || viewport == g_link_sheet_viewport) return nullptr;
  return g_index_stream_of(viewport);
}

[[noreturn]] void index_failure(int message, const DisplayLink* link) {
  const char* format = lookup_message(kLinkMessageGroup, message);
  // The looked-up text is used as a format only when it has exactly the one conversion that the
  // argument below matches; otherwise the built-in text takes its place.
  if (!format_has_one_conversion(format, 'u')) format = kIndexFailureFallback;
  fatal_error(format, static_cast<unsigned>(link->sequence()));
}

void seek_slot_or_die(Stream* stream, const DisplayLink* link) {
  // Slots are four bytes wide and unheaded: sequence 5 starts at byte 20. The highest sequence,
  // 0x1FFFFFFF, gives 2147483644, which still fits a signed 32-bit offset.
  const long long offset = static_cast<long long>(link->sequence()) * 4;
  if (stream_seek(stream, offset, 0) != 0) index_failure(kIndexSeekMessage, link);
}

// Writes 0 into the link's slot of every viewport but the sheet one. The walk moves the
// current viewport, as every walk over the viewports does, and puts it back.
void clear_slots_in_all_views(const DisplayLink* link) {
  ViewportRecord* saved = g_current_viewport;
  for (g_current_viewport = g_viewport_list; g_current_viewport;
       g_current_viewport = g_current_viewport->next_viewport) {
    // write_link_slot would assert on the sheet viewport, which has no stream. Every other
    // viewport in the list must have one when a link is started.
    if (g_current_viewport == g_link_sheet_viewport) continue;
    write_link_slot(link, g_current_viewport, 0);
  }
  g_current_viewport = saved;
}

}  // namespace

// Growing this box by minimum and maximum with a first point yields exactly that point, so no
// separate "empty" flag is needed.
const DisplayExtents g_default_display_extents = {{INT32_MAX, INT32_MAX, INT32_MAX},
                                                  {INT32_MIN, INT32_MIN, INT32_MIN}};
int g_display_link_mode = kExtentsNone;
size_t g_display_link_size = kLinkSizeOfMode[0];
MemoryPool* g_display_link_pool = nullptr;

void start_display_links(int mode) {
  // An existing pool keeps its mode even when another is asked for: its elements have the old
  // size, and their extents would be misread under a new mode.
  if (g_display_link_pool) return;
  if (mode < kExtentsNone || mode > kExtentsFull) {
    report_assertion("mode >= 0 && mode <= 2", __FILE__, __LINE__);
  } else {
    g_display_link_mode = mode;
    g_display_link_size = kLinkSizeOfMode[mode];
  }
  // Reached after a bad mode as well, so the pool is then made with the size already in force.
  g_display_link_pool = pool_create(g_display_link_size, 1, kPoolChunkBytes);
  TR_ASSERT(g_display_link_pool);
}

int end_display_links() {
  if (!g_display_link_pool) return 0;
  // Links still handed out belong to live entities: freeing the pool under them would leave
  // the entities pointing into freed memory, so such a pool stays, as a damaged one does.
  const bool damaged = pool_check(g_display_link_pool) != 0;
  // At the program's end the drawing's entities may be left whole for the process to give back
  // with their links: nothing to say then.
  if (!damaged && g_databases_kept_at_exit && pool_live_count(g_display_link_pool) != 0) return 0;
  // The quiet return above covers only an undamaged pool at exit; damage is reported in either
  // case. The pool pointer stays set here, so links can still be freed and a later call checks
  // again.
  if (damaged || pool_live_count(g_display_link_pool) != 0) {
    const char* format = lookup_message(kLinkMessageGroup, kLinkPoolLeftMessage);
    if (!format_has_one_conversion(format, 's')) format = kPoolLeftFallback;
    print_message(format, kModuleName);
    return 1;
  }
  pool_destroy(g_display_link_pool);
  g_display_link_pool = nullptr;
  return 0;
}

LongDisplayLink* new_long_link() {
  if (!g_display_link_pool) return nullptr;
  auto* link = static_cast<LongDisplayLink*>(pool_alloc(g_display_link_pool));
  if (!link) return nullptr;
  // Clears the whole element, extents area included, so the size must be that of the current mode
  // and not of the struct.
  std::memset(static_cast<void*>(link), 0, g_display_link_size);
  // The number is masked first so that a counter grown past 29 bits cannot set the flag bits above
  // it. Unlike init_long_link, this function writes nothing to the index streams.
  link->flags = (next_link_sequence() & kLinkSequenceMask) | kLinkLong;
  store_default_extents(link);
  return link;
}

DisplayLink* new_short_link() {
  auto* link = static_cast<DisplayLink*>(module_alloc(kShortLinkSize));
  if (!link) return nullptr;
  link->flags = 0;
  init_short_link(link);
  return link;
}

void init_short_link(DisplayLink* link) {
  if (!link) {
    report_assertion("link", __FILE__, __LINE__);
    return;
  }
  link->flags = next_link_sequence() & kLinkSequenceMask;
  link->sheet_position = 0;
  // Must follow the assignment of flags, since the slot to clear is found from the new sequence
  // number.
  clear_slots_in_all_views(link);
}

void init_long_link(DisplayLink* link) {
  init_short_link(link);
  // The null case has already been asserted by init_short_link, so it just returns.
  if (!link) return;
  auto* long_link = static_cast<LongDisplayLink*>(link);
  long_link->word2 = 0;
  long_link->word3 = 0;
  // Added after the short start, which overwrites word 0. From here on free_link gives the link to
  // the pool, so a link from the heap must not be passed in.
  long_link->flags |= kLinkLong;
  store_default_extents(long_link);
}

void free_link(DisplayLink* link) {
  if (!link) return;
  // The long bit alone tells which store the memory came from; it must keep its value from
  // allocation to release.
  if (link->isLong()) {
    if (g_display_link_pool) {
      pool_free(g_display_link_pool, link);
    } else {
      report_assertion("g_display_link_pool", __FILE__, __LINE__);
    }
  } else {
    module_free(link);
  }
}

uint32_t read_link_slot(const DisplayLink* link, const ViewportRecord* viewport) {
  Stream* stream = index_stream(viewport);
  if (!stream || !link) {
    report_assertion("viewport index stream", __FILE__, __LINE__);
    return 0;
  }
  seek_slot_or_die(stream, link);
  uint8_t bytes[4];
  const size_t got = read_records(bytes, 1, sizeof bytes, stream);
  if (got != sizeof bytes) {
    // A slot at or past the end of the index was never written: the entity has no place in that
    // view's display file yet (a view made after the entity, for one). Only a failed read is fatal.
    if (!stream_error(stream)) return 0;
    index_failure(kIndexReadMessage, link);
  }
  // Slots are kept low byte first whatever the machine's byte order, matching write_link_slot: the
  // bytes 04 03 02 01 read as 0x01020304.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void write_link_slot(const DisplayLink* link, const ViewportRecord* viewport, uint32_t value) {
  Stream* stream = index_stream(viewport);
  if (!stream || !link) {
    report_assertion("viewport index stream", __FILE__, __LINE__);
    return;
  }
  seek_slot_or_die(stream, link);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  if (write_records(bytes, 1, sizeof bytes, stream) != sizeof bytes) index_failure(kIndexWriteMessage, link);
}

size_t link_paged_size(const DisplayLink* link) {
  return link && link->isLong() ? g_display_link_size : kShortLinkSize;
}

Status copy_link_in(const DisplayLink* source, DisplayLink** out) {
  *out = nullptr;
  if (!source) return StatusNullArgument;
  DisplayLink* link = nullptr;
  if (source->isLong()) {
    link = g_display_link_pool ? static_cast<DisplayLink*>(pool_alloc(g_display_link_pool)) : nullptr;
  } else {
    link = static_cast<DisplayLink*>(module_alloc(kShortLinkSize));
  }
  if (!link) return StatusOutOfMemory;
  // Word 0 comes along, so the copy has the source's sequence number and addresses the same slots
  // in the viewports. No new number is drawn, and the default extents are not needed as the stored
  // ones are copied.
  std::memcpy(static_cast<void*>(link), source, link_paged_size(source));
  *out = link;
  return StatusOk;
}

void read_link_extents(const DisplayLink* link, DisplayExtents* box) {
  // The output is filled on every path, so callers need not check the link's form; a null link
  // also gives the default box.
  if (!link || !link->isLong() || g_display_link_mode == kExtentsNone) {
    *box = g_default_display_extents;
    return;
  }
  if (g_display_link_mode == kExtentsHigh16) {
    uint16_t halves[6];
    std::memcpy(halves, extents_bytes(link), sizeof halves);
    unpack_high_halves(halves, box);
  } else {
    // The extents lie behind the declared struct as raw bytes, so they are copied out and not
    // reached through a typed pointer.
    std::memcpy(box, extents_bytes(link), sizeof *box);
  }
}

void write_link_extents(DisplayLink* link, const DisplayExtents* box) {
  if (!link || !link->isLong() || !box) return;
  if (g_display_link_mode == kExtentsHigh16) {
    uint16_t halves[6];
    pack_high_halves(*box, halves);
    std::memcpy(extents_bytes(link), halves, sizeof halves);
  } else if (g_display_link_mode == kExtentsFull) {
    std::memcpy(extents_bytes(link), box, sizeof *box);
  }
}

void reset_link_sequence() { g_link_sequence = 0; }
uint32_t current_link_sequence() { return g_link_sequence; }
// The first link after a reset gets 0. Users mask the result to 29 bits, so after 536870911 the
// numbers start again at 0.
uint32_t next_link_sequence() { return g_link_sequence++; }

void set_display_index_access(ViewportIndexStreamOf stream_of, const ViewportRecord* sheet) {
  g_index_stream_of = stream_of;
  g_link_sheet_viewport = sheet;
}

const ViewportRecord* sheet_viewport() { return g_link_sheet_viewport; }

void reset_display_link_state() {
  // Unlike end_display_links this does not look for live links: pointers to long links are invalid
  // afterwards. Mode and size return to their defaults together, so the next start with a bad mode
  // falls back to 16-byte elements.
  if (g_display_link_pool) pool_destroy(g_display_link_pool);
  g_display_link_pool = nullptr;
  g_display_link_mode = kExtentsNone;
  g_display_link_size = kLinkSizeOfMode[0];
  g_link_sequence = 0;
  g_index_stream_of = nullptr;
  g_link_sheet_viewport = nullptr;
}
TR_REGISTER_STATE_RESET(reset_display_link_state, kResetRankDataModel + 3)

}  // namespace tracery
