/*
 * Asks for a text's placement and string, adds the text to the drawing, and remembers where the
 * next one can continue. text_command prepares g_current_entity, text_placement runs the placement
 * prompts and then the string prompt, and the result decides what is stored in the current
 * coordinate system. That stored state is a marker, an entity id and a template of the placement
 * fields, so a later command can start one line below the last text. The functions work on
 * g_current_entity and g_text_style_record in place, so the order of calls matters: style records
 * are read again wherever they are needed, and undo data is recorded before a stored default
 * changes.
 */
#include "commands/create/text_command.h"

#include <cmath>
#include <cstring>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_output.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/input_steps.h"
#include "core/answer_lines.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_redraw.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "model/objects/entity_impl.h"
#include "model/objects/id_resolution.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"

namespace tracery {

// When not null, it replaces the first placement prompt. Only the pointer is held, so the string
// must outlive the text_command call that sets it.
const char* g_text_prompt_override = nullptr;
TextHighlightHooks g_text_highlight_hooks;

// Rows in the order of the keywords of the first prompt: Align, Fit, Centre, Middle, Right, then
// top, middle and bottom rows left, centre and right.
const TextJustification kTextJustificationTable[kTextJustifications] = {
    {3, 0, 1, 30}, {5, 0, 1, 31}, {1, 0, 1, 32}, {4, 0, 1, 33}, {2, 0, 1, 34}, {0, 3, 0, 35}, {1, 3, 0, 36},
    {2, 3, 0, 37}, {0, 2, 0, 38}, {1, 2, 0, 39}, {2, 2, 0, 40}, {0, 1, 0, 41}, {1, 1, 0, 42}, {2, 1, 0, 43},
};

namespace {

constexpr int kGroup = 16;
constexpr int kStringId = 1, kHeightId = 2, kStyleUnreadableId = 14, kFirstPromptId = 15, kKeywordsId = 16,
              kJustifyPromptId = 17, kJustifyFirstId = 18, kJustifySecondId = 19, kJustifyKeywordsId = 20,
              kStylePromptId = 21, kBadStyleId = 22, kNotVerticalId = 23, kJustifiedPointId = 24,
              kSecondPointId = 25, kSamePointsId = 26, kRotationId = 27, kStyleListId = 28;
// These continue the keyword numbering after the 14 rows of kTextJustificationTable: answers 1 to
// 14 select row answer - 1, so a row added there shifts both numbers and the keyword message.
constexpr int kKeywordStyle = 15, kKeywordJustify = 16;
constexpr std::uint8_t kStyleShapeFile = 1;
constexpr std::uint8_t kStyleVertical = 4;
constexpr int kLineFeed = 10;
constexpr double kCoincidentTolerance = 1e-10;
// Vertical text runs downwards from its start point.
constexpr double kVerticalTextOffset = 1.5 * 3.14159265358979323846;

const char* msg(int id) { return lookup_message(kGroup, id); }

// Returns a reference, so callers both read and assign the elevation through it. Without a current
// coordinate system they share one static value.
double& elevation_ref() {
  static double none = 0.0;
  return g_current_coordsys ? g_current_coordsys->elevation : none;
}

// Brings an angle into the range from 0 up to 2 pi. fmod keeps the sign of its argument, hence the
// correction: -90 degrees stays -90 and becomes 270, while 390 becomes 30.
double normalised(double angle) {
  angle = std::fmod(angle, 2.0 * M_PI);
  return angle < 0.0 ? angle + 2.0 * M_PI : angle;
}

// The angle of the current coordinate system's X axis in the normal frame.
double x_axis_angle() {
  // Both the unit point and the origin are transformed and then subtracted, so the coordinate
  // system's origin drops out and only the direction of the axis is left.
  Point3 x{1.0, 0.0, 0.0}, o{0.0, 0.0, 0.0};
  user_to_normal_point(x, x);
  user_to_normal_point(o, o);
  return normalised(std::atan2(x.y - o.y, x.x - o.x));
}

// Saves the placement fields of the current entity. It must cover the same fields as
// apply_template, or a continued text would take some of its properties from begin_entity instead.
void keep_template(TextTemplate& t) {
  const EntityRecord& e = g_current_entity;
  t.text_point = e.text_point;
  t.align_point = e.align_point;
  t.extrusion = e.extrusion;
  t.elevation = e.elevation;
  t.height = e.text_height;
  t.rotation = e.text_rotation;
  t.width_factor = e.width_factor;
  t.oblique = e.oblique_angle;
  t.style = e.text_style;
  t.horizontal = e.horizontal_justification;
  t.vertical = e.vertical_justification;
  t.generation = e.text_generation;
}

void apply_template(const TextTemplate& t) {
  EntityRecord& e = g_current_entity;
  e.text_point = t.text_point;
  e.align_point = t.align_point;
  e.extrusion = t.extrusion;
  e.elevation = t.elevation;
  e.text_height = t.height;
  e.text_rotation = t.rotation;
  e.width_factor = t.width_factor;
  e.oblique_angle = t.oblique;
  e.text_style = t.style;
  e.horizontal_justification = t.horizontal;
  e.vertical_justification = t.vertical;
  e.text_generation = t.generation;
}

// Must run before last_text, last_text_id or text_template is written, since it records the bytes
// as they stand at the call.
void record_last_text_for_undo(CoordinateSystemRecord* cs) {
  record_undo(0, &cs->last_text, sizeof cs->last_text, 1);
  record_undo(0, &cs->last_text_id, sizeof cs->last_text_id, 1);
  record_undo(0, &cs->text_template, sizeof cs->text_template, 1);
}

// The style's font made current (the standard font for a style without one): 1, or 0.
int load_style_font() {
  char name[kCoreFontNameSize];
  copy_text_bounded(name, g_text_style_record.fontName[0] ? g_text_style_record.fontName : kDefaultCoreFontName,
                    sizeof name - 1);
  return load_font_by_name(name, sizeof name, kWantTextFont, 0) != 0 ? 1 : 0;
}

void list_text_styles() {
  print_message("%s\n", msg(kStyleListId));
  CoreTextStyleRecord record;
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  // The restart argument is 1 for the first call only; the later calls pass 0 to go on from there,
  // until a negative index ends the list.
  for (int restart = 1; next_table_record_by_name(table, &record, 0, kCoreRecordErased, restart) >= 0; restart = 0)
    print_message("  %s\n", record.name);
}

// The style option: 0 to start the placement again (a style chosen, or none), -4 cancelled.
int ask_text_style() {
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  for (;;) {
    CoreRecordHead current;
    const char* name = get_table_record_name(table, g_current_text_style, &current) ? current.name : "";
    prompt_with_default(msg(kStylePromptId), name);
    const int rc = read_answer_result(kAnswerText);
    if (rc == kInputCancelled) return kInputCancelled;
    // An empty answer keeps the current style, and 0 sends the caller back to its first prompt. A
    // list request with "?" returns the same way, so the style prompt is not repeated after the
    // list.
    if (rc == kInputEmpty) return 0;
    char answer[kInputBufferSize];
    copy_text_bounded(answer, g_input_buffer, sizeof answer - 1);
    cut_at_char_and_trim(answer, '\0');
    if (std::strcmp(answer, "?") == 0) {
      list_text_styles();
      return 0;
    }
    CoreTextStyleRecord found;
    // A name with bad characters gets index -1 without a table search, and so ends in the same
    // error message as an unknown name.
    const int index = check_name_characters(answer, 0) ? find_table_record(table, answer, &found) : -1;
    // Shape file entries live in the same table but cannot be chosen as a text style. The last
    // test also loads the record into g_text_style_record, which the next lines read.
    if (index >= 0 && !(found.flags & kStyleShapeFile) && get_text_style_record(index)) {
      record_undo(0, &g_text_height, sizeof g_text_height, 1);
      // The height last used with the chosen style becomes the default; a style with no such
      // height leaves the present default alone.
      if (g_text_style_record.lastHeight > 0.0) g_text_height = g_text_style_record.lastHeight;
      record_undo(0, &g_current_text_style, sizeof g_current_text_style, 1);
      g_current_text_style = static_cast<std::int16_t>(index);
      return 0;
    }
    g_input_pending = 1;
    report_input_error(msg(kBadStyleId));
  }
}

// Keeps the current elevation of the placement and puts it back at its end.
struct ElevationKeeper {
  // Read when the keeper is constructed. Points picked with a z change the elevation during the
  // placement, and the destructor undoes that on each way out, cancelling included.
  double elevation = elevation_ref();
  ~ElevationKeeper() { elevation_ref() = elevation; }
};

// The last text object is still a text (or an entity of the type) of the drawing (not erased
// since, nor gone).
bool last_text_is_live(ObjectId id, int16_t type = kCoreText) {
  if (id.isNull() || !entity_of_id(id.entry())) return false;
  const IdEntry* entry = final_id_entry(id.entry());
  if (!entry || (entry->flags & kIdErased)) return false;
  // This replaces the contents of g_current_entity, so the check has to be made before
  // begin_entity prepares the new text.
  seek_current_entity(id);
  const bool text = g_current_entity.type == type;
  close_current_entity();
  return text;
}

// The last text highlighted while the placement is asked: the views it was highlighted in, or
// null when it is not.
struct LastTextHighlight {
  ObjectId id;
  ViewportSet* views = nullptr;
  // Set only once the highlight call has been made, and it alone decides whether the destructor
  // removes the highlight, whatever the views pointer holds.
  bool shown = false;
  explicit LastTextHighlight(int last_text) {
    const CoordinateSystemRecord* cs = g_current_coordsys;
    // Only a last text that exists as an entity can be highlighted; a continuation from the
    // template alone has nothing on screen.
    if (last_text != kLastTextObject || !cs || cs->last_text_id.isNull()) return;
    if (!g_highlight_setting || !g_highlight_during_selection) return;
    id = cs->last_text_id;
    views = g_text_highlight_hooks.highlight ? g_text_highlight_hooks.highlight(id) : highlight_entity(id);
    shown = true;
  }
  ~LastTextHighlight() {
    if (!shown) return;
    if (g_text_highlight_hooks.unhighlight) g_text_highlight_hooks.unhighlight(id, views);
    else unhighlight_entity(id, views);
  }
};

}  // namespace

// Moves the current entity's points down by the given number of lines, measured in its own style,
// height and rotation. Returns -1 with the entity untouched if the style cannot be read, and 0
// otherwise.
int place_below_last_text(int lines) {
  EntityRecord& e = g_current_entity;
  if (!get_text_style_record(e.text_style & 0xff)) return -1;
  load_style_font();
  TextOutputState& s = g_text_output;
  push_and_set_draw_transform(g_identity_matrix);
  // In this mode the text output is used to find the pen position; the mode is put back to
  // kTextDraw below.
  s.output_mode = kTextMeasureMoves;
  const Point3 at{e.text_point.x, e.text_point.y, e.elevation};
  begin_text_output(e.text_rotation, e.text_height, &at, e.width_factor, 0.0, e.text_generation);
  Point3 pen{};
  // A font with its own line feed glyph defines its line step, so the glyph is run and the pen
  // position read. Other fonts get kTextLineSpacing units downwards, carried through the text
  // transform so that height and rotation apply.
  if (font_has_glyph(kLineFeed)) {
    for (int i = 0; i < lines; ++i) draw_character(kLineFeed, 0);
    get_text_pen_position(pen);
  } else {
    transform_point(pen, Point3{0.0, -lines * kTextLineSpacing, 0.0}, g_draw_transform, 1);
  }
  pop_draw_transform();
  pop_draw_transform();
  s.output_mode = kTextDraw;
  const double dx = pen.x - at.x, dy = pen.y - at.y;
  e.text_point.x += dx;
  e.text_point.y += dy;
  // Mode 3 derives its size from two points, and only the start point has been moved here.
  // Dropping to plain left justification lets the next line keep the height and rotation already
  // in the entity.
  if (e.horizontal_justification == 3) {
    e.horizontal_justification = 0;
    e.vertical_justification = 0;
  }
  // Other justifications hang on the align point, so it moves by the same offset. For mode 5 both
  // ends shift together, and the next line is fitted to the same width.
  if (e.horizontal_justification != 0 || e.vertical_justification != 0) {
    e.align_point.x += dx;
    e.align_point.y += dy;
  }
  return 0;
}

// Returns 0 for a newly chosen placement, -1 when an empty answer continues from the last text, or
// kInputCancelled. The continuing flag is what allows the empty answer.
int ask_text_placement(int continuing) {
  // The prompts load style records into the global g_text_style_record; the Restore object puts
  // the caller's record back on every return.
  const CoreTextStyleRecord saved_style = g_text_style_record;
  struct Restore {
    const CoreTextStyleRecord& saved;
    ~Restore() { g_text_style_record = saved; }
  } restore{saved_style};
  const TextJustification* row = nullptr;
  bool vertical = false;
  for (;;) {
    InputRequest r{};
    r.flags = kInputKeywords | (continuing ? kInputEmptyAllowed : 0u) | (g_flat_mode ? 0u : kInput3dPoint);
    r.keywords = msg(kKeywordsId);
    // Stays in force when the current style cannot be read, so the loop goes straight to the style
    // option instead of asking for a point.
    int answer = kKeywordStyle;
    Point3 point{};
    if (!get_text_style_record(g_current_text_style)) {
      print_message("%s\n", msg(kStyleUnreadableId));
    } else {
      vertical = (g_text_style_record.flags & kStyleVertical) != 0;
      show_prompt(g_text_prompt_override ? g_text_prompt_override : msg(kFirstPromptId));
      answer = get_point(&r, &point);
      if (answer == kKeywordJustify) {
        char prompt[kInputBufferSize];
        format_text(prompt, sizeof prompt, msg(kJustifyPromptId), msg(kJustifyFirstId), msg(kJustifySecondId));
        show_prompt(prompt);
        InputRequest k{};
        k.flags = kInputKeywords;
        k.keywords = msg(kJustifyKeywordsId);
        answer = get_keyword(&k);
      }
    }
    if (answer == kInputEmpty && continuing) {
      // The entity already holds the applied template moved into place, so the remaining prompts
      // are skipped and only the elevation is taken over.
      elevation_ref() = g_current_entity.elevation;
      return -1;
    }
    if (answer == kInputCancelled) return kInputCancelled;
    if (answer == kInputValue) {
      if (!g_flat_mode) elevation_ref() = point.z;
      row = nullptr;
      begin_entity(g_current_entity.type > 0 ? g_current_entity.type : kCoreText);
      g_current_entity.text_point = Point3{point.x, point.y, 0.0};
      break;
    }
    if (answer >= 1 && answer <= kTextJustifications) {
      row = &kTextJustificationTable[answer - 1];
      // Vertical styles accept only the first five rows. For example, answer 6 picks row 5, {0, 3,
      // 0, 35}, whose third value 0 refuses it, and the first prompt is shown again.
      if (vertical && !row->vertical_text_allowed) {
        report_input_error(msg(kNotVerticalId));
        continue;
      }
      break;
    }
    if (answer == kKeywordStyle) {
      if (ask_text_style() == kInputCancelled) return kInputCancelled;
      continue;
    }
    if (answer == kInputEmpty) continue;  // no text to continue from
    return kInputCancelled;
  }
  EntityRecord& e = g_current_entity;
  const Point3 start = e.text_point;
  if (row) begin_entity(e.type > 0 ? e.type : kCoreText);
  else e.text_point = start;
  CoordinateSystemRecord* cs = g_current_coordsys;
  e.text_style = g_current_text_style;
  e.thickness = 0.0;
  e.text_height = g_text_style_record.lastHeight > 0.0 ? g_text_style_record.lastHeight : g_text_height;
  // Vertical text gets its direction from the coordinate system rather than the stored default:
  // with the X axis at 120 degrees, 120 + 270 = 390, normalised to 30.
  e.text_rotation = vertical ? normalised(x_axis_angle() + kVerticalTextOffset) : cs->default_text_rotation;
  e.horizontal_justification = row ? row->horizontal : 0;
  e.vertical_justification = row ? row->vertical : 0;
  if (row) {
    char prompt[kInputBufferSize];
    format_text(prompt, sizeof prompt, msg(kJustifiedPointId), msg(row->name_id));
    show_prompt(prompt);
    InputRequest r{};
    r.flags = g_flat_mode ? 0u : kInput3dPoint;
    Point3 point{};
    if (get_point(&r, &point) != kInputValue) return kInputCancelled;
    if (!g_flat_mode) elevation_ref() = point.z;
    e.elevation = elevation_ref();
    e.text_point = Point3{point.x, point.y, 0.0};
  }
  const int mode = e.horizontal_justification;
  // Modes 3 and 5 run between two points. Mode 3 is then asked for neither height nor rotation,
  // mode 5 for the height only, and the others for both unless the style fixes the height.
  if (mode == 3 || mode == 5) {
    for (;;) {
      show_prompt(msg(kSecondPointId));
      InputRequest r{};
      r.flags = kInputKeepLastPoint;
      Point3 second{};
      if (get_point_from_base(&r, &second) != kInputValue) return kInputCancelled;
      // Coincident points give no direction or length for the text, so the second point is asked
      // for again.
      if (std::hypot(second.x - e.text_point.x, second.y - e.text_point.y) > kCoincidentTolerance) {
        e.align_point = Point3{second.x, second.y, 0.0};
        break;
      }
      report_input_error(msg(kSamePointsId));
    }
  }
  if (mode != 3) {
    if (g_text_style_record.fixedHeight <= 0.0) {
      char value[64];
      format_real(kFormatDistance, value, sizeof value, &e.text_height, 16);
      prompt_with_default(msg(kHeightId), value);
      InputRequest r{};
      r.flags = kInputFromLastPoint | kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
      double height = e.text_height;
      const int rc = get_distance_value(&r, &height);
      if (rc == kInputCancelled) return kInputCancelled;
      // An empty answer leaves the default shown in the prompt, already stored in the entity.
      if (rc == kInputValue) e.text_height = height;
    } else {
      e.text_height = g_text_style_record.fixedHeight;
    }
  }
  if (mode != 3 && mode != 5) {
    // The entity holds its rotation in the normal frame, while the prompt shows it relative to the
    // X axis: a rotation of 120 degrees with the axis at 30 is shown as 90.
    const double shown = normalised(e.text_rotation - x_axis_angle());
    char value[64];
    format_real(kFormatRelativeAngle, value, sizeof value, &shown, 16);
    prompt_with_default(msg(kRotationId), value);
    InputRequest r{};
    r.flags = kInputFromLastPoint | kInputEmptyAllowed;
    double angle = e.text_rotation;
    const int rc = get_angle_absolute(&r, &angle);
    if (rc == kInputCancelled) return kInputCancelled;
    if (rc == kInputValue) e.text_rotation = vertical ? normalised(angle + kVerticalTextOffset) : angle;
    // The single picked point is the justification point, so it must also be in align_point before
    // compute_text_alignment runs.
    if (row) e.align_point = e.text_point;
  }
  e.width_factor = g_text_style_record.widthFactor != 0.0 ? g_text_style_record.widthFactor : 1.0;
  e.text_generation = g_text_style_record.generationFlags & (kTextBackwards | kTextUpsideDown);
  e.oblique_angle = g_text_style_record.obliqueAngle;
  return 0;
}

// Returns 0 when the entity was added, -1 when there is no string or the commit fails, and
// kInputCancelled. Entities of a type other than text are not asked for a string and need a
// non-empty tag.
int read_text_string_and_add(int placement_result) {
  EntityRecord& e = g_current_entity;
  if (e.type == kCoreText) {
    show_prompt(msg(kStringId));
    const int rc = read_answer_result(kAnswerText);
    if (rc == kInputCancelled) return kInputCancelled;
    const char* text = g_input_buffer;
    while (*text == ' ') ++text;
    // Leading spaces are skipped only for this test: an answer of spaces counts as empty, but a
    // string such as "  A" is stored with its spaces.
    if (!*text) return -1;
    // The local code page is the drawing's (UTF-8): the string is stored as typed.
    set_entity_text(e.text, g_input_buffer);
  } else if (!e.tag || !*e.tag) {
    return -1;
  }
  compute_text_alignment(e.type == kCoreText ? e.text : e.tag);
  if (commit_new_entity() != 0) return -1;
  // A continued text (-1) took its values from the template, so it leaves the defaults as they
  // are.
  if (placement_result == 0) update_text_defaults();
  return 0;
}

void update_text_defaults() {
  const EntityRecord& e = g_current_entity;
  // Height and rotation were not asked for in this mode, so they are no choice to carry over to
  // the next text.
  if (e.horizontal_justification == 3) return;
  CoordinateSystemRecord* cs = g_current_coordsys;
  const bool vertical_font = get_text_style_record(e.text_style & 0xff) && (g_text_style_record.flags & kStyleVertical);
  // The rotation of a mode 5 text follows from its two points, and that of a vertical text
  // includes the 270 degree offset; neither may become the default for ordinary text.
  if (e.horizontal_justification != 5 && !vertical_font) {
    record_undo(0, &cs->default_text_rotation, sizeof cs->default_text_rotation, 1);
    cs->default_text_rotation = e.text_rotation;
  }
  record_undo(0, &g_text_height, sizeof g_text_height, 1);
  g_text_height = e.text_height;
  // The record is read afresh because the placement restored an earlier one, and it is written
  // back only if the height differs.
  if (get_text_style_record(e.text_style & 0xff) && g_text_style_record.lastHeight != e.text_height) {
    g_text_style_record.lastHeight = e.text_height;
    put_text_style_record(e.text_style & 0xff);
  }
}

int text_placement(int last_text) {
  ElevationKeeper keeper;
  g_current_entity.thickness = 0.0;
  int rc;
  {
    // The inner block ends the highlight as soon as the placement is answered, before the string
    // is asked for.
    const LastTextHighlight highlighted(last_text);
    rc = ask_text_placement(last_text != kNoLastText);
  }
  if (rc == kInputCancelled) return kInputCancelled;
  return read_text_string_and_add(rc);
}

// Cancelling leaves the stored last-text state unchanged.
void text_command(const char* prompt) {
  g_text_prompt_override = prompt;
  CoordinateSystemRecord* cs = g_current_coordsys;
  int last = cs->last_text;
  if (last == kLastTextObject && !last_text_is_live(cs->last_text_id)) last = kNoLastText;
  begin_entity(kCoreText);
  if (last != kNoLastText) {
    apply_template(cs->text_template);
    // Only a placed text needs the step down; a stored template already lies one line below. If
    // the style cannot be read, the command goes on as if there were no last text.
    if (last == kLastTextObject && place_below_last_text(1) != 0) {
      last = kNoLastText;
      begin_entity(kCoreText);
    }
  }
  const int rc = text_placement(last);
  if (rc == -1) {
    record_last_text_for_undo(cs);
    if (place_below_last_text(1) != 0) {
      cs->last_text = kNoLastText;
    } else {
      keep_template(cs->text_template);
      cs->last_text = kLastTextTemplate;
    }
  } else if (rc == 0) {
    record_last_text_for_undo(cs);
    keep_template(cs->text_template);
    cs->last_text = kLastTextObject;
    cs->last_text_id = g_current_entity.id;
    if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  }
  g_text_prompt_override = nullptr;
}

// Prepares the current entity for another caller's type. kLastTextObject means it is already
// placed below a live last entity of that same type; kNoLastText means a fresh entity, with the
// stored marker and id cleared.
int begin_below_last_text(int16_t type) {
  CoordinateSystemRecord* cs = g_current_coordsys;
  int last = cs->last_text == kLastTextObject ? kLastTextObject : kNoLastText;
  bool same_kind = false;
  if (last == kLastTextObject && last_text_is_live(cs->last_text_id, type)) same_kind = true;
  begin_entity(type);
  if (same_kind) {
    apply_template(cs->text_template);
    if (place_below_last_text(1) == 0) return kLastTextObject;
    begin_entity(type);
  }
  if (cs->last_text != kNoLastText) {
    record_last_text_for_undo(cs);
    cs->last_text = kNoLastText;
    cs->last_text_id = ObjectId();
  }
  return kNoLastText;
}

// Call it after the entity has been committed, while it is still the current one, because its id
// and placement fields are taken from g_current_entity.
void note_last_text_placed() {
  CoordinateSystemRecord* cs = g_current_coordsys;
  record_last_text_for_undo(cs);
  keep_template(cs->text_template);
  cs->last_text = kLastTextObject;
  cs->last_text_id = g_current_entity.id;
}

void reset_text_command_state() {
  g_text_prompt_override = nullptr;
  g_text_highlight_hooks = TextHighlightHooks{};
}
TR_REGISTER_STATE_RESET(reset_text_command_state, kResetRankProgram);

}  // namespace tracery
