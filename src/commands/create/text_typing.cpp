#include "commands/create/text_typing.h"

#include <cstring>

#include "bridge/entity_cursor.h"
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
#include "foundation/messages.h"
#include "platform/shell.h"

namespace tracery {

namespace {

constexpr int kMsgPrompt = 1, kMsgCancelled = 2;
constexpr int kKeyBackspace = 8, kKeyClearLine = 24, kKeyDelete = 127;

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
  s.rotation = e.text_rotation;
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
  if (code == kCancelKey || code == 27) return kCancelled;
  if (code == '\r' || code == '\n') {
    if (line.empty()) {
      lines_.pop_back();
      return kEnded;
    }
    lines_.emplace_back();
    refusals_ = 0;
    return kGoOn;
  }
  if (code == kKeyBackspace || code == kKeyDelete) {
    if (!line.empty()) {
      line.pop_back();
    } else if (lines_.size() > 1) {
      // Back at the end of the line before, with its characters to erase in turn.
      lines_.pop_back();
      refusals_ = 0;
    }
    return kGoOn;
  }
  if (code == kKeyClearLine) {
    line.clear();
    refusals_ = 0;
    return kGoOn;
  }
  if (code < 32 || code > 255) return kGoOn;
  if (static_cast<int>(line.size()) >= kMaxLineLength) {
    if (refusals_ < kRefusalBeeps) ++beeps_;
    ++refusals_;
    return kGoOn;
  }
  line.push_back(static_cast<char>(code));
  return kGoOn;
}

bool TypedLines::breakLine() {
  if (lines_.back().empty()) return false;
  lines_.emplace_back();
  refusals_ = 0;
  return true;
}

int TypedLines::takeBeeps() {
  const int n = beeps_ - taken_beeps_;
  taken_beeps_ = beeps_;
  return n;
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
