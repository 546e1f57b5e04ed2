#pragma once
// Object selection: the one interactive routine through which commands gather the objects they
// work on. The user picks objects, enters methods (window, crossing, box, fence, polygons, all,
// last), switches between adding and removing, undoes the last step, takes the previous
// selection, and ends with an empty answer. A summary is printed after every step. The result
// is the previous-selection set g_previous_selection (foundation/disk_list.h), which the next
// completed selection replaces.
//
// Commands that prefer a handle use the SelectionSet functions below: a selection made (or the
// previous one taken), counted, walked and freed. A typical command:
//
//   SelectionSet* set = select_objects_into_set(0, nullptr, kDefaultSelectionMask);
//   if (!set) return kCommandDone;              // nothing selected
//   ObjectId id;
//   for (selection_set_rewind(set); selection_set_next(set, &id) == 0;) { ... }
//   free_selection_set(set);
//
// A pick made with the cycling modifier cycles through the objects under it (selection_methods.h).
//
// An external application can take part: a caller keyword typed while its selection runs, and a
// text the loop does not understand while it is linked, are handed to it, and the objects it
// names are taken (set_application_selection_asker below).
//
// With bit 1 of the selection mode (g_group_selection) set, the associative hatches selected
// bring their boundary objects (through the hook the hatching installs).
#include <cstdint>
#include <vector>

#include "core/window_corners.h"
#include "foundation/disk_list.h"
#include "platform/object_id.h"

namespace tracery {

// Extends a list of selected ids by the boundary objects of its associative hatches.
using HatchBoundaryExpansion = void (*)(std::vector<ObjectId>* ids);
extern HatchBoundaryExpansion g_hatch_boundary_expansion;

// Flags of select_objects.
inline constexpr int kSelectKeepHighlighted = 0x1;
inline constexpr int kSelectKeepInputOnEmpty = 0x2;
inline constexpr int kSelectDuplicatesAllowed = 0x10;
inline constexpr int kSelectExtraKeywords = 0x20;
inline constexpr int kSelectOneStep = 0x2000;

// Keywords of the select loop (1-based); caller keywords follow from 8.
enum SelectKeyword {
  kSelectAdd = 1, kSelectRemove, kSelectMultiple, kSelectPrevious, kSelectUndo, kSelectAuto, kSelectSingle,
  kSelectKeywordCount = kSelectSingle
};

// -1 while no selection runs; 0 or 1 (a selection made inside a transparent command).
extern int g_selection_level;
// The working set of each level while it runs.
extern TempList g_selection_level_sets[2];
extern int g_selection_level_highlight[2];
// The step log of each running level (for the undo keyword), discarded on return.
extern TempList g_selection_step_logs[2];
// The method of the last entry.
extern int g_selection_method;
// Settings: picks add to the set (0: a plain pick replaces it when answered interactively); a
// pick that finds nothing starts a box; highlighting while selecting.
extern int16_t g_picks_add_to_set;
extern int16_t g_window_on_missed_pick;
extern int16_t g_highlight_setting;
extern int16_t g_highlight_during_selection;
// Set by the input layer when an answer of the command failed; the selection is then dropped.
extern int16_t g_command_abort;
// The caller-driven mode: a letter (H, I, P, X; W and C with two points queued) for one pass.
extern char g_auto_select_letter;
// The last window or crossing corners (display integers).
extern int32_t g_last_selection_window[4];
// The edges of the last window or crossing polygon (display integers), kept while a command that
// stretches what a polygon encloses sets g_keep_selection_polygon.
extern std::vector<PolygonEdge> g_last_selection_polygon;
extern int g_keep_selection_polygon;
// Non-zero when the answers are given by a person (then a plain pick replaces with
// g_picks_add_to_set 0). Null: not interactive.
extern int (*g_selection_input_is_interactive)();

// Runs a selection; the number of objects in g_previous_selection (0 when nothing was selected
// or it was cancelled, and the previous set is then left as it was). A null prompt takes the
// standard one; extra_keywords (local, '_', untranslated) come after the select loop's with
// kSelectExtraKeywords: an answer naming one ends the selection and its number (8 and up) is
// left in g_selection_extra_keyword.
int select_objects(int flags, const char* option_letters, int filter_mask, const char* add_prompt,
                   const char* remove_prompt, const char* extra_keywords);
int select_objects_default(int flags, const char* option_letters);
int select_objects_flags(int flags, const char* option_letters, int filter_mask);
extern int g_selection_extra_keyword;

// The external applications' two selection options: a caller keyword (its untranslated word)
// and a text the loop does not understand. The asker answers -9 with a new list in *list (the
// loop frees it), -14 to end the selection, -13 when it reported an error, anything else for
// nothing; it is installed by the application interface. Without it a caller keyword ends the
// selection with g_selection_extra_keyword set.
inline constexpr int kApplicationOptionKeyword = 32;
inline constexpr int kApplicationOptionText = 64;
inline constexpr int kApplicationAnswerList = -9;
inline constexpr int kApplicationAnswerError = -13;
inline constexpr int kApplicationAnswerStop = -14;
using ApplicationSelectionAsker = int (*)(TempList** list, int kind, const char* text);
// The second hook says whether an application can answer now (a link is open); while none can,
// a text the loop does not understand is refused as by any prompt.
ApplicationSelectionAsker set_application_selection_asker(ApplicationSelectionAsker asker,
                                                          int (*listening)() = nullptr);
// The installed asker's answer (-1 without one), and 1 while it can answer.
int ask_application_for_selection(TempList** list, int kind, const char* text);
int application_selection_listening();

// Empties the previous selection (opening it when needed).
void reset_previous_selection();
void reset_previous_selection_entry();
// Un-highlights every member of the previous selection when flag is set and the level just left
// highlighted.
void unhighlight_previous_selection(int flag);
void unhighlight_previous_selection_entry(int flag);
// Highlights the members of every running level again in the current view (after a redraw).
void rehighlight_selection_levels();

// ---- Selection set handles --------------------------------------------------------------

struct SelectionSet;
// Runs select_objects and hands the result over as a set of its own (g_previous_selection keeps
// its copy for the previous-selection keyword); null when nothing was selected.
SelectionSet* select_objects_into_set(int flags, const char* option_letters, int filter_mask);
// A copy of the previous selection; null when it is empty.
SelectionSet* selection_set_from_previous();
int selection_set_count(const SelectionSet* set);
void selection_set_rewind(SelectionSet* set);
// 0 with the next member's id, -1 at the end.
int selection_set_next(SelectionSet* set, ObjectId* id);
void free_selection_set(SelectionSet* set);

void reset_object_selection_state();

}  // namespace tracery
