// Salvage of a damaged record-format drawing by a scan for its section sentinels.
#include "files/record_salvage.h"

#include <cstring>

#include "drawing/header_globals.h"
#include "drawing/header_section.h"
#include "files/record_format_file.h"
#include "files/session_start.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

SalvageReport g_salvage_report;

namespace {

// Message ids of group 293.
enum : int {
  // section_name_text counts on from three of these ids: 54 to 63 are the ten tables, 64 to 67 the
  // entities, block definitions, extra entities and table locators, and 68 the header. Those runs
  // must stay unbroken.
  kMsgCancelled = 1, kMsgDirectoryFound = 2, kMsgDirectoryDamaged = 3, kMsgDisordered = 7, kMsgFailed = 8,
  kMsgFailedName = 9, kMsgScanned = 10, kMsgScanEnd = 11, kMsgVersion = 18, kMsgHandles = 23, kMsgHandlesOn = 24,
  kMsgHandlesOff = 25, kMsgHandleSeed = 26, kMsgCheckSentinels = 27, kMsgSentinelsFound = 47,
  kMsgSentinelsMissing = 48, kMsgFirstTableName = 54, kMsgHeaderName = 68, kMsgFirstSectionName = 64,
};

// Set while a scan only looks for the handle seed: nothing is printed then.
bool g_quiet = false;

void say(int id) {
  if (!g_quiet) print_message("%s\n", lookup_message(kSalvageMessageGroup, id));
}
template <class... A>
void say(int id, A... args) {
  if (g_quiet) return;
  char text[512];
  format_text(text, sizeof text, lookup_message(kSalvageMessageGroup, id), args...);
  print_message("%s\n", text);
}

// The offsets rise because the scan only moves forward, so first starts as the lowest and
// more.back() is the highest kept. resolve_repeats and matches may move first to another
// occurrence but leave more alone, so found_once still answers for the scan.
struct Slot {
  uint8_t pattern[kSentinelBytes];
  long long first = -1;
  std::vector<long long> more;
  bool found_once() const { return first >= 0 && more.empty(); }
};

// Slot 2s + 0 is the plain sentinel before a section, 2s + 1 the inverted one after it. The
// entities start after the header's sentinel.
void prepare_slots(Slot (&slots)[kSalvageSlotCount]) {
  auto set = [&](int slot, const uint8_t* bytes, bool invert) {
    for (int i = 0; i < kSentinelBytes; ++i) slots[slot].pattern[i] = invert ? static_cast<uint8_t>(~bytes[i]) : bytes[i];
  };
  set(kSalvageEntitiesStart, kHeaderSentinel, false);
  set(kSalvageEntitiesEnd, kRecordSentinels[kSentinelEntities], true);
  for (int k = 0; k < kTableSectionCount; ++k) {
    set(2 * k + 2, kRecordSentinels[kSentinelFirstTable + k], false);
    set(2 * k + 3, kRecordSentinels[kSentinelFirstTable + k], true);
  }
  const int sections[3] = {kSentinelBlockDefinitions, kSentinelExtraEntities, kSentinelTableLocators};
  for (int i = 0; i < 3; ++i) {
    set(kSalvageBlocksStart + 2 * i, kRecordSentinels[sections[i]], false);
    set(kSalvageBlocksStart + 2 * i + 1, kRecordSentinels[sections[i]], true);
  }
}

// Once the cap is reached, later occurrences are dropped, which bounds the memory that a file full
// of one sentinel can take.
void note(Slot& slot, long long offset) {
  if (slot.first < 0) slot.first = offset;
  else if (slot.more.size() < kSalvageMostOccurrences) slot.more.push_back(offset);
}

// Reads size bytes at offset; the count read (0 when the offset lies outside the file).
size_t read_at(Stream* stream, long long file_size, long long offset, void* out, size_t size) {
  if (offset < 0 || offset >= file_size) return 0;
  // A read past the end is cut short: 512 bytes asked for at offset 1000 of a 1010 byte file
  // become 10.
  if (static_cast<long long>(size) > file_size - offset) size = static_cast<size_t>(file_size - offset);
  if (stream_seek(stream, offset, 0) != 0) return 0;
  return read_records(out, 1, size, stream);
}

// 0 when the scan reached the end, -1 on a break.
int scan(Stream* stream, long long size, Slot (&slots)[kSalvageSlotCount]) {
  uint8_t block[kSalvageBlockBytes];
  long long offset = 0;
  long long last_tenth = 0;
  for (long blocks = 1;; ++blocks) {
    if (offset > 0 && size > 0) {
      // Progress in steps of ten per cent, not a line a block.
      const long long tenth = offset * 10 / size;
      if (tenth > last_tenth) {
        last_tenth = tenth;
        say(kMsgScanned, static_cast<int>(offset * 100 / size));
      }
    }
    const size_t got = read_at(stream, size, offset, block, sizeof block);
    // Fewer than 16 bytes cannot hold a sentinel. Each full round moves on by at least one byte
    // and leaves 15 to read again, so the loop comes here in the end. A failed read ends the scan
    // the same way and keeps what was found.
    if (got < static_cast<size_t>(kSentinelBytes)) {
      say(kMsgScanEnd);
      return 0;
    }
    // Only a sentinel that lies whole in the block counts. One that starts in the last 15 bytes is
    // left to the next block, which begins just after the last position tried here, so no offset
    // is noted twice.
    for (size_t p = 0; p + kSentinelBytes <= got; ++p)
      for (Slot& slot : slots)
        if (block[p] == slot.pattern[0] && std::memcmp(block + p, slot.pattern, kSentinelBytes) == 0)
          note(slot, offset + static_cast<long long>(p));
    // The last 15 bytes are read again, so that a sentinel across two blocks is seen.
    offset += static_cast<long long>(got) - (kSentinelBytes - 1);
    if (blocks % 10 == 0 && poll_cancel()) return -1;
  }
}

// A repeated sentinel takes the occurrence that fits a partner found exactly once: an end the
// first after its start, a start the last before its end.
void resolve_repeats(Slot (&slots)[kSalvageSlotCount]) {
  // s ^ 1 pairs a start with its end, 22 with 23. With an end found once at 1200, starts at 100,
  // 900 and 1500 settle on 900; with a start found once at 1000, ends at 400, 1600 and 2000 settle
  // on 1600. When both of a pair repeat, or nothing fits, first stays the earliest.
  for (int s = 0; s < kSalvageSlotCount; ++s) {
    Slot& slot = slots[s];
    if (slot.more.empty()) continue;
    const Slot& partner = slots[s ^ 1];
    if (!partner.found_once()) continue;
    if (s & 1) {
      if (partner.first < slot.first) continue;
      for (long long at : slot.more)
        if (at > partner.first) {
          slot.first = at;
          break;
        }
    } else {
      long long best = slot.first < partner.first ? slot.first : -1;
      for (long long at : slot.more)
        if (at < partner.first) best = at;
      if (best >= 0) slot.first = best;
    }
  }
}

struct DirectoryEntry {
  int16_t kind;
  int16_t stride;
  int16_t count;
  int32_t offset;
};

// The offsets stay as the file recorded them until use_directory adds shift. found is where the
// copy's sentinel lies now, and shift is found less the position the copy recorded.
struct Directory {
  int16_t version = 0;
  int16_t second = 0;
  uint32_t entities_start = 0, entities_end = 0, blocks_start = 0, extra_start = 0;
  int16_t handles = 0;
  uint8_t seed[8] = {};
  int count = 0;
  DirectoryEntry entries[kTableSectionCount] = {};
  long long found = 0;
  long long shift = 0;
};

// Two 16-bit words, four 32-bit offsets, the handle word, eight seed bytes and the table count: 4
// + 16 + 2 + 8 + 2.
constexpr int kDirectoryFixed = 32;
constexpr int kDirectoryEntry = 10;
constexpr int kDirectoryVersionFirst = 14;
constexpr int kDirectoryVersionLast = 19;
constexpr int kDirectoryLeastTables = 8;

// The copy of the table-locator section after its last sentinel; false when it is damaged.
bool read_directory(Stream* stream, long long size, const Slot& slot, Directory* d) {
  if (slot.first < 0) return false;
  // A repeated sentinel is chosen from more, not from first, so the same copy is read whether or
  // not resolve_repeats ran before; salvage_handle_seed leaves that step out.
  d->found = slot.more.empty() ? slot.first : slot.more.back();
  uint8_t bytes[kDirectoryFixed + kDirectoryEntry * kTableSectionCount + 6];
  const size_t got = read_at(stream, size, d->found + kSentinelBytes, bytes, sizeof bytes);
  if (got < static_cast<size_t>(kDirectoryFixed)) return false;
  ByteReader r(bytes, got);
  d->version = r.i16();
  d->second = r.i16();
  d->entities_start = r.u32();
  d->entities_end = r.u32();
  d->blocks_start = r.u32();
  d->extra_start = r.u32();
  d->handles = r.i16();
  for (uint8_t& b : d->seed) b = r.u8();
  d->count = r.i16();
  if (d->version < kDirectoryVersionFirst || d->version > kDirectoryVersionLast) return false;
  // This has to come before the loop, because it keeps a bad count from writing past the end of
  // entries.
  if (d->count < kDirectoryLeastTables || d->count > kTableSectionCount) return false;
  for (int i = 0; i < d->count; ++i) {
    d->entries[i].kind = r.i16();
    d->entries[i].stride = r.i16();
    d->entries[i].count = r.i16();
    d->entries[i].offset = r.i32();
  }
  const long long recorded = r.u32();
  // The check value covers everything from the version through the recorded position, with 8
  // tables 32 + 80 + 4 = 116 bytes. The length is taken before the stored value is read, so that
  // value is not part of its own check.
  const size_t checked = r.position();
  const uint16_t stored = r.u16();
  if (!r.ok) return false;
  // A copy may have moved towards the end of the file but not towards its start, so shift is never
  // negative: recorded at 40000 and found at 40512 gives 512.
  if (recorded > d->found) return false;
  if (stored != record_check_value(bytes, checked)) return false;
  d->shift = d->found - recorded;
  return true;
}

// A hit among the repeats becomes the slot's choice, so the offset that the directory confirms is
// the one the report shows in chosen.
bool matches(Slot& slot, long long expected) {
  if (slot.first == expected) return true;
  for (long long at : slot.more)
    if (at == expected) {
      slot.first = at;
      return true;
    }
  return false;
}

// The number of sentinels that are not where the directory puts them.
int check_sentinels(Slot (&slots)[kSalvageSlotCount], const Directory& d) {
  say(kMsgCheckSentinels);
  int missing = 0;
  auto expect = [&](int slot, long long at) {
    if (!matches(slots[slot], at)) ++missing;
  };
  // A start offset is the first byte after its sentinel, hence the 16 bytes less; an end offset is
  // that of the inverted sentinel itself.
  expect(kSalvageEntitiesStart, static_cast<long long>(d.entities_start) - kSentinelBytes);
  expect(kSalvageEntitiesEnd, d.entities_end);
  expect(kSalvageBlocksStart, static_cast<long long>(d.blocks_start) - kSentinelBytes);
  expect(kSalvageExtraStart, static_cast<long long>(d.extra_start) - kSentinelBytes);
  // The file's own stride counts here, because it tells where the file's records end: offset 5000
  // with 3 records of 40 bytes expects sentinels at 4984 and 5120.
  for (int i = 0; i < d.count; ++i) {
    const DirectoryEntry& e = d.entries[i];
    expect(2 * i + 2, static_cast<long long>(e.offset) - kSentinelBytes);
    expect(2 * i + 3, static_cast<long long>(e.offset) + static_cast<long long>(e.count) * e.stride);
  }
  if (missing == 0) say(kMsgSentinelsFound);
  else say(kMsgSentinelsMissing, missing);
  return missing;
}

// Bits above the offset mask are dropped, and a sum past the mask stops at the mask instead of
// wrapping round.
uint32_t add_shift(uint32_t value, long long shift) {
  const long long moved = static_cast<long long>(value & kLocatorOffsetMask) + shift;
  return moved > static_cast<long long>(kLocatorOffsetMask) ? kLocatorOffsetMask : static_cast<uint32_t>(moved);
}

// The block definitions run to the inverted sentinel after them when it was found behind their
// start, else to the extra-entities sentinels; the extra entities to their own end sentinel.
void set_section_ends(const Slot (&slots)[kSalvageSlotCount], DrawingFileContext* c) {
  // Both starts must be in the context already. For these two sections second is a length, while
  // for the entities it holds an end offset.
  const long long blocks = c->block_definitions.start;
  const long long extra = c->extra_entities.start;
  long long blocks_end = slots[kSalvageBlocksStart + 1].first;
  // Steps back over two sentinels, the one before the extra entities and the one after the blocks:
  // with blocks at 10000 and extra at 20032 the end becomes 20000 and the length 10000.
  if (blocks_end < blocks) blocks_end = extra - 2 * kSentinelBytes;
  c->block_definitions.second = static_cast<uint32_t>(blocks_end >= blocks ? blocks_end - blocks : 0);
  const long long extra_end = slots[kSalvageExtraStart + 1].first;
  c->extra_entities.second = static_cast<uint32_t>(extra_end >= extra ? extra_end - extra : 0);
}

TableSectionDescriptor* descriptor_of(DrawingFileContext* c, int kind) {
  for (TableSectionDescriptor& d : c->tables)
    if (d.table_kind == kind) return &d;
  return nullptr;
}

// The stride the loader reads a record of the kind with (the file's own is not trusted: a
// record is always read whole with its check value).
int16_t stride_of(const DrawingFileContext& c, int kind) {
  // The salvage reads c.version but does not set it, so the caller must have filled it in; it
  // decides whether two bytes of check value are added to the record.
  const int check = c.version > kLastVersionWithoutChecks ? 2 : 0;
  return static_cast<int16_t>(record_length_of_kind(kind) + check);
}

void use_directory(Stream* stream, Slot (&slots)[kSalvageSlotCount], Directory& d, DrawingFileContext* c,
                   RecordHeaderExtras* extras) {
  g_recover_mode = static_cast<int16_t>(g_recover_mode | kRecoverModeSalvaged);
  say(kMsgDirectoryFound);
  if (d.shift > 0) {
    d.entities_start = add_shift(d.entities_start, d.shift);
    d.entities_end = add_shift(d.entities_end, d.shift);
    d.blocks_start = add_shift(d.blocks_start, d.shift);
    d.extra_start = add_shift(d.extra_start, d.shift);
    for (int i = 0; i < d.count; ++i)
      if (d.entries[i].offset >= 0) d.entries[i].offset = static_cast<int32_t>(add_shift(static_cast<uint32_t>(d.entries[i].offset), d.shift));
  }
  say(kMsgVersion, static_cast<int>(d.version), static_cast<int>(d.second));
  say(kMsgHandles, lookup_message(kSalvageMessageGroup, d.handles ? kMsgHandlesOn : kMsgHandlesOff));
  char seed[40];
  format_text(seed, sizeof seed, "%02X %02X %02X %02X %02X %02X %02X %02X", d.seed[0], d.seed[1], d.seed[2], d.seed[3],
              d.seed[4], d.seed[5], d.seed[6], d.seed[7]);
  say(kMsgHandleSeed, seed);
  c->entities.start = d.entities_start;
  c->entities.second = d.entities_end;
  c->block_definitions.start = d.blocks_start;
  c->extra_entities.start = d.extra_start;
  extras->handles_enabled = d.handles;
  std::memcpy(extras->handle_seed, d.seed, sizeof d.seed);
  g_salvage_report.sentinels_missing = check_sentinels(slots, d);
  set_section_ends(slots, c);
  for (int i = 0; i < d.count; ++i) {
    const DirectoryEntry& e = d.entries[i];
    TableSectionDescriptor* t = descriptor_of(c, e.kind);
    if (!t || e.stride <= 0 || e.count < 0 || e.offset < 0) continue;
    t->stream = stream;
    t->record_count = e.count;
    t->record_size = stride_of(*c, e.kind);
    t->file_offset = e.offset;
  }
  g_salvage_report.directory_used = 1;
  g_salvage_report.directory_shift = d.shift;
}

bool use_sentinels(Stream* stream, Slot (&slots)[kSalvageSlotCount], DrawingFileContext* c) {
  say(kMsgDirectoryDamaged);
  // The end sentinels of the block definitions and the extra entities are not required, since
  // set_section_ends copes when either is missing.
  for (int s : {kSalvageEntitiesStart, kSalvageEntitiesEnd, kSalvageBlocksStart, kSalvageExtraStart})
    if (slots[s].first < 0) return false;
  const long long start = slots[kSalvageEntitiesStart].first + kSentinelBytes;
  const long long end = slots[kSalvageEntitiesEnd].first;
  const long long blocks = slots[kSalvageBlocksStart].first + kSentinelBytes;
  const long long extra = slots[kSalvageExtraStart].first + kSentinelBytes;
  // The sections must lie in this order. extra is then the largest of the four, so testing it
  // against the mask covers the others and the casts below lose nothing. Until this passes, the
  // context is untouched.
  if (!(start < end && end < blocks && blocks < extra) || extra > static_cast<long long>(kLocatorOffsetMask)) {
    say(kMsgDisordered);
    return false;
  }
  c->entities.start = static_cast<uint32_t>(start);
  c->entities.second = static_cast<uint32_t>(end);
  c->block_definitions.start = static_cast<uint32_t>(blocks);
  c->extra_entities.start = static_cast<uint32_t>(extra);
  set_section_ends(slots, c);
  for (int k = 0; k < kTableSectionCount; ++k) {
    const long long first = slots[2 * k + 2].first;
    const long long last = slots[2 * k + 3].first;
    if (first < 0 || last <= first) continue;
    TableSectionDescriptor& t = c->tables[k];
    const int16_t stride = stride_of(*c, t.table_kind);
    if (stride <= 0) continue;
    const long long offset = first + kSentinelBytes;
    // Only whole records count: sentinels at 4984 and 5120 with a stride of 40 give (5120 - 5000)
    // / 40 = 3. An end sentinel less than 16 bytes after the start gives 0.
    const long long count = last >= offset ? (last - offset) / stride : 0;
    t.stream = stream;
    t.file_offset = static_cast<int32_t>(offset);
    t.record_size = stride;
    t.record_count = static_cast<int16_t>(count > 0x7fff ? 0x7fff : count);
  }
  // Set last, when nothing can fail any more; begin_editing_session takes the bit as its order to
  // audit. The handle fields of extras stay as they were, as the sentinels tell nothing about
  // them.
  g_recover_mode = static_cast<int16_t>(g_recover_mode | kRecoverModeSalvaged);
  return true;
}

}  // namespace

int salvage_records_file(Stream* stream, long long size, const char* drawing_name, DrawingFileContext* context,
                         RecordHeaderExtras* extras) {
  g_salvage_report = SalvageReport{};
  // Offset 0 is a real position, so zeroing alone could not stand for a sentinel that was not
  // found.
  for (long long& at : g_salvage_report.chosen) at = -1;
  if (!stream || !context || !extras) return -1;
  Slot slots[kSalvageSlotCount];
  prepare_slots(slots);
  if (scan(stream, size, slots) != 0) {
    g_salvage_report.cancelled = 1;
    say(kMsgCancelled);
    return -1;
  }
  resolve_repeats(slots);
  Directory directory;
  bool ok = true;
  if (read_directory(stream, size, slots[kSalvageDirectory], &directory)) use_directory(stream, slots, directory, context, extras);
  else ok = use_sentinels(stream, slots, context);
  for (int s = 0; s < kSalvageSlotCount; ++s) g_salvage_report.chosen[s] = slots[s].first;
  if (!ok) {
    say(kMsgFailed);
    say(kMsgFailedName, drawing_name ? drawing_name : "");
    return -1;
  }
  return 0;
}

uint64_t salvage_handle_seed(Stream* stream, long long size) {
  if (!stream) return 0;
  // Each way out from here on must pass the line that clears it, or the messages of a later
  // salvage would be lost.
  g_quiet = true;
  Slot slots[kSalvageSlotCount];
  prepare_slots(slots);
  Directory directory;
  const bool found = scan(stream, size, slots) == 0 && read_directory(stream, size, slots[kSalvageDirectory], &directory);
  g_quiet = false;
  if (!found) return 0;
  uint64_t seed = 0;
  // The most significant byte comes first: 00 00 00 00 00 00 01 2F gives 0x12F.
  for (uint8_t b : directory.seed) seed = (seed << 8) | b;
  return seed;
}

const char* section_name_text(int index) {
  if (index >= 0 && index < kTableSectionCount) return lookup_message(kSalvageMessageGroup, kMsgFirstTableName + index);
  if (index == kTableSectionCount) return lookup_message(kSalvageMessageGroup, kMsgHeaderName);
  if (index > kTableSectionCount && index < kTableSectionCount + 5)
    return lookup_message(kSalvageMessageGroup, kMsgFirstSectionName + index - kTableSectionCount - 1);
  return nullptr;
}

void reset_record_salvage_state() {
  g_salvage_report = SalvageReport{};
  g_quiet = false;
}
TR_REGISTER_STATE_RESET(reset_record_salvage_state, kResetRankProgram)

}  // namespace tracery
