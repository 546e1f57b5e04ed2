#include "selection/object_selection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bridge/entity_cursor.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/window_corners.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/linked_lists.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/group_selection.h"
#include "selection/preselection.h"
#include "selection/selection_filters.h"
#include "selection/selection_methods.h"

namespace tracery {

HatchBoundaryExpansion g_hatch_boundary_expansion = nullptr;


int g_selection_level = -1;
TempList g_selection_level_sets[2];
int g_selection_level_highlight[2] = {0, 0};
int g_selection_method = 0;
int16_t g_picks_add_to_set = 1;
int16_t g_window_on_missed_pick = 1;
int16_t g_highlight_setting = 1;
int16_t g_highlight_during_selection = 1;
int16_t g_command_abort = 0;
char g_auto_select_letter = 0;
int32_t g_last_selection_window[4] = {0, 0, 0, 0};
std::vector<PolygonEdge> g_last_selection_polygon;
int g_keep_selection_polygon = 0;
int (*g_selection_input_is_interactive)() = nullptr;
int g_selection_extra_keyword = 0;
TempList g_selection_step_logs[2];

struct SelectionSet {
  TempList list;
};

namespace {

constexpr int kGroup = 163;
constexpr int kAddPromptId = 2, kRemovePromptId = 3, kNoPreviousId = 5, kNothingToUndoId = 6;
constexpr int kPointsId = 7, kFoundId = 8, kDuplicatesId = 9, kRemovedId = 10, kLoopKeywordsId = 22;
constexpr int kLevelTooDeepId = 23, kOptionNotOfferedId = 24, kGroupsId = 36, kOneGroupId = 37;
constexpr int kModeAdd = 0, kModeReplace = 1, kModeToggle = 2, kModeRemove = 3;

// A candidate of a step: a found object (its record valid when record_known), so that the
// objects a method finds become the step's candidates without a copy.
using Candidate = FoundObject;

Candidate candidate_of(ObjectId id, int reference_kind) {
  Candidate c;
  c.id = id;
  c.reference_kind = reference_kind;
  return c;
}

std::string number(int n) { return std::to_string(n); }

int sheet_space_current() { return g_tiled_mode == 0 && g_current_viewport == &g_sheet_viewport ? 1 : 0; }

bool interactive() { return g_selection_input_is_interactive && g_selection_input_is_interactive(); }

ApplicationSelectionAsker g_application_selection_asker = nullptr;
int (*g_application_selection_listening)() = nullptr;

// The untranslated word of caller keyword n (1-based) of the keyword text.
std::string caller_keyword_word(const char* extra, int n) {
  if (!extra) return "";
  const std::string text = extra;
  const size_t bar = text.find('_');
  const std::string words = bar == std::string::npos ? text : text.substr(bar + 1);
  size_t at = 0;
  for (int i = 1;; ++i) {
    while (at < words.size() && words[at] == ' ') ++at;
    const size_t end = words.find(' ', at);
    if (at >= words.size()) return "";
    if (i == n) return words.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (end == std::string::npos) return "";
    at = end;
  }
}

// The select loop's keywords with the caller's appended (both halves joined).
std::string loop_keywords(const char* extra, const char* option_letters) {
  const std::string own = keywords_without_rows(lookup_message(kGroup, kLoopKeywordsId), g_select_row_letters,
                                                kSelectKeywordCount, option_letters);
  if (!extra || !*extra) return own;
  const size_t own_bar = own.find('_');
  const std::string text = extra;
  const size_t bar = text.find('_');
  std::string local = own.substr(0, own_bar), untranslated = own.substr(own_bar + 1);
  while (!local.empty() && local.back() == ' ') local.pop_back();
  std::string extra_local = bar == std::string::npos ? text : text.substr(0, bar);
  const std::string extra_untranslated = bar == std::string::npos ? text : text.substr(bar + 1);
  while (!extra_local.empty() && extra_local.back() == ' ') extra_local.pop_back();
  return local + " " + extra_local + " _" + untranslated + " " + extra_untranslated;
}

// The reference of a found object: how it was found and where. A pick's node holds the pick
// point, a fence's node every place where the fence crosses the object; the node that the objects
// of one window or crossing share holds the rectangle's corners or the polygon's vertices
// (region).
ReferenceNode* reference_of(const FoundObject& c, const std::vector<Point3>& region) {
  ReferenceNode* node = new_reference(c.reference_kind);
  if (!node) return node;
  if (c.reference_kind == kReferencePick && c.pick_known) {
    set_pick_reference(node, c.pick_display);
  } else if (c.reference_kind == kReferenceFence) {
    for (const FenceCrossing& crossing : c.crossings) add_keyed_pick_reference(node, crossing.key, crossing.display);
  } else if (c.reference_kind == kReferenceWindow || c.reference_kind == kReferenceCrossing) {
    for (const Point3& p : region) add_pick_reference(node, p);
  }
  return node;
}

bool in_set(TempList* set, ObjectId id) {
  TempListEntry e;
  e.id = id;
  return temp_list_contains(set, e) != 0;
}

void log_marker(TempList* log, int marker) { temp_list_append_raw(log, temp_list_marker_entry(marker)); }

bool erased(ObjectId id) {
  EntityCoreRecord record;
  if (load_entity_record(id, &record).isNull()) return true;
  return (record.flags & kCoreErased) != 0;
}

// Applies one step to the working set, logging it so that it can be undone. The numbers found,
// added, duplicated and removed come back.
struct StepCounts {
  int found = 0;
  int duplicates = 0;
  int removed = 0;
  int added = 0;
};

StepCounts apply_step(TempList* working, TempList* log, int level, int apply, int flags, int mask,
                      const std::vector<Candidate>& candidates, const std::vector<Point3>& region) {
  StepCounts counts;
  const int highlight = g_selection_level_highlight[level];
  // Pointers into the candidates (whose records make copies costly).
  std::vector<const Candidate*> found_new, found_present;
  found_new.reserve(candidates.size());
  const bool duplicates_allowed = (flags & kSelectDuplicatesAllowed) != 0;
  // Nothing is present in an empty working set (the first window of a selection).
  const bool look_up = (apply != kModeAdd || !duplicates_allowed) && !temp_list_is_empty(working);
  for (const Candidate& c : candidates) {
    ++counts.found;
    if (look_up && in_set(working, c.id)) found_present.push_back(&c);
    else found_new.push_back(&c);
  }
  if (apply == kModeToggle) apply = found_new.empty() ? kModeRemove : kModeAdd;
  reset_filter_counts();
  log_marker(log, kJournalGroupEnd);
  if (apply == kModeReplace) {
    log_marker(log, kJournalRemovedEnd);
    int index = -1;
    TempListEntry e;
    while (temp_list_step_prev(working, &index, &e) == 0) {
      bool keep = false;
      for (const Candidate* c : found_present) keep = keep || c->id == e.id;
      if (keep) continue;
      temp_list_append_raw(log, e);
      temp_list_delete_at(working, index, highlight);
      ++counts.removed;
    }
    log_marker(log, kJournalRemovedStart);
  }
  if (apply == kModeRemove) {
    log_marker(log, kJournalRemovedEnd);
    for (const Candidate* present : found_present) {
      const Candidate& c = *present;
      TempListEntry e;
      int index = -1, hit = -1;
      while (temp_list_step_prev(working, &index, &e) == 0)
        if (e.id == c.id) {
          hit = index;
          break;
        }
      if (hit < 0) continue;
      temp_list_append_raw(log, e);
      temp_list_delete_at(working, hit, highlight);
      ++counts.removed;
    }
    log_marker(log, kJournalRemovedStart);
  } else if (apply == kModeAdd || apply == kModeReplace) {
    log_marker(log, kJournalAddedEnd);
    // One cursor walker for the whole step instead of one per filter pass.
    SavedCursorState* walker = new_entity_walker();
    ReferenceNode* shared = nullptr;
    int shared_kind = 0;  // the type of shared, which stays live while held here
    const int walker_on = g_filter_walker_on;
    g_filter_walker_on = 0;
    g_filter_layer_cache_on = 1;
    // A candidate whose record the region walk read was found in the current space: the space
    // filters would open it only to pass it (the sheet-viewport test has work only in sheet
    // space), so their bits are left out for it unless a registered test stands in for them.
    int walked_mask = mask;
    if (!selection_filter_replaced(7)) walked_mask &= ~kFilterCurrentSpace;
    if (!selection_filter_replaced(8) && !sheet_space_current()) walked_mask &= ~kFilterNotSheetViewport;
    // The objects that pass go into the working set and the step log in one bulk append after
    // the filters; the references they name are held until then.
    std::vector<TempListAppendItem> added;
    std::vector<ReferenceNode*> held;
    added.reserve(found_new.size());
    // The viewport set of the current view, the same for every object of the step: asked for
    // once, when the first object is added.
    ViewportSet* view_set = nullptr;
    for (const Candidate* fresh : found_new) {
      const Candidate& c = *fresh;
      if (c.record_known ? (c.record.flags & kCoreErased) != 0 : erased(c.id)) continue;
      const int step_mask = (c.record_known ? walked_mask : mask) | kFilterCount;
      if (!run_selection_filters(step_mask, c.record_known ? &c.record : nullptr, c.id, ObjectId())) continue;
      if (highlight && !view_set) view_set = viewport_set_of_current_view();
      ViewportSet* node = highlight ? view_set : nullptr;
      // A pick and a fence's hit have a reference of their own; the objects of one window,
      // crossing or polygon share the entry's reference.
      ReferenceNode* reference;
      if (c.reference_kind == kReferencePick || c.reference_kind == kReferenceFence) {
        reference = reference_of(c, region);
        held.push_back(reference);
      } else {
        if (!shared || shared_kind != c.reference_kind) {
          if (shared) held.push_back(shared);
          shared = reference_of(c, region);
          shared_kind = reference_type(shared);
        }
        reference = shared;
      }
      added.push_back(TempListAppendItem{c.id, node, reference});
    }
    counts.added = temp_list_append_many(working, log, added.data(), static_cast<int>(added.size()), highlight);
    for (ReferenceNode* reference : held) release_reference(reference);  // both lists hold their own use
    g_filter_walker_on = walker_on;
    g_filter_layer_cache_on = 0;
    if (shared) release_reference(shared);
    delete_entity_walker(walker);
    log_marker(log, kJournalAddedStart);
    if (apply == kModeAdd) counts.duplicates = static_cast<int>(found_present.size());
  } else {
    TR_ASSERT(apply >= kModeAdd && apply <= kModeRemove);
  }
  log_marker(log, kJournalGroupStart);
  return counts;
}

void print_summary(const StepCounts& counts, int points, int flags, int groups) {
  if (g_auto_select_letter || !messages_shown()) return;
  std::string line;
  if (!(flags & kSelectOneStep) && points > 1) line += format_message_text(kGroup, kPointsId, {number(points).c_str()});
  line += format_message_text(kGroup, kFoundId, {number(counts.found).c_str()});
  if (counts.duplicates > 0) line += format_message_text(kGroup, kDuplicatesId, {number(counts.duplicates).c_str()});
  if (counts.removed > 0) line += format_message_text(kGroup, kRemovedId, {number(counts.removed).c_str()});
  if (groups == 1) line += lookup_message(kGroup, kOneGroupId);
  else if (groups > 1) line += format_message_text(kGroup, kGroupsId, {number(groups).c_str()});
  print_message("%s\n", line.c_str());
  report_filter_counts();
}

// Each associative hatch among the candidates brings its boundary objects after the candidates
// (those not there already).
void expand_to_hatch_boundaries(std::vector<Candidate>* candidates) {
  std::vector<ObjectId> ids;
  ids.reserve(candidates->size());
  for (const Candidate& c : *candidates) ids.push_back(c.id);
  const size_t before = ids.size();
  g_hatch_boundary_expansion(&ids);
  std::unordered_set<const IdEntry*> present;
  for (const Candidate& c : *candidates) present.insert(c.id.entry());
  for (size_t i = before; i < ids.size(); ++i)
    if (present.insert(ids[i].entry()).second) candidates->push_back(candidate_of(ids[i], kReferenceGroup));
}

// Picking a member of a selectable group selects the group while group selection is on, unless
// the caller's option letters hold g or the caller drives the selection with X.
bool group_expansion_on(const char* option_letters) {
  if (!(g_group_selection & 1) || g_auto_select_letter == 'X') return false;
  return !(option_letters && std::strchr(option_letters, 'g'));
}

// Each candidate that belongs to selectable groups brings after it the members of those groups
// that are not candidates already (each group once); the number of groups met.
// A pick chosen by cycling with one of its groups shown brings that group alone.
int expand_to_groups(std::vector<Candidate>* candidates, ObjectId cycled_group) {
  std::vector<ObjectId> groups;
  std::vector<Candidate> out;
  out.reserve(candidates->size());
  std::unordered_set<const IdEntry*> present;
  for (const Candidate& c : *candidates) present.insert(c.id.entry());
  std::vector<ObjectId> members;
  for (const Candidate& c : *candidates) {
    out.push_back(c);
    members.clear();
    if (!cycled_group.isNull()) {
      if (std::find(groups.begin(), groups.end(), cycled_group) == groups.end()) {
        groups.push_back(cycled_group);
        group_members_for_selection(cycled_group, true, &members);
      }
    } else {
      collect_group_members(c.id, &members, false, &groups);
    }
    for (const ObjectId& m : members)
      if (present.insert(m.entry()).second) out.push_back(candidate_of(m, kReferenceGroup));
  }
  candidates->swap(out);
  return static_cast<int>(groups.size());
}

void members_of(TempList* list, std::vector<Candidate>* out) {
  out->clear();
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(list, &index, &e) == 0)
    if (!e.id.isNull()) out->push_back(candidate_of(e.id, kReferenceShared));
}

// The storage of the found objects and candidates of a step, kept from one step to the next:
// a window over a large drawing finds objects by the hundred thousand with their records, and
// fresh storage of that size costs a page fault per page on every step. A nested selection
// takes empty vectors (the spare is taken out while in use).
std::vector<FoundObject> g_spare_found;
std::vector<Candidate> g_spare_candidates;

template <typename T>
struct BorrowedVector {
  std::vector<T>& spare;
  std::vector<T> items;
  explicit BorrowedVector(std::vector<T>& s) : spare(s) {
    items.swap(spare);
    items.clear();
  }
  ~BorrowedVector() {
    items.clear();
    if (items.capacity() > spare.capacity()) items.swap(spare);
  }
  BorrowedVector(const BorrowedVector&) = delete;
  BorrowedVector& operator=(const BorrowedVector&) = delete;
};

}  // namespace

void reset_previous_selection() {
  if (temp_list_has_no_stream(&g_previous_selection)) {
    open_temp_list(&g_previous_selection);
    return;
  }
  // An undo past this point empties the previous selection again: the objects it then names may
  // be gone.
  if (!temp_list_is_empty(&g_previous_selection)) record_undo_selection_reset();
  clear_temp_list(&g_previous_selection, 0);
}
void reset_previous_selection_entry() { reset_previous_selection(); }

void unhighlight_previous_selection(int flag) {
  const int level = g_selection_level + 1;
  if (!flag || level < 0 || level > 1 || !g_selection_level_highlight[level]) return;
  temp_list_for_each_display(&g_previous_selection, kListUnhighlight, 0);
}
void unhighlight_previous_selection_entry(int flag) { unhighlight_previous_selection(flag); }

void rehighlight_selection_levels() {
  for (int level = 0; level <= g_selection_level && level < 2; ++level)
    if (g_selection_level_highlight[level]) temp_list_for_each_display(&g_selection_level_sets[level], kListHighlight, 0);
  if (!temp_list_has_no_stream(&g_pick_cycle_set)) temp_list_for_each_display(&g_pick_cycle_set, kListHighlight, 0);
}

int select_objects(int flags, const char* option_letters, int filter_mask, const char* add_prompt,
                   const char* remove_prompt, const char* extra_keywords) {
  TR_ASSERT(!(flags & 0xC));
  if (g_selection_level >= 1) fatal_error("%s", lookup_message(kGroup, kLevelTooDeepId));
  const int level = ++g_selection_level;
  TempList* working = &g_selection_level_sets[level];
  open_temp_list(working);
  if (flags & kSelectDuplicatesAllowed) working->unique = 0;
  g_selection_level_highlight[level] = g_highlight_setting && g_highlight_during_selection ? 1 : 0;
  TempList& log = g_selection_step_logs[level];
  open_temp_list(&log);
  log.unique = 0;
  const bool cycle_set_opened = temp_list_has_no_stream(&g_pick_cycle_set) != 0;
  if (cycle_set_opened) open_temp_list(&g_pick_cycle_set);
  const std::string add_text = add_prompt ? add_prompt : lookup_message(kGroup, kAddPromptId);
  const std::string remove_text = remove_prompt ? remove_prompt : lookup_message(kGroup, kRemovePromptId);
  const std::string keywords =
      loop_keywords((flags & kSelectExtraKeywords) ? extra_keywords : nullptr, option_letters);
  g_command_abort = 0;
  g_selection_extra_keyword = 0;
  int mode = kModeAdd;
  const bool automatic = g_auto_select_letter != 0;
  bool take_preselection = !automatic && apply_selection_option('Q', nullptr, nullptr) == 1;
  bool finish = take_preselection || (flags & kSelectOneStep);
  int point_count = 1;
  bool auto_box_next = false;
  bool cancelled = false;

  for (;;) {
    if (finish && !temp_list_is_empty(working)) break;
    BorrowedVector<Candidate> candidate_storage(g_spare_candidates);
    std::vector<Candidate>& candidates = candidate_storage.items;
    std::vector<Point3> region;  // what a shared window or crossing reference holds
    int groups_found = 0;
    int apply = mode;
    int points = 0;
    if (take_preselection) {
      members_of(&g_preselection, &candidates);
    } else if (automatic && g_auto_select_letter == 'P') {
      if (temp_list_is_empty(&g_previous_selection)) break;
      members_of(&g_previous_selection, &candidates);
    } else {
      MethodEntry entry;
      const int method = enter_keyword_or_name(mode == kModeRemove ? remove_text.c_str() : add_text.c_str(),
                                               option_letters, point_count, keywords.c_str(), flags, &entry);
      g_selection_method = method;
      point_count = 1;
      points = entry.points;
      if (method == kMethodNone) {
        if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) {
          cancelled = entry.input_result == kInputCancelled;
          break;
        }
        const int key = entry.keyword;
        if (key <= kSelectKeywordCount && keyword_row_excluded(g_select_row_letters, key, option_letters)) {
          report_input_error(lookup_message(kGroup, kOptionNotOfferedId));
          continue;
        }
        if (key == kSelectAdd) mode = kModeAdd;
        else if (key == kSelectRemove) mode = kModeRemove;
        else if (key == kSelectMultiple) point_count = 0;
        else if (key == kSelectPrevious) {
          if (temp_list_is_empty(&g_previous_selection)) {
            print_message("%s\n", lookup_message(kGroup, kNoPreviousId));
            finish = false;
            continue;
          }
          members_of(&g_previous_selection, &candidates);
        } else if (key == kSelectUndo) {
          const bool nothing = temp_list_is_empty(&log);
          if (nothing) print_message("%s\n", lookup_message(kGroup, kNothingToUndoId));
          else temp_list_undo_group(working, &log, g_selection_level_highlight[level]);
          mode = kModeAdd;
          continue;
        } else if (key == kSelectAuto) {
          auto_box_next = true;
          continue;
        } else if (key == kSelectSingle) {
          finish = true;
          continue;
        } else if (key > kSelectKeywordCount && g_application_selection_asker) {
          // A caller keyword is offered to the external applications: their list gives this
          // pass's candidates, their stop ends the selection, anything else asks again.
          TR_ASSERT(flags & kSelectExtraKeywords);
          const std::string word = caller_keyword_word(extra_keywords, key - kSelectKeywordCount);
          TempList* offered = nullptr;
          const int answer = g_application_selection_asker(&offered, kApplicationOptionKeyword, word.c_str());
          if (answer == kApplicationAnswerStop) {
            delete_temp_list(offered);
            break;
          }
          if (answer != kApplicationAnswerList || !offered) {
            delete_temp_list(offered);
            continue;
          }
          members_of(offered, &candidates);
          delete_temp_list(offered);
        } else if (key > kSelectKeywordCount) {
          TR_ASSERT(flags & kSelectExtraKeywords);
          g_selection_extra_keyword = key;
          break;
        } else {
          continue;
        }
        if (key != kSelectPrevious && key <= kSelectKeywordCount) continue;
      } else if (method == kMethodAskAgain) {
        continue;
      } else if (method == kMethodStop) {
        break;
      } else {
        const bool pick = is_pick_method(method);
        if (pick && mode == kModeAdd) {
          if (!g_picks_add_to_set && !automatic && interactive())
            apply = method == kMethodShiftPick ? kModeToggle : kModeReplace;
          else if (method == kMethodShiftPick)
            apply = kModeRemove;
        }
        BorrowedVector<FoundObject> found_storage(g_spare_found);
        std::vector<FoundObject>& found = found_storage.items;
        // The found objects become the candidates: one block of storage serves both, so that a
        // large find touches no fresh memory once a step has used it.
        if (candidates.empty() && found.capacity() < candidates.capacity()) found.swap(candidates);
        find_entry_objects(entry, &found);
        region = entry_region_points(entry);
        const bool single_pick = is_pick_method(method) && method <= 0;
        if (single_pick && found.empty() && (g_window_on_missed_pick || auto_box_next)) {
          // A pick in empty space is the first corner of a box; its direction decides.
          const Point3 saved = g_last_point;
          g_last_point = entry.first_point;
          double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
          const int rc = get_window_corners(kCornersFirstIsLast | kCornersKeepOrder, &x1, &y1, &x2, &y2);
          g_last_point = saved;
          if (rc != kInputValue) {
            cancelled = rc == kInputCancelled;
            break;
          }
          MethodEntry box;
          PixelRect rect;
          box.method = order_window_corners(static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                                            static_cast<int32_t>(x2), static_cast<int32_t>(y2), &rect);
          box.boxes.push_back(rect);
          g_selection_method = box.method;
          g_last_selection_window[0] = rect.x_min;
          g_last_selection_window[1] = rect.y_min;
          g_last_selection_window[2] = rect.x_max;
          g_last_selection_window[3] = rect.y_max;
          find_entry_objects(box, &found);
          region = entry_region_points(box);
          if (found.empty() && mode == kModeAdd && !g_picks_add_to_set && interactive()) apply = kModeReplace;
        }
        auto_box_next = false;
        if (candidates.empty()) candidates.swap(found);
        else candidates.insert(candidates.end(), found.begin(), found.end());
        if (method != kMethodGroupByName && method != kMethodAll && group_expansion_on(option_letters))
          groups_found = expand_to_groups(&candidates, entry.cycled_group);
        if ((g_group_selection & 2) && g_hatch_boundary_expansion && method != kMethodAll)
          expand_to_hatch_boundaries(&candidates);
        if ((method == kMethodWindowPolygon || method == kMethodCrossingPolygon) && g_keep_selection_polygon)
          g_last_selection_polygon = entry.edges;
        if (method == kMethodWindow || method == kMethodCrossing) {
          g_last_selection_window[0] = entry.boxes.front().x_min;
          g_last_selection_window[1] = entry.boxes.front().y_min;
          g_last_selection_window[2] = entry.boxes.front().x_max;
          g_last_selection_window[3] = entry.boxes.front().y_max;
        }
      }
    }
    const StepCounts counts = apply_step(working, &log, level, apply, flags, filter_mask, candidates, region);
    print_summary(counts, points, flags, groups_found);
    if (take_preselection) {
      apply_selection_option('Z', nullptr, nullptr);
      take_preselection = false;
      finish = counts.added > 0;
    }
    if (automatic) {
      g_auto_select_letter = 0;
      break;
    }
    if (flags & kSelectOneStep) break;
  }

  int result = 0;
  const int highlight = g_selection_level_highlight[level];
  if (temp_list_is_empty(working) || cancelled) {
    if (highlight) temp_list_for_each_display(working, kListUnhighlight, 0);
  } else if (g_command_abort) {
    if (highlight) temp_list_for_each_display(working, kListUnhighlight, 0);
  } else {
    if (working->count == temp_list_live_count(working)) {
      // Nothing was taken out of the working set: it becomes the previous selection as it is
      // (its unique flag already follows kSelectDuplicatesAllowed).
      result = working->count;
      if (!temp_list_is_empty(&g_previous_selection)) record_undo_selection_reset();
      temp_list_move(&g_previous_selection, working);
    } else {
      reset_previous_selection();
      if (flags & kSelectDuplicatesAllowed) g_previous_selection.unique = 0;
      int index = -1;
      TempListEntry e;
      while (temp_list_step_next(working, &index, &e) == 0) {
        if (e.id.isNull()) continue;
        temp_list_append(&g_previous_selection, e.id, e.highlight, e.reference, 0);
        ++result;
      }
    }
    if (highlight && !(flags & kSelectKeepHighlighted)) temp_list_for_each_display(&g_previous_selection, kListUnhighlight, 0);
    rewind_temp_list(&g_previous_selection);
  }
  --g_selection_level;
  close_temp_list(working);
  close_temp_list(&log);
  if (cycle_set_opened) close_temp_list(&g_pick_cycle_set);
  close_current_entity();
  return result;
}

int select_objects_default(int flags, const char* option_letters) {
  return select_objects(flags, option_letters, kDefaultSelectionMask, nullptr, nullptr, nullptr);
}

int select_objects_flags(int flags, const char* option_letters, int filter_mask) {
  return select_objects(flags, option_letters, filter_mask, nullptr, nullptr, nullptr);
}

SelectionSet* selection_set_from_previous() {
  if (temp_list_is_empty(&g_previous_selection)) return nullptr;
  auto* set = new SelectionSet;
  copy_temp_list_unhighlighted(&set->list, &g_previous_selection);
  rewind_temp_list(&set->list);
  return set;
}

SelectionSet* select_objects_into_set(int flags, const char* option_letters, int filter_mask) {
  if (select_objects_flags(flags, option_letters, filter_mask) <= 0) return nullptr;
  return selection_set_from_previous();
}

int selection_set_count(const SelectionSet* set) { return set ? temp_list_live_count(&set->list) : 0; }

void selection_set_rewind(SelectionSet* set) {
  if (set) rewind_temp_list(&set->list);
}

int selection_set_next(SelectionSet* set, ObjectId* id) {
  if (!set) return -1;
  TempListEntry e;
  while (next_temp_list_entry(&set->list, &e) == 0) {
    if (temp_list_entry_is_deleted(e) || e.id.isNull()) continue;
    *id = e.id;
    return 0;
  }
  return -1;
}

void free_selection_set(SelectionSet* set) {
  if (!set) return;
  close_temp_list(&set->list);
  delete set;
}

ApplicationSelectionAsker set_application_selection_asker(ApplicationSelectionAsker asker, int (*listening)()) {
  ApplicationSelectionAsker previous = g_application_selection_asker;
  g_application_selection_asker = asker;
  g_application_selection_listening = listening;
  return previous;
}

int ask_application_for_selection(TempList** list, int kind, const char* text) {
  *list = nullptr;
  return g_application_selection_asker ? g_application_selection_asker(list, kind, text) : -1;
}

int application_selection_listening() {
  return g_application_selection_asker && g_application_selection_listening && g_application_selection_listening();
}

void reset_object_selection_state() {
  g_application_selection_asker = nullptr;
  g_application_selection_listening = nullptr;
  for (TempList& set : g_selection_level_sets) close_temp_list(&set);
  for (TempList& log : g_selection_step_logs) close_temp_list(&log);
  close_temp_list(&g_current_selection);
  close_temp_list(&g_previous_selection);
  g_selection_level = -1;
  g_selection_level_highlight[0] = g_selection_level_highlight[1] = 0;
  g_selection_method = 0;
  g_picks_add_to_set = 1;
  g_window_on_missed_pick = 1;
  g_highlight_setting = 1;
  g_highlight_during_selection = 1;
  g_command_abort = 0;
  g_auto_select_letter = 0;
  for (int32_t& v : g_last_selection_window) v = 0;
  g_last_selection_polygon.clear();
  g_keep_selection_polygon = 0;
  g_selection_input_is_interactive = nullptr;
  g_selection_extra_keyword = 0;
  std::vector<FoundObject>().swap(g_spare_found);
  std::vector<Candidate>().swap(g_spare_candidates);
}
TR_REGISTER_STATE_RESET(reset_object_selection_state, kResetRankProgram)

}  // namespace tracery
