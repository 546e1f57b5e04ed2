/*
 * Lets the user pick an associative hatch and rebuilds it from its recorded boundary with a
 * changed pattern, or without its links. The current hatch settings are the shared state: the
 * hatch's recorded pattern is loaded into them, the dialog or the prompts change them in place,
 * and the result is read back as the pattern for the rebuild. They are saved before the loading
 * and put back at the end. Seed points are recorded in world coordinates but shown and asked for
 * in the normal frame, so they are converted on the way in and out.
 */
#include "commands/create/hatch_edit_command.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bridge/entity_cursor.h"
#include "commands/create/hatch_association.h"
#include "commands/create/hatch_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "core/command_table.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/device_output.h"
#include "display/entity_screen.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/dialog_tiles.h"
#include "selection/object_pick.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// Group 484 and 491.
constexpr int kMsgEditPrompt = 3, kMsgEditKeywords = 4, kMsgBoundaryLayers = 12;
// Looked up in group 491, so this 12 is a different text from the 12 above, which goes with
// kHatchAssociationGroup.
constexpr int kMsgPickHatch = 12, kMsgNotAssociativeHatch = 34;
constexpr int kIslandGroup = 491;
// The colour of the seed cross.
constexpr int kSeedCrossColour = 2;

const char* msg(int group, int id) { return lookup_message(group, id); }

// Names are compared as parsed, and only the values the pattern kind uses count: two user-defined
// patterns with equal angle, spacing and doubling are the same even at scales 1 and 2.
bool same_settings(const HatchSettings& a, const HatchSettings& b) {
  PatternAnswer pa, pb;
  parse_pattern_answer(a.name, &pa);
  parse_pattern_answer(b.name, &pb);
  const double tol = 1e-12;
  const bool user = pa.user_defined != 0;
  return pa.user_defined == pb.user_defined && std::strcmp(pa.name, pb.name) == 0 && pa.style == pb.style &&
         pa.exploded == pb.exploded && std::fabs(a.angle - b.angle) < tol &&
         (user ? std::fabs(a.spacing - b.spacing) < tol && a.doubled == b.doubled : std::fabs(a.scale - b.scale) < tol);
}

// The hatch's recorded pattern as the current settings.
void load_recorded(const HatchAssociation& record) {
  // strncpy adds no terminator to a name that fills kHatchNameMax; the zeros written here end it,
  // so the field must be longer than that limit.
  std::memset(g_hatch_pattern_name, 0, kHatchNameFieldSize);
  std::strncpy(g_hatch_pattern_name, record.pattern.c_str(), kHatchNameMax);
  const bool user = is_user_pattern_name(record.pattern) != 0;
  // The record has one scale member, which holds the line spacing for a user-defined pattern; a
  // recorded 0 becomes 1.
  if (user) g_hatch_spacing = record.scale != 0.0 ? record.scale : 1.0;
  else g_hatch_scale = record.scale != 0.0 ? record.scale : 1.0;
  g_hatch_angle = record.angle;
  g_hatch_double = static_cast<int16_t>(user ? record.doubled : 0);
  set_hatch_style(hatch_style_of_name(record.pattern.c_str()));
}

// The reverse of load_recorded. The seed and the other members keep their defaults.
HatchAssociation pattern_of_settings() {
  HatchAssociation p;
  p.pattern = g_hatch_pattern_name;
  const bool user = is_user_pattern_name(p.pattern) != 0;
  p.scale = user ? g_hatch_spacing : g_hatch_scale;
  p.angle = g_hatch_angle;
  p.doubled = user ? g_hatch_double : 0;
  return p;
}

int hatch_edit_handler(int number, const char*) {
  hatch_edit_command(number == kHatchEditCommandNumber ? 1 : 0);
  return kCommandDone;
}

}  // namespace

ObjectId pick_hatch_for_edit() {
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(msg(kIslandGroup, kMsgPickHatch), "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      // Only an empty answer or a cancel ends the loop; other input that names no method asks
      // again.
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return kNullId;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    const ObjectId picked = found.front().id;
    if (read_hatch_link(picked) == kHatchAssociative) return picked;
    print_text(msg(kIslandGroup, kMsgNotAssociativeHatch));
  }
}

namespace {
HatchEditDialogRunner g_hatch_edit_dialog_runner = nullptr;
}  // namespace

HatchEditDialogRunner set_hatch_edit_dialog_runner(HatchEditDialogRunner runner) {
  const HatchEditDialogRunner previous = g_hatch_edit_dialog_runner;
  g_hatch_edit_dialog_runner = runner;
  return previous;
}

int hatch_edit_command(int flag) {
  g_hatch_links_suspended = 0;
  const ObjectId hatch = pick_hatch_for_edit();
  if (hatch.isNull()) return 0;
  if (!check_boundary_layers(hatch)) {
    print_text(msg(kHatchAssociationGroup, kMsgBoundaryLayers));
    return 0;
  }
  HatchAssociation record;
  read_association(hatch, &record, nullptr);
  // Must be taken before load_recorded overwrites the settings; the returns above have changed
  // none of them.
  const HatchSettings before = current_hatch_settings();
  load_recorded(record);
  // Read back from the settings, not from the record, so that both sides of the later comparison
  // went through the same defaults.
  const HatchSettings recorded = current_hatch_settings();
  HatchRebuildRequest request;
  // Starts as the recorded pattern, so that dropping the links alone rebuilds the hatch with the
  // pattern it had.
  HatchAssociation pattern = record;
  bool rebuild = false;
  // The dialog form: a new seed point is recorded at once and the dialog opens again; apply
  // rebuilds with the dialog's pattern and associativity; a cancel changes nothing.
  int shown = kHatchEditNotShown;
  if (flag && g_hatch_edit_dialog_runner && dialogs_available()) {
    HatchEditDialogRecord edit;
    world_to_normal_point(Point3{record.seed[0], record.seed[1], record.seed[2]}, edit.seed);
    for (;;) {
      shown = g_hatch_edit_dialog_runner(&edit);
      if (shown != kHatchEditNewSeed) break;
      // Written to the hatch at once, whatever the dialog returns next.
      set_association_seed(hatch, edit.seed);
    }
    if (shown == kHatchEditApply) {
      request.associative = edit.associative != 0;
      pattern = pattern_of_settings();
      rebuild = true;
    }
  }
  // Runs only when no dialog was shown, and repeats only after a pattern listing; a cancel falls
  // through with nothing to rebuild.
  for (bool asking = shown == kHatchEditNotShown; asking;) {
    asking = false;
    show_prompt(msg(kHatchAssociationGroup, kMsgEditPrompt));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = msg(kHatchAssociationGroup, kMsgEditKeywords);
    const int k = get_keyword(&r);
    if (k == 1) {
      request.associative = false;
      rebuild = true;
    } else if (k == 2 || k == kInputEmpty) {
      const int asked = ask_hatch_pattern(kHatchInteractive | kHatchBoundarySupplied | kHatchNoUndoRecord);
      // The rebuild is handed the pattern by name and values, so the table built while asking is
      // released here.
      free_hatch_pattern_table();
      if (asked == 2) {
        asking = true;
      } else if (asked == 1 && !same_settings(current_hatch_settings(), recorded)) {
        pattern = pattern_of_settings();
        rebuild = true;
      }
    }
  }
  int done = 0;
  if (rebuild) {
    request.pattern = &pattern;
    ObjectId made;
    done = rebuild_associative_hatch(hatch, request, &made) == kRebuildDone ? 1 : 0;
    report_hatch_updates(0);
  }
  // Every path after load_recorded must reach this line, or the edited hatch's pattern would stay
  // as the user's current one.
  put_hatch_settings(before);
  return done;
}

namespace {

// Half the arms of the seed cross, in pixels.
constexpr int kSeedCrossPixels = 4;
constexpr int kMsgSeedPrompt = 7;

// The cross at the point (normal frame) in the colour (0 takes it away again).
void draw_seed_cross(const Point3& at, int colour) {
  const ViewportRecord* v = g_current_viewport;
  int x = 0, y = 0;
  if (!v || screen_point_to_pixel(at, &x, &y) != 0) return;
  // The device output takes pixels of the view, the screen conversion gives the screen's.
  x -= std::min(v->pixel_box[0], v->pixel_box[2]);
  // The box corners may come in either order, hence the minimum: with 600 and 200, a pixel at 450
  // becomes 250.
  y -= std::min(v->pixel_box[1], v->pixel_box[3]);
  draw_viewport_vector_2(x - kSeedCrossPixels, y, x + kSeedCrossPixels, y, colour);
  draw_viewport_vector_2(x, y - kSeedCrossPixels, x, y + kSeedCrossPixels, colour);
}

}  // namespace

int ask_seed_point(Point3* seed) {
  draw_seed_cross(*seed, kSeedCrossColour);
  show_prompt(msg(kIslandGroup, kMsgSeedPrompt));
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  Point3 p{};
  const int rc = get_point(&r, &p);
  // Must come before the answer replaces the seed, as the cross is taken away at the point where
  // it was drawn.
  draw_seed_cross(*seed, 0);
  if (rc == kInputValue) {
    *seed = p;
    return 0;
  }
  return rc == kInputEmpty ? -1 : -2;
}

// Reads all the program items, changes the seed in the association record and writes the whole
// list back. A failed write also gives -1.
int set_association_seed(ObjectId hatch, const Point3& seed) {
  std::vector<ExtDataItem> items;
  HatchAssociation record;
  if (!read_program_items(hatch, &items) || !read_association_record(items, &record)) return -1;
  Point3 world{};
  normal_to_world_point(seed, world);
  record.seed[0] = world.x;
  record.seed[1] = world.y;
  record.seed[2] = world.z;
  write_association_record(&items, record);
  return write_program_items(hatch, items) == 0 ? 0 : -1;
}

void install_hatch_edit_commands() {
  set_command_handler(kHatchEditCommandNumber, hatch_edit_handler);
  set_command_handler(kHatchEditLineCommandNumber, hatch_edit_handler);
}

}  // namespace tracery
