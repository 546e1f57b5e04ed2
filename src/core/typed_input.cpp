/*
 * Turns the user's answers into points, distances, angles, numbers, keywords, colours and table
 * names. Most routines read an answer into g_input_buffer, try to parse it and clear
 * g_input_pending when they take it; finish_input then looks at that flag and decides between a
 * value, an empty answer, a keyword, free text, or an error message and another round. Distances,
 * angles and displacements rest on get_two_points, which leaves an answer that is no point pending
 * so that its caller can try it as a number. Flags and error kinds that a routine adds to the
 * request are for the duration of the call, so any new way out has to pass the restoring code at
 * its end. The last point, the point reader and the refused-by-limits mark are shared by all of
 * these steps.
 */
#include "core/typed_input.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/table_records.h"
#include "core/message_text.h"
#include "core/point_entry.h"
#include "core/script_input.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/units.h"
#include "platform/state_reset.h"

namespace tracery {

// Kept in the normal frame, not in user coordinates. Answers that begin with @ are offsets from
// it, and questions with kInputFromLastPoint measure from it.
Point3 g_last_point = {0.0, 0.0, 0.0};
// While this is nonzero, match_keyword refuses an answer from non-interactive input that begins
// with a plain letter, except for the by-block and by-layer words.
int16_t g_untranslated_answers_only = 0;
// While this is nonzero, get_distance and get_displacement no longer add the 3D flag themselves; a
// 3D flag the caller has set still counts.
int16_t g_distances_2d_only = 0;

namespace {

// The last angle get_angle read from typed text, before normalising (sign and whole turns kept);
// typed_angle_valid is 0 after a picked angle.
double g_typed_angle_raw = 0.0;
int g_typed_angle_valid = 0;

// The message group of the prompts and errors below, apart from the general invalid-input text,
// which has its own group and number.
constexpr int kGroup = 180;
constexpr int kSecondPointId = 17;
constexpr int kCornerId = 1;
constexpr int kFixedKeywordsId = 35;
constexpr int kOutsideLimitsWorldId = 36;
constexpr int kOutsideLimitsUserId = 37;
constexpr int kUnknownKindId = 58;
constexpr int kCandidateSeparatorId = 59;
constexpr int kCandidateMarkId = 60;
constexpr int kCandidateNoteId = 61;
constexpr int kAmbiguousId = 62;
constexpr int kTooManyCandidatesId = 63;
constexpr int kNeedOneId = 64;
constexpr int kConstraintId = 70;
constexpr int kUntranslatedId = 80;
constexpr int kUntranslatedAnswerId = 81;
constexpr int kInvalidInputGroup = 179;
constexpr int kInvalidInputId = 25;

// Error kinds the routines set when the caller has not.
constexpr int16_t kKindPoint3d = 1, kKindPoint2d = 2, kKindPoint3dKeywords = 3, kKindPoint2dKeywords = 4;
// With keywords the routines add 2 to these kinds, giving 7 and 8, so those two numbers are in use
// although they have no constant. get_angle uses the same kinds as get_distance.
constexpr int16_t kKindDistanceFromLast = 5, kKindDistanceTwoPoints = 6;
constexpr int16_t kKindKeyword = 9, kKindScale = 10, kKindScaleKeywords = 11;
constexpr int16_t kKindNumberKeywords = 12, kKindNumber = 13, kKindDisplacement = 14;
constexpr int16_t kKindSize = 15, kKindVector = 16, kKindSizeKeywords = 17, kKindVectorKeywords = 18;

// finish_input cuts a longer combined error text to 199 characters.
constexpr size_t kErrorTextLimit = 200;
// Limits the whole candidate list, separators included. Once one keyword does not fit, the general
// too-many message is shown in place of the list.
constexpr size_t kCandidateLimit = 70;
// Keywords whose optional prefix is this are never matched (kept in a list for numbering only).
constexpr const char kSkipMarker[] = "--";
// Added to the range text of a question that also takes keywords.
// The range text of get_integer is cut at this length.
constexpr size_t kRangeTextLimit = 74;

// The position gives the colour number: index 0 is colour 1 and index 6 is colour 7. get_color
// depends on this order.
const char* const kUntranslatedColourNames[7] = {"RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE"};

// Null means that get_point uses read_typed_point.
PointReader g_point_reader = nullptr;

// The current coordinate system is the world system.
bool coordinate_system_is_world_frame() {
  const CoordinateSystemRecord* cs = g_current_coordsys;
  // No current coordinate system counts as the world system.
  if (!cs) return true;
  // The comparison is exact, so an origin or axis that differs only by rounding makes this a user
  // system. The caller uses the result only to choose the wording of the limits message.
  return cs->origin.x == 0.0 && cs->origin.y == 0.0 && cs->origin.z == 0.0 && cs->x_axis.x == 1.0 && cs->x_axis.y == 0.0 &&
         cs->x_axis.z == 0.0 && cs->y_axis.x == 0.0 && cs->y_axis.y == 1.0 && cs->y_axis.z == 0.0;
}

bool has(const InputRequest* r, uint32_t flag) { return (r->flags & flag) != 0; }
// ext_flags has a meaning only together with kInputExtFlagsValid; without that bit every extended
// flag reads as not set, whatever the field holds.
bool has_ext(const InputRequest* r, uint16_t flag) {
  return (r->flags & kInputExtFlagsValid) && (r->ext_flags & flag);
}

// Sets the error kind when the caller gave none (or none of its own text): 1 when the routine
// set it, so that it takes it back before returning.
int set_kind_if_unset(InputRequest* r, int16_t kind) {
  // A kind or text of the caller's own is left alone, and the 0 returned here makes unset_kind
  // leave it alone later too.
  if (r->error_kind != 0 || has(r, kInputOwnErrorText)) return 0;
  r->error_kind = kind;
  // finish_input reads this bit to choose the standard text of the kind over the general
  // invalid-input message.
  r->flags |= kInputKindSetHere;
  return 1;
}
// Takes the result of set_kind_if_unset. It has to run on each way out after that call, or the
// next question asked with the same request would keep this routine's kind as if the caller had
// chosen it.
void unset_kind(InputRequest* r, int set_here) {
  if (!set_here) return;
  r->error_kind = 0;
  r->flags &= ~kInputKindSetHere;
}

bool cancelled() { return g_input_terminator == kTerminatorCancel; }

// Reads the next answer, or takes the one already in the buffer.
void next_answer(InputRequest* r) {
  if (has(r, kInputAnswerInBuffer)) {
    // The flag is used up at once, so that a second round after a refused answer reads a new line
    // instead of the same buffer again.
    r->flags &= ~kInputAnswerInBuffer;
    // The buffered text counts as unanswered until a routine accepts it; with 0 here finish_input
    // would report a value that nobody parsed.
    g_input_pending = 1;
    return;
  }
  read_request_line(r);
}

// Accepts the answer in the buffer.
void accept_answer() { g_input_pending = 0; }

// Returns a pointer into the same string; at the end of the text that is the terminating zero.
const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The standard text of an error kind.
const char* error_kind_text(int kind) {
  // Kinds 1 to 12 are messages 38 to 49, so kind 5 is message 42. Kind 13 has no text, which moves
  // the later kinds down by one: kind 14 is message 50 and kind 19 is message 55.
  if (kind >= 1 && kind <= 12) return lookup_message(kGroup, 37 + kind);
  // The empty text leaves the routine's own error text to stand alone, without a line break after
  // it.
  if (kind == 13) return "";
  if (kind >= 14 && kind <= 19) return lookup_message(kGroup, 36 + kind);
  if (kind == 101) return lookup_message(kGroup, 56);
  if (kind == 102) return lookup_message(kGroup, 57);
  TR_ASSERT(!"unknown input error kind");
  return lookup_message(kGroup, kUnknownKindId);
}

// Set when the last typed point was refused for lying outside the drawing limits.
bool g_point_refused_by_limits = false;

// A point (normal frame) outside the limits of the current space while their check is on.
bool point_outside_limits(const Point3& normal) { return check_point_limits(normal) == 0; }

// ---- Keyword matching --------------------------------------------------------------------

struct KeywordParts {
  std::string written;  // the keyword as written in the list
  std::string prefix;   // optional prefix, upper-cased
  std::string word;     // the word, upper-cased
  size_t required = 0;  // characters of the word an answer must give
};

// These tests know only the ASCII letters, so a localised letter beyond ASCII is neither upper nor
// lower case here.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// plain char can give for bytes from 0x80 up.
std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits one list entry into prefix, word and required length. "LType" becomes the word LTYPE with
// 2 required characters; "eXit" becomes the prefix E and the word XIT with 1 required; "Exit,X"
// gives the same parts as "eXit" by way of its abbreviation.
KeywordParts split_keyword(const std::string& token, bool collect_prefix) {
  KeywordParts k;
  k.written = token;
  std::string text = token;
  std::string abbreviation;
  // The part after a comma is an explicit abbreviation, for words whose capitals cannot show the
  // required characters.
  size_t comma = text.find(',');
  if (comma != std::string::npos) {
    abbreviation = text.substr(comma + 1);
    text.resize(comma);
  }
  size_t start = 0;
  // Only without an abbreviation do leading small letters and hyphens form the prefix. A keyword
  // written wholly in small letters thus becomes all prefix with an empty word, and an answer has
  // to give it in full.
  if (abbreviation.empty()) {
    while (start < text.size() && (is_lower(text[start]) || text[start] == '-')) ++start;
  }
  std::string prefix = text.substr(0, start);
  std::string word = text.substr(start);
  if (abbreviation.empty()) {
    // The required part runs up to the first small letter or hyphen, so "3Dface" needs 2
    // characters. Localised letters beyond ASCII count as required, since is_lower does not know
    // them.
    if (!word.empty() && (is_upper(word[0]) || is_digit(word[0]))) {
      size_t n = 0;
      while (n < word.size() && !is_lower(word[n]) && word[n] != '-') ++n;
      k.required = n;
    } else {
      // A word that begins with some other character has no marked capitals, so all of it must be
      // typed.
      k.required = word.size();
    }
  } else {
    // The abbreviation gives the required characters; a word that does not begin with it starts
    // at its first occurrence, the part before joining the prefix.
    k.required = abbreviation.size();
    const std::string uw = upper(word);
    const std::string ua = upper(abbreviation);
    // For "Exit,X" the first letters E and X differ and X is found at position 1, so E moves to
    // the prefix and XIT stays as the word.
    if (!uw.empty() && uw[0] != ua[0]) {
      size_t at = uw.find(ua);
      if (at == std::string::npos) at = word.size();
      prefix += word.substr(0, at);
      word = word.substr(at);
    }
  }
  // match_once asks for no prefixes when the answer is empty, which turns off its prefix test.
  if (collect_prefix) k.prefix = upper(prefix);
  k.word = upper(word);
  // The skip marker is compared as written.
  if (prefix == kSkipMarker) k.prefix = kSkipMarker;
  return k;
}

// 1 when the answer agrees with the form on max(required, answer length) characters.
bool agrees(const std::string& form, size_t required, const std::string& answer) {
  // An answer longer than the required part must still match in everything typed. With LTYPE and 2
  // required, "L" fails, "LTY" matches and "LTYPES" fails, because the comparison runs into the
  // end of the word.
  size_t n = required > answer.size() ? required : answer.size();
  // The test of n keeps an empty answer from matching a keyword that requires no characters.
  return std::strncmp(form.c_str(), answer.c_str(), n) == 0 && (n > 0);
}

// Splits at spaces only. Runs of spaces and spaces at either end give no empty tokens, which
// matters because callers number keywords by token position.
std::vector<std::string> tokens_of(const std::string& part) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < part.size()) {
    while (i < part.size() && part[i] == ' ') ++i;
    size_t j = i;
    while (j < part.size() && part[j] != ' ') ++j;
    if (j > i) out.push_back(part.substr(i, j - i));
    i = j;
  }
  return out;
}

// The localised or untranslated half of a list: the untranslated keywords follow an underscore
// that stands alone or begins the first of them.
std::string list_part(const char* list, bool untranslated) {
  const std::string all = list;
  size_t split = std::string::npos;
  for (size_t i = 0; i < all.size(); ++i) {
    // Only an underscore at the start of the list or after a space separates the halves; one
    // inside a keyword is part of it.
    if (all[i] == '_' && (i == 0 || all[i - 1] == ' ')) {
      split = i;
      break;
    }
  }
  // A list without a separator serves for both kinds of answer.
  if (split == std::string::npos) return all;
  // For "Ja Nein _Yes No" the halves are "Ja Nein" and "Yes No". Both are numbered from 1, so they
  // must list the keywords in the same order for a number to mean the same thing.
  return untranslated ? all.substr(split + 1) : all.substr(0, split);
}

bool is_by_block_or_layer_word(const std::string& answer) {
  // A leading underscore is dropped before the comparison. An empty answer is fine here: its
  // element 0 reads as the terminating zero, and no token is empty.
  const std::string u = upper(answer[0] == '_' ? answer.substr(1) : answer);
  std::string words = lookup_message(kGroup, 74);
  for (const std::string& t : tokens_of(words))
    if (t != "_" && upper(t) == u) return true;
  // The untranslated words are accepted even when the message does not contain them.
  return u == "BYLAYER" || u == "BYBLOCK";
}

// One pass over the list: the number of the match, 0 for none; the candidates are collected.
int match_once(const char* list, int match_flags, std::string& candidates, bool& overflow, int& candidate_count) {
  std::string answer = g_input_buffer;
  // A leading underscore selects the untranslated half of the list and is not part of the keyword.
  // After that both sides are in upper case, so case does not matter in answers.
  bool untranslated = !answer.empty() && answer[0] == '_';
  if (untranslated) answer.erase(0, 1);
  answer = upper(answer);
  const std::vector<std::string> tokens = tokens_of(list_part(list, untranslated));
  std::vector<KeywordParts> parts;
  // All entries are split before any is tested, because the prefix test below compares the answer
  // with the whole list.
  for (const std::string& t : tokens) parts.push_back(split_keyword(t, !answer.empty()));
  // The first entry that matches wins, even if a later one would match too: in "Line LType" the
  // answer L gives 1, since Line requires only its L.
  for (size_t i = 0; i < parts.size(); ++i) {
    const KeywordParts& k = parts[i];
    // A skipped entry still takes up a number: in "Yes --Old No" the answer N gives 3.
    if (k.prefix == kSkipMarker) continue;
    if (agrees(k.word, k.required, answer)) return static_cast<int>(i + 1);
    if (!k.prefix.empty()) {
      const std::string full = k.prefix + k.word;
      // An answer that begins with the prefix must give all of it plus the required part of the
      // word. For "eXit" that is 2 characters, so EX matches and E does not.
      const size_t required = k.prefix.size() + k.required;
      const size_t n = required > answer.size() ? required : answer.size();
      int agreeing = 0;
      // The count includes the entry itself, so 1 means that no other keyword begins with the same
      // characters. Otherwise the prefix form is ambiguous and is not taken.
      for (const KeywordParts& other : parts) {
        const std::string other_full = other.prefix + other.word;
        if (std::strncmp(other_full.c_str(), answer.c_str(), n) == 0) ++agreeing;
      }
      if (agreeing == 1 && agrees(full, required, answer)) return static_cast<int>(i + 1);
    }
    // Collects keywords that begin with the answer although it is too short for them. With "LAyer
    // LType" the answer L matches neither, and both become candidates.
    if ((match_flags & (kMatchOfferCandidates | kMatchAnyTextAgain)) && !answer.empty() &&
        k.word.compare(0, answer.size(), answer) == 0) {
      // Counted before the length limit is applied, so match_keyword sees an ambiguity even when
      // the texts no longer fit.
      ++candidate_count;
      std::string add = candidates.empty() ? "" : lookup_message(kGroup, kCandidateSeparatorId);
      add += k.written;
      if (k.written == lookup_message(kGroup, kCandidateMarkId)) add += lookup_message(kGroup, kCandidateNoteId);
      if (candidates.size() + add.size() <= kCandidateLimit)
        candidates += add;
      else
        overflow = true;
    }
  }
  return 0;
}

// Formats a range or sign text of get_integer.
std::string integer_range_text(int low, int high, bool keywords) {
  // Sixteen characters hold any 32-bit integer with its sign and the terminating zero.
  char a[16], b[16];
  std::snprintf(a, sizeof a, "%d", low);
  std::snprintf(b, sizeof b, "%d", high);
  // With keywords the text says that an option keyword is an answer too.
  std::string text;
  // There are three wordings: one allowed value, two neighbouring values, and a true range. For 0
  // and 1 the second is used, for 1 to 10 the third.
  if (low == high)
    text = format_message_text(kGroup, keywords ? 91 : 79, {a});
  else if (high == low + 1)
    text = format_message_text(kGroup, keywords ? 90 : 78, {a, b});
  else
    text = format_message_text(kGroup, keywords ? 89 : 26, {a, b});
  if (text.size() > kRangeTextLimit) text.resize(kRangeTextLimit);
  return text;
}

// Parses exactly one integer with nothing after it: 1 with the value; -1 for a minus sign
// followed by zero; 0 for anything else.
int parse_one_integer(const char* text, long long* value) {
  const char* p = skip_blanks(text);
  bool negative = false;
  // The sign is stepped over here; no blank may stand between it and the first digit.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return 0;
  long long v = 0;
  bool big = false;
  while (is_digit(*p)) {
    // Stops growing at a value far outside the 16-bit range, so a long row of digits cannot
    // overflow. Such an answer still counts as a number, and get_integer reports its range instead
    // of treating it as text.
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
    else big = true;
    ++p;
  }
  p = skip_blanks(p);
  // With anything after the number, such as "3x", the result is 0 and the answer can still match a
  // keyword.
  if (*p) return 0;
  // "-0" is kept apart so that get_integer can refuse it; "+0" is an ordinary zero. The value is
  // not written in this case.
  if (negative && v == 0) return -1;
  if (big) v = 100000000000LL;
  *value = negative ? -v : v;
  return 1;
}

}  // namespace

// Gives code outside this file the same limits test that read_typed_point uses.
bool point_is_outside_limits(const Point3& normal) { return point_outside_limits(normal); }
// Only sets the mark. finish_input turns it into the message and a retry, and it gets that far
// only while the answer is still pending, so a reader that refuses a point must not accept the
// answer.
void refuse_point_by_limits() { g_point_refused_by_limits = true; }

// ---- Points (provisional) ----------------------------------------------------------------

PointReader set_point_reader(PointReader reader) {
  // The previous reader is returned so that it can be put back later; null brings back typed
  // points.
  PointReader previous = g_point_reader;
  g_point_reader = reader;
  return previous;
}

// The one entry to points for the routines below, so an installed reader also serves distances,
// angles, displacements and sizes.
int get_point(InputRequest* request, Point3* point) {
  return g_point_reader ? g_point_reader(request, point) : read_typed_point(request, point);
}

// Reads "x,y" or "x,y,z", with @ in front for an offset from the last point, and returns the point
// in the normal frame. An answer that does not parse stays pending, and finish_input tries it as a
// keyword or free text. The point is written only when it is accepted.
int read_typed_point(InputRequest* request, Point3* point) {
  if (!request || !point) {
    TR_ASSERT(request && point);
    return kInputCancelled;
  }
  const bool three_d = has(request, kInput3dPoint);
  const bool keywords = has(request, kInputKeywords);
  const int set_here = set_kind_if_unset(
      request, three_d ? (keywords ? kKindPoint3dKeywords : kKindPoint3d) : (keywords ? kKindPoint2dKeywords : kKindPoint2d));
  int result;
  for (;;) {
    next_answer(request);
    if (!cancelled()) {
      const char* p = g_input_buffer;
      const bool relative = *p == '@';
      if (relative) ++p;
      double c[3] = {0.0, 0.0, 0.0};
      int count = 0;
      bool good = true;
      char part[kInputBufferSize];
      // Takes one coordinate per round, up to the next comma. A single number ends with a count of
      // 1, which is no point; get_distance relies on this to get it back as text.
      while (good && count < 3) {
        const char* end = std::strchr(p, ',');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        copy_text_bounded(part, p, length < sizeof part - 1 ? length : sizeof part - 1);
        good = parse_real(part, &c[count]) != 0;
        if (good) ++count;
        if (!end) break;
        p = end + 1;
        if (count == 3) good = false;  // a fourth coordinate
      }
      // A lone @ names the last point itself. It has no coordinates to parse, so it is taken as a
      // two-coordinate offset.
      if (relative && *g_input_buffer == '@' && g_input_buffer[1] == '\0') {
        good = true;
        count = 2;
      }
      // A third coordinate is refused when the question is not a 3D one.
      if (good && (count == 2 || (count == 3 && three_d))) {
        Point3 user;
        Point3 last_user;
        // Offsets are added in user coordinates, so "@1,0" moves along the user x axis even when
        // that axis is turned against the world.
        normal_to_user_point(g_last_point, last_user);
        // With two coordinates an offset keeps the last point's height, while an absolute point
        // takes the current elevation. At elevation 5, "2,3" gives 2,3,5; "@2,3" from 1,1,7 gives
        // 3,4,7.
        if (count == 2) c[2] = relative ? 0.0 : (g_current_coordsys ? g_current_coordsys->elevation : 0.0);
        user = {c[0], c[1], c[2]};
        if (relative) vec_add(user, user, last_user);
        // These bits are only added here, not cleared, so they can be left over from an earlier
        // round or an earlier use of the request.
        if (count == 3) request->result_bits |= kInputResultTypedZ;
        if (relative) request->result_bits |= kInputResultRelative;
        Point3 normal;
        user_to_normal_point(user, normal);
        if (!has(request, kInputNoLimitsCheck) && point_outside_limits(normal)) {
          g_point_refused_by_limits = true;  // reported by finish_input below
        } else {
          *point = normal;
          // The next @ answer starts from this point. get_two_points sets kInputKeepLastPoint for
          // its second point to prevent the change.
          if (!has(request, kInputKeepLastPoint)) g_last_point = normal;
          accept_answer();
        }
      }
    }
    result = finish_input(request, nullptr);
    if (result != kInputRetry) break;
  }
  unset_kind(request, set_here);
  return result;
}

// ---- The common end ----------------------------------------------------------------------

int finish_input(InputRequest* request, const char* error_text) {
  // The order of the tests below is the rule for how an answer is read: pause, cancel, accepted
  // value, empty answer, fixed keyword, application item, keyword, point outside the limits, free
  // text, and last the error with a retry.
  if (!request) {
    TR_ASSERT(request != nullptr);
    return kInputCancelled;
  }
  if (has(request, kInputMacroPause) && (request->result_bits & kInputResultPause)) {
    g_input_pending = 0;
    return kInputPause;
  }
  if (cancelled()) return kInputCancelled;
  if (!g_input_pending) return kInputValue;
  // Tested before the keywords, so an allowed empty answer is never matched or reported as an
  // error.
  if (has(request, kInputEmptyAllowed) && g_input_buffer[0] == '\0') return kInputEmpty;
  g_input_pending = 1;
  const int ext_check = has_ext(request, kInputExtNoUntranslatedCheck) ? kMatchNoUntranslatedCheck : 0;
  // Only the first word of the fixed list counts; a match with a later one goes on to the caller's
  // own keywords.
  if (has(request, kInputFixedKeyword) && match_keyword(lookup_message(kGroup, kFixedKeywordsId), ext_check) == 1)
    return kInputFixed;
  if (has(request, kInputApplicationItems) && g_input_application_item != 0) {
    g_input_pending = 0;
    return g_input_application_item == 1 ? kInputSelectionSet : kInputEntityName;
  }
  if (has(request, kInputKeywords) && request->keywords) {
    // When free text is allowed, an ambiguous answer may be replaced by a text with blanks in it,
    // so match_keyword is told not to end the new answer at a blank.
    int flags = kMatchOfferCandidates | (has(request, kInputArbitraryText) ? kMatchAnyTextAgain : 0) | ext_check;
    int n = match_keyword(request->keywords, flags);
    // A positive result is the keyword's number in the list, counted from 1.
    if (n > 0) return n;
  }
  // match_keyword may have asked again about an ambiguous answer, and the user may have cancelled
  // there.
  if (cancelled()) return kInputCancelled;
  // Comes before the free-text test, so that a well-formed point outside the limits is refused and
  // not handed back as text. The mark is cleared here so that it cannot affect the next answer.
  if (g_point_refused_by_limits) {
    g_point_refused_by_limits = false;
    report_input_error(lookup_message(kGroup, coordinate_system_is_world_frame() ? kOutsideLimitsWorldId : kOutsideLimitsUserId));
    if (script_running()) control_script(0);
    if (kept_prompt()[0]) show_prompt(nullptr);
    return kInputRetry;
  }
  // The text stays pending in the buffer. get_two_points and the routines above it depend on this
  // to parse it as a number, an angle or a scale.
  if (has(request, kInputArbitraryText)) return kInputText;

  // Used when neither the caller nor the routine gave a kind or a text.
  if (!has(request, kInputKindSetHere) && !has(request, kInputOwnErrorText) && request->error_kind == 0) {
    report_input_error(lookup_message(kInvalidInputGroup, kInvalidInputId));
  } else {
    std::string text;
    if (error_text) {
      text = error_text;
    } else {
      g_input_buffer[0] = '\0';
    }
    // The caller's own text goes before the standard one, and with kInputOwnErrorText but no text
    // nothing is added to error_text.
    const char* standard = has(request, kInputOwnErrorText) ? (request->error_text ? request->error_text : "")
                                                            : error_kind_text(request->error_kind);
    if (!text.empty() && *standard) text += "\n";
    text += standard;
    TR_ASSERT(text.size() < kErrorTextLimit);
    if (text.size() >= kErrorTextLimit) text.resize(kErrorTextLimit - 1);
    report_input_error(text.c_str());
  }
  if (script_running()) control_script(0);
  // The question is asked again under its prompt.
  if (kept_prompt()[0]) show_prompt(nullptr);
  return kInputRetry;
}

// Matches the buffer against a keyword list and returns the number from 1, or 0. On an ambiguous
// answer it asks again by itself, so the buffer may hold a different answer when it returns, even
// with 0.
int match_keyword(const char* list, int match_flags) {
  if (cancelled() || !list) return 0;
  if (!(match_flags & kMatchNoUntranslatedCheck) && g_untranslated_answers_only && !input_is_interactive()) {
    const char c = g_input_buffer[0];
    // An answer that begins with an underscore, a digit or a sign passes; only a plain letter at
    // the start marks a localised keyword.
    if ((is_upper(c) || is_lower(c)) && !is_by_block_or_layer_word(g_input_buffer)) {
      report_input_error(lookup_message(kGroup, kUntranslatedId));
      report_input_error(format_message_text(kGroup, kUntranslatedAnswerId, {g_input_buffer}).c_str());
      return 0;
    }
  }
  for (;;) {
    std::string candidates;
    bool overflow = false;
    int candidate_count = 0;
    int n = match_once(list, match_flags, candidates, overflow, candidate_count);
    if (n > 0) {
      accept_answer();
      return n;
    }
    // A single candidate is not taken, because the answer is shorter than the characters that
    // keyword requires. It is then left to the caller as no match.
    if (candidate_count < 2) return 0;
    report_input_error(lookup_message(kGroup, kAmbiguousId));
    // Ask again until the answer is not empty; the question's own prompt is kept for later.
    const std::string question_prompt = kept_prompt();
    // The destructor puts the question's prompt back on each way out of this round, including a
    // cancel. The text is declared before the keeper and so outlives it.
    struct PromptKeeper {
      const std::string& text;
      ~PromptKeeper() { keep_prompt(text.c_str()); }
    } keeper{question_prompt};
    for (;;) {
      show_prompt(overflow ? lookup_message(kGroup, kTooManyCandidatesId) : (candidates + ": ").c_str());
      InputRequest again{};
      // With free text allowed a blank may be part of the answer; otherwise it ends it.
      again.flags = (match_flags & kMatchAnyTextAgain) ? 0 : kInputBlankEnds;
      if (script_running()) control_script(0);
      read_request_line(&again);
      if (cancelled()) return 0;
      // The new answer replaces the old one in the buffer, and the outer loop matches it against
      // the whole list, not only against the candidates.
      if (g_input_buffer[0] != '\0') break;
      report_input_error(lookup_message(kGroup, kNeedOneId));
    }
  }
}

// Returns 1 after reporting a value that the request forbids, and callers then ask again. It does
// not touch the pending flag.
int check_value_constraints(InputRequest* request, double value) {
  const bool negative = has(request, kInputNoNegative) && value < 0.0;
  const bool zero = has(request, kInputNoZero) && value == 0.0;
  if (!negative && !zero) return 0;
  // Chosen by the two flags: not negative, not zero, or positive.
  const bool both = has(request, kInputNoNegative) && has(request, kInputNoZero);
  // The message names the whole rule and not the part that failed: with both flags, -2 and 0 both
  // get message 77.
  const int id = both ? 77 : has(request, kInputNoZero) ? 76 : 75;
  std::string text = lookup_message(kGroup, kConstraintId);
  text += "\n";
  text += lookup_message(kGroup, id);
  report_input_error(text.c_str());
  if (script_running()) control_script(0);
  return 1;
}

void set_extended_input_flags(InputRequest* request, uint16_t bits) {
  // Without the valid bit the old content of ext_flags means nothing, so it is replaced and not
  // added to.
  if (request->flags & kInputExtFlagsValid) {
    request->ext_flags |= bits;
  } else {
    request->ext_flags = bits;
    request->flags |= kInputExtFlagsValid;
  }
}

// ---- Two points --------------------------------------------------------------------------

namespace {

// The first point (or the last point) and a second one from it: 2 with both, 1 with the first
// only, 0 with none. A non-point answer is left pending in the buffer.
int get_two_points(InputRequest* request, Point3* first, Point3* second) {
  // The last point is borrowed while the second point is asked, and it is put back on each way
  // out, so measuring a distance does not move it.
  const Point3 saved_last = g_last_point;
  const uint32_t carried = request->flags & (kInput3dPoint | kInputAnswerInBuffer);
  // The inner questions get either the no-direct-distance bit alone or the caller's
  // keep-value-tree bit, and none of the other extended flags.
  const uint16_t inner_ext = has_ext(request, kInputExtNoDirectDistance) ? kInputExtNoDirectDistance
                                                                        : (request->ext_flags & kInputExtKeepValueTree);
  int got = 0;
  if (has(request, kInputFromLastPoint)) {
    *first = g_last_point;
  } else {
    InputRequest one{};
    // Free text is allowed so that a typed number or keyword comes back at once, without an error
    // message; the caller's own finish_input judges it with the caller's flags.
    one.flags = kInputNoLimitsCheck | kInputArbitraryText | carried | kInputExtFlagsValid;
    one.ext_flags = inner_ext;
    int r = get_point(&one, first);
    // The first question has used the buffered answer. If the flag stayed, the second question
    // would take the same text again.
    request->flags &= ~kInputAnswerInBuffer;
    if (r != kInputValue) {
      // The pause bit and the value tree must reach the caller, whose finish_input looks at the
      // result bits.
      request->result_bits = one.result_bits;
      request->value_tree = one.value_tree;
      g_last_point = saved_last;
      return 0;
    }
    got = 1;
  }
  request->ext_flags &= static_cast<uint16_t>(~kInputExtNoDirectDistance);
  // Makes an @ answer to the second question an offset from the first point.
  g_last_point = *first;
  // From the last point the caller's own prompt asks for the second point; only a first point
  // given here is followed by the second point's prompt.
  if (got) show_prompt(lookup_message(kGroup, kSecondPointId));
  InputRequest two{};
  two.flags = kInputKeepLastPoint | kInputNoLimitsCheck | kInputArbitraryText |
              (request->flags & (kInput3dPoint | kInputElevationFromLast | kInputAnswerInBuffer)) | kInputExtFlagsValid;
  two.ext_flags = inner_ext;
  int r = get_point(&two, second);
  request->flags &= ~kInputAnswerInBuffer;
  g_last_point = saved_last;
  // The answer is still pending. A result of 1 tells get_displacement that it has a first point
  // and may accept an empty second answer.
  if (r != kInputValue) return got;
  return 2;
}

bool parse_typed_distance(double* value) { return parse_real(g_input_buffer, value) != 0; }

}  // namespace

// ---- Distances and reals -----------------------------------------------------------------

int get_distance(InputRequest* request, int* kind, double* value, double* angle, double* dx, double* dy,
                 double* dz) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  // The 3D flag and the extended flags are changed below; these copies bring back the caller's
  // values at the end.
  const uint32_t saved_flags = request->flags & (kInput3dPoint | kInputExtFlagsValid);
  const uint16_t saved_ext = request->ext_flags;
  const bool keywords = has(request, kInputKeywords);
  const bool from_last = has(request, kInputFromLastPoint);
  const int set_here = set_kind_if_unset(
      request, static_cast<int16_t>((from_last ? kKindDistanceFromLast : kKindDistanceTwoPoints) + (keywords ? 2 : 0)));
  // The request's 2D flag wins over everything. Otherwise 3D is added unless g_distances_2d_only
  // is set, and then the caller's own choice stands.
  if (has(request, kInput2dDistance))
    request->flags &= ~kInput3dPoint;
  else if (!g_distances_2d_only)
    request->flags |= kInput3dPoint;
  int result;
  for (;;) {
    // Set again in each round, because get_two_points takes the bit out of the request.
    set_extended_input_flags(request, kInputExtNoDirectDistance);
    Point3 a{}, b{};
    int points = get_two_points(request, &a, &b);
    double given = 0.0;
    bool have = false;
    if (points == 2) {
      // In 2D the heights are ignored: from 0,0,0 to 3,4,12 the distance is 5, and in 3D it is 13.
      given = has(request, kInput3dPoint) ? point_distance(a, b) : math_hypot(b.x - a.x, b.y - a.y);
      // Kind 2 means two points and kind 1 a typed number. For a typed number the angle and the
      // differences are not written.
      if (kind) *kind = 2;
      if (angle) *angle = angle_from_base(a, b);
      if (dx) *dx = b.x - a.x;
      if (dy) *dy = b.y - a.y;
      if (dz && has(request, kInput3dPoint)) *dz = b.z - a.z;
      have = true;
      accept_answer();
    } else if (!cancelled() && g_input_pending && parse_typed_distance(&given)) {
      if (kind) *kind = 1;
      have = true;
      accept_answer();
    }
    // A refused distance is not stored, so the caller's value keeps its old content while the
    // question is asked again.
    if (have && check_value_constraints(request, given)) continue;
    if (have) *value = given;
    // The extra text belongs to the standard kinds; when the caller gave its own kind or text,
    // nothing is put in front of it.
    result = finish_input(request, set_here ? lookup_message(kGroup, 8) : nullptr);
    if (result != kInputRetry) break;
  }
  // Removes both bits first and then puts back those the caller had, so the request leaves as it
  // came.
  request->flags = (request->flags & ~(kInput3dPoint | kInputExtFlagsValid)) | saved_flags;
  request->ext_flags = saved_ext;
  unset_kind(request, set_here);
  return result;
}

int get_distance_value(InputRequest* request, double* value) {
  return get_distance(request, nullptr, value, nullptr, nullptr, nullptr, nullptr);
}

// Accepts a distance or a number with a suffix: "2X" gives relative 1, "2X_P" gives relative 2,
// and a plain value gives 0. The suffixed forms are no distances, so they come back from
// get_distance_value as text and are taken apart here.
int get_scale_or_distance(InputRequest* request, int* relative, double* value) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  const int set_here =
      set_kind_if_unset(request, has(request, kInputKeywords) ? kKindScaleKeywords : kKindScale);
  int result;
  for (;;) {
    InputRequest inner{};
    // The caller's keywords and sign rules are not handed to the inner question. They are applied
    // below, so they hold equally for distances and for suffixed numbers.
    inner.flags = (request->flags & (kInputExtFlagsValid | kInputAnswerInBuffer | kInputArbitraryText | kInputFromLastPoint)) |
                  kInputArbitraryText;
    inner.ext_flags = request->ext_flags & kInputExtKeepValueTree;
    inner.error_kind = request->error_kind;
    request->flags &= ~kInputAnswerInBuffer;
    double v = 0.0;
    int code = get_distance_value(&inner, &v);
    if (code == kInputCancelled) {
      result = kInputCancelled;
      break;
    }
    int rel = 0;
    bool have = false;
    if (code == kInputValue) {
      have = true;
    } else if (code == kInputText) {
      // A number followed by X: relative to the current value; X and the sheet letter (or _P):
      // relative to sheet space.
      std::string text = g_input_buffer;
      // The letter comes from a message; if that gives 0, only the untranslated form with _P is
      // recognised.
      const int sheet_letter = std::toupper(message_char(kGroup, 9));
      // For "0.5X_P" the last three characters are cut off and "0.5" is left to parse; for "2X"
      // only the last one is.
      size_t n = text.size();
      if (n >= 3 && std::toupper(static_cast<unsigned char>(text[n - 3])) == 'X' && text[n - 2] == '_' &&
          std::toupper(static_cast<unsigned char>(text[n - 1])) == 'P') {
        rel = 2;
        text.resize(n - 3);
      } else if (n >= 2 && std::toupper(static_cast<unsigned char>(text[n - 2])) == 'X' && sheet_letter &&
                 std::toupper(static_cast<unsigned char>(text[n - 1])) == sheet_letter) {
        rel = 2;
        text.resize(n - 2);
      } else if (n >= 1 && std::toupper(static_cast<unsigned char>(text[n - 1])) == 'X') {
        rel = 1;
        text.resize(n - 1);
      }
      // A plain number has already been taken as a distance, so text without a suffix is not a
      // value here. A lone X leaves nothing to parse and stays pending, so it can still be a
      // keyword.
      if (rel != 0 && !text.empty() && parse_real(text.c_str(), &v)) {
        have = true;
        accept_answer();
      } else {
        rel = 0;
      }
    } else if (code != kInputEmpty && code <= 0) {
      fatal_error("%s %d", lookup_message(kGroup, 83), code);
    }
    if (have && check_value_constraints(request, v)) continue;
    if (have) {
      *value = v;
      if (relative) *relative = rel;
      accept_answer();
    }
    if (code > 0) {
      result = code;
      break;
    }
    result = finish_input(request, set_here ? lookup_message(kGroup, 11) : nullptr);
    if (result != kInputRetry) break;
  }
  unset_kind(request, set_here);
  return result;
}

// Reads one number, ended by a blank. Anything that does not parse is left to finish_input, and
// the value is written only after the sign rules have passed.
int get_real(InputRequest* request, double* value) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, has(request, kInputKeywords) ? kKindNumberKeywords : kKindNumber);
  request->flags |= kInputBlankEnds;
  int result;
  for (;;) {
    next_answer(request);
    double v = 0.0;
    if (!cancelled() && g_input_buffer[0] && parse_real(g_input_buffer, &v)) {
      if (check_value_constraints(request, v)) continue;
      *value = v;
      accept_answer();
    }
    result = finish_input(request, set_here ? lookup_message(kGroup, 12) : nullptr);
    if (result != kInputRetry) break;
  }
  request->flags &= ~kInputBlankEnds;
  unset_kind(request, set_here);
  return result;
}

// ---- Angles ------------------------------------------------------------------------------

int get_angle(InputRequest* request, double* angle, int absolute) {
  if (!request || !angle) {
    TR_ASSERT(request && angle);
    return kInputCancelled;
  }
  const bool keywords = has(request, kInputKeywords);
  const bool from_last = has(request, kInputFromLastPoint);
  const int set_here = set_kind_if_unset(
      request, static_cast<int16_t>((from_last ? kKindDistanceFromLast : kKindDistanceTwoPoints) + (keywords ? 2 : 0)));
  // Holds just the bits the caller had not set, so that clearing them at the end leaves the
  // caller's own flags as they were.
  const uint32_t added = (kInputElevationFromLast | kInput3dPoint) & ~request->flags;
  request->flags |= added;
  int result;
  for (;;) {
    Point3 a{}, b{};
    // Cleared in each round, so that a picked angle does not leave get_signed_angle with the typed
    // value of an earlier answer.
    g_typed_angle_valid = 0;
    int points = get_two_points(request, &a, &b);
    double value = 0.0;
    bool have = false;
    if (points == 2) {
      value = angle_from_base(a, b);
      // A picked direction is measured in world x and y. The measured form takes off the base
      // angle and the turn of the user frame: with a frame turned by 30 degrees and a base angle
      // of 0, a pick at 50 degrees gives 20.
      if (!absolute) value = normalize_angle(value - g_base_angle - g_user_frame_angle);
      have = true;
      accept_answer();
    } else if (!cancelled() && g_input_pending && g_input_buffer[0]) {
      int marks = 0;
      const char* text = g_input_buffer;
      while (*text == '<') ++marks, ++text;
      const int mode = (absolute || marks > 1) ? marks : 3;
      double typed = 0.0, raw = 0.0;
      if (parse_angle(text, mode, &typed, &raw)) {
        // A typed absolute angle is given in the user frame, so the frame's turn is added to it,
        // the reverse of the subtraction for picked points.
        if (absolute && marks <= 1) typed = normalize_angle(typed + g_user_frame_angle);
        // Both values are turned round together, so that get_signed_angle sees the same direction
        // as the normalised result.
        if (g_angle_clockwise && !absolute && marks <= 1) typed = normalize_angle(-typed), raw = -raw;
        value = typed;
        g_typed_angle_raw = raw;
        g_typed_angle_valid = 1;
        have = true;
        accept_answer();
      }
    }
    if (have && check_value_constraints(request, value)) continue;
    if (have) *angle = value;
    result = finish_input(request, set_here ? lookup_message(kGroup, 13) : nullptr);
    if (result != kInputRetry) break;
  }
  request->flags &= ~added;
  unset_kind(request, set_here);
  return result;
}

int get_angle_absolute(InputRequest* request, double* angle) { return get_angle(request, angle, 1); }

int get_angle_measured(InputRequest* request, double* angle) { return get_angle(request, angle, 0); }

// Adds a sign test that get_angle cannot make, because its value is already normalised when it is
// checked.
int get_checked_angle(InputRequest* request, double* angle, double* raw_angle) {
  for (;;) {
    double a = 0.0;
    int result = get_angle_measured(request, &a);
    if (result != kInputValue) return result;
    // The raw angle is the measured one before normalising: above half a turn it is the
    // negative way round.
    double raw = a > kPi ? a - 2.0 * kPi : a;
    // 270 degrees becomes -90 and is refused when negative values are not allowed; exactly 180
    // degrees stays positive.
    if (has(request, kInputNoNegative) && check_value_constraints(request, raw)) continue;
    *angle = a;
    if (raw_angle) *raw_angle = raw;
    return result;
  }
}

// A typed angle keeps its sign and whole turns, so 450 degrees is not reduced to 90. A picked one
// has no turns to keep and gets the shorter way round.
int get_signed_angle(InputRequest* request, double* angle) {
  double a = 0.0, raw = 0.0;
  const int result = get_checked_angle(request, &a, &raw);
  if (result != kInputValue) return result;
  *angle = g_typed_angle_valid ? g_typed_angle_raw : raw;
  return result;
}

// ---- Integers ----------------------------------------------------------------------------

int get_integer(InputRequest* request, int* value, int low, int high) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  TR_ASSERT(high >= low);
  // Crossed limits leave only the lower one as an allowed value.
  if (high < low) high = low;
  // Moves the lower limit so that the range text does not offer values the sign rules would
  // refuse. From -5 to 10 it becomes 0 to 10 without negatives, and 1 to 10 when zero is ruled out
  // too.
  if (low <= 0 && 0 < high && has(request, kInputNoNegative)) low = has(request, kInputNoZero) ? 1 : 0;
  const bool keywords = has(request, kInputKeywords);
  const int set_here = set_kind_if_unset(request, keywords ? kKindNumberKeywords : kKindNumber);
  const std::string range = integer_range_text(low, high, keywords);
  const bool no_zero = has(request, kInputNoZero), no_negative = has(request, kInputNoNegative);
  // Chosen like the constraint messages, with 27 as the text when there is no sign rule.
  const int sign_id = no_zero && no_negative ? 77 : no_zero ? 76 : no_negative ? 75 : 27;
  const std::string sign = lookup_message(kGroup, sign_id);
  // A number is a word: a blank ends it, as it ends a point or a real.
  const bool blank_added = !has(request, kInputBlankEnds);
  request->flags |= kInputBlankEnds;
  int result;
  for (;;) {
    next_answer(request);
    const char* error = set_here ? range.c_str() : nullptr;
    if (!cancelled() && g_input_buffer[0]) {
      long long v = 0;
      int parsed = parse_one_integer(g_input_buffer, &v);
      if (parsed == 1 || parsed == -1) {
        // The 16-bit limits hold even with kInputAnyShort, which lifts only low and high. A minus
        // sign before zero is refused as well.
        bool refused = parsed == -1 || v < -32768 || v > 32767 || (!has(request, kInputAnyShort) && (v < low || v > high));
        if (refused) {
          // Reported here and not through finish_input, so a number outside the range is never
          // tried as a keyword or returned as free text.
          report_input_error(range.c_str());
          if (script_running()) control_script(0);
          continue;
        }
        if (check_value_constraints(request, static_cast<double>(v))) continue;
        *value = static_cast<int>(v);
        accept_answer();
      } else if (set_here) {
        // The answer is no number and stays pending. The text is used only if finish_input finds
        // no other meaning for it.
        error = has(request, kInputAnyShort) ? sign.c_str() : range.c_str();
      }
    }
    result = finish_input(request, error);
    if (result != kInputRetry) break;
  }
  // A blank-ends flag set by the caller stays in place.
  if (blank_added) request->flags &= ~kInputBlankEnds;
  unset_kind(request, set_here);
  return result;
}

// With these limits the range test refuses only what does not fit 16 bits.
int get_short(InputRequest* request, int* value) { return get_integer(request, value, -32768, 32767); }

int get_unsigned(InputRequest* request, uint32_t* value) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, kKindNumber);
  const bool blank_added = !has(request, kInputBlankEnds);
  request->flags |= kInputBlankEnds;
  int result;
  for (;;) {
    next_answer(request);
    if (!cancelled() && g_input_buffer[0]) {
      const char* p = skip_blanks(g_input_buffer);
      unsigned long long v = 0;
      // No sign is accepted, not even a plus; the first character after blanks must be a digit.
      bool good = is_digit(*p);
      while (good && is_digit(*p)) {
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
        // Tested after each digit, so the 64-bit value cannot overflow before the loop stops.
        // 4294967295 is accepted; 4294967296 is treated as no number and stays pending.
        if (v > 0xFFFFFFFFull) good = false;
      }
      if (good && *skip_blanks(p) == '\0') {
        *value = static_cast<uint32_t>(v);
        accept_answer();
      }
    }
    result = finish_input(request, set_here ? lookup_message(kGroup, 27) : nullptr);
    if (result != kInputRetry) break;
  }
  if (blank_added) request->flags &= ~kInputBlankEnds;
  unset_kind(request, set_here);
  return result;
}

// ---- Keywords, colours and names ---------------------------------------------------------

int get_keyword(InputRequest* request) {
  if (!request) {
    TR_ASSERT(request != nullptr);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, kKindKeyword);
  const bool added = !has(request, kInputBlankEnds);
  request->flags |= kInputBlankEnds;
  int result;
  for (;;) {
    next_answer(request);
    // Nothing is parsed here: the answer is still pending, so finish_input does the matching and
    // its positive result is the keyword's number.
    result = finish_input(request, nullptr);
    if (result != kInputRetry) break;
  }
  if (added) request->flags &= ~kInputBlankEnds;
  unset_kind(request, set_here);
  return result;
}

int get_color(InputRequest* request, int colour_flags, int16_t* colour) {
  if (!request || !colour) {
    TR_ASSERT(request && colour);
    return kInputCancelled;
  }
  for (;;) {
    // A fresh copy per round. The caller's keywords and error text are taken out and free text is
    // let in, so that colour names come back here instead of being reported as bad numbers.
    InputRequest inner = *request;
    inner.flags = (request->flags & ~(kInputKeywords | kInputOwnErrorText | kInputKindSetHere)) | kInputArbitraryText;
    // Cleared after the copy was made, so the first round uses the buffered answer and later
    // rounds read a new one.
    request->flags &= ~kInputAnswerInBuffer;
    int number = 0;
    int code = get_short(&inner, &number);
    if (code == kInputEmpty || code == kInputCancelled) return code;
    int error_id = 0;
    if (code == kInputValue) {
      // Colour 0 is refused as a number, and negative numbers need the caller's flag: -7 is valid
      // only with kColourNegativeAllowed.
      if (number != 0 && number >= -255 && number <= 255 && (number > 0 || (colour_flags & kColourNegativeAllowed))) {
        *colour = static_cast<int16_t>(number);
        return 0;
      }
      error_id = 28;
    } else {
      bool negative = false;
      if ((colour_flags & kColourNegativeAllowed) && g_input_buffer[0] == '-') {
        negative = true;
        // The length before the shift also covers the terminating zero, so "-red" becomes "red".
        // The minus must go before the name can match.
        std::memmove(g_input_buffer, g_input_buffer + 1, std::strlen(g_input_buffer));
      }
      g_input_pending = 1;
      // The code below relies on the order of this list: 1 to 7 are the colours, 8 is by block and
      // 9 is by layer. The match may ask again, so the buffer is read anew afterwards.
      int k = match_keyword(lookup_message(kGroup, 29), kMatchOfferCandidates);
      if (cancelled()) return kInputCancelled;
      if (k == 0) {
        // The colour names in full, localised and untranslated, then the by-block and by-layer
        // words.
        const std::string answer = upper(g_input_buffer[0] == '_' ? g_input_buffer + 1 : g_input_buffer);
        const std::vector<std::string> local = tokens_of(lookup_message(kGroup, 82));
        // A localised and an untranslated name at the same position give the same number; a
        // message with fewer than seven names is allowed for.
        for (int i = 0; i < 7 && k == 0; ++i) {
          if (i < static_cast<int>(local.size()) && upper(local[i]) == answer) k = i + 1;
          if (answer == kUntranslatedColourNames[i]) k = i + 1;
        }
        if (k == 0 && is_by_block_or_layer_word(g_input_buffer)) {
          const std::vector<std::string> words = tokens_of(lookup_message(kGroup, 74));
          // The first word of the message stands for by layer; whatever else passed the test above
          // is by block.
          k = (!words.empty() && upper(words[0]) == answer) || answer == "BYLAYER" ? 9 : 8;
        }
      }
      if (k >= 1 && k <= 7) {
        *colour = static_cast<int16_t>(negative ? -k : k);
        g_input_pending = 0;
        return 0;
      }
      // By block and by layer have no negative form, so with a minus they end in the general error
      // 32.
      if (k == 8 && !negative) {
        if (colour_flags & kColourByBlockAllowed) {
          *colour = kColourByBlock;
          g_input_pending = 0;
          return 0;
        }
        error_id = 30;
      } else if (k == 9 && !negative) {
        if (colour_flags & kColourByLayerAllowed) {
          *colour = kColourByLayerNumber;
          g_input_pending = 0;
          return 0;
        }
        error_id = 31;
      } else {
        error_id = 32;
      }
    }
    report_input_error(lookup_message(kGroup, error_id));
    if (script_running()) control_script(0);
  }
}

int get_table_name(InputRequest* request, const char* kind_name, const ObjectId* table, void* record,
                   int must_exist, int* index, int fallback) {
  if (!request || !index) {
    TR_ASSERT(request && index);
    return kInputCancelled;
  }
  // A null kind name becomes an empty text in the messages.
  const char* kind = kind_name ? kind_name : "";
  char kind_text[100];
  copy_text_bounded(kind_text, kind, sizeof kind_text - 1);
  const bool added = !has(request, kInputBlankEnds);
  request->flags |= kInputBlankEnds;
  int result = kInputCancelled;
  for (;;) {
    next_answer(request);
    if (cancelled()) {
      result = kInputCancelled;
      break;
    }
    if (g_input_buffer[0] == '\0' && has(request, kInputEmptyAllowed)) {
      result = kInputEmpty;
      break;
    }
    char name[kInputBufferSize];
    // Works on a copy, because keyword matching may ask again and overwrite the buffer.
    copy_text_bounded(name, g_input_buffer, sizeof name - 1);
    bool valid = name[0] != '\0';
    for (const char* p = name; *p && valid; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      // Allows ASCII letters and digits, $, - and _, and lets through all bytes from 0x80 up for
      // localised characters. Blanks and other signs make the name invalid.
      valid = c >= 0x80 || std::isalnum(c) || c == '$' || c == '-' || c == '_';
    }
    if (valid && table && table_kind(table) == kTableKindLinetype) {
      // The by-layer and by-block words are no linetype names.
      const std::vector<std::string> words = tokens_of(list_part(lookup_message(kGroup, 74), false));
      for (size_t i = 0; i < words.size() && i < 2; ++i)
        if (upper(words[i]) == upper(name)) valid = false;
    }
    bool text_result = false;
    if (!valid) {
      // Keywords are tried only when the answer is no valid name, so a keyword made up of allowed
      // characters is taken as a name.
      if (has(request, kInputKeywords) && request->keywords) {
        int k = match_keyword(request->keywords, kMatchOfferCandidates | kMatchNoUntranslatedCheck);
        if (k > 0) {
          result = k;
          break;
        }
        if (cancelled()) {
          result = kInputCancelled;
          break;
        }
      }
      // The caller asked to hear of an invalid name itself: index -1 with result 0, and the text
      // still pending in the buffer.
      if (fallback) {
        *index = -1;
        result = 0;
        break;
      }
      if (!has(request, kInputArbitraryText)) {
        report_input_error(format_message_text(kGroup, 33, {kind_text}).c_str());
        if (script_running()) control_script(0);
        continue;
      }
      text_result = true;
    }
    // Without a table nothing can be found, so the name passes only when it need not exist.
    int found = table ? find_table_record(table, name, record) : -1;
    // A new name is accepted with index -1 when must_exist is 0, which is how the caller tells it
    // from an existing record.
    if (found >= 0 || !must_exist) {
      *index = found;
      if (text_result) {
        result = kInputText;
      } else {
        // Puts the accepted name in the buffer, where the caller can read it.
        copy_text_bounded(g_input_buffer, name, kInputBufferSize - 1);
        accept_answer();
        result = 0;
      }
      break;
    }
    report_input_error(format_message_text(kGroup, 34, {kind_text, name}).c_str());
    if (script_running()) control_script(0);
  }
  if (added) request->flags &= ~kInputBlankEnds;
  return result;
}

int get_existing_table_name(InputRequest* request, const char* kind_name, const ObjectId* table, void* record,
                            int must_exist, int* index) {
  // Without the fallback an invalid name is asked for again, or returned as text when the request
  // allows that.
  return get_table_name(request, kind_name, table, record, must_exist, index, 0);
}

// ---- Vectors and sizes -------------------------------------------------------------------

int get_displacement(InputRequest* request, Vector3* vector) {
  if (!request || !vector) {
    TR_ASSERT(request && vector);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, kKindDisplacement);
  // Only the 3D bit is changed here, so only that bit is saved and put back.
  const uint32_t saved = request->flags & kInput3dPoint;
  if (!g_distances_2d_only) request->flags |= kInput3dPoint;
  int result;
  for (;;) {
    Point3 a{}, b{};
    int points = get_two_points(request, &a, &b);
    if (points == 2) {
      vec_sub(*vector, b, a);
      accept_answer();
    } else if (points == 1 && !cancelled() && g_input_buffer[0] == '\0') {
      // The point itself, as a vector in the current coordinate system.
      Point3 user;
      normal_to_user_point(a, user);
      *vector = user;
      accept_answer();
    }
    result = finish_input(request, nullptr);
    if (result != kInputRetry) break;
  }
  request->flags = (request->flags & ~kInput3dPoint) | saved;
  unset_kind(request, set_here);
  return result;
}

namespace {

// The x and y of b - a in the current coordinate system.
void user_difference(const Point3& a, const Point3& b, double* x, double* y) {
  // Both points are converted before subtracting, so the origin of the user system cancels out and
  // the differences run along its axes.
  Point3 ua, ub;
  normal_to_user_point(a, ua);
  normal_to_user_point(b, ub);
  *x = ub.x - ua.x;
  *y = ub.y - ua.y;
}

}  // namespace

int get_size_or_number(InputRequest* request, double* x, double* y) {
  if (!request || !x || !y) {
    TR_ASSERT(request && x && y);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, has(request, kInputKeywords) ? kKindSizeKeywords : kKindSize);
  int result;
  for (;;) {
    InputRequest one{};
    one.flags = 0x508 | kInputExtFlagsValid | (request->flags & kInputAnswerInBuffer);
    one.ext_flags = kInputExtNoDirectDistance;
    one.keywords = lookup_message(kGroup, 14);
    request->flags &= ~kInputAnswerInBuffer;
    Point3 p{};
    int code = get_point(&one, &p);
    if (code == kInputCancelled) {
      result = code;
      break;
    }
    bool one_number = false;
    // Code 1 is the first keyword of the list set above, and it leads to a second question for the
    // corner.
    if (code == 1) {
      show_prompt(lookup_message(kGroup, kCornerId));
      InputRequest corner{};
      corner.flags = 0x540;
      corner.cursor_kind = 12;
      Point3 q{};
      int c = get_point(&corner, &q);
      if (c == kInputCancelled) {
        result = c;
        break;
      }
      if (c == kInputValue) {
        // The size is measured from the last point, and x and y are each held to the sign rules.
        // They are already written when a check fails, so the caller must not use them before a
        // value is returned.
        user_difference(g_last_point, q, x, y);
        if (check_value_constraints(request, *x) || check_value_constraints(request, *y)) continue;
      }
    } else if (code == kInputValue) {
      user_difference(g_last_point, p, x, y);
      if (check_value_constraints(request, *x) || check_value_constraints(request, *y)) continue;
    } else if (code == kInputText) {
      // One number fills only x and leaves y as it was; the result kInputOneNumber tells the
      // caller so.
      double v = 0.0;
      if (parse_real(g_input_buffer, &v)) {
        if (check_value_constraints(request, v)) continue;
        *x = v;
        accept_answer();
        one_number = true;
      }
    } else if (code != kInputEmpty) {
      fatal_error("%s %d", lookup_message(kGroup, 83), code);
    }
    result = finish_input(request, set_here ? lookup_message(kGroup, 15) : nullptr);
    // Changes only a plain value, so a pause or a cancel from finish_input still gets through.
    if (result == kInputValue && one_number) result = kInputOneNumber;
    if (result != kInputRetry) break;
  }
  unset_kind(request, set_here);
  return result;
}

// Returns either one typed number, with kind 1 and y not written, or the vector between two
// points, with kind 2. Unlike get_size_or_number it measures from the first point given and
// applies no sign rules.
int get_number_or_vector(InputRequest* request, int* kind, double* value, double* y) {
  if (!request || !kind || !value || !y) {
    TR_ASSERT(request && kind && value && y);
    return kInputCancelled;
  }
  const int set_here = set_kind_if_unset(request, has(request, kInputKeywords) ? kKindVectorKeywords : kKindVector);
  int result;
  for (;;) {
    InputRequest one{};
    one.flags = kInputArbitraryText | kInputExtFlagsValid | (request->flags & kInputAnswerInBuffer);
    one.ext_flags = kInputExtNoDirectDistance;
    request->flags &= ~kInputAnswerInBuffer;
    Point3 p{};
    int code = get_point(&one, &p);
    if (code == kInputCancelled) {
      result = code;
      break;
    }
    if (code == kInputValue) {
      show_prompt(lookup_message(kGroup, kCornerId));
      InputRequest second{};
      second.flags = 0x440;
      second.cursor_kind = 12;
      Point3 q{};
      int c = get_point(&second, &q);
      if (c == kInputCancelled) {
        result = c;
        break;
      }
      if (c == kInputValue) {
        // The answer counts as a vector only with both points; otherwise the second answer is
        // still pending for finish_input.
        user_difference(p, q, value, y);
        *kind = 2;
      }
    } else if (code == kInputText) {
      double v = 0.0;
      if (parse_real(g_input_buffer, &v)) {
        *value = v;
        *kind = 1;
        accept_answer();
      }
    }
    result = finish_input(request, set_here ? lookup_message(kGroup, 16) : nullptr);
    if (result != kInputRetry) break;
  }
  unset_kind(request, set_here);
  return result;
}

// The direction in the x and y plane, heights ignored. Points that coincide there have no
// direction and give 0.
double angle_from_base(const Point3& base, const Point3& point) {
  const double dx = point.x - base.x, dy = point.y - base.y;
  if (dx == 0.0 && dy == 0.0) return 0.0;
  return normalize_angle(math_atan2(dy, dx));
}

int tangent_angles(const Point3& point, const Point3& centre, double radius, double angles[2]) {
  const double distance = math_hypot(centre.x - point.x, centre.y - point.y);
  // A point inside the circle has no tangent. The test for zero covers a circle of radius 0
  // centred on the point, which would otherwise divide by zero.
  if (distance < radius || distance == 0.0) return 0;
  const double towards = math_atan2(centre.y - point.y, centre.x - point.x);
  // Half the angle between the two tangents. At distance 2 from a circle of radius 1 it is 30
  // degrees, so with the centre along x the tangents lie at 30 and 330 degrees; on the circle
  // itself they point in opposite directions.
  const double half = math_asin(radius / distance);
  angles[0] = normalize_angle(towards + half);
  angles[1] = normalize_angle(towards - half);
  return 2;
}

// Puts every file-level variable back to its initial value; a new one has to be added here too.
void reset_typed_input_state() {
  g_last_point = {0.0, 0.0, 0.0};
  g_untranslated_answers_only = 0;
  g_distances_2d_only = 0;
  g_point_reader = nullptr;
  g_point_refused_by_limits = false;
  g_typed_angle_raw = 0.0;
  g_typed_angle_valid = 0;
}
TR_REGISTER_STATE_RESET(reset_typed_input_state, kResetRankProgram)

}  // namespace tracery
