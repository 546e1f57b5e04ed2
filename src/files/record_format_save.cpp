// Writing a record-format drawing file.
#include "files/record_format_save.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_record_facade.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/packed_entity.h"
#include "files/record_format_file.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "drawing/table_kinds.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_list.h"
#include "model/database/new_database_contents.h"
#include "platform/code_page_library.h"
#include "platform/path_services.h"
#include "platform/recorded_graphics.h"
#include "model/objects/block_record.h"
#include "model/values/dimension_variables.h"
#include "model/objects/proxy_objects.h"
#include "model/objects/symbol_table.h"

namespace tracery {

namespace {

// Losses of one entity walk (the drawing's entities, or one block definition), reported at its
// end: properties the format lacks that were reset, and entities of classes it cannot hold,
// which are left out, counted per class name.
struct WalkLosses {
  int visibility = 0;
  int linetype_scale = 0;
  int foreign_characters = 0;  // texts holding characters the drawing's code page lacks
  int cut_texts = 0;           // texts longer than a record's text count holds
  std::vector<std::pair<std::string, int>> left_out;
  std::vector<std::pair<std::string, int>> as_graphics;  // written as the pieces of their graphics
};

struct Writer {
  Stream* stream = nullptr;
  DrawingFileContext context;
  RecordHeaderExtras extras;
  EntityStream entities;
  long long position = 0;
  long long stream_at = -1;  // where the stream stands, -1 when not known
  long long room = -1;       // the bytes free on the device when the save began, -1 unknown
  bool failed = false;
  bool no_room = false;      // a section or record would not have fitted into the free space
  WalkLosses losses;
  DimensionSettings dimension_defaults = {};  // the newer settings' defaults, for the comparison
};

// Prints a message of the save's group with each "%s" taken in turn from the values ("%%" is a
// percent sign). Conversions are never handed to the formatter, so a damaged catalogue text
// cannot make it read arguments that are not there.
void print_save_message(int id, std::initializer_list<std::string> values) {
  const char* format = lookup_message(kRecordSaveMessageGroup, id);
  std::string text;
  auto next = values.begin();
  for (const char* c = format; *c; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      if (next != values.end()) text += *next++;
      ++c;
    } else if (c[0] == '%' && c[1] == '%') {
      text += '%';
      ++c;
    } else {
      text += *c;
    }
  }
  print_message("%s\n", text.c_str());
}

// The class name an entity outside the built-in set is reported under: for a stand-in of a
// class this program cannot build, the name of that class as the drawing's class list gives it.
std::string entity_class_name(const DbObjectFacade* object) {
  if (!object) return std::string();
  std::string name;
  if (object->isA() == proxy_entity_class_desc()) {
    const auto* proxy = static_cast<const ProxyEntity*>(object);
    if (g_current_database_impl && g_current_database_impl->classRegistry())
      if (const ClassNameEntry* entry = g_current_database_impl->classRegistry()->entryOf(proxy->data().missingClassNumber()))
        if (entry->className) name = entry->className;
  }
  if (name.empty() && object->isA()) name = object->isA()->name();
  if (name.size() > 31) name.resize(31);
  return name;
}

// The code page of the file's texts: the drawing's, as its header names it; 0 when none is set.
int file_code_page() {
  const int page = g_header_code_page >= 1 && g_header_code_page <= kMaxCodePage ? g_header_code_page
                                                                                 : g_drawing_code_page;
  return page >= 1 && page <= kMaxCodePage ? page : 0;
}

// A well-formed sequence of the local form (UTF-8) of a 16-bit character at text: its length
// (2 or 3) with the code, else 0.
int local_sequence_at(const char* text, size_t length, int* code) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (length >= 2 && p[0] >= 0xc2 && p[0] <= 0xdf && (p[1] & 0xc0) == 0x80) {
    *code = ((p[0] & 0x1f) << 6) | (p[1] & 0x3f);
    return 2;
  }
  if (length >= 3 && (p[0] & 0xf0) == 0xe0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80) {
    const int value = ((p[0] & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    if (value < 0x800 || (value >= 0xd800 && value <= 0xdfff)) return 0;
    *code = value;
    return 3;
  }
  return 0;
}

bool holds_local_sequence(const char* text, size_t length) {
  int code = 0;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0xc2 && local_sequence_at(text + i, length - i, &code)) return true;
  return false;
}

// What fit_entity_text lost of a text.
enum : int { kTextForeignCharacters = 1, kTextCut = 2 };

// Brings one entity text into what a record of the drawing's code page holds. A \U+ escape of a
// character the code page has becomes that character; one of a character it lacks, and a \M+
// escape of another code page, stay written as their codes (counted as characters the code page
// cannot hold). A text longer than a record's text count is cut after its last whole character
// (never inside an escape or a two-byte character, nor, in a one-byte code page, inside a
// multi-byte sequence of the local form), so the record stays within its bound.
int fit_entity_text(char*& slot, int code_page, const CodePageHandle* handle) {
  if (!slot) return 0;
  const size_t length = std::strlen(slot);
  const bool one_byte = handle && !code_page_is_double_byte(handle);
  // Most texts hold no escape, nothing of the local form and fit: they are written as they are.
  if (length <= static_cast<size_t>(kMaxEntityTextBytes) && !std::memchr(slot, '\\', length) &&
      !(one_byte && holds_local_sequence(slot, length)))
    return 0;
  std::string out;
  int lost = 0;
  bool changed = false;
  for (size_t i = 0; i < length;) {
    const char* at = slot + i;
    EscapeCode escape{};
    const int escape_length = at[0] == '\\' ? parse_escape(at, length - i, &escape) : 0;
    char bytes[2];
    const char* piece = at;
    size_t piece_length = 0;
    if (escape_length == 7 && handle && escape.code != 0 && escape.code != '\\') {
      const int n = code_page_encode_char(handle, escape.code, bytes);
      if (n > 0) piece = bytes, piece_length = static_cast<size_t>(n);
    } else if (escape_length == 8 && code_page_from_digit(escape.digit) == code_page && (escape.code >> 8) != 0 &&
               (escape.code & 0xff) != 0) {
      bytes[0] = static_cast<char>(escape.code >> 8);
      bytes[1] = static_cast<char>(escape.code & 0xff);
      piece = bytes, piece_length = 2;
    }
    size_t advance = static_cast<size_t>(escape_length);
    // A character of the local form (typed or pasted text) in a one-byte code page becomes the
    // code page's character, or its escape when the code page lacks it.
    char escaped[8];
    int local_code = 0;
    const int local_length = escape_length == 0 && one_byte ? local_sequence_at(at, length - i, &local_code) : 0;
    if (local_length > 0) {
      const int n = code_page_encode_char(handle, static_cast<uint16_t>(local_code), bytes);
      if (n > 0) {
        piece = bytes, piece_length = static_cast<size_t>(n);
      } else {
        std::snprintf(escaped, sizeof escaped, "\\U+%04X", local_code);
        piece = escaped, piece_length = 7;
      }
      advance = static_cast<size_t>(local_length);
    }
    const bool converted = piece_length != 0;
    const bool foreign = (!converted && escape_length != 0) || (local_length > 0 && piece == escaped);
    if (local_length > 0 && piece == escaped) changed = true;
    if (foreign && local_length == 0) {
      piece_length = advance;
    } else if (!converted) {
      const int n = handle ? code_page_char_length(handle, at, length - i) : 1;
      advance = piece_length = n > 0 ? static_cast<size_t>(n) : 1;
    }
    if (out.size() + piece_length > static_cast<size_t>(kMaxEntityTextBytes)) {
      lost |= kTextCut;
      changed = true;
      if (!handle) {
        // Without a code page the local form's sequences go byte by byte: drop one that the cut
        // left without its end. (With a one-byte code page they were converted whole.)
        size_t end = out.size();
        while (end > 0 && out.size() - end < 3 && (static_cast<unsigned char>(out[end - 1]) & 0xc0) == 0x80) --end;
        if (end > 0) {
          const unsigned char first = static_cast<unsigned char>(out[end - 1]);
          const size_t need = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
          if (out.size() - (end - 1) < need) out.resize(end - 1);
        }
      }
      break;
    }
    out.append(piece, piece_length);
    if (converted) changed = true;
    if (foreign) lost |= kTextForeignCharacters;
    i += advance;
  }
  if (changed) set_entity_text(slot, out.c_str());
  return lost;
}

// The text slots the record of the entity's type carries (a slot of another type may hold a
// text left from an earlier entity, which is not written).
std::vector<char**> carried_text_slots(EntityRecord& e) {
  switch (e.type) {
    case kCoreText: return {&e.text};
    case kCoreAttributeDefinition: return {&e.text, &e.prompt, &e.tag};
    case kCoreAttribute: return {&e.text, &e.tag};
    case kCoreDimension: return {&e.annotation_text};
    case kCoreBlockBegin: return {&e.block_names[0], &e.block_names[1]};
    default: return {};
  }
}

// The texts of the current entity that its record carries, brought into what the record holds;
// the losses counted. A block begin's names are those of its block record, which keeps them as
// they are, so they are left alone.
void fit_entity_texts(Writer& w) {
  if (g_current_entity.type == kCoreBlockBegin) return;
  const std::vector<char**> slots = carried_text_slots(g_current_entity);
  if (slots.empty()) return;
  const int page = file_code_page();
  const CodePageHandle* handle = page ? code_page_handle(page) : nullptr;
  for (char** slot : slots) {
    const int lost = fit_entity_text(*slot, page, handle);
    if (lost & kTextForeignCharacters) ++w.losses.foreign_characters;
    if (lost & kTextCut) ++w.losses.cut_texts;
  }
}

// Brings the current entity into what the format holds: 0 write it, 1 leave it out. An entity
// of a class outside the built-in set that reaches here has no graphics to be written as: it is
// left out and counted under its class; a visibility word and a linetype scale other than 1 are
// not in the format and are reset.
void count_under(std::vector<std::pair<std::string, int>>& counts, const std::string& name) {
  for (auto& entry : counts)
    if (entry.first == name) {
      ++entry.second;
      return;
    }
  counts.emplace_back(name, 1);
}

int convert_current_entity(Writer& w) {
  EntityRecord& e = g_current_entity;
  if (e.type == kCoreObjectOnly) {
    count_under(w.losses.left_out, entity_class_name(e.object));
    return 1;
  }
  if (e.visibility != 0) {
    e.visibility = 0;
    ++w.losses.visibility;
  }
  if (std::fabs(e.linetype_scale - 1.0) > 1e-10) {
    e.linetype_scale = 1.0;
    ++w.losses.linetype_scale;
  }
  fit_entity_texts(w);
  return 0;
}

// The next handle of the save's seed (8 bytes, most significant first), the seed moved on.
void take_seed_handle(Writer& w, uint8_t out[8]) {
  std::memcpy(out, w.extras.handle_seed, 8);
  for (int i = 7; i >= 0 && ++w.extras.handle_seed[i] == 0; --i) {
  }
}

// The recorded graphics of an entity outside the built-in set (a stand-in of a class this
// program cannot build keeps those its record carried): 0 with the pieces, -1 with none.
int graphics_pieces_of(const DbObjectFacade* object, std::vector<RecordedPiece>* pieces) {
  pieces->clear();
  if (!object || object->isA() != proxy_entity_class_desc()) return -1;
  const std::vector<uint8_t>& bytes = static_cast<const ProxyEntity*>(object)->graphics();
  if (bytes.empty() || read_recorded_graphics(bytes.data(), bytes.size(), pieces) != 0 || pieces->empty()) return -1;
  return 0;
}

Status write_current_entity(Writer& w);

// Writes an entity of a class outside the built-in set as the pieces of its graphics: lines and
// faces on its layer, in its colour and linetype and its space, the first with its handle, the
// others with handles of the save's seed. Without graphics it is left out; either way it is
// counted under its class.
Status write_entity_as_graphics(Writer& w) {
  const std::string name = entity_class_name(g_current_entity.object);
  std::vector<RecordedPiece> pieces;
  if (graphics_pieces_of(g_current_entity.object, &pieces) != 0) {
    count_under(w.losses.left_out, name);
    return StatusOk;
  }
  count_under(w.losses.as_graphics, name);
  // The entity stays open in the saved record while its pieces are written as the current one.
  EntityRecord entity = g_current_entity;
  g_current_entity = EntityRecord{};
  Status status = StatusOk;
  for (size_t i = 0; i < pieces.size() && status == StatusOk; ++i) {
    const RecordedPiece& piece = pieces[i];
    EntityRecord& e = g_current_entity;
    e = EntityRecord{};
    e.type = piece.kind == kRecordedLine ? kCoreLine : kCoreFace3d;
    e.layer = entity.layer;
    e.colour = entity.colour;
    e.linetype = entity.linetype;
    e.sheet_space = entity.sheet_space;
    if (i == 0) std::memcpy(e.handle, entity.handle, sizeof e.handle);
    else take_seed_handle(w, e.handle);
    Point3* corners[4] = {&e.point1, &e.point2, &e.point3, &e.point4};
    for (int k = 0; k < 4; ++k) {
      // A face of three corners repeats its last one.
      const double* p = piece.points[k < piece.count ? k : piece.count - 1];
      *corners[k] = Point3{p[0], p[1], p[2]};
    }
    status = write_current_entity(w);
  }
  g_current_entity = entity;
  return status;
}

// Writes the current entity as the format holds it.
Status write_converted_entity(Writer& w) {
  if (g_current_entity.type == kCoreObjectOnly) return write_entity_as_graphics(w);
  if (convert_current_entity(w)) return StatusOk;
  return write_current_entity(w);
}

void report_walk_losses(Writer& w) {
  if (w.losses.visibility) print_save_message(26, {std::to_string(w.losses.visibility)});
  if (w.losses.linetype_scale) print_save_message(27, {std::to_string(w.losses.linetype_scale)});
  if (w.losses.foreign_characters) print_save_message(36, {std::to_string(w.losses.foreign_characters)});
  if (w.losses.cut_texts)
    print_save_message(37, {std::to_string(kMaxEntityTextBytes), std::to_string(w.losses.cut_texts)});
  for (const auto& entry : w.losses.as_graphics) print_save_message(28, {entry.first, std::to_string(entry.second)});
  for (const auto& entry : w.losses.left_out) print_save_message(33, {entry.first, std::to_string(entry.second)});
  w.losses = WalkLosses{};
}

// 1 when size more bytes at the running position would still fit into the free space (the file
// is written from its start, so the position is what the file takes).
bool fits(Writer& w, long long end) {
  if (w.room < 0 || end <= w.room) return true;
  w.no_room = true;
  w.failed = true;
  return false;
}

// Moves the stream to the running position; a seek flushes what the stream buffers, so it is
// made only when the stream stands elsewhere.
bool seek_to_position(Writer& w) {
  if (w.stream_at == w.position) return true;
  if (stream_seek(w.stream, w.position, 0) != 0) return false;
  w.stream_at = w.position;
  return true;
}

bool put(Writer& w, const void* data, size_t size) {
  if (size == 0) return true;
  if (!fits(w, w.position + static_cast<long long>(size))) return false;
  if (!seek_to_position(w) || write_records(data, 1, size, w.stream) != size) {
    w.failed = true;
    w.stream_at = -1;
    return false;
  }
  w.position += static_cast<long long>(size);
  w.stream_at = w.position;
  return true;
}

bool put_sentinel(Writer& w, int sentinel, bool complement) {
  uint8_t bytes[kSentinelBytes];
  for (int i = 0; i < kSentinelBytes; ++i)
    bytes[i] = complement ? static_cast<uint8_t>(~kRecordSentinels[sentinel][i]) : kRecordSentinels[sentinel][i];
  return put(w, bytes, sizeof bytes);
}

Status write_header(Writer& w) {
  const std::vector<uint8_t> bytes = encode_header_section(w.context, w.extras);
  const long long keep = w.position;
  w.position = 0;
  const bool ok = put(w, bytes.data(), bytes.size());
  if (w.position != kRecordHeaderSize) fatal_error("record-format header of %lld bytes, %d expected", w.position, kRecordHeaderSize);
  w.position = keep > kRecordHeaderSize ? keep : kRecordHeaderSize;
  return ok ? StatusOk : StatusSaveStreamError;
}

// Writes the current entity at the running position. A record the length form cannot hold is
// refused by the codec; a text longer than a record's text count, which the conversion has cut
// already, is refused here as well: the codec never cuts one silently.
Status write_current_entity(Writer& w) {
  for (char** slot : carried_text_slots(g_current_entity))
    if (*slot && std::strlen(*slot) > static_cast<size_t>(kMaxEntityTextBytes)) return StatusInvalidInput;
  if (!seek_to_position(w)) return StatusSaveStreamError;
  const int status = pack_and_write_entity(w.entities);
  w.stream_at = -1;
  if (status != kPackOk) return status == kPackShortWrite ? StatusSaveStreamError : StatusInvalidInput;
  w.position = stream_tell(w.stream);
  w.stream_at = w.position;
  // The record is still in the stream's buffer: one that does not fit ends the save here.
  return fits(w, w.position) ? StatusOk : StatusSaveNoRoom;
}

Status write_entities_section(Writer& w) {
  print_message("%s\n", lookup_message(kRecordSaveMessageGroup, 14));
  w.context.entities.start = static_cast<uint32_t>(kRecordHeaderSize);
  close_current_entity();
  rewind_entity_iterator();
  Status status = StatusOk;
  while (status == StatusOk && next_entity() == 0) {
    if (g_current_entity.type > 0) status = write_converted_entity(w);
  }
  close_current_entity();
  if (status != StatusOk) return status;
  report_walk_losses(w);
  w.context.entities.second = static_cast<uint32_t>(w.position);
  return put_sentinel(w, kSentinelEntities, true) ? StatusOk : StatusSaveStreamError;
}

// The font kinds the record format cannot name as a text style's font, and the font that stands
// in for them.
constexpr const char* kOutlineFontExtensions[] = {"TTF", "OTF"};
constexpr const char kRecordFormatFont[] = "plain";
constexpr const char kFontLabel[] = "text style %s, font";

// A font file of a kind the format cannot name is replaced by the stand-in font, and said so.
void check_style_font_name(const char* style, char* font, size_t size) {
  const char* point = std::strrchr(font, '.');
  if (!point || std::strlen(point + 1) > 4) return;
  std::string extension;
  for (const char* c = point + 1; *c; ++c) extension += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  for (const char* kind : kOutlineFontExtensions) {
    if (extension != kind) continue;
    std::string label = kFontLabel;
    label.replace(label.find("%s"), 2, style);
    print_save_message(9, {label, font, kRecordFormatFont});
    copy_text_bounded(font, kRecordFormatFont, size - 1);
    return;
  }
}

// Shapes, text and placed dashes of a linetype are not in the format: they are dropped, and the
// linetype is named once.
void drop_complex_dashes(CoreLinetypeRecord& record) {
  bool complex = false;
  const int count = record.dashCount < kCoreMaxDashes ? record.dashCount : kCoreMaxDashes;
  for (int i = 0; i < count; ++i) {
    const CoreDashElement& e = record.elements[i];
    if (e.shapeNumber != 0 || e.styleIndex != 0 || e.xOffset != 0.0 || e.yOffset != 0.0 || e.scale != 1.0 ||
        e.rotation != 0.0 || e.flags != 0)
      complex = true;
  }
  if (!complex) return;
  print_save_message(29, {record.name});
  for (CoreDashElement& e : record.elements) e = CoreDashElement{};
  std::memset(record.textArea, 0, sizeof record.textArea);
}

// The dimension settings the format has no room for are the nine byte switches, the six words
// and the text style of the dimension texts: a style that sets any of them otherwise than the
// defaults is named, and written with the defaults (the text style as the first one, which is
// what a style without its own takes).
void drop_newer_dimension_settings(CoreDimStyleRecord& record, const DimensionSettings& defaults) {
  DimensionSettings& s = record.settings;
  bool differs = s.text_style_index > 0;
  for (int i = 0; i < kDimSettingsByteCount; ++i) differs |= s.bytes[i] != defaults.bytes[i];
  for (int i = 0; i < kDimSettingsWordCount; ++i) differs |= s.words[i] != defaults.words[i];
  if (!differs) return;
  print_save_message(30, {record.name});
  std::memcpy(s.bytes, defaults.bytes, sizeof s.bytes);
  std::memcpy(s.words, defaults.words, sizeof s.words);
  if (s.text_style_index > 0) s.text_style_index = 0;
}

// Brings a table record into what the format holds (reporting what is lost).
void convert_table_record(Writer& w, int table_kind, uint8_t* bytes) {
  if (reinterpret_cast<CoreRecordHead*>(bytes)->flags & kCoreRecordErased) return;
  if (table_kind == kTableKindTextStyle) {
    auto* style = reinterpret_cast<CoreTextStyleRecord*>(bytes);
    check_style_font_name(style->name, style->fontName, sizeof style->fontName);
    check_style_font_name(style->name, style->bigFontName, sizeof style->bigFontName);
  } else if (table_kind == kTableKindLinetype) {
    drop_complex_dashes(*reinterpret_cast<CoreLinetypeRecord*>(bytes));
  } else if (table_kind == kTableKindDimensionStyle) {
    drop_newer_dimension_settings(*reinterpret_cast<CoreDimStyleRecord*>(bytes), w.dimension_defaults);
  }
}

// One table section: the plain sentinel, every record of the table with its check value, the
// complemented sentinel. The block records take their definition addresses from addresses.
// A viewport entry whose viewport entity the file does not hold (no entity is written for one:
// the sheet's viewport entities are not built) is written as a placeholder: erased, but for the
// first entry, which stands for no viewport, and following no viewport. A reader then never
// takes a live entry without its entity.
void write_entry_without_entity(int index, uint8_t* bytes) {
  auto* entry = reinterpret_cast<CoreViewportEntryRecord*>(bytes);
  entry->flags = index == 0 ? 0 : kCoreRecordErased;
  entry->entryIndex = 0;
}

Status write_table_section(Writer& w, int slot, const std::vector<int32_t>* addresses) {
  TableSectionDescriptor& d = w.context.tables[slot];
  ObjectId* table = current_table_id(d.table_kind);
  const int count = table ? table_record_count(table) : 0;
  if (count > 32765) return StatusValueOutOfRange;
  if (!put_sentinel(w, kSentinelFirstTable + slot, false)) return StatusSaveStreamError;
  d.file_offset = static_cast<int32_t>(w.position);
  d.record_count = static_cast<int16_t>(count);
  CoreRecordStorage buffer;
  for (int i = 0; i < count; ++i) {
    std::memset(buffer.bytes, 0, sizeof buffer.bytes);
    if (!get_table_record(table, i, buffer.bytes)) {
      // A record that cannot be read keeps its slot as an erased one.
      make_default_table_record(d.table_kind, i, buffer.bytes);
      reinterpret_cast<CoreRecordHead*>(buffer.bytes)->flags |= kCoreRecordErased;
    }
    convert_table_record(w, d.table_kind, buffer.bytes);
    if (d.table_kind == kTableKindViewportEntity) write_entry_without_entity(i, buffer.bytes);
    TableRecordFileFields fields;
    if (addresses && static_cast<size_t>(i) < addresses->size()) fields.definition_address = (*addresses)[static_cast<size_t>(i)];
    std::vector<uint8_t> bytes = encode_table_record(d.table_kind, buffer.bytes, fields);
    const uint16_t check = record_check_value(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(check));
    bytes.push_back(static_cast<uint8_t>(check >> 8));
    if (!put(w, bytes.data(), bytes.size())) return StatusSaveStreamError;
  }
  return put_sentinel(w, kSentinelFirstTable + slot, true) ? StatusOk : StatusSaveStreamError;
}

// Writes one block definition: its block begin, its entities and its block end. Markers the
// definition lacks are written from the block record.
Status write_block_definition(Writer& w, ObjectId record_id, const char* name) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 0, 0) != StatusOk) return StatusOk;
  auto* block = static_cast<BlockRecordFacade*>(object)->impl();
  const ObjectId begin = block->blockBeginId();
  const ObjectId end = block->blockEndId();
  // A record never defined has its markers only: no entity list in the database to walk.
  const bool listed = block->entityList() && block->entityList()->inDatabase();
  object->close();
  Status status = StatusOk;
  auto write_id = [&](ObjectId id, int16_t marker_type) {
    if (status != StatusOk) return;
    close_current_entity();
    if (!id.isNull()) {
      seek_current_entity(id);
    } else {
      free_entity_texts(g_current_entity);
      g_current_entity = EntityRecord{};
    }
    if (marker_type) {
      g_current_entity.type = marker_type;
      g_current_entity.follow_flag = 0;
    }
    // The block begin carries the name of the block it begins.
    if (marker_type == kCoreBlockBegin && (!g_current_entity.block_names[1] || !*g_current_entity.block_names[1]))
      set_entity_text(g_current_entity.block_names[1], name);
    if (g_current_entity.type > 0) status = write_converted_entity(w);
    close_current_entity();
  };
  write_id(begin, kCoreBlockBegin);
  if (listed) {
    ObjectIterator walk;
    walk.startOnId(record_id, 0);
    for (ObjectId id = walk.current(); status == StatusOk && !id.isNull(); id = walk.step(0, 1)) write_id(id, 0);
  }
  write_id(end, kCoreBlockEnd);
  if (status == StatusOk) report_walk_losses(w);
  return status;
}

// The progress line shown before a table section is written (0 for none).
int table_progress_message(int table_kind) {
  switch (table_kind) {
    case kTableKindLayer: return 15;
    case kTableKindTextStyle: return 16;
    case kTableKindLinetype: return 17;
    case kTableKindView: return 18;
    case kTableKindCoordinateSystem: return 19;
    case kTableKindViewportConfig: return 20;
    case kTableKindAppName: return 21;
    case kTableKindDimensionStyle: return 22;
    case kTableKindViewportEntity: return 23;
    default: return 0;
  }
}

// 1 for a name a dictionary made up for an entry stored without one (an unnamed group and the
// like).
bool is_generated_name(const char* name) {
  const size_t prefix = std::strlen(kAnonymousNamePrefix);
  return name && std::strncmp(name, kAnonymousNamePrefix, prefix) == 0;
}

// The entries of a dictionary: those under generated names, and the others but one of the name
// (null for none).
struct EntryCounts {
  int generated = 0;
  int named = 0;
};
EntryCounts count_entries(DictionaryImpl* dictionary, const char* except) {
  EntryCounts counts;
  DictionaryIterator* it = dictionary ? dictionary->newIterator(0) : nullptr;
  for (; it && !it->done(); it->next()) {
    const char* name = it->name();
    if (is_generated_name(name)) ++counts.generated;
    else if (!except || !name || std::strcmp(name, except) != 0) ++counts.named;
  }
  if (it) delete_runtime_object(it);
  return counts;
}

// The record format has no dictionaries. A drawing read from it gets empty groups and the
// standard multi-line style again, so those two entries of the top-level dictionary are not
// named, but what they held is counted: the generated names (of unnamed groups and the like),
// the named groups and the multi-line styles but the standard one. Every other entry (an
// add-on's named objects) is left out: counted and named.
void report_named_objects() {
  DatabaseFacade* database = g_current_database;
  if (!database) return;
  ObjectId kept[2];
  DbObjectFacade* object = nullptr;
  if (database->groupDictionary(&object, 0) == StatusOk && object) {
    object->objectId(&kept[0]);
    object->close();
  }
  object = nullptr;
  if (database->multiLineStyleDictionary(&object, 0) == StatusOk && object) {
    object->objectId(&kept[1]);
    object->close();
  }
  DbObjectFacade* root = nullptr;
  if (database->rootDictionary(&root, 0) != StatusOk || !root) return;
  DictionaryImpl* dictionary = dictionary_impl_of(root);
  int generated = 0, groups = 0, styles = 0;
  std::vector<std::string> left_out;
  DictionaryIterator* it = dictionary ? dictionary->newIterator(0) : nullptr;
  for (; it && !it->done(); it->next()) {
    ObjectId id;
    it->objectId(&id);
    if (id.isNull() || (id != kept[0] && id != kept[1])) {
      left_out.emplace_back(it->name() ? it->name() : "");
      continue;
    }
    DbObjectFacade* held = nullptr;
    if (open_object(&held, id, 0, 0) != StatusOk || !held) continue;
    const bool group_entry = id == kept[0];
    const EntryCounts counts = count_entries(dictionary_impl_of(held), group_entry ? nullptr : kDefaultMultiLineStyleName);
    held->close();
    generated += counts.generated;
    (group_entry ? groups : styles) += counts.named;
  }
  if (it) delete_runtime_object(it);
  root->close();
  if (generated) print_save_message(31, {std::to_string(generated)});
  if (groups) print_save_message(38, {std::to_string(groups)});
  if (styles) print_save_message(39, {std::to_string(styles)});
  if (!left_out.empty()) print_save_message(32, {std::to_string(left_out.size())});
  for (const std::string& name : left_out) print_save_message(25, {name});
}

Status write_blocks_and_tables(Writer& w) {
  // The block-record section is reserved first and written once the definitions have given the
  // records their addresses.
  ObjectId* blocks = current_table_id(kTableKindBlock);
  const int block_count = blocks ? table_record_count(blocks) : 0;
  const long long block_section = w.position;
  w.position += 2 * kSentinelBytes + static_cast<long long>(block_count) * w.context.tables[0].record_size;
  for (int slot = 1; slot < kTableSectionCount; ++slot) {
    if (const int message = table_progress_message(w.context.tables[slot].table_kind))
      print_message("%s\n", lookup_message(kRecordSaveMessageGroup, message));
    const Status status = write_table_section(w, slot, nullptr);
    if (status != StatusOk) return status;
  }
  print_message("%s\n", lookup_message(kRecordSaveMessageGroup, 24));
  if (!put_sentinel(w, kSentinelBlockDefinitions, false)) return StatusSaveStreamError;
  w.context.block_definitions.start = static_cast<uint32_t>(w.position);
  std::vector<int32_t> addresses(static_cast<size_t>(block_count), -1);
  DbObjectFacade* table = blocks ? open_table(blocks, 0) : nullptr;
  std::vector<ObjectId> ids(static_cast<size_t>(block_count));
  if (table) {
    for (int i = 0; i < block_count; ++i) table_impl_of(table)->getIdAt(i, &ids[static_cast<size_t>(i)]);
    table->close();
  }
  CoreBlockRecord record;
  for (int i = 0; i < block_count; ++i) {
    const ObjectId id = ids[static_cast<size_t>(i)];
    if (id.isNull() || id == g_model_space_block_id || id == g_sheet_space_block_id) continue;
    if (!get_block_record(i) || (g_block_record.flags & kCoreRecordErased)) continue;
    record = g_block_record;
    addresses[static_cast<size_t>(i)] =
        static_cast<int32_t>((static_cast<uint32_t>(w.position) - w.context.block_definitions.start) | kLocatorBlockDefinitions);
    const Status status = write_block_definition(w, id, record.name);
    if (status != StatusOk) return status;
  }
  w.context.block_definitions.second =
      (static_cast<uint32_t>(w.position) - w.context.block_definitions.start) | kLocatorBlockDefinitions;
  if (!put_sentinel(w, kSentinelBlockDefinitions, true)) return StatusSaveStreamError;
  const long long after = w.position;
  w.position = block_section;
  const Status status = write_table_section(w, 0, &addresses);
  w.position = after;
  if (status == StatusOk) report_named_objects();
  return status;
}

Status write_drawing_sections(Writer& w) {
  w.entities = EntityStream{w.stream, static_cast<uint8_t>(kRecordFormatVersion), static_cast<uint8_t>(g_header_code_page)};
  current_handle_seed_bytes(w.extras.handle_seed);
  w.extras.handles_enabled = 1;
  {
    const DimensionVariables defaults;
    dimension_variables_to_settings(defaults, &w.dimension_defaults);
  }
  print_message("%s\n", lookup_message(kRecordSaveMessageGroup, 13));
  Status status = write_header(w);
  if (status == StatusOk) status = write_entities_section(w);
  if (status == StatusOk) status = write_blocks_and_tables(w);
  if (status == StatusOk) {
    if (!put_sentinel(w, kSentinelExtraEntities, false)) return StatusSaveStreamError;
    w.context.extra_entities.start = static_cast<uint32_t>(w.position);
    if (!put_sentinel(w, kSentinelExtraEntities, true)) return StatusSaveStreamError;
    const uint32_t locators = static_cast<uint32_t>(w.position);
    const std::vector<uint8_t> body = encode_table_locator_body(w.context, w.extras, locators);
    if (!put_sentinel(w, kSentinelTableLocators, false) || !put(w, body.data(), body.size()) ||
        !put_sentinel(w, kSentinelTableLocators, true))
      return StatusSaveStreamError;
    status = write_header(w);
  }
  if (w.no_room) return StatusSaveNoRoom;
  if (status == StatusOk && (w.failed || stream_error(w.stream))) status = StatusSaveStreamError;
  return status;
}

struct RecordSave {
  long long room;
  Status status = StatusOk;
};

int write_record_format_into(Stream* stream, void* context) {
  auto* save = static_cast<RecordSave*>(context);
  Writer w;
  w.stream = stream;
  w.room = save->room;
  save->status = write_drawing_sections(w);
  return save->status == StatusOk ? 0 : -1;
}

}  // namespace

int save_record_format_drawing(const char* path, const char* backup, ReplaceOutcome* outcome) {
  ReplaceOutcome local;
  if (!outcome) outcome = &local;
  *outcome = ReplaceOutcome{};
  if (!path || !*path) return StatusSaveCannotCreate;
  if (!g_current_database_impl) return StatusNoDatabase;
  // Less room than the header takes is refused before anything is made; later sections and
  // records are measured against the same room as they are written.
  RecordSave save{free_space_for(path)};
  switch (replace_file_within_space(path, backup, kRecordHeaderSize, write_record_format_into, &save, outcome)) {
    case kReplaceDone: return StatusOk;
    case kReplaceNoRoom: return StatusSaveNoRoom;
    case kReplaceWrite:
      // A full device is told by the system's answer, whatever the writer made of it.
      if (outcome->error == ENOSPC) return StatusSaveNoRoom;
      return save.status != StatusOk ? save.status : StatusSaveStreamError;
    case kReplaceSync: return StatusSaveStreamError;
    case kReplaceDirectorySync: return StatusSaveStreamError;
    case kReplaceCreate:
      return outcome->error == EACCES || outcome->error == EROFS || outcome->error == EPERM ? StatusSaveNotWritable
                                                                                             : StatusSaveCannotCreate;
    default: return StatusSaveNotWritable;
  }
}

}  // namespace tracery
