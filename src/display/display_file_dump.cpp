/*
 * Turns the views' display files into readable text. display_files_dump_text writes a size message
 * for each view, then walks the entities with the shared iterator and hands each position an
 * entity has in a view to dump_display_file. That parser reads through a FileBytes buffer and
 * writes a line per record up to the end tag, remembering the last references and the last vector
 * end because short records are relative to them.
 */
#include "display/display_file_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "bridge/entity_cursor.h"
#include "display/display_files.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "model/objects/display_link.h"
#include "model/objects/id_resolution.h"

namespace tracery {

namespace {

constexpr int kHeaderId = 3, kEntityId = 4, kViewId = 5, kViewSizeId = 8, kUnnamedId = 9;

std::string message(int id, std::initializer_list<std::string> args) { return dump_message(kDisplayDumpGroup, id, args); }

// Names of the tags 0xC0..0xD5, indexed by tag - 0xC0. The compact references (0xD2..0xD5) are
// written as the full reference they stand for, so they have no names of their own.
const char* const kTagNames[] = {
    "END",         "POLYGON",       "POLYGON-VERTICES", "POLYGON-END",  "LAYER",     "COLOUR",
    "BLOCK",       "BLOCK-ENTITY",  "BLOCK-POLYLINE",   "BLOCK-VERTEX", "SEQUENCE-END", "BLOCK-END",
    "LEVEL-END",   "ARRAY-CELL",    "BLOCK-ATTRIBUTED", "ATTRIBUTE",    "ANNOTATION", "OBJECT",
    "BLOCK-VERTEX", "BLOCK-VERTEX", "BLOCK-ENTITY",    "BLOCK-ENTITY",
};
// Tags from here to 0xFF are padding; kTagNames must have an entry for each tag from 0xC0 up to
// the one before.
constexpr int kFirstFiller = 0xD6;

// The bytes of a view's file from a position, read in blocks as the parser needs them.
class FileBytes {
 public:
  FileBytes(ViewportRecord& view, int32_t position) : view_(view), next_(position) {}
  // True when n bytes are there from the current one on.
  bool need(size_t n) {
    // at_ must not pass the buffer's size, or this unsigned difference wraps and need wrongly
    // answers true. Each skip therefore follows a need of at least as many bytes.
    while (bytes_.size() - at_ < n) {
      uint8_t block[4096];
      const int32_t got = read_display_file_bytes(view_, next_, block, static_cast<int32_t>(sizeof block));
      if (got <= 0) return false;
      // Consumed bytes go and unread ones move to the front, so offsets k within the current
      // record still hold after a refill. That lets the parser ask for 8 bytes and then for 16 of
      // the same record.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
      at_ = 0;
      bytes_.insert(bytes_.end(), block, block + got);
      next_ += got;
    }
    return true;
  }
  uint8_t byte(size_t k) const { return bytes_[at_ + k]; }
  uint32_t word(size_t k) const {
    return uint32_t{byte(k)} | uint32_t{byte(k + 1)} << 8 | uint32_t{byte(k + 2)} << 16 | uint32_t{byte(k + 3)} << 24;
  }
  void skip(size_t n) { at_ += n; }

 private:
  ViewportRecord& view_;
  int32_t next_;
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

void add_line(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add_line(std::string* out, const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  format_text_v(line, sizeof line, format, args);
  va_end(args);
  out->append(line);
  out->push_back('\n');
}

std::string handle_text(const uint8_t handle[8]) {
  char text[20];
  size_t n = 0;
  for (int i = 0; i < 8; ++i) {
    // Leading zero bytes are dropped, but zeros after the first digit are kept: a handle ending in
    // 01 0A, with zeros before, gives "10A", and one ending in 01 00 gives "100".
    if (n == 0 && handle[i] == 0) continue;
    n += static_cast<size_t>(format_text(text + n, sizeof text - n, n ? "%02X" : "%X", handle[i]));
  }
  return n ? std::string(text, n) : std::string("0");
}

// The position of an entity's records in a view, 0 when it has none there.
int32_t entity_position_in(ObjectId id, const ViewportRecord& view) {
  if (id.isNull()) return 0;
  const DisplayLink* link = entity_display_record(id.entry());
  if (!link) return 0;
  // The sheet view's position is stored in the link itself; other views keep theirs in a slot read
  // through the view.
  if (&view == sheet_viewport()) return static_cast<int32_t>(link->sheet_position);
  if (!view.entity_slot_stream) return 0;
  return static_cast<int32_t>(read_link_slot(link, &view));
}

// The views in dump order: the sheet view first, then by view number.
std::vector<ViewportRecord*> views_in_dump_order() {
  std::vector<ViewportRecord*> views;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) views.push_back(v);
  const ViewportRecord* sheet = sheet_viewport();
  std::stable_sort(views.begin(), views.end(), [sheet](const ViewportRecord* a, const ViewportRecord* b) {
    // When just one of the two is the sheet view, it sorts first whatever its number. Views with
    // equal numbers keep their list order.
    if ((a == sheet) != (b == sheet)) return a == sheet;
    return a->view_number < b->view_number;
  });
  return views;
}

}  // namespace

std::string dump_message(int group, int id, std::initializer_list<std::string> args) {
  const char* p = lookup_message(group, id);
  std::string out;
  auto next = args.begin();
  for (; p && *p; ++p) {
    // Both conversions take the next argument as ready text, so "%d of %s%%" with "2" and "50"
    // gives "2 of 50%". Once the arguments run out, a conversion is copied as it stands.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != args.end()) {
      out += *next++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const char* display_tag_name(int tag) {
  if (tag >= 0xC0 && tag < kFirstFiller) return kTagNames[tag - 0xC0];
  return tag >= kFirstFiller && tag <= 0xFF ? "FILLER" : "?";
}

int dump_display_file(ViewportRecord& view, int32_t position, std::string* out) {
  // The position must be the first byte of a record, since the parser takes what it finds there as
  // a tag or a vector. Positions outside the file give -1 and no text.
  if (view.display_file.handle < 0 || position <= 0 || position >= display_file_length(view)) return -1;
  FileBytes in(view, position);
  uint32_t last_reference[2] = {0, 0};  // kinds A and B
  int32_t last_end[2] = {-1, -1};
  int lines = 0;
  // The records up to the end record; a file that ends first ends the entity there too.
  while (in.need(1)) {
    const uint8_t tag = in.byte(0);
    ++lines;
    if (tag < 0xC0) {
      if (!in.need(8)) break;
      // The first byte is x's high byte, so a value below 0xC0 marks a vector rather than a tag.
      // The first and last bytes are swapped against little-endian order: 00 01 00 05 gives 0x105,
      // or 261.
      const auto x = static_cast<int32_t>(uint32_t{in.byte(0)} << 24 | uint32_t{in.byte(1)} << 8 |
                                          uint32_t{in.byte(2)} << 16 | in.byte(3));
      const uint32_t second = in.word(4);
      // A set top bit marks the 8-byte form, which starts at the last vector's end and stores y
      // inverted: 0xFFFFFF9B gives 100. After VECTOR 10 20 30 40, a short record for 50, 60 prints
      // VECTOR 30 40 50 60. With no earlier vector the start prints as -1 -1.
      if (second & 0x80000000u) {
        add_line(out, "VECTOR %d %d %d %d", last_end[0], last_end[1], x, static_cast<int32_t>(~second));
        last_end[0] = x;
        last_end[1] = static_cast<int32_t>(~second);
        in.skip(8);
      } else {
        if (!in.need(16)) break;
        const auto x2 = static_cast<int32_t>(in.word(8)), y2 = static_cast<int32_t>(in.word(12));
        add_line(out, "VECTOR %d %d %d %d", x, static_cast<int32_t>(second), x2, y2);
        last_end[0] = x2;
        last_end[1] = y2;
        in.skip(16);
      }
      continue;
    }
    const char* name = display_tag_name(tag);
    switch (tag) {
      case 0xC0:
        add_line(out, "%s", name);
        return lines;
      case 0xC1:
        if (!in.need(9)) return lines;
        add_line(out, "%s %d %d", name, static_cast<int32_t>(in.word(1)), static_cast<int32_t>(in.word(5)));
        in.skip(9);
        break;
      case 0xC2: case 0xC5:
        if (!in.need(2)) return lines;
        add_line(out, "%s %d", name, in.byte(1));
        in.skip(2);
        break;
      case 0xC4:
        if (!in.need(3)) return lines;
        // The two bytes form a signed little-endian value: FE FF prints as -2.
        add_line(out, "%s %d", name, static_cast<int16_t>(in.byte(1) | in.byte(2) << 8));
        in.skip(3);
        break;
      case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCE: case 0xCF: case 0xD0: case 0xD1: {
        if (!in.need(5)) return lines;
        const uint32_t reference = in.word(1);
        // Only these two tags set a base for the compact references; the other full references
        // leave both bases alone.
        if (tag == 0xC7) last_reference[0] = reference;
        if (tag == 0xC9) last_reference[1] = reference;
        add_line(out, "%s %u", name, reference);
        in.skip(5);
        break;
      }
      case 0xD2: case 0xD3: case 0xD4: case 0xD5: {
        const bool kind_b = tag == 0xD2 || tag == 0xD3;
        uint32_t step = 1;
        size_t size = 1;
        if (tag == 0xD3 || tag == 0xD5) {
          if (!in.need(2)) return lines;
          step = in.byte(1);
          size = 2;
        }
        uint32_t& last = last_reference[kind_b ? 1 : 0];
        // The sum becomes the new base, so compact references chain: after 0xC7 with 1000, 0xD4
        // gives 1008 and then 0xD5 with step byte 3 gives 1032.
        last += 8u * step;
        add_line(out, "%s %u", name, last);
        in.skip(size);
        break;
      }
      default:
        // Takes back the count made at the top of the loop. The named tags that reach this branch
        // are single-byte records.
        if (tag >= kFirstFiller) --lines;  // fillers are no records
        else add_line(out, "%s", name);
        in.skip(1);
        break;
    }
  }
  return lines;
}

std::string display_files_dump_text(const char* drawing_name, const char* (*type_name)(int type)) {
  std::string out;
  const std::vector<ViewportRecord*> views = views_in_dump_order();
  const char* name = drawing_name && *drawing_name ? drawing_name : lookup_message(kDisplayDumpGroup, kUnnamedId);
  out += message(kHeaderId, {name, std::to_string(views.size())});
  for (const ViewportRecord* view : views) {
    const int32_t length = display_file_length(*view);
    // This is a size in bytes, not a number of records; a file no longer than its header gives 0.
    const int32_t records = length > display_records_start() ? length - display_records_start() : 0;
    out += message(kViewSizeId, {std::to_string(view->view_number), std::to_string(records)});
  }
  // The iterator is the shared one: its place is kept for whoever walked it.
  const EntityPosition saved = entity_iterator_position();
  rewind_entity_iterator();
  while (next_entity() == 0) {
    if (g_current_entity.type <= 0) continue;
    const ObjectId id = current_entity_id();
    bool named = false;
    for (ViewportRecord* view : views) {
      const int32_t position = entity_position_in(id, *view);
      if (position <= 0) continue;
      // The entity's heading waits for the first view that holds it, so entities without any
      // position leave no text.
      if (!named) {
        const char* type = type_name ? type_name(g_current_entity.type) : nullptr;
        out += message(kEntityId, {handle_text(g_current_entity.handle), type ? type : std::to_string(g_current_entity.type)});
        named = true;
      }
      out += message(kViewId, {std::to_string(view->view_number), std::to_string(position)});
      // The result is not needed: for a position past the file's end nothing is added and the
      // view's message stands alone.
      dump_display_file(*view, position, &out);
    }
  }
  close_current_entity();
  set_entity_iterator(saved);
  return out;
}

}  // namespace tracery
