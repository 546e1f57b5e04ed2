// Fuzzes typed answer lines: the reading of an answer (blanks trimmed, cut to the input buffer)
// and the distance, angle, integer and keyword requests that parse it under the unit settings and
// ask again after an error.
//
// Input: one byte of request options, one of unit settings, then answer lines separated by
// newlines; the answers run out at the end of the input, which cancels the request.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/typed_input.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/base_services.h"
#include "foundation/units.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

// Turns a fatal error into a crash the fuzzer records; control never goes back to the code that
// raised it.
[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

// The answers still unread, as a half-open range: each pass rewinds it and next_answer moves its
// start forward.
const char* g_answers = nullptr;
const char* g_answers_end = nullptr;

// Hands out one line per call, 0 for a line and -1 once none is left. "5\n\n7" gives "5", "" and
// "7", while "5\n" gives just "5". A line too long for the buffer loses its tail, because the
// position still moves past its newline. The size must be at least 1, or size - 1 wraps round.
int next_answer(char* buffer, size_t size) {
  if (!g_answers || g_answers >= g_answers_end) return -1;
  const char* newline = static_cast<const char*>(std::memchr(g_answers, '\n', static_cast<size_t>(g_answers_end - g_answers)));
  const char* stop = newline ? newline : g_answers_end;
  size_t n = static_cast<size_t>(stop - g_answers);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, g_answers, n);
  buffer[n] = '\0';
  g_answers = newline ? newline + 1 : g_answers_end;
  return 0;
}

void check_buffer() {
  // The terminator has to be found first, since strlen would otherwise run past the buffer.
  check(std::memchr(g_input_buffer, 0, kInputBufferSize) != nullptr);
  const size_t n = std::strlen(g_input_buffer);
  check(n == 0 || (g_input_buffer[0] != ' ' && g_input_buffer[n - 1] != ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    set_answer_source(next_answer);
    return true;
  }();
  (void)started;
  // Both option bytes must be there; with exactly two bytes the first request already finds no
  // answer.
  if (size < 2 || size > 4096) return 0;
  reset_units_state();
  // The settings share the bits of one byte: 200 gives length mode 4, angle mode 28 % 6 = 4,
  // clockwise 1 and a frame angle of 0.5.
  g_length_unit_mode = static_cast<int16_t>(data[1] % 7);
  g_angle_unit_mode = static_cast<int16_t>(data[1] / 7 % 6);
  g_angle_clockwise = static_cast<int16_t>(data[1] >> 7);
  g_user_frame_angle = (data[1] & 0x40) ? 0.5 : 0.0;
  InputRequest request{};
  request.flags = 0;
  if (data[0] & 1) request.flags |= kInputEmptyAllowed;
  if (data[0] & 2) request.flags |= kInputArbitraryText;
  if (data[0] & 4) request.flags |= kInputNoZero;
  if (data[0] & 8) request.flags |= kInputNoNegative;

  const char* lines = reinterpret_cast<const char*>(data + 2);
  const char* end = reinterpret_cast<const char*>(data + size);
  if (data[0] & 0x40) {
    request.flags |= kInputKeywords;
    // Four keywords, hence the limit of 4 in both result checks below; a longer list must raise
    // both.
    request.keywords = "LAst First eXit,x --Hidden _LAst First eXit Hidden";
  }
  // Six passes over the same answers run each case once; the upper four bits pick the first, so
  // 0x20 gives 2, 3, 4, 5, 0, 1.
  for (int pass = 0; pass < 6; ++pass) {
    g_answers = lines;
    g_answers_end = end;
    double value = 0.0;
    int result = kInputCancelled;
    switch (((data[0] >> 4) + pass) % 6) {
      case 0:
        result = read_answer_line(0);
        check(result >= 0 && static_cast<size_t>(result) == std::strlen(g_input_buffer));
        result = input_result_code();
        if (result == kInputEmpty) result = kInputValue;
        break;
      case 4: {
        int number = 0;
        result = get_integer(&request, &number, -5, 300);
        // The range repeats the limits passed to the request.
        if (result == kInputValue) check(number >= -5 && number <= 300);
        break;
      }
      case 5:
        result = get_keyword(&request);
        if (result > 0) check(result <= 4);
        break;
      case 1:
        result = get_distance_value(&request, &value);
        if (result == kInputValue) {
          check(std::isfinite(value));
          if (request.flags & kInputNoZero) check(value != 0.0);
          if (request.flags & kInputNoNegative) check(value >= 0.0);
        }
        break;
      case 2:
        result = get_angle_absolute(&request, &value);
        // A full turn must come back as 0, and NaN fails as well.
        if (result == kInputValue) check(value >= 0.0 && value < 2 * M_PI);
        break;
      default:
        result = get_angle_measured(&request, &value);
        if (result == kInputValue) check(value >= 0.0 && value < 2 * M_PI);
        break;
    }
    // A keyword number is accepted only if the request offered keywords.
    check(result == kInputValue || result == kInputEmpty || result == kInputText || result == kInputCancelled ||
          (result > 0 && result <= 4 && (request.flags & kInputKeywords)));
    check_buffer();
  }
  return 0;
}
