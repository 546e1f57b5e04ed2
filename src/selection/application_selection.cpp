/*
 * Feeds prepared answers to the selection loop. They are copied into a file-wide queue,
 * queued_answer serves as the answer source while select_objects runs, and the former source is
 * put back afterwards. The queue and the end flag are shared state because the source function is
 * handed nothing but a buffer and its size.
 */
#include "selection/application_selection.h"

#include <deque>

#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "platform/state_reset.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"

namespace tracery {

namespace {

std::deque<std::string> g_queued_answers;
// Set once the closing empty answer has been given. With the answers W and 0,0 the calls yield W,
// 0,0 and an empty text, each with result 0, and then -1.
bool g_ended = false;

// Past the queued answers the selection ends as with an empty answer; a question asked after
// that is cancelled (a prompt that refuses an empty answer would ask again for ever).
int queued_answer(char* buffer, size_t size) {
  if (size == 0) return -1;
  if (g_queued_answers.empty()) {
    if (g_ended) return -1;
    g_ended = true;
    buffer[0] = '\0';
    return 0;
  }
  copy_text_bounded(buffer, g_queued_answers.front().c_str(), size - 1);
  g_queued_answers.pop_front();
  return 0;
}

}  // namespace

int select_with_answers(int flags, const char* option_letters, int filter_mask, const std::vector<std::string>& answers,
                        const char* add_prompt, const char* remove_prompt, const char* keywords,
                        int (*test)(int entity_flags, ObjectId entity)) {
  const bool queued = !answers.empty();
  AnswerSource previous_source = nullptr;
  if (queued) {
    g_queued_answers.assign(answers.begin(), answers.end());
    g_ended = false;
    previous_source = set_answer_source(queued_answer);
  }
  const bool filtered = test && (filter_mask & kFilterApplication);
  // Has to be read before the test is registered in the same row.
  const int replaced = selection_filter_replaced(9);
  if (filtered) register_selection_filter(9, "", test);
  const int count = select_objects(flags, option_letters, filter_mask, add_prompt, remove_prompt, keywords);
  if (filtered && !replaced) register_selection_filter(9, "", nullptr);
  if (queued) {
    set_answer_source(previous_source);
    g_queued_answers.clear();
  }
  return count;
}

void reset_application_selection_state() {
  g_queued_answers.clear();
  g_ended = false;
}
TR_REGISTER_STATE_RESET(reset_application_selection_state, kResetRankProgram)

}  // namespace tracery
