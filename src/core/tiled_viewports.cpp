/*
 * Splits, joins, saves, restores and lists the tiled views of the screen by editing the global
 * chain at g_viewport_list. The command entry checks the mode, reads one keyword and hands over to
 * one routine, which asks its own questions before it touches a view. Routines that change the
 * chain record undo first, then work mostly through g_current_viewport, because the drawing,
 * copying and removing helpers act on whichever view is current. A pane is a rectangle of screen
 * fractions, cut by a one-character code and then mapped to the driver's pixels. Saved layouts are
 * sets of table entries that share one name.
 */
#include "core/tiled_viewports.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/viewport_undo.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/view_change.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "foundation/wildcard.h"
#include "model/objects/table_record.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_max_tiled_viewports = 16;

namespace {

// Message numbers within kTiledViewportsGroup. The keyword lists passed to get_keyword are
// messages too, so their word order has to agree with the choice numbers used in the code.
enum : int {
  kSheetModeId = 1,
  kCommandPromptId = 2,
  kCommandKeywordsId = 3,
  kTooManyId = 4,
  kTooSmallId = 5,
  kSavePromptId = 7,
  kReplaceQuestionId = 8,
  kRestorePromptId = 9,
  kDeletePromptId = 10,
  kKindWordId = 11,
  kSingleViewId = 12,
  kDominantPromptId = 13,
  kJoinPromptId = 14,
  kSameViewId = 15,
  kNoSharedEdgeId = 16,
  kListPromptId = 17,
  kCurrentHeadId = 18,
  kViewNumberId = 19,
  kRectangleId = 20,
  kConfigNameId = 21,
  kNothingListedId = 22,
  kTwoKeywordsId = 23,
  kTwoPromptId = 24,
  kThreeKeywordsId = 25,
  kThreePromptId = 26,
  kNoSuchViewId = 27,
  kListKeywordId = 28,
  kListEndId = 29,
};

// The answers of get_keyword for the main question. kTwo, kThree and kFour must stay consecutive,
// since the command derives the pane count as keyword - kTwo + 2: 7 gives 2, 9 gives 4.
enum : int { kSave = 1, kRestore, kDelete, kJoin, kSingle, kList, kTwo, kThree, kFour };

// The smallest pane, as fractions of the screen, and the slack of the size and edge tests.
constexpr double kMinPaneSide = 0.05;
// Stricter than the side limit alone: a pane of 0.05 by 0.05 has an area of 0.0025 and is refused,
// so one 0.05 wide must be about 0.1 high.
constexpr double kMinPaneArea = 0.005;
constexpr double kPaneTolerance = 1e-6;
// The confirmation level from which a saved configuration is replaced without a question.
constexpr int kReplaceWithoutAsking = 4;
// The longest configuration name.
constexpr size_t kLongestConfigName = 248;

// A missing message becomes an empty string, so callers can pass the result on without a null
// test.
const char* text(int id) {
  const char* t = lookup_message(kTiledViewportsGroup, id);
  return t ? t : "";
}
void say(int id) { print_message("%s\n", text(id)); }

// Folds the two forms of "no table", a null pointer and a null id, into a null pointer, which is
// what the listing tests before it reads entries.
const ObjectId* config_table() {
  const ObjectId* table = current_table_id(kTableKindViewportConfig);
  return table && !table->isNull() ? table : nullptr;
}

// Counts by walking the chain at each call, so the result is right after any split or removal and
// no separate count has to be kept.
int view_count() {
  int n = 0;
  for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) ++n;
  return n;
}

// The driver's screen size; the view's own while the driver reports no screen.
void screen_size(const ViewportRecord& view, int* width, int* height) {
  *width = view.screen_width;
  *height = view.screen_height;
  int w = 0, h = 0;
  // Both sizes must be positive to replace the view's own; a driver that answers 640 by 0 leaves
  // both values as they were.
  if (g_display_driver) g_display_driver->screenSize(&w, &h);
  if (w > 0 && h > 0) {
    *width = w;
    *height = h;
  }
}

// Draws the border of the view with the margin, the view made current for it.
void border_of(ViewportRecord* view, int margin) {
  // draw_viewport_border takes no view and works on the current one, so the pointer is swapped for
  // the call and put back.
  ViewportRecord* const saved = g_current_viewport;
  g_current_viewport = view;
  draw_viewport_border(margin);
  g_current_viewport = saved;
}

void list_tiled_configs(int flag);

// Asks a configuration name: the input result of get_table_name; a listing is shown on its
// keyword and the question asked again.
int ask_config_name(int prompt_id, int must_exist, int listing, char* name, size_t size) {
  const ObjectId* table = config_table();
  for (;;) {
    show_prompt(text(prompt_id));
    InputRequest r{};
    r.flags = listing ? (kInputKeywords | kInputEmptyAllowed | kInputArbitraryText) : kInputKeywords;
    r.keywords = text(kListKeywordId);
    CoreViewportConfigRecord record;
    int index = -1;
    // The answer 1 is the listing keyword, which loops back to the prompt. Any other result ends
    // the loop, and name is written only for kInputValue; otherwise the caller's buffer keeps its
    // contents.
    const int got = get_table_name(&r, text(kKindWordId), table, &record, must_exist, &index, 0);
    if (got == 1) {
      list_tiled_configs(listing);
      continue;
    }
    if (got == kInputValue) copy_text_bounded(name, g_input_buffer, size - 1);
    return got;
  }
}

// Asks for a viewport: a point answers with the view it was pressed in, a typed number with the
// view of that number. 0 with the view, or the input result.
int pick_viewport(uint32_t options, int prompt_id, ViewportRecord** picked) {
  // Stays on only while this question runs. Each way out of the loop is a break, so the reset
  // below is always reached; a return added inside the loop would trip the assertion at the end of
  // the command.
  g_pick_viewport_mode = 1;
  int result = kInputCancelled;
  for (;;) {
    show_prompt(text(prompt_id));
    InputRequest r{};
    r.flags = options | kInputArbitraryText | kInputPerspectivePicks;
    Point3 point{};
    result = get_point(&r, &point);
    if (result == kInputValue) {
      *picked = g_current_viewport;
      break;
    }
    if (result != kInputText) break;
    char* end = nullptr;
    const long number = std::strtol(g_input_buffer, &end, 10);
    ViewportRecord* found = nullptr;
    // The whole text must be a number: "3" is looked up, while "3a" and an empty text are not. The
    // range test keeps out values that a 16-bit view number cannot hold. Without a match the
    // message is shown and the question asked again.
    if (end != g_input_buffer && *end == '\0' && number >= INT16_MIN && number <= INT16_MAX)
      for (ViewportRecord* v = g_viewport_list; v && !found; v = v->next_viewport)
        if (v->view_number == number) found = v;
    if (found) {
      // The typed text has been used up as a view number, so it is not left pending for the next
      // read.
      g_input_pending = 0;
      *picked = found;
      result = kInputValue;
      break;
    }
    say(kNoSuchViewId);
  }
  g_pick_viewport_mode = 0;
  return result;
}

// A split into n panes adds n - 1 views, as the current view becomes one of them. With a limit of
// 16 and 14 views, three panes are accepted (14 + 2 = 16); with 15 views they are refused.
int check_viewport_count(int n) {
  TR_ASSERT(n >= 2 && n <= 4);
  if (view_count() + n - 1 > g_max_tiled_viewports) {
    say(kTooManyId);
    return -1;
  }
  return 0;
}

// Reports the refusal itself, so the caller only has to stop. Without a current view there is
// nothing to measure and the answer is 0.
int check_pane_size(int direction, int n) {
  if (!g_current_viewport || pane_size_fits(g_current_viewport->screen_fraction, direction, n)) return 0;
  say(kTooSmallId);
  return -1;
}

// Gives the view (a new copy of the current one with its own number when null) the pane of the
// code, a cleared previous-view ring and its screen mapping, and draws its border.
void place_pane(ViewportRecord* view, char code) {
  ViewportRecord* const current = g_current_viewport;
  const bool fresh = view == nullptr;
  if (fresh) {
    view = duplicate_current_view();
    if (!view) return;
    // The copy starts with the number of its source; it is cleared so that new_view_number runs
    // while the copy holds 0 instead of a duplicate.
    view->view_number = 0;
    view->view_number = static_cast<int16_t>(new_view_number());
  }
  view->previous_view_count = view->previous_view_index = 0;
  // Cuts the rectangle the view has now. A fresh copy still has the source's full rectangle here,
  // which is why the source itself must be cut last.
  apply_pane_code(view->screen_fraction, code);
  // The border is drawn for the current view, so this one is made current until its mapping and
  // border are done.
  g_current_viewport = view;
  if (fresh) {
    remap_new_view_to_screen(*view);
  } else {
    int width = 0, height = 0;
    screen_size(*view, &width, &height);
    remap_view_to_screen(*view, width, height, 0);
    reopen_view_window(*view);
  }
  draw_viewport_border(1);
  g_current_viewport = current;
}

// The split of the keyword: the sub-question, the size check and the panes.
void split_current_view(int keyword) {
  // Four panes need no sub-question: three copies take quarters 1, 2 and 3 and the current view
  // keeps quarter 4. Direction 0 with n 2 then tests a pane of half the width and half the height.
  const char* panes = nullptr;
  char current_code = 0;
  int direction = 0, n = 2;
  if (keyword == kFour) {
    panes = "123";
    current_code = '4';
  } else {
    const bool two = keyword == kTwo;
    show_prompt(text(two ? kTwoPromptId : kThreePromptId));
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = text(two ? kTwoKeywordsId : kThreeKeywordsId);
    int choice = get_keyword(&r);
    // An empty answer takes the last choice: for two panes left and right halves, for three a
    // full-height right half with two quarters on its left.
    if (choice == kInputEmpty) choice = two ? 2 : 6;
    struct Split {
      int direction, n;
      const char* panes;
      char current;
    };
    // One entry for each keyword, in keyword order: the direction and divisor of the size check,
    // the codes of the new views, and the code the current view takes. Choice 1 of two panes makes
    // a new bottom half and leaves the current view on top.
    static const Split kTwoSplits[] = {{2, 2, "B", 'T'}, {1, 2, "L", 'R'}};
    // Rows and columns divide one side by 3. The mixed layouts use direction 0 with n 2, which
    // tests their smallest pane, the quarter.
    static const Split kThreeSplits[] = {{2, 3, "ab", 'c'}, {1, 3, "xy", 'z'}, {0, 2, "34", 'T'},
                                         {0, 2, "12", 'B'}, {0, 2, "14", 'L'}, {0, 2, "23", 'R'}};
    const int choices = two ? 2 : 6;
    // Any answer that is not a listed choice, a cancel included, ends here before undo is recorded
    // or a view is changed.
    if (choice < 1 || choice > choices) return;
    const Split& s = two ? kTwoSplits[choice - 1] : kThreeSplits[choice - 1];
    direction = s.direction;
    n = s.n;
    panes = s.panes;
    current_code = s.current;
  }
  if (check_pane_size(direction, n) != 0) return;
  // Recorded once the question and the size check are passed but before the first change, so undo
  // brings back the unsplit layout and a refused split records nothing.
  record_undo_views(0);
  draw_viewport_border(1);
  draw_viewport_border(2);
  redraw_screen();
  ViewportRecord* const current = g_current_viewport;
  // The copies come first because each is cut from the current view's full rectangle. Were the
  // current view cut to its quarter beforehand, the others would be quarters of that quarter.
  for (const char* code = panes; *code; ++code) place_pane(nullptr, *code);
  place_pane(current, current_code);
  g_current_viewport = current;
  border_of(g_viewport_list, 2);
  rebuild_all_views();
  mark_all_views(0);
}

void save_config() {
  char name[kInputBufferSize] = "";
  for (;;) {
    if (ask_config_name(kSavePromptId, 0, 0, name, sizeof name) != kInputValue) return;
    // Cut before the lookup, so that the existence check, the question and the saved entries all
    // use the same name.
    if (std::strlen(name) > kLongestConfigName) name[kLongestConfigName] = '\0';
    if (count_view_layout(name) == 0) break;
    const std::string question = format_message_text(kTiledViewportsGroup, kReplaceQuestionId, {name});
    if (g_expert_level >= kReplaceWithoutAsking) {
      print_message("%s\n", question.c_str());
      break;
    }
    // A plain no goes back to the name prompt; a cancel leaves without saving.
    if (ask_yes_no(question.c_str(), -1)) break;
    if (input_cancelled()) return;
  }
  // A layout is several entries under one name. Deleting the old ones first keeps panes of the
  // former layout from mixing with the new ones.
  delete_view_layout(name);
  save_view_layout_all_views(name);
}

void restore_config() {
  char name[kInputBufferSize] = "";
  if (ask_config_name(kRestorePromptId, 1, 0, name, sizeof name) != kInputValue) return;
  // Tested before anything is discarded, so a name without entries leaves the present views alone.
  if (count_view_layout(name) == 0) return;
  record_undo_views(0);
  discard_extra_views();
  restore_view_layout(name);
  redraw_all_viewports();
  border_of(g_viewport_list, 2);
  rebuild_all_views();
}

void delete_config() {
  char name[kInputBufferSize] = "";
  if (ask_config_name(kDeletePromptId, 1, 0, name, sizeof name) != kInputValue) return;
  delete_view_layout(name);
}

void single_view() {
  if (view_count() < 2 || !g_current_viewport) return;
  record_undo_views(0);
  CoreViewportConfigRecord settings;
  // The settings are taken before the extra views go, and the current view is read again
  // afterwards, since the one that remains need not be the one that was current.
  save_view_settings(*g_current_viewport, &settings);
  discard_extra_views();
  ViewportRecord& view = *g_current_viewport;
  restore_view_settings(view, settings);
  int width = 0, height = 0;
  screen_size(view, &width, &height);
  init_full_screen_view(view, width, height);
  rebuild_all_views();
}

void join_views() {
  if (view_count() < 2) {
    say(kSingleViewId);
    return;
  }
  ViewportRecord* a = nullptr;
  ViewportRecord* b = nullptr;
  for (;;) {
    int got = pick_viewport(kInputEmptyAllowed, kDominantPromptId, &a);
    // An empty answer makes the current view the dominant one. The second question does not allow
    // an empty answer.
    if (got == kInputEmpty) {
      a = g_current_viewport;
      got = kInputValue;
    }
    if (got != kInputValue) return;
    if (pick_viewport(0, kJoinPromptId, &b) != kInputValue) return;
    if (a == b) {
      say(kSameViewId);
      continue;
    }
    if (!rectangles_share_edge(a->screen_fraction, b->screen_fraction)) {
      say(kNoSharedEdgeId);
      continue;
    }
    break;
  }
  record_undo_views(0);
  border_of(g_viewport_list, 2);
  border_of(a, 1);
  border_of(b, 1);
  CoreViewportConfigRecord settings;
  // Copied out while both views exist: after a swap below, the dominant view is the one removed.
  save_view_settings(*a, &settings);
  // The lower left minimum and upper right maximum. Because the two share a whole edge, this box
  // is exactly their union: (0, 0, 0.5, 1) and (0.5, 0, 1, 1) give (0, 0, 1, 1).
  const double joined[4] = {std::fmin(a->screen_fraction[0], b->screen_fraction[0]),
                            std::fmin(a->screen_fraction[1], b->screen_fraction[1]),
                            std::fmax(a->screen_fraction[2], b->screen_fraction[2]),
                            std::fmax(a->screen_fraction[3], b->screen_fraction[3])};
  std::memcpy(settings.corners, joined, sizeof joined);
  // The sheet view is never removed: it takes the dominant view's place instead.
  if (b == &g_sheet_viewport) {
    b->view_number = a->view_number;
    std::swap(a, b);
  }
  const int16_t number = a->view_number;
  // remove_current_view takes out the current view, so b is made current for it and a directly
  // after.
  g_current_viewport = b;
  remove_current_view();
  g_current_viewport = a;
  restore_view_settings(*a, settings);
  // Put back after the settings are applied, so the joined view has the dominant view's number
  // whatever the restore wrote.
  a->view_number = number;
  a->previous_view_count = a->previous_view_index = 0;
  int width = 0, height = 0;
  screen_size(*a, &width, &height);
  remap_view_to_screen(*a, width, height, 0);
  reopen_view_window(*a);
  draw_viewport_border(1);
  rebuild_current_view_rescaled();
  border_of(g_viewport_list, 2);
}

std::string fraction_text(double value) {
  char buffer[32];
  format_text(buffer, sizeof buffer, "%.4f", value);
  return buffer;
}

void print_rectangle(const double r[4]) {
  // The strings are held in locals because the message arguments are pointers into them and must
  // outlive the call.
  const std::string l = fraction_text(r[0]), b = fraction_text(r[1]), rt = fraction_text(r[2]),
                    t = fraction_text(r[3]);
  print_message("%s\n", format_message_text(kTiledViewportsGroup, kRectangleId, {l.c_str(), b.c_str(), rt.c_str(), t.c_str()}).c_str());
}

void list_tiled_configs(int flag) {
  show_prompt(text(kListPromptId));
  InputRequest r{};
  r.flags = kInputEmptyAllowed;
  read_request_line(&r);
  g_input_pending = 0;
  // A cancel returns before the text screen is shown and paging begins, so there is nothing to
  // close.
  if (g_input_terminator == kTerminatorCancel) return;
  char patterns[kInputBufferSize];
  // An empty answer lists every name.
  copy_text_bounded(patterns, g_input_buffer[0] ? g_input_buffer : "*", sizeof patterns - 1);
  show_text_screen();
  begin_paged_output(20);
  if (flag == 0) {
    say(kCurrentHeadId);
    for (const ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
      char number[16];
      format_text(number, sizeof number, "%d", static_cast<int>(v->view_number));
      print_message("%s\n", format_message_text(kTiledViewportsGroup, kViewNumberId, {number}).c_str());
      print_rectangle(v->screen_fraction);
    }
  }
  int listed = 0;
  std::string last;
  bool have_last = false;
  if (const ObjectId* table = config_table()) {
    // Every entry of a configuration is listed, the configurations in name order and the
    // entries of one in table order.
    std::vector<std::pair<std::string, int>> entries;
    CoreRecordHead head;
    for (int i = 0; get_table_record_name(table, i, &head) != 0; ++i) {
      if (head.flags & kCoreRecordErased) continue;
      if (!match_wildcard_list(head.name, patterns)) continue;
      // The active configuration is left out when the live views were printed above, as flag 0
      // does.
      if (flag == 0 && compare_nocase(head.name, kActiveViewportConfigName) == 0) continue;
      entries.emplace_back(head.name, i);
    }
    // The sort must be stable: entries with equal names keep their table order, and ignoring case
    // matches the grouping test below.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
      return compare_nocase(x.first.c_str(), y.first.c_str()) < 0;
    });
    CoreViewportConfigRecord record;
    for (const auto& [name, index] : entries) {
      // Leaves only the loop, so paged output is still ended.
      if (poll_cancel()) break;
      if (!get_table_record(table, index, &record)) continue;
      // One heading per name: three entries called PLAN print one heading and three rectangles,
      // and count as 1. The separate flag is needed because last starts as an empty string, which
      // an empty name would equal.
      if (!have_last || compare_nocase(last.c_str(), name.c_str()) != 0) {
        print_message("%s\n", format_message_text(kTiledViewportsGroup, kConfigNameId, {name.c_str()}).c_str());
        last = name;
        have_last = true;
        ++listed;
      }
      print_rectangle(record.corners);
    }
  }
  end_paged_output();
  say(kListEndId);
  if (listed == 0) say(kNothingListedId);
}

}  // namespace

void apply_pane_code(double rect[4], char code) {
  double& l = rect[0];
  double& b = rect[1];
  double& r = rect[2];
  double& t = rect[3];
  // The middles and thirds are computed before the switch, because l, b, r and t refer into rect
  // and change as they are assigned. For (0.5, 0, 1, 1), code 2 gives (0.5, 0.5, 0.75, 1).
  const double mid_x = (l + r) / 2.0, mid_y = (b + t) / 2.0;
  const double third_w = (r - l) / 3.0, third_h = (t - b) / 3.0;
  switch (code) {
    case '1': l = mid_x; b = mid_y; break;
    case '2': b = mid_y; r = mid_x; break;
    case '3': r = mid_x; t = mid_y; break;
    case '4': l = mid_x; t = mid_y; break;
    case 'T': b = mid_y; break;
    case 'B': t = mid_y; break;
    case 'L': r = mid_x; break;
    case 'R': l = mid_x; break;
    case 'a': t = b + third_h; break;
    case 'b': b = b + third_h; t = t - third_h; break;
    case 'c': b = t - third_h; break;
    case 'x': r = l + third_w; break;
    case 'y': l = l + third_w; r = r - third_w; break;
    case 'z': l = r - third_w; break;
    default: break;
  }
}

int pane_size_fits(const double rect[4], int direction, int n) {
  double width = rect[2] - rect[0], height = rect[3] - rect[1];
  if (direction == 0 || direction == 1) width /= n;
  if (direction == 0 || direction == 2) height /= n;
  if (width * height < kMinPaneArea) return 0;
  // The slack accepts a side that rounding left just under the limit, such as 0.1 halved.
  if (width < kMinPaneSide - kPaneTolerance || height < kMinPaneSide - kPaneTolerance) return 0;
  return 1;
}

int rectangles_share_edge(const double a[4], const double b[4]) {
  const auto near = [](double x, double y) { return std::fabs(x - y) < kPaneTolerance; };
  // Touching is not enough: (0, 0, 0.5, 1) and (0.5, 0.5, 1, 1) meet at x 0.5, but their bottoms
  // differ, so the answer is 0.
  const bool side_by_side = (near(a[0], b[2]) || near(a[2], b[0])) && near(a[1], b[1]) && near(a[3], b[3]);
  const bool stacked = (near(a[1], b[3]) || near(a[3], b[1])) && near(a[0], b[0]) && near(a[2], b[2]);
  return side_by_side || stacked ? 1 : 0;
}

int tiled_viewports_command(int, const char*) {
  if (!g_tiled_mode) {
    say(kSheetModeId);
    return kCommandDone;
  }
  if (!g_current_viewport) return kCommandDone;
  show_prompt(text(kCommandPromptId));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(kCommandKeywordsId);
  int keyword = get_keyword(&r);
  // An empty answer means three panes.
  if (keyword == kInputEmpty) keyword = kThree;
  switch (keyword) {
    case kSave: save_config(); break;
    case kRestore: restore_config(); break;
    case kDelete: delete_config(); break;
    case kJoin: join_views(); break;
    case kSingle: single_view(); break;
    case kList: list_tiled_configs(0); break;
    case kTwo:
    case kThree:
    case kFour: {
      if (check_viewport_count(keyword - kTwo + 2) != 0) break;
      // View switching is locked during the split, including its sub-question, and the former
      // value is put back, so an outer lock survives.
      const int16_t saved_lock = g_view_switch_lock;
      g_view_switch_lock = 1;
      split_current_view(keyword);
      g_view_switch_lock = saved_lock;
      break;
    }
    default: break;
  }
  TR_ASSERT(g_pick_viewport_mode == 0);
  return kCommandDone;
}

void install_tiled_viewports_command() {
  set_command_handler(kTiledViewportsCommand, tiled_viewports_command);
  set_command_handler(kTilesCommand, tiled_viewports_command);
}

// Restores the same limit the variable starts with; the two values have to be changed together.
void reset_tiled_viewports_state() {
  g_max_tiled_viewports = 16;
  g_pick_viewport_mode = 0;
}
TR_REGISTER_STATE_RESET(reset_tiled_viewports_state, kResetRankProgram);

}  // namespace tracery
