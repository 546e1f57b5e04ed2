#include "commands/create/text_typing.h"

#include <cmath>
#include <cstring>

#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "commands/create/text_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/new_entity.h"
#include "display/entity_screen.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "platform/shell.h"

namespace tracery {

namespace {

constexpr int kMsgPrompt = 1, kMsgCancelled = 2;
constexpr int kKeyBackspace = 8, kKeyClearLine = 24, kKeyDelete = 127;
// A style whose texts run downwards.
constexpr uint8_t kStyleVerticalFlag = 4;

// The bytes of the UTF-8 sequence that the byte leads: 1 for ASCII, 2..4 for a lead byte, 0 for
// a byte that leads none (a continuation byte, or a byte no sequence uses).
int sequence_length(unsigned byte) {
  if (byte < 0x80) return 1;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}
bool is_continuation(unsigned byte) { return (byte & 0xC0) == 0x80; }

// The characters of a UTF-8 line.
int character_count(const std::string& line) {
  int n = 0;
  for (char c : line)
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

// Takes the last character (its whole sequence) off the line.
void drop_last_character(std::string* line) {
  while (!line->empty() && is_continuation(static_cast<unsigned char>(line->back()))) line->pop_back();
  if (!line->empty()) line->pop_back();
}

const char* message(int id) { return lookup_message(kTypingMessageGroup, id); }

// Where a line stands: the fields of the text record that the placement gave and that each line
// takes, its own points and elevation.
struct LinePlacement {
  Point3 text_point{};
  Point3 align_point{};
  double elevation = 0.0;
};

struct TextShape {
  double height = 1.0, rotation = 0.0, width_factor = 1.0, oblique = 0.0;
  int16_t style = 0;
  int8_t horizontal = 0, vertical = 0;
  int16_t generation = 0;
  Vector3 extrusion{0.0, 0.0, 1.0};
};

TextShape shape_of(const EntityRecord& e) {
  TextShape s;
  s.height = e.text_height;
  const bool vertical = get_text_style_record(e.text_style & 0xff) && (g_text_style_record.flags & kStyleVerticalFlag);
  s.rotation = typed_text_rotation(e.horizontal_justification, e.text_point, e.align_point, e.text_rotation, vertical);
  s.width_factor = e.width_factor;
  s.oblique = e.oblique_angle;
  s.style = e.text_style;
  s.horizontal = static_cast<int8_t>(e.horizontal_justification);
  s.vertical = static_cast<int8_t>(e.vertical_justification);
  s.generation = e.text_generation;
  s.extrusion = e.extrusion;
  return s;
}

// A new text record of the shape at the place, holding the line.
void begin_line_record(const TextShape& s, const LinePlacement& at, const std::string& line) {
  begin_entity(kCoreText);
  EntityRecord& e = g_current_entity;
  e.text_height = s.height;
  e.text_rotation = s.rotation;
  e.width_factor = s.width_factor;
  e.oblique_angle = s.oblique;
  e.text_style = s.style;
  e.horizontal_justification = s.horizontal;
  e.vertical_justification = s.vertical;
  e.text_generation = s.generation;
  e.extrusion = s.extrusion;
  e.text_point = at.text_point;
  e.align_point = at.align_point;
  e.elevation = at.elevation;
  set_entity_text(e.text, line.c_str());
  compute_text_alignment(e.text);
}

// The place of the line after this one: a line feed of the style's font below it.
LinePlacement next_line_placement(const TextShape& s, const LinePlacement& at) {
  begin_line_record(s, at, "");
  LinePlacement next = at;
  if (place_below_last_text(1) == 0) {
    next.text_point = g_current_entity.text_point;
    next.align_point = g_current_entity.align_point;
  }
  close_current_entity();
  return next;
}

// Every typed line drawn as the preview of its text.
void show_typed_lines(const TextShape& s, const std::vector<LinePlacement>& places, const TypedLines& typed) {
  begin_entities_preview();
  const std::vector<std::string>& lines = typed.lines();
  for (size_t i = 0; i < lines.size() && i < places.size(); ++i) {
    if (lines[i].empty()) continue;
    begin_line_record(s, places[i], lines[i]);
    add_current_entity_to_preview();
  }
  end_entities_preview();
  close_current_entity();
}

int type_text_handler(int, const char*) {
  type_text_in_place_command();
  return kCommandDone;
}

}  // namespace

int TypedLines::key(int code) {
  std::string& line = lines_.back();
  // A sequence goes on only with its continuation bytes; anything else drops what was begun.
  if (pending_length_ > 0) {
    if (code >= 0x80 && code <= 0xFF && is_continuation(static_cast<unsigned>(code))) {
      pending_.push_back(static_cast<char>(code));
      if (static_cast<int>(pending_.size()) < pending_length_) return kGoOn;
      const std::string character = pending_;
      pending_.clear();
      pending_length_ = 0;
      addCharacter(character);
      return kGoOn;
    }
    pending_.clear();
    pending_length_ = 0;
  }
  if (code == kCancelKey || code == 27) return kCancelled;
  if (code == '\r' || code == '\n') {
    if (line.empty()) {
      lines_.pop_back();
      return kEnded;
    }
    lines_.emplace_back();
    characters_ = 0;
    refusals_ = 0;
    return kGoOn;
  }
  if (code == kKeyBackspace || code == kKeyDelete) {
    if (!line.empty()) {
      drop_last_character(&line);
      --characters_;
    } else if (lines_.size() > 1) {
      // Back at the end of the line before, with its characters to erase in turn.
      lines_.pop_back();
      countLastLine();
      refusals_ = 0;
    }
    return kGoOn;
  }
  if (code == kKeyClearLine) {
    line.clear();
    characters_ = 0;
    refusals_ = 0;
    return kGoOn;
  }
  if (code < 32 || code > 255) return kGoOn;
  const int length = sequence_length(static_cast<unsigned>(code));
  if (length == 0) return kGoOn;
  if (length > 1) {
    pending_.assign(1, static_cast<char>(code));
    pending_length_ = length;
    return kGoOn;
  }
  addCharacter(std::string(1, static_cast<char>(code)));
  return kGoOn;
}

void TypedLines::addCharacter(const std::string& character) {
  if (characters_ >= kMaxLineLength) {
    if (refusals_ < kRefusalBeeps) ++beeps_;
    ++refusals_;
    return;
  }
  lines_.back() += character;
  ++characters_;
}

void TypedLines::countLastLine() { characters_ = character_count(lines_.back()); }

bool TypedLines::breakLine() {
  pending_.clear();
  pending_length_ = 0;
  if (lines_.back().empty()) return false;
  lines_.emplace_back();
  characters_ = 0;
  refusals_ = 0;
  return true;
}

int TypedLines::takeBeeps() {
  const int n = beeps_ - taken_beeps_;
  taken_beeps_ = beeps_;
  return n;
}

double typed_text_rotation(int horizontal_justification, const Point3& first, const Point3& second, double rotation,
                           bool vertical_style) {
  if (horizontal_justification != 3 && horizontal_justification != 5) return rotation;
  const double dx = second.x - first.x, dy = second.y - first.y;
  if (dx == 0.0 && dy == 0.0) return rotation;
  return normalize_angle(std::atan2(dy, dx) + (vertical_style ? kVerticalTextTurn : 0.0));
}

int typed_line_makes_text(const std::string& line) {
  for (char c : line)
    if (c != ' ') return 1;
  return 0;
}

void type_text_in_place_command() {
  begin_entity(kCoreText);
  g_current_entity.thickness = 0.0;
  if (ask_text_placement(0) != 0) {
    close_current_entity();
    return;
  }
  const TextShape shape = shape_of(g_current_entity);
  std::vector<LinePlacement> places(1);
  places[0].text_point = g_current_entity.text_point;
  places[0].align_point = g_current_entity.align_point;
  places[0].elevation = g_current_entity.elevation;
  close_current_entity();

  TypedLines typed;
  show_prompt(message(kMsgPrompt));
  int result = TypedLines::kGoOn;
  while (result == TypedLines::kGoOn) {
    uint32_t bits = 0;
    int code = 0;
    Point3 picked{};
    const int cls = wait_input_event(kRequestPointerPoints, &bits, &code, &picked, 0);
    const size_t before = typed.lines().size();
    if (cls == kClassNothing) {
      // The input ended: what was typed stands.
      result = TypedLines::kEnded;
    } else if (cls == kClassCharacter) {
      result = typed.key(code);
      for (int n = typed.takeBeeps(); n > 0; --n) sound_beep();
    } else if (cls == kClassPick || cls == kClassDragPick) {
      // The next line starts at the picked point, keeping the offset of the alignment point.
      Point3 at{};
      display_to_elevation_point(picked.x, picked.y, at);
      LinePlacement moved = places.back();
      moved.align_point = Point3{at.x + moved.align_point.x - moved.text_point.x,
                                 at.y + moved.align_point.y - moved.text_point.y, 0.0};
      moved.text_point = Point3{at.x, at.y, 0.0};
      moved.elevation = at.z;
      if (typed.breakLine()) places.push_back(moved);
      else places.back() = moved;
    } else {
      continue;
    }
    if (result != TypedLines::kGoOn) break;
    // A new line below the last, or back to the one before.
    while (places.size() < typed.lines().size()) places.push_back(next_line_placement(shape, places.back()));
    if (typed.lines().size() < before) places.resize(typed.lines().size());
    show_typed_lines(shape, places, typed);
    show_prompt(message(kMsgPrompt));
  }
  erase_preview();
  if (result == TypedLines::kCancelled) {
    print_message("%s\n", message(kMsgCancelled));
    return;
  }
  ObjectId last;
  for (size_t i = 0; i < typed.lines().size() && i < places.size(); ++i) {
    if (!typed_line_makes_text(typed.lines()[i])) continue;
    begin_line_record(shape, places[i], typed.lines()[i]);
    if (commit_new_entity() != 0) break;
    last = g_current_entity_id;
    update_text_defaults();
  }
  if (!last.isNull()) seek_current_entity(last);
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
}

void install_text_typing_command() { set_command_handler(kTypeTextCommandNumber, type_text_handler); }

}  // namespace tracery
