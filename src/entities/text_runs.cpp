/*
 * Keeps one formatted text in a growable buffer and walks it, cutting it into runs of equal
 * formatting that go to a callback with the current state and line index. The walk starts from the
 * style record's values, applies inline codes to a stack of states that braces push and pop, and
 * acts on the callback's answer. An answer can stop the walk, replace the run's text or put a line
 * break before it, and the last two edit the buffer while it is being walked. Positions are
 * therefore held as offsets, and line records grow as lines are added. The text, height, colour
 * and style must be set before the walk.
 */
#include "entities/text_runs.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/units.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "store/module_memory.h"
#include "store/status.h"

namespace tracery {

namespace {

constexpr int kLineRecordStep = 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first byte of a two-byte character whose second byte is there.
bool starts_double_byte(const char* at) {
  // A lead byte at the very end counts as a single byte, so a step of two never jumps over the
  // terminator.
  return at[0] && at[1] && char_byte_class(static_cast<unsigned char>(at[0])) != 0;
}

// Copies at most limit bytes of the text up to the end or one of the stop characters.
const char* copy_name(const char* from, const char* stops, char* out, int limit) {
  // The limit leaves out the terminator, so out needs limit + 1 bytes. The result points at the
  // stop character, the end of the text or the first byte that did not fit.
  int n = 0;
  while (*from && !std::strchr(stops, *from) && n < limit) out[n++] = *from++;
  out[n] = 0;
  return from;
}

}  // namespace

// Works in place: each byte read writes at most one, so the write pointer cannot overtake the read
// pointer. A tab becomes one blank and line ends vanish, so "a\tb\r\nc" becomes "a bc".
void normalize_paragraph_text(char* text) {
  if (!text) return;
  char* write = text;
  for (const char* read = text; *read; ++read) {
    if (*read == '\t')
      *write++ = ' ';
    else if (*read != '\r' && *read != '\n')
      *write++ = *read;
  }
  *write = 0;
}

FormattedTextBuffer::FormattedTextBuffer() { reserve_line_records(1); }

FormattedTextBuffer::~FormattedTextBuffer() {
  module_free(text_);
  module_free(stacked_);
  release_line_records();
}

// The old text is freed before the new one is copied, so the argument must not point into this
// buffer. Null clears the text and succeeds; when memory runs out the buffer is left without text.
bool FormattedTextBuffer::setText(const char* text) {
  module_free(text_);
  text_ = nullptr;
  capacity_ = 0;
  if (!text) return true;
  const size_t length = std::strlen(text);
  text_ = static_cast<char*>(module_alloc(length + 1 + kTextSpareRoom));
  if (!text_) return false;
  capacity_ = length + 1 + kTextSpareRoom;
  std::memcpy(text_, text, length + 1);
  return true;
}

// Ensures room for spare bytes beyond the text and its terminator: a text of 10 bytes with spare 1
// needs a capacity of 12. Growing moves the text, so pointers into it are invalid afterwards.
// Without a text it creates an empty one.
bool FormattedTextBuffer::reserve_text_room(size_t spare) {
  const size_t length = text_ ? std::strlen(text_) : 0;
  if (text_ && capacity_ >= length + 1 + spare) return true;
  char* grown = static_cast<char*>(module_alloc(length + 1 + spare));
  if (!grown) return false;
  if (text_) std::memcpy(grown, text_, length + 1);
  else grown[0] = 0;
  module_free(text_);
  text_ = grown;
  capacity_ = length + 1 + spare;
  return true;
}

bool FormattedTextBuffer::reserve_line_records(int index) {
  if (index < 0) return false;
  if (index < line_capacity_) return true;
  // Rounds up to whole steps: index 1 gives 16 records, index 16 gives 32.
  const int capacity = (index + 1 + kLineRecordStep - 1) / kLineRecordStep * kLineRecordStep;
  auto* grown = static_cast<ParagraphLine*>(module_alloc(sizeof(ParagraphLine) * static_cast<size_t>(capacity)));
  if (!grown) {
    check_call_result("reserve_line_records", __FILE__, __LINE__, status_text(StatusOutOfMemory));
    return false;
  }
  // The memory comes raw, so each record is constructed before the old ones are assigned over it.
  // The old block is released last, and a failed allocation leaves it in use.
  for (int i = 0; i < capacity; ++i) new (&grown[i]) ParagraphLine();
  for (int i = 0; i < line_capacity_; ++i) grown[i] = lines_[i];
  module_free(lines_);
  lines_ = grown;
  line_capacity_ = capacity;
  return true;
}

void FormattedTextBuffer::release_line_records() {
  // No destructors run here or when growing, so a line record must not own anything that needs
  // releasing.
  module_free(lines_);
  lines_ = nullptr;
  line_capacity_ = 0;
}

void FormattedTextBuffer::start_new_line() {
  ++last_line_;
  reserve_line_records(last_line_);
  pen_offset_ = Vector3d(0.0, 0.0, 0.0);
  pending_blank_width_ = 0.0;
}

// Also starts the new line's bookkeeping, so last_line_ has already moved on when this returns 1.
// A position past the end appends.
int FormattedTextBuffer::insert_line_break(size_t position) {
  if (!text_ || !reserve_text_room(1)) return 0;
  const size_t length = std::strlen(text_);
  if (position > length) position = length;
  // The extra byte carries the terminator along: a break at 2 in "abcd" moves three bytes and
  // gives "ab\ncd".
  std::memmove(text_ + position + 1, text_ + position, length - position + 1);
  text_[position] = '\n';
  start_new_line();
  return 1;
}

// Returns the change in length, which callers add to their offsets; ok tells a change of 0 from a
// failure. The replacement must lie outside the buffer, since growing frees the old text and the
// move overwrites it.
long FormattedTextBuffer::replace_run_text(size_t position, size_t length, const char* replacement, bool* ok) {
  *ok = false;
  if (!text_ || !replacement) return 0;
  const size_t total = std::strlen(text_);
  if (position > total) return 0;
  if (length > total - position) length = total - position;
  const size_t added = std::strlen(replacement);
  if (added > length && !reserve_text_room(added - length)) return 0;
  // The tail moves before the new text goes in. With 10 bytes, replacing 2 at offset 4 by 5 moves
  // 5 bytes, terminator included, from 6 to 9 and returns 3.
  std::memmove(text_ + position + added, text_ + position + length, total - position - length + 1);
  std::memcpy(text_ + position, replacement, added);
  *ok = true;
  return static_cast<long>(added) - static_cast<long>(length);
}

// Reads a code's value and leaves the cursor behind it, with a closing semicolon left to the
// caller. A trailing x makes a distance relative to current, so "1.5x" with a current value of 2
// gives 3. An angle that cannot be parsed gives -1.0.
double FormattedTextBuffer::parse_run_value(const char*& cursor, int angle_form, double current) {
  if (angle_form) {
    char copy[200];
    int n = 0;
    while (*cursor && *cursor != ';' && n < 199) copy[n++] = *cursor++;
    copy[n] = 0;
    double angle = 0.0;
    return parse_angle(copy, 0, &angle, nullptr) ? angle : -1.0;
  }
  double value = 0.0;
  const size_t used = parse_distance(cursor, &value, 1);
  if (!used) value = 0.0;
  cursor += used;
  if (*cursor == 'x' || *cursor == 'X') {
    ++cursor;
    value *= current;
  }
  return value;
}

bool FormattedTextBuffer::fillBaseState(TextRunState* state) const {
  if (style_.isNull()) return false;
  DbObjectFacade* record = nullptr;
  if (open_object(&record, style_, 0, 0) != StatusOk || !record) return false;
  TableRecordImpl* impl = table_record_impl_of(record);
  // The record kind is checked before the cast, because the style id could name another kind of
  // record. The state is written only when it matches, and the record is closed either way.
  const bool ok = impl && impl->recordKind() == RecordKind::TextStyle;
  if (ok) {
    auto* style = static_cast<TextStyleRecordImpl*>(impl);
    *state = TextRunState{};
    copy_text_bounded(state->font_name, style->fontFileName ? style->fontFileName : "", kRunFontNameSize - 1);
    copy_text_bounded(state->big_font_name, style->bigFontFileName ? style->bigFontFileName : "", kRunFontNameSize - 1);
    state->width_factor = style->widthFactor;
    state->oblique = style->obliqueAngle;
    state->height = height_;
    state->colour = colour_;
  }
  record->close();
  return ok;
}

// ---- The walk ---------------------------------------------------------------------------------

namespace {

// Bits of the answers a hand-over allows besides 0 and 1.
constexpr unsigned kAllowReplace = 1;
constexpr unsigned kAllowBreak = 2;

}  // namespace

// Returns 1 when the whole text was walked, even with format errors, and 0 when the callback
// stopped it, the base state could not be filled or memory ran out. Without a text it returns 1
// and calls nothing. Word mode also cuts after blanks and before two-byte characters.
int FormattedTextBuffer::split_text_runs(TextRunCallback callback, int word_mode, void* user) {
  pen_offset_ = Vector3d(0.0, 0.0, 0.0);
  last_line_ = 0;
  pending_blank_width_ = 0.0;
  format_errors_ = 0;
  if (!text_) return 1;
  TextRunState states[kRunStateDepth];
  int depth = 0;
  if (!fillBaseState(&states[0])) return 0;

  // Positions are offsets into the buffer: a line break or a replacement may move it.
  size_t cursor = 0;
  size_t start = 0;
  bool failed = false;

  // Hands a run to the callback. A run in the buffer is [begin, begin + length); an outside run
  // is the text at outside. A break goes in at break_at (for a buffer run of word mode, after
  // its leading blanks); the run is then handed again. false ends the pass.
  auto hand = [&](size_t begin, int length, const char* outside, unsigned allowed, size_t break_at) -> bool {
    TextRunState* state = &states[depth];
    const char* run = outside ? outside : text_ + begin;
    const int answer = callback(run, length, state, last_line_, user);
    if (answer == kRunStop) return false;
    // An answer that the allowed bits do not cover counts as carry on.
    if (answer == kRunReplace && (allowed & kAllowReplace) && !outside && state->replacement) {
      bool ok = false;
      const long change = replace_run_text(begin, static_cast<size_t>(length), state->replacement, &ok);
      if (!ok) {
        failed = true;
        return false;
      }
      // The cursor stands at the run's end, so shifting it by the change puts it behind the
      // replacement, which is not walked again.
      cursor = static_cast<size_t>(static_cast<long>(cursor) + change);
      return true;
    }
    if (answer == kRunBreakBefore && (allowed & kAllowBreak)) {
      if (!outside && word_mode) {
        while (break_at < begin + static_cast<size_t>(length) && text_[break_at] == ' ') ++break_at;
      }
      if (!insert_line_break(break_at)) {
        failed = true;
        return false;
      }
      ++cursor;
      if (!outside) {
        if (break_at <= begin) {
          ++begin;
        } else {
          // With a run of two blanks and a letter at offset 4, the break goes in at 6, and the run
          // handed again starts at 7 with length 1.
          const size_t end = begin + static_cast<size_t>(length) + 1;
          begin = break_at + 1;
          length = static_cast<int>(end - begin);
        }
        // The insertion may have moved the buffer, so the run pointer is taken afresh.
        run = text_ + begin;
      }
      start = cursor;
      // The second hand-over can only stop the walk; a replacement or another break is not acted
      // on.
      return callback(run, length, state, last_line_, user) != kRunStop;
    }
    return true;
  };
  // Hands the run from the run start to the cursor.
  auto hand_current = [&](unsigned allowed) -> bool {
    return hand(start, static_cast<int>(cursor - start), nullptr, allowed, start);
  };

  while (text_[cursor]) {
    const char c = text_[cursor];
    if (c == '\n') {
      if (!hand_current(kAllowReplace)) return 0;
      ++cursor;
      start = cursor;
      start_new_line();
    } else if (c == ' ' && word_mode) {
      while (text_[cursor] == ' ') ++cursor;
      // The blanks belong to the word before them: "ab  cd" gives "ab  " and then "cd".
      if (!hand_current(kAllowReplace | kAllowBreak)) return 0;
      start = cursor;
    } else if (c == '%') {
      if (!hand_current(kAllowReplace | kAllowBreak)) return 0;
      start = cursor;
      if (text_[cursor + 1] == '%') {
        // Kept so that a break lands before the whole code and does not split it.
        const size_t percent = cursor;
        cursor += 2;
        const char letter = text_[cursor];
        const char* symbol = nullptr;
        switch (letter) {
          case 'c': case 'C': symbol = kRunDiameterText; break;
          case 'd': case 'D': symbol = kRunDegreeText; break;
          case 'p': case 'P': symbol = kRunPlusMinusText; break;
          default: break;
        }
        if (symbol) {
          ++cursor;
        } else {
          // The letter is not consumed: "%%x" hands over the unknown symbol, and x starts the next
          // run.
          ++format_errors_;
          symbol = kRunUnknownSymbolText;
        }
        if (!hand(0, static_cast<int>(std::strlen(symbol)), symbol, kAllowBreak, percent)) return 0;
        start = cursor;
      } else {
        ++cursor;  // an ordinary character of the next run
      }
    } else if (c == '\\' && (text_[cursor + 1] == 'U' || text_[cursor + 1] == 'M')) {
      const size_t rest = std::strlen(text_ + cursor);
      // The code stays in the run undecoded. One cut short by the end of the text advances just to
      // the terminator.
      cursor += rest < 7 ? rest : 7;
    } else if (c == '\\' && text_[cursor + 1] == '~' && word_mode) {
      cursor += 2;
    } else if (c == '\\') {
      // The text before the code goes out first, while the state still holds the formatting that
      // applies to it.
      if (!hand_current(kAllowReplace | kAllowBreak)) return 0;
      const size_t slash = cursor;
      const char letter = text_[cursor + 1];
      TextRunState& state = states[depth];
      // Taken after the hand-over, which may move the buffer, and turned back into an offset
      // before the next one.
      const char* p = text_ + cursor + 2;
      switch (letter) {
        case 'A':
        case 'C': {
          const int n = std::atoi(p);
          while (is_digit(*p)) ++p;
          if (*p == ';') ++p;
          if (letter == 'A') {
            if (n >= 0 && n <= 2) state.stack_alignment = n;
          } else {
            state.colour = static_cast<int16_t>(n);
          }
          cursor = static_cast<size_t>(p - text_);
          break;
        }
        case 'F': {
          p = copy_name(p, ",;", state.font_name, kRunFontNameSize - 1);
          if (*p == ',') p = copy_name(p + 1, ";", state.big_font_name, kRunFontNameSize - 1);
          if (*p == ';') ++p;
          cursor = static_cast<size_t>(p - text_);
          break;
        }
        case 'H':
        case 'T':
        case 'W': {
          double* slot = letter == 'H' ? &state.height : letter == 'T' ? &state.tracking : &state.width_factor;
          // The slot's present value is the base for a relative form: "\H2x;" at height 3 gives 6.
          // A value out of range is skipped in the text and leaves the slot alone.
          const double value = parse_run_value(p, 0, *slot);
          const bool accepted = letter == 'H'   ? value > kRunHeightLowerBound
                                : letter == 'T' ? value >= kRunTrackingLowerBound && value <= kRunTrackingUpperBound
                                                : value >= kParagraphLayout.k && value <= kRunWidthUpperBound;
          if (accepted) *slot = value;
          if (*p == ';') ++p;
          cursor = static_cast<size_t>(p - text_);
          break;
        }
        case 'Q': {
          const double value = parse_run_value(p, 1, state.oblique);
          if (value >= kRunObliqueLowerBound) state.oblique = value;
          if (*p == ';') ++p;
          cursor = static_cast<size_t>(p - text_);
          break;
        }
        case 'L': state.flags |= kRunUnderline; cursor += 2; break;
        case 'l': state.flags &= ~kRunUnderline; cursor += 2; break;
        case 'O': state.flags |= kRunOverline; cursor += 2; break;
        case 'o': state.flags &= ~kRunOverline; cursor += 2; break;
        case 'P':
          cursor += 2;
          start_new_line();
          // A null run tells the callback that a new line began; the line index passed is already
          // the new one. A plain newline character makes no such call.
          if (callback(nullptr, 0, &states[depth], last_line_, user) == kRunStop) return 0;
          break;
        case 'S': {
          state.flags |= kRunStacked;
          state.flags &= ~kRunStackBar;
          // Upper and lower text each fit the rest of the text; the work area grows to hold both.
          const size_t need = 2 * std::strlen(p) + 2;
          if (need > stacked_size_) {
            const size_t size = need > kStackedWorkArea ? need : kStackedWorkArea;
            char* grown = static_cast<char*>(module_alloc(size));
            if (!grown) return 0;
            module_free(stacked_);
            stacked_ = grown;
            stacked_size_ = size;
          }
          size_t n = 0;
          auto copy_part = [&](const char* stops) {
            while (*p && !std::strchr(stops, *p)) {
              // A backslash is dropped and the next character copied as it is, so an escaped
              // separator does not end the part. The U and M codes keep theirs.
              if (*p == '\\' && p[1] && p[1] != 'U' && p[1] != 'M') ++p;
              stacked_[n++] = *p++;
            }
            stacked_[n++] = 0;
          };
          copy_part("/^;");
          // Both parts lie in the work area, each zero-terminated. For "\S1/2;" the upper length
          // is 1 and the lower text starts at offset 2, behind the first zero.
          const int upper_length = static_cast<int>(n - 1);
          if (!*p) {
            ++format_errors_;
            state.flags &= ~kRunStacked;
            // With no separator before the end of the text, everything from the backslash on goes
            // out as plain text and the walk ends with 0.
            hand(slash, static_cast<int>(std::strlen(text_ + slash)), nullptr, 0, slash);
            return 0;
          }
          if (*p == '/') {
            state.flags |= kRunStackBar;
            ++p;
            copy_part(";");
          } else if (*p == '^') {
            ++p;
            copy_part(";");
          } else {
            stacked_[n++] = 0;  // ';': the lower text is empty
          }
          if (*p == ';') ++p;
          cursor = static_cast<size_t>(p - text_);
          const bool go_on = hand(0, upper_length, stacked_, kAllowBreak, slash);
          // The stack flags hold for this one run, including when it is handed again after a
          // break.
          states[depth].flags &= ~(kRunStacked | kRunStackBar);
          if (!go_on) return 0;
          break;
        }
        case '\\':
        case '{':
        case '}':
          cursor += 2;
          // The run is the escaped character alone, but a break goes before its backslash so that
          // the pair stays together.
          if (!hand(slash + 1, 1, nullptr, kAllowBreak, slash)) return 0;
          break;
        case '~':
          cursor += 2;
          if (!hand(0, 1, kRunNonBreakingText, 0, 0)) return 0;
          break;
        default:
          ++format_errors_;
          cursor += 1;  // the letter is not taken: it starts the next run
          if (!hand(0, 1, kRunUnknownCodeText, 0, 0)) return 0;
          break;
      }
      if (failed) return 0;
      start = cursor;
    } else if (c == '{' || c == '}') {
      if (!hand_current(kAllowReplace | kAllowBreak)) return 0;
      if (c == '{') {
        if (depth + 1 < kRunStateDepth) {
          // The group starts with a copy of the whole state, so changes inside it end at the
          // closing brace: in "{\H5;a}b", b has the outer height again.
          states[depth + 1] = states[depth];
          ++depth;
        } else {
          ++format_errors_;
        }
      } else if (depth > 0) {
        --depth;
      } else {
        ++format_errors_;
      }
      ++cursor;
      start = cursor;
    } else if (starts_double_byte(text_ + cursor)) {
      if (word_mode) {
        // Ends the run before the two-byte character, so a line can break there even without a
        // blank.
        if (!hand_current(kAllowBreak)) return 0;
        start = cursor;
      }
      // Both bytes are stepped over together, since the second one may have the value of a
      // backslash or a brace.
      cursor += 2;
    } else {
      ++cursor;
    }
  }
  if (!hand_current(kAllowReplace | kAllowBreak)) return 0;
  if (failed) return 0;
  // Groups left open count as one error, however many there are.
  if (depth > 0) ++format_errors_;
  return 1;
}

}  // namespace tracery
