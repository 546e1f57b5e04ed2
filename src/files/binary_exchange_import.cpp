/*
 * Turns a stream of tagged binary items into new drawing entities, one at a time, through the
 * shared current-entity record. After the signature check a loop reads type bytes: setting items
 * change the ExchangeState, and entity items fill g_current_entity and commit it to the drawing or
 * to a block being built. Failure is a sticky flag in that state; once it is set, reads give zeros
 * and commits do nothing, so the readers can run on to their end without a test after each value.
 * The import then ends the bulk append, finishes the block if one was begun, restores the current
 * layer and, on failure, undoes the step.
 */
#include "files/binary_exchange_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "api/facade.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "files/audit_command.h"
#include "foundation/code_page.h"
#include "foundation/config_store.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/undo/undo_journal.h"
#include "model/values/core_record_services.h"
#include "platform/file_streams.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

constexpr int kCommandNumber = 75;
constexpr int kGroup = 156;
constexpr int kPromptId = 1;
constexpr int kTitleId = 2;
constexpr int kBadSignatureId = 3;
constexpr int kLongLayerId = 4;
constexpr int kBadLayerId = 5;
constexpr int kLateBaseId = 6;
constexpr int kBadItemId = 7;
constexpr int kStoppedId = 8;
constexpr int kOneVertexId = 9;
constexpr int kBadPolylineItemId = 10;
constexpr int kNotOpenedId = 11;
constexpr int kBlockExistsId = 12;
constexpr uint16_t kUndoGroupOpen = 4;
constexpr uint16_t kUndoGroupClose = 0x800;
constexpr size_t kLayerNameMax = 248;

void say(int id, std::initializer_list<const char*> args = {}) {
  // The finished text goes in as an argument of "%s", so a percent sign in a file or layer name is
  // printed as it is and not taken as a format.
  print_message("%s\n", format_message_text(kGroup, id, args).c_str());
}

// The reader's whole position and settings for one import. The stream is borrowed: the import that
// opened it closes it. The normal and the elevation are set once before the items are read, while
// the scale, colour and number mode hold from their item until the next of the same kind.
struct ExchangeState {
  Stream* stream = nullptr;
  // Counting starts behind the signature, which is read without read_bytes, so the first item's
  // type byte is at offset 19.
  long long offset = static_cast<long long>(kExchangeSignatureSize);
  int failed = 0;
  int number_mode = 0;
  double scale = 1.0;
  int16_t colour = 0;
  Vector3 normal{0.0, 0.0, 1.0};
  double elevation = 0.0;
  const char* block_name = nullptr;  // block mode when set
  int block_begun = 0;
  double base_x = 0.0, base_y = 0.0;
  // The end of the last line and the far corners of the last quad, in the normal frame; a
  // continuation item without them is refused.
  int have_last_point = 0;
  Point3 last_point{};
  int have_last_corners = 0;
  Point3 last_corners[2] = {};
};

// Reads size bytes: 1 with the offset advanced, 0 (and the failure set) on a short read; nothing
// once the import failed.
int read_bytes(ExchangeState& s, void* out, size_t size) {
  // Cleared before the failure test because most callers ignore the result and decode the buffer
  // anyway; after a failure they get 0 and not stale stack bytes.
  std::memset(out, 0, size);
  if (s.failed) return 0;
  if (read_records(out, 1, size, s.stream) != size) {
    // A short read may have filled part of the buffer, so it is cleared again. The offset stays at
    // the start of the value that could not be read, which is the place the stop message names.
    std::memset(out, 0, size);
    s.failed = 1;
    return 0;
  }
  s.offset += static_cast<long long>(size);
  return 1;
}

int read_byte(ExchangeState& s) {
  uint8_t b[1];
  return read_bytes(s, b, 1) ? b[0] : 0;
}
int16_t read_int16(ExchangeState& s) {
  uint8_t b[2];
  read_bytes(s, b, 2);
  // Low byte first, whatever the machine's own order: the bytes 0x2C 0x01 give 44 + 256 = 300.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}
int32_t read_int32(ExchangeState& s) {
  uint8_t b[4];
  read_bytes(s, b, 4);
  // Each byte is widened to unsigned before its shift, so a high byte of 0x80 or more does not
  // shift into the sign bit of an int.
  const uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                     (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return static_cast<int32_t>(u);
}
double read_real(ExchangeState& s) {
  uint8_t b[8];
  read_bytes(s, b, 8);
  uint64_t u = 0;
  // Goes from the last byte to the first, so that b[0] ends up as the lowest byte of the 64-bit
  // pattern, which is then copied bit for bit into the double.
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
  double value;
  std::memcpy(&value, &u, sizeof value);
  // A value that is not a finite number cannot be a coordinate, scale or angle: the file is damaged.
  if (!std::isfinite(value)) {
    // Steps back over the eight bytes just read, so the stop message points at the bad number and
    // not behind it.
    s.offset -= 8;
    s.failed = 1;
    return 0.0;
  }
  return value;
}
// A non-zero number mode means 8-byte reals, zero means 2-byte integers. In integer mode at scale
// 0.5 a stored 300 becomes a length of 150.
double read_number(ExchangeState& s) { return s.number_mode ? read_real(s) : static_cast<double>(read_int16(s)); }
// A coordinate, radius, width or base-point value: a number times the scale.
double read_length(ExchangeState& s) { return read_number(s) * s.scale; }
// Angles are not scaled. In integer mode they take four bytes, unlike the two of a length:
// 90000000 becomes 90 degrees and then about 1.5708 radians.
double read_angle(ExchangeState& s) {
  const double value = s.number_mode ? read_real(s) : read_int32(s) * kExchangeIntegerAngleFactor;
  return value * kExchangeAngleToRadians;
}

// The angle within [0, 2 pi).
double one_turn(double radians) {
  double turn = std::fmod(radians, 2 * M_PI);
  // fmod keeps the sign of its first argument, so -90 degrees stays -90 and needs one full turn
  // added to become 270.
  if (turn < 0) turn += 2 * M_PI;
  return turn;
}

// A point of the current coordinate system in the normal frame.
Point3 to_normal(double x, double y, double z) {
  Point3 p{x, y, z};
  user_to_normal_point(p, p);
  return p;
}
// A flat point: x and y of the converted (x, y, 0); the entity's elevation stays its own.
void to_normal_flat(double x, double y, Point3& out) {
  // out.z is left alone, so the caller must set it beforehand, as the circle and vertex cases do.
  const Point3 p = to_normal(x, y, 0.0);
  out.x = p.x;
  out.y = p.y;
}

// Begins a new current entity of the type with the import's colour and thickness 0; nothing of
// the entity before it stays in the record.
void begin_item_entity(const ExchangeState& s, int16_t type) {
  EntityRecord& e = g_current_entity;
  // The object pointer and id are carried over the reset below. The texts and the extended data
  // are released first, because overwriting the record would lose the last pointers to them.
  DbObjectFacade* object = e.object;
  const ObjectId id = e.id;
  free_entity_texts(e);
  if (e.extended_data) delete_runtime_object(e.extended_data);
  e = EntityRecord{};
  e.object = object;
  e.id = id;
  begin_entity(type);
  g_current_entity.colour = s.colour;
  g_current_entity.thickness = 0.0;
}

// Writes the block record and its block begin, once, in block mode.
void begin_exchange_block(ExchangeState& s) {
  // Called ahead of each primitive but does its work once. Waiting for the first primitive lets a
  // base-point item come before it; a block file without primitives therefore creates no block at
  // all.
  if (!s.block_name || s.block_begun || s.failed) return;
  ObjectId* table = current_table_id(kTableKindBlock);
  if (!table) {
    s.failed = 1;
    return;
  }
  // The record count is the index one past the last record, so the put below adds a new record and
  // replaces none.
  const int index = table_record_count(table);
  g_block_record = CoreBlockRecord{};
  copy_text_bounded(g_block_record.name, s.block_name, sizeof g_block_record.name - 1);
  if (put_block_record(index) != StatusOk) {
    s.failed = 1;
    return;
  }
  const ObjectId id = core_id_of_table_index(index, kCoreTableBlock, g_current_database);
  if (id.isNull()) {
    s.failed = 1;
    return;
  }
  // The block's base point is its record's origin.
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 1, 0) != StatusOk || !object) {
    s.failed = 1;
    return;
  }
  if (BlockRecordImpl* record = block_record_impl_of(object)) {
    const double origin[3] = {s.base_x, s.base_y, 0.0};
    record->setOrigin(origin);
  }
  if (object->close() != StatusOk) {
    s.failed = 1;
    return;
  }
  // The append target starts empty and the pending id names the new block, so both must be set
  // before the block begin is appended. The import clears both again at its end.
  g_block_append_target = AppendTarget{};
  g_pending_block_record = id;
  // This overwrites the current entity with the block begin, which is why callers run this
  // function before they begin their own entity.
  begin_item_entity(s, kCoreBlockBegin);
  g_current_entity.base_point = Point3{s.base_x, s.base_y, 0.0};
  if (append_current_to_block(0) != 0) {
    s.failed = 1;
    return;
  }
  s.block_begun = 1;
}

// The primitives come in as one run of bulk appends: the plain ones are linked into the held
// space or block record, the others (a polyline and its sub-entities, the block markers) go the
// one-by-one way.
void commit_exchange_entity(ExchangeState& s) {
  if (s.failed) return;
  const int result = s.block_name ? bulk_append_current_to_block(0) : commit_new_entity();
  if (result != 0) s.failed = 1;
}

void set_layer(ExchangeState& s) {
  std::string name;
  for (;;) {
    const int c = read_byte(s);
    if (s.failed || c == 0) break;
    // Tested when a further non-zero character arrives, so a name of exactly 248 characters
    // followed by its zero byte is still accepted.
    if (name.size() == kLayerNameMax) {
      say(kLongLayerId, {name.c_str()});
      s.failed = 1;
      return;
    }
    name.push_back(static_cast<char>(c));
  }
  if (s.failed) return;
  ObjectId* table = current_table_id(kTableKindLayer);
  int index = -1;
  // A name with refused characters skips both lookup and creation, leaves the index at -1 and ends
  // in the bad-layer message. An acceptable name that is not in the table yet gets a new layer
  // record with default settings.
  if (table && check_name_characters(name.c_str(), 0)) {
    CoreLayerRecord record;
    index = find_table_record(table, name.c_str(), &record);
    if (index < 0) {
      CoreLayerRecord fresh;
      copy_text_bounded(fresh.name, name.c_str(), sizeof fresh.name - 1);
      index = table_record_count(table);
      if (put_table_record(table, index, &fresh) != StatusOk) index = -1;
    }
  }
  if (index < 0) {
    say(kBadLayerId, {name.c_str()});
    s.failed = 1;
    return;
  }
  // Changes the program's current layer, not a field of the state; the import saves the old value
  // before reading and puts it back afterwards.
  g_current_layer = static_cast<int16_t>(index);
}

// The items of one polyline, its entity begun.
void read_polyline(ExchangeState& s) {
  // A reference to the global record, so it stays valid through each begin_item_entity below and
  // then refers to the newly begun vertex or sequence end.
  EntityRecord& e = g_current_entity;
  e.polyline_flags = static_cast<uint16_t>(read_int16(s));
  e.extrusion = s.normal;
  e.start_width = e.end_width = 0.0;
  double start_width = 0.0, end_width = 0.0;
  // Each entity is held back until the next vertex or the sequence end, since width and bulge
  // items that follow it still change it. With two vertices the commits run: header at the first
  // vertex, first vertex at the second, second vertex and then the sequence end at the closing
  // item.
  int vertex = 1;  // 1 before the first vertex, 2 after one, 3 after two or more
  while (vertex != 0 && !s.failed) {
    const int type = read_byte(s);
    if (s.failed) return;
    switch (type) {
      case kExchangeEnd: s.failed = 1; return;  // the file ends inside the polyline
      case kExchangeVertex: {
        if (vertex == 1) {
          // Set on the header before its commit, which happens here because the widths that may
          // come before the first vertex belong to it.
          e.follow_flag = 1;
          commit_exchange_entity(s);
          if (s.failed) return;
        } else {
          commit_exchange_entity(s);
          if (s.failed) return;
        }
        vertex = std::min(vertex + 1, 3);
        begin_item_entity(s, kCoreVertex);
        for (int16_t& v : e.face_vertices) v = 0;
        e.vertex_flags = 0;
        // Widths carry on from vertex to vertex until another widths item. Widths 2 and 4 given
        // before the first vertex go to the header and also to each vertex up to the next such
        // item.
        e.vertex_start_width = start_width;
        e.vertex_end_width = end_width;
        e.extrusion = s.normal;
        // x and y are read in separate statements because C++ does not fix the order in which call
        // arguments are evaluated; reading inside the call could swap them.
        const double x = read_length(s);
        const double y = read_length(s);
        e.point2 = Point3{};
        to_normal_flat(x, y, e.point2);
        e.bulge = 0.0;
        break;
      }
      case kExchangeBulge: {
        const double bulge = s.number_mode ? read_real(s) : read_int32(s) * kExchangeIntegerBulgeFactor;
        // A bulge before the first vertex is read, to keep the stream in step, and then dropped,
        // as the header is still the current entity.
        if (vertex > 1) e.bulge = bulge;
        break;
      }
      case kExchangeWidths:
        start_width = read_length(s);
        end_width = read_length(s);
        if (vertex == 1) {
          e.start_width = start_width;
          e.end_width = end_width;
        } else {
          e.vertex_start_width = start_width;
          e.vertex_end_width = end_width;
        }
        break;
      case kExchangeSequenceEnd:
        // The counter reaches 3 at the second vertex, so a polyline with none or one is refused
        // here.
        if (vertex < 3) {
          say(kOneVertexId);
          s.failed = 1;
          return;
        }
        commit_exchange_entity(s);
        begin_item_entity(s, kCoreSequenceEnd);
        commit_exchange_entity(s);
        vertex = 0;
        break;
      default:
        say(kBadPolylineItemId, {std::to_string(type).c_str()});
        s.failed = 1;
        return;
    }
  }
}

// Reads one entity item whose type byte was read: 1, or 0 when the type is not one.
int read_entity_item(ExchangeState& s, int type) {
  EntityRecord& e = g_current_entity;
  switch (type) {
    case kExchangeLine:
    case kExchangeLine3: {
      begin_exchange_block(s);
      begin_item_entity(s, kCoreLine);
      double v[6];
      const int n = type == kExchangeLine ? 4 : 6;
      for (int i = 0; i < n; ++i) v[i] = read_length(s);
      if (type == kExchangeLine) {
        // The two-point form stores only x and y and takes the elevation in force; the other form
        // stores its own z values.
        e.point1 = to_normal(v[0], v[1], s.elevation);
        e.point2 = to_normal(v[2], v[3], s.elevation);
      } else {
        e.point1 = to_normal(v[0], v[1], v[2]);
        e.point2 = to_normal(v[3], v[4], v[5]);
      }
      s.last_point = e.point2;
      s.have_last_point = 1;
      break;
    }
    case kExchangePoint: {
      begin_exchange_block(s);
      begin_item_entity(s, kCorePoint);
      const double x = read_length(s);
      const double y = read_length(s);
      e.point1 = to_normal(x, y, s.elevation);
      break;
    }
    case kExchangeCircle:
    case kExchangeArc: {
      begin_exchange_block(s);
      begin_item_entity(s, type == kExchangeCircle ? kCoreCircle : kCoreArc);
      const double x = read_length(s);
      const double y = read_length(s);
      e.radius = read_length(s);
      // z is set first because to_normal_flat writes only x and y.
      e.centre = Point3{0.0, 0.0, e.elevation};
      to_normal_flat(x, y, e.centre);
      if (type == kExchangeArc) {
        // The user frame's rotation is added before wrapping: 350 degrees in a frame turned by 30
        // gives 380, stored as 20.
        e.start_angle = one_turn(read_angle(s) + g_user_frame_angle);
        e.end_angle = one_turn(read_angle(s) + g_user_frame_angle);
      }
      break;
    }
    case kExchangeQuad:
    case kExchangeQuadVariant: {
      begin_exchange_block(s);
      // The item's type number is used directly as the entity type, so these two item values must
      // stay equal to the matching entity types.
      begin_item_entity(s, static_cast<int16_t>(type));
      double v[8];
      for (double& c : v) c = read_length(s);
      Point3* corners[4] = {&e.point1, &e.point2, &e.point3, &e.point4};
      for (int i = 0; i < 4; ++i) *corners[i] = to_normal(v[2 * i], v[2 * i + 1], s.elevation);
      // Corners 3 and 4 become corners 1 and 2 of a following continuation quad, so a strip shares
      // its edges exactly.
      s.last_corners[0] = e.point3;
      s.last_corners[1] = e.point4;
      s.have_last_corners = 1;
      break;
    }
    case kExchangeFace3: {
      begin_exchange_block(s);
      begin_item_entity(s, kCoreFace3d);
      double v[12];
      for (double& c : v) c = read_length(s);
      Point3* corners[4] = {&e.point1, &e.point2, &e.point3, &e.point4};
      for (int i = 0; i < 4; ++i) *corners[i] = to_normal(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
      break;
    }
    case kExchangePolyline:
      begin_exchange_block(s);
      begin_item_entity(s, kCorePolyline);
      read_polyline(s);
      // Returns past the common commit below, because read_polyline has already committed its
      // header, vertices and sequence end.
      return 1;
    case kExchangeLineOn:
    case kExchangeLine3On: {
      const double x = read_length(s);
      const double y = read_length(s);
      const double z = type == kExchangeLine3On ? read_length(s) : s.elevation;
      // Tested before the continuation check, so a file cut off inside the item is reported as
      // stopped and not as a bad item.
      if (s.failed) return 1;
      if (!s.have_last_point) return 0;
      begin_exchange_block(s);
      begin_item_entity(s, kCoreLine);
      e.point1 = s.last_point;
      e.point2 = to_normal(x, y, z);
      s.last_point = e.point2;
      break;
    }
    case kExchangeQuadOn: {
      double v[4];
      for (double& c : v) c = read_length(s);
      if (s.failed) return 1;
      if (!s.have_last_corners) return 0;
      begin_exchange_block(s);
      begin_item_entity(s, kCoreFilledQuad);
      e.point1 = s.last_corners[0];
      e.point2 = s.last_corners[1];
      e.point3 = to_normal(v[0], v[1], s.elevation);
      e.point4 = to_normal(v[2], v[3], s.elevation);
      s.last_corners[0] = e.point3;
      s.last_corners[1] = e.point4;
      break;
    }
    default: return 0;
  }
  e.extrusion = s.normal;
  commit_exchange_entity(s);
  return 1;
}

void read_items(ExchangeState& s) {
  while (!s.failed) {
    const int type = read_byte(s);
    if (s.failed || type == kExchangeEnd) return;
    switch (type) {
      // The scale is an 8-byte real in both number modes, and it affects only lengths read after
      // it.
      case kExchangeScale: s.scale = read_real(s); break;
      case kExchangeLayer: set_layer(s); break;
      case kExchangeBasePoint: {
        const double x = read_length(s);
        const double y = read_length(s);
        // The origin was written when the block began, so a later base point could no longer take
        // effect. Outside block mode this flag stays 0 and the values are read but not used.
        if (s.block_begun) {
          say(kLateBaseId);
          s.failed = 1;
          break;
        }
        s.base_x = x;
        s.base_y = y;
        break;
      }
      case kExchangeNumberMode: s.number_mode = read_int16(s); break;
      case kExchangeColour: {
        const int16_t colour = read_int16(s);
        // 0 to 256 are taken as they are; anything outside, such as -1 or 300, falls back to the
        // drawing's current colour.
        s.colour = colour < 0 || colour > 256 ? g_current_colour : colour;
        break;
      }
      default:
        if (!read_entity_item(s, type)) {
          say(kBadItemId, {std::to_string(type).c_str()});
          s.failed = 1;
        }
        break;
    }
  }
}

}  // namespace

int binary_exchange_import(const char* path, const char* block_name) {
  Stream* stream = path ? stream_open(path, "rb") : nullptr;
  if (!stream) {
    say(kNotOpenedId, {path ? path : ""});
    g_input_pending = 1;
    return -1;
  }
  if (block_name) {
    ObjectId* table = current_table_id(kTableKindBlock);
    CoreBlockRecord existing;
    // An empty name and a missing block table are refused with the same message as an existing
    // block. Nothing has been changed yet, so closing the stream is all the cleanup needed.
    if (!table || !*block_name || find_table_record(table, block_name, &existing) >= 0) {
      say(kBlockExistsId, {block_name});
      stream_close(stream);
      g_input_pending = 1;
      return -1;
    }
  }
  const int16_t layer = g_current_layer;
  // True only when this call itself turned undo recording on, so the end of the import switches
  // off no setting it found already on. It comes before the group is opened because a failed
  // import relies on undo to remove what it added.
  const bool forced = undo_journal_forced() == 0 && set_temporary_undo(1) == 0 && undo_journal_forced();
  record_undo_group(kUndoGroupOpen);
  ExchangeState s;
  s.stream = stream;
  s.block_name = block_name;
  begin_bulk_append();
  char signature[kExchangeSignatureSize + 1] = {};
  const size_t got = read_records(signature, 1, kExchangeSignatureSize, stream);
  // The buffer has one zero byte more than is read, so strcmp always stops inside it, and a 19th
  // byte other than zero in the file still makes the comparison fail.
  if (got != kExchangeSignatureSize || std::strcmp(signature, kExchangeSignature) != 0) {
    // The bytes read as a text, without the line end and anything not printable.
    std::string shown;
    for (size_t i = 0; i < got && signature[i]; ++i)
      if (static_cast<unsigned char>(signature[i]) >= 0x20 && signature[i] != 0x7f) shown.push_back(signature[i]);
    say(kBadSignatureId, {shown.c_str()});
    s.failed = 1;
    s.offset = static_cast<long long>(got);
  } else {
    s.colour = g_current_colour;
    s.normal = g_default_extrusion;
    s.elevation = g_current_coordsys ? g_current_coordsys->elevation : 0.0;
    read_items(s);
  }
  // The held record is let go before the block's end is appended or the step taken back.
  end_bulk_append();
  if (s.failed) say(kStoppedId, {std::to_string(s.offset).c_str()});
  stream_close(stream);
  g_current_layer = layer;
  if (s.block_begun) {
    if (!s.failed) {
      begin_item_entity(s, kCoreBlockEnd);
      if (append_current_to_block(0) != 0) s.failed = 1;
    }
    g_pending_block_record = kNullId;
    g_block_append_target = AppendTarget{};
  }
  close_current_entity();
  if (s.failed) {
    // A polyline left without its sequence end is dropped before the step is taken back.
    erase_pending_complex_in_space();
    undo_last_step(1);
  }
  record_undo_group(kUndoGroupClose);
  if (forced) set_temporary_undo(0);
  if (s.failed) g_input_pending = 1;
  return s.failed ? -1 : 0;
}

int binary_exchange_import_command(int, const char*) {
  const char* prompt = lookup_message(kGroup, kPromptId);
  if (ask_file_name(lookup_message(kGroup, kTitleId), "", kExchangeExtension, 0, prompt) != 0 ||
      !g_input_buffer[0])
    return kCommandDone;
  std::string name = g_input_buffer;
  const char* file_part = std::strrchr(name.c_str(), '/');
  // Looks for a dot only behind the last slash: "/a.b/plan" becomes "/a.b/plan.exb", while
  // "plan.old" stays as typed.
  if (!std::strchr(file_part ? file_part : name.c_str(), '.')) name.append(".").append(kExchangeExtension);
  g_input_pending = 0;  // the name is taken; a failed import sets the flag again
  // A clean import is checked at once when the configuration asks for it.
  if (binary_exchange_import(name.c_str(), nullptr) == 0 && !g_input_pending && (audit_options() & kAuditAfterImport))
    audit_command(0);
  return kCommandDone;
}

void install_binary_exchange_import_command() { set_command_handler(kCommandNumber, binary_exchange_import_command); }

}  // namespace tracery
