// Loading a record-format drawing file.
#include "files/record_format_load.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api/facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/event_services.h"
#include "core/packed_entity.h"
#include "files/record_format_file.h"
#include "files/record_format_sequence.h"
#include "files/record_salvage.h"
#include "files/session_start.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/state_reset.h"
#include "model/objects/symbol_table.h"

namespace tracery {

RecordLoadReport g_record_load_report;

namespace {

// Empties the current-entity record with what it owns (its texts and extended data).
void clear_entity_record() {
  free_entity_texts(g_current_entity);
  if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
  g_current_entity = EntityRecord{};
}
// The open path's message that a drawing is damaged or cut short.
constexpr int kOpenMessageGroup = 44;
constexpr int kDamagedDrawingId = 115;
}  // namespace

namespace {
// The codec's record failures have their texts in this group, by status.
constexpr int kPackMessageGroup = 168;
}  // namespace

namespace {

void say(int id) { print_message("%s\n", lookup_message(kRecordLoadMessageGroup, id)); }
template <class... A>
void say(int id, A... args) {
  char text[512];
  format_text(text, sizeof text, lookup_message(kRecordLoadMessageGroup, id), args...);
  print_message("%s\n", text);
}

// Message ids of group 643.
enum : int {
  kMsgHeaderDamaged = 1, kMsgHeaderSalvaged = 2, kMsgHeaderLost = 3, kMsgRecordUnreadable = 4,
  kMsgRecordCheck = 5, kMsgRecordDefaulted = 6, kMsgTableDamaged = 7, kMsgMissingBlock = 8,
  kMsgBlockSeek = 9, kMsgBlockRecord = 10, kMsgResumed = 11, kMsgNoMoreRecords = 12,
  kMsgNoBlockBegin = 13, kMsgSecondBlockBegin = 14, kMsgBlockErrors = 16, kMsgEntitiesSeek = 17,
  kMsgMarkerInEntities = 18, kMsgEntityDamaged = 19, kMsgTooManyRecords = 23, kMsgEntityErrors = 24,
  kMsgSkipped = 25, kMsgHandleReplaced = 26, kMsgHeaderUnusable = 27, kMsgSectionOutside = 29,
  kMsgJumpCycle = 30, kMsgRecordKept = 31,
};

struct Loader {
  Stream* stream = nullptr;
  const char* path = nullptr;
  long long file_size = 0;
  DrawingFileContext context;
  RecordHeaderExtras extras;
  int recover = 0;
  IntMatrix grammar{kGrammarStates, kGrammarTokens};
  EntityStream entities;
  uint64_t max_handle = 0;
};

uint64_t handle_value(const uint8_t bytes[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | bytes[i];
  return v;
}

bool read_at(Loader& l, long long position, void* out, size_t size) {
  if (position < 0 || position > l.file_size || static_cast<long long>(size) > l.file_size - position) return false;
  if (stream_seek(l.stream, position, 0) != 0) return false;
  return read_records(out, 1, size, l.stream) == size;
}

// ---- Header --------------------------------------------------------------------------------

// The locators and table descriptors from the table-locator section at the end of the file.
bool read_trailer(Loader& l) {
  const long long body_at = l.file_size - kSentinelBytes - kTableLocatorBodySize;
  uint8_t bytes[kTableLocatorBodySize + kSentinelBytes];
  if (body_at < kSentinelBytes || !read_at(l, body_at, bytes, sizeof bytes)) return false;
  for (int i = 0; i < kSentinelBytes; ++i)
    if (bytes[kTableLocatorBodySize + i] != static_cast<uint8_t>(~kRecordSentinels[kSentinelTableLocators][i])) return false;
  const uint16_t stored = static_cast<uint16_t>(bytes[136] | (bytes[137] << 8));
  if (stored != record_check_value(bytes, 136)) return false;
  ByteReader r(bytes, 136);
  if (r.i16() != 16 || r.i16() != kTableLocatorBodySize) return false;
  l.context.entities.start = r.u32();
  l.context.entities.second = r.u32();
  l.context.block_definitions.start = r.u32();
  l.context.extra_entities.start = r.u32();
  l.extras.handles_enabled = r.i16();
  for (auto& b : l.extras.handle_seed) b = r.u8();
  if (r.i16() != kTableSectionCount) return false;
  for (TableSectionDescriptor& d : l.context.tables) {
    if (r.i16() != d.table_kind) return false;
    r.i16();
    d.record_count = r.i16();
    d.file_offset = r.i32();
  }
  const uint32_t section_at = r.u32();
  // The block-definitions length is the distance to the extra-entities sentinel before it.
  const uint32_t defs_end = l.context.extra_entities.start >= 2 * kSentinelBytes
                                ? l.context.extra_entities.start - 2 * kSentinelBytes
                                : 0;
  l.context.block_definitions.second =
      defs_end >= l.context.block_definitions.start ? defs_end - l.context.block_definitions.start : 0;
  return r.ok && section_at == static_cast<uint32_t>(body_at - kSentinelBytes);
}

Status read_header(Loader& l) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kRecordHeaderSize), 0);
  const size_t have = static_cast<size_t>(l.file_size < kRecordHeaderSize ? l.file_size : kRecordHeaderSize);
  if (!read_at(l, 0, bytes.data(), have)) return StatusDrawingUnreadable;
  const int result = decode_header_section(bytes.data(), have, &l.context, &l.extras);
  if (result == kHeaderOk) return StatusOk;
  if (!l.recover) {
    say(kMsgHeaderUnusable);
    return StatusDamagedDrawing;
  }
  // Recovery: the header variables keep their defaults; the locators come from the trailer.
  say(kMsgHeaderDamaged);
  l.context = DrawingFileContext();
  // The version of a readable leading record still counts; else the files this program writes.
  const int version = record_format_version_of(bytes.data());
  if (version >= kFirstRecordFormatVersion && version <= kLastRecordFormatVersion) l.context.version = version;
  const int check = l.context.version > kLastVersionWithoutChecks ? 2 : 0;
  for (TableSectionDescriptor& d : l.context.tables)
    d.record_size = static_cast<int16_t>(record_length_of_kind(d.table_kind) + check);
  const DrawingFileContext defaults = l.context;
  if (read_trailer(l)) {
    say(kMsgHeaderSalvaged);
    g_record_load_report.header_recovered = 1;
    return StatusOk;
  }
  // The locators are not at the end: the sections are found again by a scan of the file, from
  // the defaults (a trailer that failed part way may have set some of them).
  l.context = defaults;
  l.extras = RecordHeaderExtras{};
  if (salvage_records_file(l.stream, l.file_size, l.path, &l.context, &l.extras) != 0) {
    say(kMsgHeaderLost);
    return StatusRecoveryFailed;
  }
  g_record_load_report.header_recovered = 2;
  return StatusOk;
}

// Every locator and descriptor inside the file; outside recovery a section that lies outside is
// a damaged file, in recovery it is cut to what the file holds.
Status check_bounds(Loader& l) {
  DrawingFileContext& c = l.context;
  for (SectionLocator* s : {&c.entities, &c.block_definitions, &c.extra_entities}) s->start &= kLocatorOffsetMask;
  c.entities.second &= kLocatorOffsetMask;
  c.block_definitions.second &= kLocatorOffsetMask;
  c.extra_entities.second &= kLocatorOffsetMask;
  const auto size = static_cast<uint64_t>(l.file_size);
  bool bad = false;
  auto clamp = [&](uint32_t* start, uint32_t* end_or_length, bool is_length) {
    uint64_t end = is_length ? uint64_t{*start} + *end_or_length : *end_or_length;
    if (*start > size || end > size || end < *start) {
      bad = true;
      if (*start > size) *start = static_cast<uint32_t>(size);
      if (end > size || end < *start) end = size;
      *end_or_length = static_cast<uint32_t>(is_length ? end - *start : end);
    }
  };
  clamp(&c.entities.start, &c.entities.second, false);
  clamp(&c.block_definitions.start, &c.block_definitions.second, true);
  uint32_t extra_length = c.extra_entities.second;
  clamp(&c.extra_entities.start, &extra_length, true);
  c.extra_entities.second = extra_length;
  for (TableSectionDescriptor& d : c.tables) {
    if (d.record_count < 0 || d.file_offset < 0 || static_cast<uint64_t>(d.file_offset) > size) {
      bad = true;
      d.record_count = 0;
      continue;
    }
    const uint64_t room = (size - static_cast<uint64_t>(d.file_offset)) / static_cast<uint64_t>(d.record_size);
    if (static_cast<uint64_t>(d.record_count) > room) {
      bad = true;
      d.record_count = static_cast<int16_t>(room);
    }
  }
  if (!bad) return StatusOk;
  say(kMsgSectionOutside);
  ++g_record_load_report.entity_errors;
  return l.recover ? StatusOk : StatusDamagedDrawing;
}

// ---- Table sections ------------------------------------------------------------------------

Status read_table_section(Loader& l, const TableSectionDescriptor& d, std::vector<int32_t>* block_addresses) {
  if (d.record_count == 0) return StatusOk;
  const int length = record_length_of_kind(d.table_kind);
  TR_ASSERT(record_buffer_size_of_kind(d.table_kind) >= d.record_size - 2);
  ObjectId* table = current_table_id(d.table_kind);
  if (!table) return StatusNoDatabase;
  const bool checked = l.context.version > kLastVersionWithoutChecks;
  std::vector<uint8_t> bytes(static_cast<size_t>(d.record_size));
  CoreRecordStorage buffer;
  const int linetypes = d.table_kind == kTableKindLayer ? table_record_count(current_table_id(kTableKindLinetype)) : 0;
  int damaged = 0;
  for (int i = 0; i < d.record_count; ++i) {
    bool bad = false;
    const long long at = static_cast<long long>(d.file_offset) + static_cast<long long>(i) * d.record_size;
    if (!read_at(l, at, bytes.data(), bytes.size())) {
      say(kMsgRecordUnreadable, i);
      bad = true;
    } else if (checked) {
      const uint16_t stored = static_cast<uint16_t>(bytes[length] | (bytes[length + 1] << 8));
      if (stored != record_check_value(bytes.data(), static_cast<size_t>(length))) {
        say(kMsgRecordCheck, i);
        bad = true;
      }
    }
    TableRecordFileFields fields;
    if (bad) {
      ++damaged;
      ++g_record_load_report.damaged_records;
      if (!l.recover) return StatusDamagedDrawing;
      make_default_table_record(d.table_kind, i, buffer.bytes);
      if (i < table_record_count(table)) say(kMsgRecordKept, i);
      else say(kMsgRecordDefaulted, i, reinterpret_cast<CoreRecordHead*>(buffer.bytes)->name);
    } else {
      decode_table_record(d.table_kind, bytes.data(), buffer.bytes, &fields);
    }
    auto* head = reinterpret_cast<CoreRecordHead*>(buffer.bytes);
    // A record the new database has already (a standard record) stands in for a damaged one.
    if (bad && i < table_record_count(table)) {
      if (block_addresses) block_addresses->push_back(-1);
      continue;
    }
    // Ids never travel in a file: the block record's markers are found again by the block
    // definitions; the layer's linetype index must name a linetype of the file.
    if (d.table_kind == kTableKindLayer) {
      auto* layer = reinterpret_cast<CoreLayerRecord*>(buffer.bytes);
      if (layer->linetypeIndex < 0 || layer->linetypeIndex >= linetypes) layer->linetypeIndex = 0;
    }
    if (block_addresses) block_addresses->push_back(head->flags & kCoreRecordErased ? -1 : fields.definition_address);
    const int existing = table_record_count(table);
    if (i > existing) return StatusValueOutOfRange;
    if (head->flags & kCoreRecordErased) {
      // Kept at its index so that later indices stay the same, and then erased.
      if (!head->name[0]) format_text(head->name, sizeof head->name, "$ERASED%d", i);
    }
    const Status status = put_table_record(table, i, buffer.bytes);
    if (status != StatusOk) {
      if (!l.recover) return status;
      ++g_record_load_report.damaged_records;
    }
  }
  if (damaged) say(kMsgTableDamaged, damaged, static_cast<int>(d.table_kind));
  return StatusOk;
}

// Current table indices inside their tables after the tables are read.
void repair_current_indices() {
  const int layers = table_record_count(current_table_id(kTableKindLayer));
  if (g_current_layer < 0 || g_current_layer >= layers) g_current_layer = 0;
  const int styles = table_record_count(current_table_id(kTableKindTextStyle));
  if (g_current_text_style < 0 || g_current_text_style >= styles) g_current_text_style = 0;
  const int linetypes = table_record_count(current_table_id(kTableKindLinetype));
  if (g_current_linetype != kLinetypeByLayer && g_current_linetype != kLinetypeByBlock &&
      (g_current_linetype < 0 || g_current_linetype >= linetypes))
    g_current_linetype = 0;
  const int dimstyles = table_record_count(current_table_id(kTableKindDimensionStyle));
  if (g_current_dimension_style >= dimstyles) g_current_dimension_style = -1;
  const int entries = table_record_count(current_table_id(kTableKindViewportEntity));
  if (g_current_viewport_entry < 0 || g_current_viewport_entry >= entries) g_current_viewport_entry = 0;
}

// ---- Entities ------------------------------------------------------------------------------

// Where an entity goes: a block definition being read, or a space.
struct Owner {
  bool block = false;
  int16_t sheet = 0;
};

// Appends the current entity to its owner: with its own handle first; a handle that is taken
// gives a vertex (and in recovery any entity) a new one.
Status append_entity(Loader& l, const Owner& owner, bool keep_handle) {
  g_current_entity.sheet_space = owner.sheet;
  const auto append = [&](int keep) {
    return owner.block ? append_current_to_block(keep) : append_current_entity_to_space(keep);
  };
  const uint8_t old_handle[8] = {g_current_entity.handle[0], g_current_entity.handle[1], g_current_entity.handle[2],
                                 g_current_entity.handle[3], g_current_entity.handle[4], g_current_entity.handle[5],
                                 g_current_entity.handle[6], g_current_entity.handle[7]};
  const bool vertex = std::abs(g_current_entity.type) == kCoreVertex;
  const bool had_handle = handle_value(old_handle) != 0;
  int result = append(keep_handle && had_handle ? 1 : 0);
  if (result != 0 && keep_handle && had_handle) {
    // The record's class exists but its handle is taken (or the class is missing: the second
    // try fails the same way).
    if (!l.recover && !vertex) {
      close_current_entity();
      return append(0) == 0 ? (close_current_entity(), StatusHandleInUse) : StatusDamagedDrawing;
    }
    result = append(0);
    if (result == 0) {
      char old_text[17], new_text[17];
      format_text(old_text, sizeof old_text, "%llX", static_cast<unsigned long long>(handle_value(old_handle)));
      format_text(new_text, sizeof new_text, "%llX", static_cast<unsigned long long>(handle_value(g_current_entity.handle)));
      say(kMsgHandleReplaced, old_text, new_text);
    }
  }
  if (result == 0) {
    const uint64_t h = handle_value(g_current_entity.handle);
    if (h > l.max_handle) l.max_handle = h;
  }
  close_current_entity();
  return result == 0 ? StatusOk : StatusDamagedDrawing;
}

// The sink of the sequence checker: what a repair inserts is appended to the same owner, with a
// new handle; the entity read waits in a packed copy meanwhile.
class LoadSequenceSink : public SequenceSink {
 public:
  LoadSequenceSink(Loader& l, const Owner& owner) : l_(l), owner_(owner) {}
  Status insert(const InsertedEntity& inserted) override {
    // The entity read waits aside (its texts and extended data move with it) while the
    // inserted one is appended.
    EntityRecord waiting = g_current_entity;
    g_current_entity = EntityRecord{};
    g_current_entity.type = inserted.type;
    g_current_entity.polyline_flags = inserted.polyline_flags;
    g_current_entity.vertex_flags = inserted.vertex_flags;
    g_current_entity.follow_flag = inserted.type == kCorePolyline ? 1 : 0;
    g_current_entity.point2 = waiting.point2;
    ++g_record_load_report.repairs;
    // An inserted entity whose class is not built cannot join the drawing; it is counted and the
    // sequence goes on as repaired.
    if (append_entity(l_, owner_, false) != StatusOk) ++g_record_load_report.entity_errors;
    free_entity_texts(g_current_entity);
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity = waiting;
    return StatusOk;
  }

 private:
  Loader& l_;
  Owner owner_;
};

// The records of one stretch (a block definition, or the entities of both spaces) with jumps
// followed: a jump must land inside the file and never on what this stretch has read.
// Positions already read in a section, each record's start to its end.
using ReadRanges = std::map<long long, long long>;

bool range_was_read(const ReadRanges& read, long long position) {
  auto it = read.upper_bound(position);
  if (it == read.begin()) return false;
  --it;
  return position >= it->first && position < it->second;
}

class RecordWalk {
 public:
  // The ranges are shared by the definitions of one section, so that no record is read twice.
  RecordWalk(Loader& l, long long start, long long end, ReadRanges* read)
      : l_(l), start_(start), end_(end), read_(*read) {}
  // 1 an entity is current, 0 the end of the stretch, -1 damage (the position is after the
  // failed record), -2 a jump into what was read or outside the file.
  // The codec's status of the last record that failed (its text is message 168:status).
  int failure = 0;
  int next() {
    for (;;) {
      const long long at = stream_tell(l_.stream);
      if (at >= end_) return 0;
      if (++records_ > (end_ - start_) / 8 + 1) return -1;
      clear_entity_record();
      const int status = read_and_unpack_entity(l_.entities);
      const long long after = stream_tell(l_.stream);
      last_start_ = at;
      if (status != kPackOk || after > end_ || after <= at) {
        failure = status != kPackOk ? status : kPackBadLength;
        return -1;
      }
      read_[at] = after;
      if (std::abs(g_current_entity.type) != kCoreJump) {
        if (g_current_entity.type < 0) continue;  // a deleted record
        return 1;
      }
      const uint32_t value = g_current_entity.placeholder_value;
      long long target = static_cast<long long>(value & kLocatorOffsetMask);
      if ((value & kLocatorSectionMask) == kLocatorExtraEntities) target += l_.context.extra_entities.start;
      else if ((value & kLocatorSectionMask) == kLocatorBlockDefinitions) target += l_.context.block_definitions.start;
      else target += l_.context.entities.start;
      if (target < 0 || target >= l_.file_size || was_read(target)) return -2;
      if (stream_seek(l_.stream, target, 0) != 0) return -2;
      // A jump into the extra-entities section reads on to that section's end.
      if ((value & kLocatorSectionMask) == kLocatorExtraEntities) {
        end_ = static_cast<long long>(l_.context.extra_entities.start) + l_.context.extra_entities.second;
        if (end_ > l_.file_size) end_ = l_.file_size;
      }
    }
  }
  // After damage: the next position from which a record reads, below the end; false when none.
  bool resync() {
    for (long long p = last_start_ + 1; p + 10 <= end_; ++p) {
      if (was_read(p)) continue;
      if (stream_seek(l_.stream, p, 0) != 0) return false;
      clear_entity_record();
      const int status = read_and_unpack_entity(l_.entities);
      const long long after = stream_tell(l_.stream);
      if (status == kPackOk && after <= end_ && after > p && g_current_entity.type > 0) {
        g_record_load_report.skipped_bytes += p - last_start_;
        say(kMsgResumed, static_cast<long long>(p - last_start_));
        stream_seek(l_.stream, p, 0);
        return true;
      }
    }
    g_record_load_report.skipped_bytes += end_ - last_start_;
    return false;
  }

 private:
  bool was_read(long long position) const { return range_was_read(read_, position); }
  Loader& l_;
  long long start_;
  long long end_;
  long long last_start_ = 0;
  long long records_ = 0;
  ReadRanges& read_;
};

// Reads one owner's records (a definition: until its block end) and appends them.
Status read_owner(Loader& l, long long start, long long end, bool block, ReadRanges* read) {
  if (stream_seek(l.stream, start, 0) != 0) return StatusDamagedDrawing;
  RecordWalk walk(l, start, end, read);
  Owner model{block, 0};
  Owner sheet{block, 1};
  LoadSequenceSink model_sink(l, model);
  LoadSequenceSink sheet_sink(l, sheet);
  SequenceChecker model_check(l.grammar, &model_sink, block);
  SequenceChecker sheet_check(l.grammar, &sheet_sink, false);
  int begins = 0;
  bool ended = false;
  int errors = 0;
  int last_sheet = 0;
  Status result = StatusOk;
  while (!ended) {
    const int got = walk.next();
    if (got == 0) break;
    if (got < 0) {
      ++errors;
      ++g_record_load_report.entity_errors;
      if (got == -2) say(kMsgJumpCycle);
      else say(block ? kMsgBlockRecord : kMsgEntityDamaged, lookup_message(kPackMessageGroup, walk.failure));
      if (!l.recover) return StatusDamagedDrawing;
      if (got == -2 || !walk.resync()) {
        if (got != -2) say(kMsgNoMoreRecords);
        break;
      }
      continue;
    }
    const int type = g_current_entity.type;
    if (type == 5 || type == 6) return StatusObsoleteEntity;
    if (!block && (type == kCoreBlockBegin || type == kCoreBlockEnd)) {
      say(kMsgMarkerInEntities, type);
      ++errors;
      ++g_record_load_report.entity_errors;
      if (!l.recover) return StatusDamagedDrawing;
      continue;
    }
    if (block && !l.recover) {
      if (begins == 0 && type != kCoreBlockBegin) {
        say(kMsgNoBlockBegin);
        return StatusRecoveryFailed;
      }
      if (type == kCoreBlockBegin && ++begins > 1) {
        say(kMsgSecondBlockBegin);
        return StatusRecoveryFailed;
      }
    }
    // Sub-entities go to the space of the entity before them.
    int sheet_flag = block ? 0 : (g_current_entity.sheet_space ? 1 : 0);
    if (!block && (type == kCoreAttribute || type == kCoreSequenceEnd || type == kCoreVertex)) sheet_flag = last_sheet;
    last_sheet = sheet_flag;
    if (l.recover) {
      SequenceChecker& check = sheet_flag ? sheet_check : model_check;
      const Status status = check.feed(type, g_current_entity.follow_flag, static_cast<uint8_t>(g_current_entity.polyline_flags),
                                       static_cast<uint8_t>(g_current_entity.vertex_flags));
      if (status == StatusEntityDropped) {
        ++g_record_load_report.repairs;
        continue;
      }
      if (status != StatusOk) return status;
    }
    const Status appended = append_entity(l, sheet_flag ? sheet : model, true);
    if (appended != StatusOk) {
      if (!l.recover) return appended;
      ++errors;
      ++g_record_load_report.entity_errors;
    }
    if (block && type == kCoreBlockEnd) ended = true;
  }
  if (l.recover) {
    result = model_check.finish();
    if (result == StatusOk && !block) result = sheet_check.finish();
    if (result != StatusOk) return result;
  } else if (block && (begins == 0 || !ended)) {
    return StatusRecoveryFailed;
  }
  if (errors) say(block ? kMsgBlockErrors : kMsgEntityErrors, errors);
  if (errors && !block) say(kMsgSkipped, g_record_load_report.skipped_bytes);
  return StatusOk;
}

Status read_block_definitions(Loader& l, const std::vector<int32_t>& addresses) {
  const long long start = l.context.block_definitions.start;
  const long long end = start + l.context.block_definitions.second;
  ObjectId* table = current_table_id(kTableKindBlock);
  DbObjectFacade* facade = table ? open_table(table, 0) : nullptr;
  if (!facade) return StatusNoDatabase;
  std::vector<ObjectId> ids(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) table_impl_of(facade)->getIdAt(static_cast<int>(i), &ids[i]);
  facade->close();
  ReadRanges read;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int32_t address = addresses[i];
    if (address == -1 || ids[i].isNull() || ids[i] == g_model_space_block_id || ids[i] == g_sheet_space_block_id) continue;
    const long long at = start + (static_cast<uint32_t>(address) & kLocatorOffsetMask);
    // A definition inside another one (two records naming the same address) is damage: every
    // record of the section is read once at most.
    if (at >= end || range_was_read(read, at)) {
      say(kMsgBlockSeek);
      ++g_record_load_report.entity_errors;
      if (!l.recover) return StatusDamagedDrawing;
      continue;
    }
    g_block_append_target = AppendTarget{};
    g_pending_block_record = ids[i];
    const Status status = read_owner(l, at, end, true, &read);
    g_block_append_target = AppendTarget{};
    g_pending_block_record = kNullId;
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

Status load_tables_and_entities(Loader& l) {
  std::vector<int32_t> block_addresses;
  // Layers last: their linetype indices name the linetypes read before.
  static const int kOrder[] = {kTableKindBlock, kTableKindTextStyle, kTableKindLinetype, kTableKindView,
                               kTableKindCoordinateSystem, kTableKindViewportConfig, kTableKindAppName,
                               kTableKindDimensionStyle, kTableKindViewportEntity, kTableKindLayer};
  for (int kind : kOrder) {
    const TableSectionDescriptor& d = l.context.tables[record_table_slot(kind)];
    const Status status = read_table_section(l, d, kind == kTableKindBlock ? &block_addresses : nullptr);
    if (status != StatusOk) return status;
  }
  repair_current_indices();
  Status status = read_block_definitions(l, block_addresses);
  if (status != StatusOk) return status;
  g_space_append_target = AppendTarget{};
  ReadRanges read;
  status = read_owner(l, l.context.entities.start, l.context.entities.second, false, &read);
  g_space_append_target = AppendTarget{};
  return status;
}

}  // namespace

int is_record_format_drawing(const uint8_t* data, size_t size) {
  if (size < kRecordVersionTextSize) return 0;
  const int version = record_format_version_of(data);
  return version >= kFirstRecordFormatVersion && version <= kLastRecordFormatVersion ? 1 : 0;
}

int load_record_format_drawing(const char* path, DatabaseFacade* database, int recover) {
  g_record_load_report = RecordLoadReport{};
  if (!path || !database) return StatusNullArgument;
  DatabaseImpl* impl = database_impl_of(database);
  TR_ASSERT(impl != g_current_database_impl);
  if (impl == g_current_database_impl) return StatusInvalidInput;
  Loader l;
  l.recover = recover ? 1 : 0;
  l.path = path;
  l.stream = stream_open(path, "rb");
  if (!l.stream) return StatusDrawingUnreadable;
  if (stream_seek(l.stream, 0, 2) == 0) l.file_size = stream_tell(l.stream);
  if (l.recover) build_recovery_grammar(l.grammar);
  DatabaseImpl* previous = g_current_database_impl;
  if (previous) leave_current_database(previous);
  const int16_t saved_recovery = g_entity_recovery;
  const int16_t saved_checks = g_entity_check_values;
  g_entity_recovery = 0;
  g_entity_check_values = 1;
  // Only this load's salvage asks the session start for the audit.
  if (l.recover) g_recover_mode = static_cast<int16_t>(g_recover_mode & ~kRecoverModeSalvaged);
  Status status = read_header(l);
  if (status == StatusOk) status = check_bounds(l);
  if (status == StatusOk) {
    l.entities = EntityStream{l.stream, static_cast<uint8_t>(l.context.version), static_cast<uint8_t>(g_header_code_page)};
    make_database_current(impl, 0);
    // The new database's own objects were made from the file's seed on: the seed never goes
    // back below them, or the first table record read would take a handle already in use.
    if (handle_value(l.extras.handle_seed) > current_handle_seed()) set_current_handle_seed(l.extras.handle_seed);
    status = load_tables_and_entities(l);
    // After a failure part way the header's table indices may name records never read.
    if (status != StatusOk) repair_current_indices();
    close_current_entity();
    clear_entity_record();
    // The seed stays above every handle the file gave.
    if (l.max_handle >= current_handle_seed()) {
      uint8_t seed[8];
      uint64_t next = l.max_handle + 1;
      for (int i = 7; i >= 0; --i, next >>= 8) seed[i] = static_cast<uint8_t>(next);
      set_current_handle_seed(seed);
    }
    // The loaded database is left: the caller makes it current (a session start discards every
    // current database first, so one left current here would be freed under its caller), and a
    // failed load leaves no current pointer to the database its caller discards.
    leave_current_database(impl);
  }
  if (status != StatusOk && l.recover) g_recover_mode = static_cast<int16_t>(g_recover_mode & ~kRecoverModeSalvaged);
  g_entity_recovery = saved_recovery;
  g_entity_check_values = saved_checks;
  stream_close(l.stream);
  if (previous) make_database_current(previous, 1);
  return status;
}

int load_record_format_from_memory(const uint8_t* data, size_t size, DatabaseFacade* database, int recover) {
  Stream* temp = nullptr;
  if (open_temp_file(&temp, nullptr, "rf", ".tmp", 0) != 0 || !temp) return StatusDrawingUnreadable;
  char name[300];
  stream_file_name(temp, name, sizeof name);
  const bool written = size == 0 || write_records(data, 1, size, temp) == size;
  const bool flushed = stream_flush(temp) == 0;
  const int status = written && flushed ? load_record_format_drawing(name, database, recover) : StatusDrawingUnreadable;
  close_temp_stream(temp);
  return status;
}

namespace {

// The handle seed the file's table-locator section gives (0 when none can be read): every
// handle of the file lies below it.
uint64_t file_handle_seed(const char* path, int recover) {
  Loader l;
  l.stream = stream_open(path, "rb");
  if (!l.stream) return 0;
  if (stream_seek(l.stream, 0, 2) == 0) l.file_size = stream_tell(l.stream);
  const bool read = read_trailer(l);
  // A table-locator section that is not at the end is looked for as the salvage would.
  const uint64_t seed = read      ? handle_value(l.extras.handle_seed)
                        : recover ? salvage_handle_seed(l.stream, l.file_size)
                                  : 0;
  stream_close(l.stream);
  return seed;
}

// A new database whose own objects take handles from the seed on, so that none of them holds a
// handle an entity of the file brings (a database made otherwise may hold more objects of its
// own than the drawing that was saved).
DatabaseFacade* new_database_above(uint64_t seed) {
  if (seed == 0) return new_database();
  auto* database = new_runtime_object<DatabaseFacade>(0);
  DatabaseImpl* impl = database ? database_impl_of(database) : nullptr;
  if (!impl) {
    if (database) delete_runtime_object(database);
    return nullptr;
  }
  impl->setHandleSeed(Handle64(static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(seed)));
  const Status status = impl->setUpNewDatabase(1);
  if (status != StatusOk) {
    delete_runtime_object(database);
    return nullptr;
  }
  return database;
}

}  // namespace

int load_record_format_file(const char* path, int recover, DatabaseFacade** out) {
  if (!out) return -1;
  *out = nullptr;
  DatabaseFacade* database = new_database_above(path ? file_handle_seed(path, recover) : 0);
  if (!database) return -1;
  if (load_record_format_drawing(path, database, recover) != 0) {
    delete_database(database);
    const char* format = lookup_message(kOpenMessageGroup, kDamagedDrawingId);
    if (format_has_one_conversion(format, 's')) print_formatted(format, path ? path : "");
    else print_message("%s", format);
    print_message("\n");
    return -1;
  }
  *out = database;
  return 0;
}

void reset_record_format_load_state() { g_record_load_report = RecordLoadReport{}; }
TR_REGISTER_STATE_RESET(reset_record_format_load_state, kResetRankProgram)

}  // namespace tracery
