#include "appinterface/app_object_selection.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "appinterface/app_values.h"
#include "appinterface/entity_cursor_stack.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/selection_filter.h"
#include "foundation/disk_list.h"
#include "foundation/linked_lists.h"
#include "foundation/vector3.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

AppSelectionRunner g_runner = nullptr;

// Select flags and filter bits of the flags word as the select loop takes them.
constexpr int kSelectFlagBits = 0x1 | 0x2 | 0x10 | 0x20 | 0x100 | 0x2000 | 0x4000;
constexpr int kFilterMaskBits = 0x40 | 0x80 | 0x200;
// The option letters a "+" or "-" mode text starts from. Provisional: the method rows' letters
// as the select loop's method keywords know them.
constexpr const char* kDefaultOptionLetters = "WCFPLXG";

int filter_test(int, ObjectId entity) { return entity_matches_current_filter(entity); }

std::string point_answer(const Point3& p, bool three_d) {
  char text[96];
  if (three_d) std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", p.x, p.y, p.z);
  else std::snprintf(text, sizeof text, "%.17g,%.17g", p.x, p.y);
  return text;
}

// The item at which the n-th value after the first starts, as the request's arguments follow.
int next_value(int at) {
  const int span = item_span(at);
  return at + (span > 0 ? span : 1);
}

struct SelectionPlan {
  int flags = kAppSelectionStartFlags;
  std::string options;
  std::vector<std::string> answers;
  std::string prompts[2];
  bool has_prompts = false;
  std::string keywords;
  bool has_keywords = false;
  int filter_at = 0;
};

// Reads the points from the item on (2D or 3D point items) as answers; the item after them.
int read_points(int at, std::vector<std::string>* answers, int* count) {
  *count = 0;
  while (at < kItemCount - 1) {
    const int16_t tag = item_tag(at);
    if (tag != kTagPoint2 && tag != kTagPoint3) break;
    const int v = value_offset(at);
    const Point3 p{buffer_f64(g_core_item_array, v), buffer_f64(g_core_item_array, v + 8),
                   tag == kTagPoint3 ? buffer_f64(g_core_item_array, v + 16) : 0.0};
    answers->push_back(point_answer(p, tag == kTagPoint3));
    ++*count;
    at = next_value(at);
  }
  return at;
}

// A mode letter with its points: false when the request cannot be understood.
bool plan_mode_letters(int16_t word, SelectionPlan* plan) {
  const char first = static_cast<char>(std::toupper(word & 0xFF));
  const char second = static_cast<char>(std::toupper((word >> 8) & 0xFF));
  // The method is given as answers to the select loop; no option letter narrows its methods.
  plan->options.clear();
  int points = 0;
  const int after = read_points(1, &plan->answers, &points);
  plan->filter_at = after;
  switch (first) {
    case 'W':
    case 'C':
      if (second == 'P') {
        if (points < 3) return false;
        plan->answers.insert(plan->answers.begin(), first == 'W' ? "_WPolygon" : "_CPolygon");
        plan->answers.push_back("");  // closes the polygon
        return true;
      }
      if (points < 2) return false;
      plan->answers.resize(2);
      plan->answers.insert(plan->answers.begin(), first == 'W' ? "_Window" : "_Crossing");
      return true;
    case 'F':
      if (points < 2) return false;
      plan->answers.insert(plan->answers.begin(), "_Fence");
      plan->answers.push_back("");
      return true;
    case '.':
      if (points < 1) return false;
      plan->answers.resize(1);
      return true;
    case 'L': plan->answers = {"_Last"}; return points == 0;
    case 'X': plan->answers = {"_ALL"}; return points == 0;
    case 'P': plan->answers = {"_Previous"}; return points == 0;
    default:
      // Provisional: the implied set (I) and the group choice (G) come with the preselection's
      // and groups' application forms.
      return false;
  }
}

// A mode text: false when the request cannot be understood.
bool plan_mode_text(const std::string& text, SelectionPlan* plan) {
  const size_t colon = text.find(':');
  const std::string letters = text.substr(0, colon);
  const std::string flag_letters = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  bool prompts = false, keywords = false;
  for (char c : flag_letters) {
    switch (c) {
      case '?': plan->flags = kAppSelectionInteractiveFlags; break;
      case 'd': plan->flags |= 0x10; break;
      case 'k': plan->flags |= 0x20; keywords = true; break;
      case 'n': plan->flags |= 0x100; break;
      case 's': plan->flags |= 0x2000; break;
      case 'e': plan->flags |= 0x4000; break;
      case '$': prompts = true; break;
      default: break;
    }
  }
  std::string options;
  if (letters.empty()) {
  } else if (letters[0] == '+') {
    // The offered methods are those the text names: the others are left out.
    for (const char* d = kDefaultOptionLetters; *d; ++d)
      if (letters.find(static_cast<char>(std::tolower(*d))) == std::string::npos && letters.find(*d) == std::string::npos)
        options += *d;
  } else if (letters[0] == '-') {
    for (char c : letters.substr(1))
      if (std::strchr(kDefaultOptionLetters, std::toupper(static_cast<unsigned char>(c)))) options += c;
  } else {
    return false;
  }
  plan->options = options;
  int at = next_value(0);
  std::string value;
  if (prompts) {
    for (std::string& prompt : plan->prompts) {
      if (at >= kItemCount - 1 || !item_text(at, &value)) return false;
      prompt = value;
      at = next_value(at);
    }
    plan->has_prompts = true;
  }
  if (keywords) {
    if (at >= kItemCount - 1 || !item_text(at, &value)) return false;
    plan->keywords = value;
    plan->has_keywords = true;
    at = next_value(at);
  }
  plan->filter_at = at;
  return true;
}

void reply_nothing() { set_item_tag(0, kTagNone); }

}  // namespace

AppSelectionRunner set_app_selection_runner(AppSelectionRunner runner) {
  AppSelectionRunner previous = g_runner;
  g_runner = runner;
  return previous;
}

int app_select_objects(AppSetName* name, int* made) {
  *made = 0;
  SelectionPlan plan;
  const int16_t tag = item_tag(0);
  bool understood = true;
  std::string text;
  if (tag == kTagShort) {
    understood = plan_mode_letters(buffer_i16(g_core_item_array, value_offset(0)), &plan);
  } else if (tag == kTagText) {
    if (!item_text(0, &text)) return -1;
    understood = plan_mode_text(text, &plan);
  } else if (tag == kTagNone) {
    plan.filter_at = 0;
  } else if (tag & kTagGroupCode) {
    // No method: an interactive selection with the filter from item 0.
    plan.filter_at = 0;
  } else {
    understood = false;
  }
  if (!understood || !g_runner) {
    reply_nothing();
    return 1;
  }
  CompiledFilter* filter = nullptr;
  if (plan.filter_at < kItemCount - 1 && item_tag(plan.filter_at) != kTagNone) {
    int flags = 0;
    int error = 0;
    filter = compile_filter_items(plan.filter_at, &flags, kFilterModeSelection, &error);
    if (!filter) {
      if (error == kAppErrorDamagedRequest) return -1;
      reply_nothing();
      return 1;
    }
    if (!filter->records.empty()) plan.flags |= kAppSelectionFiltered;
  }
  const CompiledFilter* previous = set_current_selection_filter(filter);
  const int count = g_runner(plan.flags & kSelectFlagBits, plan.options.c_str(), plan.flags & kFilterMaskBits,
                             plan.answers, plan.has_prompts ? plan.prompts[0].c_str() : nullptr,
                             plan.has_prompts ? plan.prompts[1].c_str() : nullptr,
                             plan.has_keywords ? plan.keywords.c_str() : nullptr,
                             (plan.flags & kAppSelectionFiltered) ? filter_test : nullptr);
  set_current_selection_filter(previous);
  free_compiled_filter(filter);
  if (count <= 0 || temp_list_is_empty(&g_previous_selection)) {
    reply_nothing();
    return 1;
  }
  TempList* members = app_new_selection_set(-1, name);
  if (!members) {
    reply_nothing();
    return 1;
  }
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(&g_previous_selection, &index, &e) == 0)
    temp_list_append(members, e.id, viewport_set_of_all_views(), e.reference, 0);
  *made = 1;
  return 1;
}

int app_serve_select_objects() {
  if (app_push_entity_cursor(0) != 0) {
    reply_nothing();
    return 1;
  }
  AppSetName name;
  int made = 0;
  const int result = app_select_objects(&name, &made);
  app_pop_entity_cursor(0);
  if (result < 0) {
    // Items that run past the buffer: the failure reply, nothing selected.
    reply_nothing();
    set_item_code(0, 5);
    return 0;
  }
  for (int i = 1; i < kItemCount; ++i) set_item_tag(i, kTagNone);
  if (made) app_put_set_name(0, name); else reply_nothing();
  return result;
}

void reset_app_object_selection_state() { g_runner = nullptr; }
TR_REGISTER_STATE_RESET(reset_app_object_selection_state, kResetRankProgram)

}  // namespace tracery
