/*
 * Ties a digitizer tablet to the drawing and lays out its menu and screen areas. The command
 * handler asks for a keyword, then switches tablet mode, calibrates, or configures areas.
 * Calibration gathers pairs of raw tablet and drawing points, fits three kinds of 3x3 row-major
 * matrix to them, lets the user pick from a report, and stores the chosen matrix with the
 * coordinate system it belongs to. The results live in shared digitizer globals, so each change to
 * them is preceded by an undo record. Cancelling a question backs out with the temporary input
 * modes restored.
 */
#include "core/tablet_setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/intersections.h"
#include "foundation/messages.h"
#include "foundation/minimiser.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// The size of the screen pointing area, derived from the corners in g_tablet_screen_area. It goes
// stale when those corners change, until apply_screen_pointing_area runs.
int32_t g_tablet_screen_width = 0;
int32_t g_tablet_screen_height = 0;

namespace {

constexpr uint16_t kTabletUndoFlags = 0x0008;  // restored tablet settings are put to work again
constexpr double kPi = 3.14159265358979323846;
// Rounded to nine decimals, about 2e-10 above pi/2, so it suits a comparison with a tolerance and
// not an exact one.
constexpr double kQuarterTurn = 1.570796327;

// The two helpers read different message groups, so the same number gives different texts:
// text(14) and ctext(14) are unrelated.
const char* text(int id) { return lookup_message(kTabletGroup, id); }
const char* ctext(int id) { return lookup_message(kCalibrationGroup, id); }

// The text goes in as an argument and not as the format, so a percent sign in a finished line is
// printed as it stands.
void print_line(const char* line) { print_message("%s\n", line); }

// ---- Solvers ---------------------------------------------------------------------------------

void identity_tail(double m[9]) {
  // With this last row the divisor w is 1 at every point, which makes the matrix a plain linear
  // map plus a shift. set_tablet_calibration reads the two zeros to decide that the matrix is not
  // projective.
  m[6] = 0.0;
  m[7] = 0.0;
  m[8] = 1.0;
}

// The homogeneous weights l with l0 p0 + l1 p1 + l2 p2 = p3 for four points (z = 1): 0, or -1
// when the first three are collinear or a weight is zero (three of the four are collinear).
int basis_weights(const double p[4][2], double weights[3]) {
  // The rows hold the x values, the y values and ones, so the weights also add up to 1. For (0,0),
  // (1,0), (0,1) and (1,1) the weights are -1, 1 and 1.
  const double a[9] = {p[0][0], p[1][0], p[2][0], p[0][1], p[1][1], p[2][1], 1.0, 1.0, 1.0};
  const double b[3] = {p[3][0], p[3][1], 1.0};
  if (solve_linear_system(3, a, b, weights) != 0) return -1;
  double size = 0.0;
  for (int i = 0; i < 3; ++i) size = std::fmax(size, std::fabs(weights[i]));
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(weights[i]) > 1e-12 * size)) return -1;
  return 0;
}

// The 3x3 matrix that takes the unit points (1,0,0), (0,1,0), (0,0,1), (1,1,1) to p0..p3.
void basis_matrix(const double p[4][2], const double w[3], double out[9]) {
  // Column c is point c scaled by its weight. The unit points pick out single columns, and (1,1,1)
  // adds all three, which by the choice of weights gives p3.
  for (int c = 0; c < 3; ++c) {
    out[0 * 3 + c] = w[c] * p[c][0];
    out[1 * 3 + c] = w[c] * p[c][1];
    out[2 * 3 + c] = w[c];
  }
}

// Inverts a row-major 3x3 matrix as its adjugate over the determinant. A zero or non-finite
// determinant returns -1 and leaves out unwritten; a merely tiny one is let through.
int invert3(const double a[9], double out[9]) {
  const double d = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                   a[2] * (a[3] * a[7] - a[4] * a[6]);
  if (d == 0.0 || !std::isfinite(d)) return -1;
  out[0] = (a[4] * a[8] - a[5] * a[7]) / d;
  out[1] = (a[2] * a[7] - a[1] * a[8]) / d;
  out[2] = (a[1] * a[5] - a[2] * a[4]) / d;
  out[3] = (a[5] * a[6] - a[3] * a[8]) / d;
  out[4] = (a[0] * a[8] - a[2] * a[6]) / d;
  out[5] = (a[2] * a[3] - a[0] * a[5]) / d;
  out[6] = (a[3] * a[7] - a[4] * a[6]) / d;
  out[7] = (a[1] * a[6] - a[0] * a[7]) / d;
  out[8] = (a[0] * a[4] - a[1] * a[3]) / d;
  return 0;
}

// The projective matrix that maps four tablet points exactly onto four drawing points; -1 when
// the tablet points make the subset singular.
int exact_projective(const double tablet[4][2], const double drawing[4][2], double m[9]) {
  // Goes by way of the unit points: the inverse of the tablet basis takes the tablet points to
  // them, and the drawing basis takes them on to the drawing points. Three collinear points on
  // either side, tablet or drawing, therefore rule the subset out.
  double wt[3], wd[3];
  if (basis_weights(tablet, wt) != 0) return -1;
  if (basis_weights(drawing, wd) != 0) return -1;
  double a[9], a_inverse[9], b[9];
  basis_matrix(tablet, wt, a);
  basis_matrix(drawing, wd, b);
  if (invert3(a, a_inverse) != 0) return -1;
  double h[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += b[r * 3 + k] * a_inverse[k * 3 + c];
      h[r * 3 + c] = sum;
    }
  // A vanishing h[8] means that the tablet origin maps to infinity. Such a matrix cannot be scaled
  // to m[8] = 1, the form that the refinement and the stored calibration use.
  if (std::fabs(h[8]) < 1e-20) return -1;
  for (int i = 0; i < 9; ++i) m[i] = h[i] / h[8];
  m[8] = 1.0;
  return 0;
}

// What the minimiser hands back to the two callbacks through its void pointer. It borrows the
// pairs and lives on the stack of refine, so it must not be kept past that call.
struct RefineData {
  const TabletPairs* pairs;
};
// The minimiser varies eight values, and the ninth is pinned to 1 here. Without that pin every
// multiple of a matrix would give the same error and the minimum would not be a single point.
double refine_error(void* data, const double* p) {
  double m[9];
  for (int i = 0; i < 8; ++i) m[i] = p[i];
  m[8] = 1.0;
  return fit_error(*static_cast<RefineData*>(data)->pairs, m);
}
void refine_gradient(void* data, const double* p, double* gradient) {
  double m[9];
  for (int i = 0; i < 8; ++i) m[i] = p[i];
  m[8] = 1.0;
  fit_error_gradient(*static_cast<RefineData*>(data)->pairs, m, gradient);
}

// The number of the calibration text printed when the user breaks off a minimisation: 31 during
// the search over subsets, 32 during the final refinement. fit_projective sets it before each
// phase because the callback has no other way to know the phase.
int g_break_phase_message = 31;
int break_requested(int) {
  // Polled by the minimiser while it works; a nonzero answer stops it, and refine then returns -2.
  if (!poll_cancel()) return 0;
  print_line(ctext(g_break_phase_message));
  return 1;
}

// Minimises the error over m0..m7 from m: the minimiser's result (-2 broken off).
int refine(const TabletPairs& pairs, double m[9], double tolerance) {
  RefineData data{&pairs};
  double p[8];
  for (int i = 0; i < 8; ++i) p[i] = m[i];
  int evaluations = 0;
  double value = 0.0;
  const int rc = minimize_direction_set(p, 8, tolerance, &evaluations, &value, refine_error, &data, refine_gradient,
                                        break_requested);
  // The values are copied back whatever the result, so after a break or a failure m holds where
  // the minimiser stopped. Callers compare errors before they prefer it to what they had.
  for (int i = 0; i < 8; ++i) m[i] = p[i];
  m[8] = 1.0;
  return rc;
}

// ---- Undo ----------------------------------------------------------------------------------

void record_tablet_mode() { record_undo(kTabletUndoFlags, &g_digitizer_mode, sizeof g_digitizer_mode, 0); }

// Has to run before the first store into the calibration, so that undo gets the old values. The
// parts are recorded one by one under the same flag, which puts the restored settings to work
// again.
void record_calibration() {
  DigitizerCalibration& c = g_digitizer_calibration;
  record_undo(kTabletUndoFlags, c.m, sizeof c.m, 0);
  record_undo(kTabletUndoFlags, c.system_block, sizeof c.system_block, 0);
  record_undo(kTabletUndoFlags, &c.flags, sizeof c.flags, 0);
  record_undo(kTabletUndoFlags, &c.marker, sizeof c.marker, 0);
}

// The 24-byte block of the current coordinate system: its origin's x and y and the angle of
// its X axis in the world XY plane.
void current_system_block(uint8_t block[kCalibrationSystemBlockSize]) {
  // Without a current coordinate system the block stays all zeros, which reads as the world
  // system: origin 0,0 and angle 0. An X axis of (0,1) gives an angle of about 1.5708.
  double values[3] = {0.0, 0.0, 0.0};
  if (const CoordinateSystemRecord* cs = g_current_coordsys) {
    values[0] = cs->origin.x;
    values[1] = cs->origin.y;
    values[2] = std::atan2(cs->x_axis.y, cs->x_axis.x);
  }
  std::memcpy(block, values, sizeof values);
}

int sheet_space() { return in_sheet_space() ? 1 : 0; }

// ---- Questions -------------------------------------------------------------------------------

// A point of the drawing: 0 with it, kInputEmpty (when allowed) or kInputCancelled.
int ask_drawing_point(const char* prompt, double* x, double* y) {
  for (;;) {
    show_prompt(prompt);
    InputRequest r{};
    // Limits are not checked and the last point is left as it was. Empty input is not allowed for,
    // so any result but a point or a cancel asks again.
    r.flags = kInputNoLimitsCheck | kInputKeepLastPoint;
    Point3 p{};
    const int rc = get_point(&r, &p);
    if (rc == kInputValue) {
      *x = p.x;
      *y = p.y;
      return 0;
    }
    if (rc == kInputCancelled) return rc;
  }
}

// A tablet point after the prompt: 0, kInputEmpty when empty_allowed, or kInputCancelled.
int ask_tablet_point(const char* prompt, int empty_allowed, double* x, double* y) {
  for (;;) {
    show_prompt(prompt);
    InputRequest r{};
    // An unwanted empty answer repeats the prompt. The area questions treat any nonzero result as
    // a cancel, so they depend on kInputValue being 0.
    r.flags = empty_allowed ? kInputEmptyAllowed : 0;
    const int rc = read_tablet_point(&r, x, y);
    if (rc == kInputValue || rc == kInputCancelled) return rc;
    if (rc == kInputEmpty && empty_allowed) return rc;
  }
}

// A yes or no after the question and its default; -1 when cancelled.
int yes_no(const char* question, int default_answer) {
  const int answer = ask_yes_no(question, default_answer);
  // A cancel is a state of the input, not an answer, so it is read right after the question.
  // Callers have to test for a negative result first, since -1 would otherwise count as yes.
  return input_cancelled() ? -1 : answer;
}

// A whole number low..high, the default taking an empty answer; 0, or kInputCancelled.
int ask_whole(const char* prompt, int low, int high, int default_value, int* value) {
  for (;;) {
    show_prompt(prompt);
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    int v = 0;
    const int rc = get_integer(&r, &v, low, high);
    if (rc == kInputCancelled) return rc;
    // The default is taken as given, without the range check that a typed number gets, so the
    // caller has to pass one that fits.
    if (rc == kInputEmpty) {
      *value = default_value;
      return 0;
    }
    if (rc == kInputValue && v >= low && v <= high) {
      *value = v;
      return 0;
    }
  }
}

// ---- Calibration report ----------------------------------------------------------------------

struct FitStatistics {
  // Distances between mapped and given points, in drawing units. The two positions count from 1 as
  // the user sees the points, and 0 means that none has been noted yet.
  double mean = 0, rms = 0, deviation = 0, largest = 0, second = 0;
  int largest_at = 0, second_at = 0;
};

// Measures how far the matrix m misses each drawing point. Errors of 1, 3 and 2 give a mean of 2,
// an rms of about 2.16, a deviation of 1, the largest as 3 at point 2 and the second as 2 at point
// 3.
FitStatistics statistics_of(const TabletPairs& pairs, const double m[9]) {
  FitStatistics s;
  std::vector<double> errors(static_cast<size_t>(pairs.count));
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < pairs.count; ++i) {
    double mapped[2];
    // A point that maps to infinity gets a huge but finite position, so it shows up as the worst
    // point while the sums stay finite even when squared.
    if (map_tablet_point(m, pairs.tablet[i], mapped) != 0) mapped[0] = mapped[1] = 1e50;
    const double e = std::hypot(mapped[0] - pairs.drawing[i][0], mapped[1] - pairs.drawing[i][1]);
    errors[static_cast<size_t>(i)] = e;
    sum += e;
    squares += e * e;
    // Testing the position against 0 lets the first point take the place even with an error of 0.
    // The old largest moves down to second before it is overwritten.
    if (e > s.largest || s.largest_at == 0) {
      s.second = s.largest;
      s.second_at = s.largest_at;
      s.largest = e;
      s.largest_at = i + 1;
    } else if (e > s.second || s.second_at == 0) {
      s.second = e;
      s.second_at = i + 1;
    }
  }
  const int n = pairs.count;
  s.mean = n ? sum / n : 0.0;
  s.rms = n ? std::sqrt(squares / n) : 0.0;
  double deviation = 0.0;
  for (double e : errors) deviation += (e - s.mean) * (e - s.mean);
  // Dividing by n - 1 gives the sample deviation; with a single point that would be a division by
  // zero, so it is reported as 0.
  s.deviation = n > 1 ? std::sqrt(deviation / (n - 1)) : 0.0;
  return s;
}

const char* outcome_text(int outcome) {
  switch (outcome) {
    case kFitExact: return ctext(12);
    case kFitLeastSquares: return ctext(13);
    case kFitTooFewPoints: return ctext(14);
    case kFitNoSolution: return ctext(15);
    case kFitInterrupted: return ctext(16);
    default:
      report_assertion("known fit outcome", __FILE__, __LINE__);
      return "";
  }
}

// Prints one column per solver: an outcome row, then five rows of statistics. The label and the
// three cells are 18 characters each, which makes the 72 of the ruled line.
void show_report(const TabletPairs& pairs, const int outcomes[3], double matrices[3][9]) {
  bool with_statistics[3];
  FitStatistics stats[3];
  for (int k = 0; k < 3; ++k) {
    // An exact fit has no residual worth showing and a failed one has no matrix, so both show a
    // filler text. stats[k] stays at its zero defaults for them and is not read.
    with_statistics[k] = outcomes[k] == kFitLeastSquares || outcomes[k] == kFitInterrupted;
    if (with_statistics[k]) stats[k] = statistics_of(pairs, matrices[k]);
  }
  char line[256];
  // The message itself is the format, so a translation of it has to keep exactly one integer
  // conversion.
  std::snprintf(line, sizeof line, ctext(17), pairs.count);
  print_line(line);
  std::snprintf(line, sizeof line, "%-18s%18s%18s%18s", "", ctext(9), ctext(10), ctext(11));
  print_line(line);
  print_line(std::string(72, '-').c_str());
  std::snprintf(line, sizeof line, "%-18s%18s%18s%18s", ctext(19), outcome_text(outcomes[0]),
                outcome_text(outcomes[1]), outcome_text(outcomes[2]));
  print_line(line);
  for (int row = 0; row < 5; ++row) {
    std::string out;
    char cell[64];
    std::snprintf(cell, sizeof cell, "%-18s", ctext(20 + row));
    out += cell;
    for (int k = 0; k < 3; ++k) {
      if (!with_statistics[k]) {
        std::snprintf(cell, sizeof cell, "%18s", ctext(25));
      } else {
        const FitStatistics& s = stats[k];
        switch (row) {
          case 0: std::snprintf(cell, sizeof cell, "%18.6g", s.mean); break;
          case 1: std::snprintf(cell, sizeof cell, "%18.6g", s.rms); break;
          case 2: std::snprintf(cell, sizeof cell, "%18.6g", s.deviation); break;
          // The point number varies in width, so the cell is padded afterwards. For point 3 this
          // makes 11 + 5 = 16 characters, and two spaces are put in front to reach 18.
          case 3: std::snprintf(cell, sizeof cell, "%11.6g (#%d)", s.largest, s.largest_at); break;
          default: std::snprintf(cell, sizeof cell, "%11.6g (#%d)", s.second, s.second_at); break;
        }
        std::string c = cell;
        if (c.size() < 18) c.insert(0, 18 - c.size(), ' ');
        std::snprintf(cell, sizeof cell, "%s", c.c_str());
      }
      out += cell;
    }
    print_line(out.c_str());
  }
}

// The word at position k (0-based) of a translated keyword list ("A B C _A B C").
std::string keyword_word(const char* list, int k, int untranslated) {
  std::string all = list;
  // The first underscore divides the translated words from the untranslated ones, so no translated
  // word may contain one. In "A B C _A B C", position 1 of the untranslated half gives "B".
  const size_t split = all.find('_');
  std::string part = untranslated ? (split == std::string::npos ? all : all.substr(split + 1))
                                  : all.substr(0, split);
  size_t at = 0;
  for (int i = 0;; ++i) {
    at = part.find_first_not_of(' ', at);
    // Past the last word the result is empty, which is how a list shorter than expected shows
    // itself.
    if (at == std::string::npos) return "";
    size_t end = part.find(' ', at);
    if (end == std::string::npos) end = part.size();
    if (i == k) return part.substr(at, end - at);
    at = end;
  }
}

// The solver to use (0..2), or -1 when there is none or the question was cancelled.
int choose_solver(const TabletPairs& pairs, const int outcomes[3], double matrices[3][9]) {
  int offered[3], count = 0;
  // Solvers without a usable matrix are left out, so keyword numbers and solver numbers can
  // differ. If only solvers 1 and 2 are usable, offered is {1, 2}, and the answer 1 stands for
  // solver 1, not solver 0.
  for (int k = 0; k < 3; ++k)
    if (outcomes[k] == kFitExact || outcomes[k] == kFitLeastSquares || outcomes[k] == kFitInterrupted)
      offered[count++] = k;
  if (count == 0) {
    print_line(ctext(26));
    return -1;
  }
  std::string shown, untranslated;
  for (int i = 0; i < count; ++i) {
    shown += (i ? " " : "") + keyword_word(ctext(28), offered[i], 0);
    untranslated += (i ? " " : "") + keyword_word(ctext(28), offered[i], 1);
  }
  // Rebuilds the keyword list in the same form as the message, cut down to the offered solvers.
  // Both halves keep the same order, so either spelling leads to the same number. The request
  // points into this string, so it has to outlive the loop.
  const std::string list = shown + " _" + untranslated;
  show_report(pairs, outcomes, matrices);
  for (;;) {
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, ctext(27), shown.c_str());
    show_prompt(prompt);
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = list.c_str();
    const int rc = get_keyword(&r);
    if (rc == kInputCancelled) return -1;
    // Empty input repeats the report, so the user can look at the figures again before deciding.
    if (rc == kInputEmpty) {
      show_report(pairs, outcomes, matrices);
      continue;
    }
    if (rc >= 1 && rc <= count) return offered[rc - 1];
  }
}

// ---- Menu areas --------------------------------------------------------------------------------

double direction_of(double dx, double dy) {
  // Moves the range of atan2 from -pi..pi to 0..2 pi, so that directions can be subtracted as one
  // anticlockwise turn. Straight down, (0,-1), becomes about 4.712 instead of -1.571.
  double a = std::atan2(dy, dx);
  if (a < 0.0) a += 2.0 * kPi;
  return a;
}

// 1 when the sides from the lower-left corner make a right angle, the left side a quarter turn
// anticlockwise from the lower side.
int corners_square(const double ul[2], const double ll[2], const double lr[2]) {
  const double lx = ul[0] - ll[0], ly = ul[1] - ll[1];
  const double bx = lr[0] - ll[0], by = lr[1] - ll[1];
  // A side without length has no direction. Turning it away here also keeps align_menu_area from
  // dividing by a zero width.
  if (std::hypot(lx, ly) == 0.0 || std::hypot(bx, by) == 0.0) return 0;
  double difference = direction_of(lx, ly) - direction_of(bx, by);
  // Brings the turn back to a positive angle. With the lower side at 350 degrees and the left side
  // at 80, -270 becomes 90 and is accepted; a mirrored set of corners gives 270 and is refused.
  if (difference < 0.0) difference += 2.0 * kPi;
  return std::fabs(difference - kQuarterTurn) <= kMenuCornerAngleTolerance ? 1 : 0;
}

// Asks the divisions of one side (columns or rows): 0, 1 when the side cannot hold a division
// (the corners are asked again), or kInputCancelled.
int ask_divisions(int what_id, int area, double length, int previous, int* value) {
  // The length is cut to whole tablet units, and the count must be below it. A side of 10.7 gives
  // 10 units and takes 1 to 9 divisions; below 2 units not even one division would pass.
  const int units = static_cast<int>(length);
  if (units < 2) {
    print_line(text(21));
    return 1;
  }
  for (;;) {
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, text(20), text(what_id), area + 1, units, previous > 0 ? previous : 1);
    int v = 0;
    if (ask_whole(prompt, 1, 32767, previous > 0 ? previous : 1, &v) == kInputCancelled) return kInputCancelled;
    // Also catches a previous count taken over by an empty answer that no longer fits a shorter
    // side. Since v is below units, the cell size worked out later is at least 1.
    if (v < units) {
      *value = v;
      return 0;
    }
    print_line(text(21));
  }
}

// Asks the three corners and the divisions of area n and fills its record: 0, or kInputCancelled.
int align_menu_area(int n, DigitizerArea* area) {
  for (;;) {
    // The corners come in the order upper left, lower left, lower right. The caller's record is
    // written only at the very end, so a cancel leaves it alone and its old divisions can serve as
    // defaults.
    double corner[3][2];
    for (int c = 0; c < 3; ++c) {
      char prompt[256];
      std::snprintf(prompt, sizeof prompt, text(19), text(9 + c), n + 1);
      if (ask_tablet_point(prompt, 0, &corner[c][0], &corner[c][1]) != 0) return kInputCancelled;
    }
    const double* ul = corner[0];
    const double* ll = corner[1];
    const double* lr = corner[2];
    if (!corners_square(ul, ll, lr)) {
      print_line(text(12));
      continue;
    }
    const double width = std::hypot(lr[0] - ll[0], lr[1] - ll[1]);
    const double height = std::hypot(ul[0] - ll[0], ul[1] - ll[1]);
    int columns = 0, rows = 0;
    int rc = ask_divisions(13, n, width, area->columns, &columns);
    if (rc == kInputCancelled) return rc;
    if (rc == 0) rc = ask_divisions(14, n, height, area->rows, &rows);
    if (rc == kInputCancelled) return rc;
    // A side too short for a division makes the corners themselves unusable, so the whole area is
    // asked again.
    if (rc != 0) continue;
    // The fourth corner completes the parallelogram. A turned area needs all four for its upright
    // bounding box, since any of them can be the extreme one.
    const double ur[2] = {ul[0] - ll[0] + lr[0], ul[1] - ll[1] + lr[1]};
    const double xs[4] = {ul[0], ll[0], lr[0], ur[0]}, ys[4] = {ul[1], ll[1], lr[1], ur[1]};
    double min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (int i = 1; i < 4; ++i) {
      min_x = std::fmin(min_x, xs[i]);
      max_x = std::fmax(max_x, xs[i]);
      min_y = std::fmin(min_y, ys[i]);
      max_y = std::fmax(max_y, ys[i]);
    }
    DigitizerArea a{};
    a.min_x = static_cast<int32_t>(min_x);
    a.min_y = static_cast<int32_t>(min_y);
    a.max_x = static_cast<int32_t>(max_x);
    a.max_y = static_cast<int32_t>(max_y);
    a.origin_x = static_cast<int32_t>(ll[0]);
    a.origin_y = static_cast<int32_t>(ll[1]);
    a.width = static_cast<int32_t>(width);
    a.height = static_cast<int32_t>(height);
    // The lower side gives the rotation of the area: a side from (0,0) to (300,400) has width 500,
    // cosine 0.6 and sine 0.8.
    a.cos_rotation = (lr[0] - ll[0]) / width;
    a.sin_rotation = (lr[1] - ll[1]) / width;
    a.columns = columns;
    a.rows = rows;
    // Whole-number division: a width of 1000 in 7 columns gives cells of 142 and leaves 6 units
    // over at the end.
    a.cell_width = a.width / columns;
    a.cell_height = a.height / rows;
    *area = a;
    return 0;
  }
}

// Two corners of a screen area (the text names it): 0, or kInputCancelled.
int ask_screen_corners(int name_id, int32_t out[4]) {
  for (;;) {
    double c[2][2];
    for (int k = 0; k < 2; ++k) {
      char prompt[256];
      std::snprintf(prompt, sizeof prompt, text(22), text(16 + k), text(name_id));
      if (ask_tablet_point(prompt, 0, &c[k][0], &c[k][1]) != 0) return kInputCancelled;
    }
    // The second corner has to lie strictly right of and above the first. This fixes the order of
    // out as lower x, lower y, upper x, upper y, which the width and height subtractions rely on.
    if (c[0][0] < c[1][0] && c[0][1] < c[1][1]) {
      out[0] = static_cast<int32_t>(c[0][0]);
      out[1] = static_cast<int32_t>(c[0][1]);
      out[2] = static_cast<int32_t>(c[1][0]);
      out[3] = static_cast<int32_t>(c[1][1]);
      return 0;
    }
    print_line(text(18));
  }
}

// The next button pressed on the tablet: its number, or -1 when something else came.
int next_tablet_button() {
  for (;;) {
    uint32_t bits = 0;
    int code = 0;
    Point3 value{};
    const int cls = wait_input_event(0, &bits, &code, &value, 0);
    // The four button classes are consecutive, and the code is the button number. A cancel, a line
    // end or no event ends the wait; other characters and events are passed over.
    if (cls >= kClassDigitizerButton && cls < kClassDigitizerButton + 4) return code;
    if (cls == kClassCharacter && (code == kTerminatorCancel || code == '\r' || code == '\n')) return -1;
    if (cls == kClassNothing) return -1;
  }
}

int tablet_handler(int number, const char* variable_name) { return digitizer_setup_command(number, variable_name); }

}  // namespace

// ---- Solvers -----------------------------------------------------------------------------------

int map_tablet_point(const double m[9], const double point[2], double result[2]) {
  const double x = point[0], y = point[1];
  const double w = m[6] * x + m[7] * y + m[8];
  // A divisor near zero means that the point lies on the line this matrix sends to infinity. The
  // result is then left unwritten, so the return value must be checked.
  if (std::fabs(w) < 1e-20) return -1;
  result[0] = (m[0] * x + m[1] * y + m[2]) / w;
  result[1] = (m[3] * x + m[4] * y + m[5]) / w;
  return 0;
}

// The sum of squared distances that the minimiser drives down. It is neither a mean nor a root, so
// it grows with the number of pairs.
double fit_error(const TabletPairs& pairs, const double m[9]) {
  double sum = 0.0;
  for (int i = 0; i < pairs.count; ++i) {
    const double x = pairs.tablet[i][0], y = pairs.tablet[i][1];
    double w = m[6] * x + m[7] * y + m[8];
    // Where map_tablet_point fails, this puts in a tiny divisor, because the minimiser needs a
    // number for every matrix it tries. The resulting huge error normally drives it away from
    // there.
    if (std::fabs(w) < 1e-20) w = 1e-20;
    const double dx = (m[0] * x + m[1] * y + m[2]) / w - pairs.drawing[i][0];
    const double dy = (m[3] * x + m[4] * y + m[5]) / w - pairs.drawing[i][1];
    sum += dx * dx + dy * dy;
  }
  return sum;
}

// The slope of fit_error in m0..m7; m[8] is fixed and has none. It must stay in step with
// fit_error, including the floor under w, or the minimiser would follow directions that do not fit
// the values.
void fit_error_gradient(const TabletPairs& pairs, const double m[9], double g[8]) {
  for (int k = 0; k < 8; ++k) g[k] = 0.0;
  for (int i = 0; i < pairs.count; ++i) {
    const double x = pairs.tablet[i][0], y = pairs.tablet[i][1];
    double w = m[6] * x + m[7] * y + m[8];
    if (std::fabs(w) < 1e-20) w = 1e-20;
    const double u = m[0] * x + m[1] * y + m[2], v = m[3] * x + m[4] * y + m[5];
    const double dx = u / w - pairs.drawing[i][0], dy = v / w - pairs.drawing[i][1];
    // d(error)/d(u) = 2 dx / w; d(error)/d(w) = -2 (dx u + dy v) / w^2.
    const double eu = 2.0 * dx / w, ev = 2.0 * dy / w;
    const double ew = -2.0 * (dx * u + dy * v) / (w * w);
    // Each entry is the slope in u, v or w times what the matrix entry is multiplied by there.
    // m[0] stands before x in u, so it gets eu * x.
    g[0] += eu * x;
    g[1] += eu * y;
    g[2] += eu;
    g[3] += ev * x;
    g[4] += ev * y;
    g[5] += ev;
    g[6] += ew * x;
    g[7] += ew * y;
  }
}

// Least squares for one scale, a rotation and a shift: X = q0 x + q1 y + q2 and Y = -q1 x + q0 y +
// q3. A mirrored drawing cannot be matched this way. The pairs (0,0) to (5,5) and (1,0) to (5,7)
// give q = 0, -2, 5, 5, a doubling with a quarter turn.
int fit_similarity(const TabletPairs& pairs, double m[9]) {
  const int n = pairs.count;
  if (n < 2) return kFitTooFewPoints;
  double s = 0, sx = 0, sy = 0, sX = 0, sY = 0, r1 = 0, r2 = 0;
  for (int i = 0; i < n; ++i) {
    const double x = pairs.tablet[i][0], y = pairs.tablet[i][1];
    const double X = pairs.drawing[i][0], Y = pairs.drawing[i][1];
    s += x * x + y * y;
    sx += x;
    sy += y;
    sX += X;
    sY += Y;
    r1 += x * X + y * Y;
    r2 += y * X - x * Y;
  }
  // The normal equations of the four unknowns, row by row. Tablet points that all coincide make
  // them singular.
  const double a[16] = {s, 0, sx, sy, 0, s, sy, -sx, sx, sy, double(n), 0, sy, -sx, 0, double(n)};
  const double b[4] = {r1, r2, sX, sY};
  double q[4];
  if (solve_linear_system(4, a, b, q) != 0) return kFitNoSolution;
  m[0] = q[0];
  m[1] = q[1];
  m[2] = q[2];
  m[3] = -q[1];
  m[4] = q[0];
  m[5] = q[3];
  identity_tail(m);
  // Two pairs supply four equations for four unknowns, so the fit goes through both points and
  // leaves nothing to average.
  return n == 2 ? kFitExact : kFitLeastSquares;
}

int fit_affine(const TabletPairs& pairs, double m[9]) {
  const int n = pairs.count;
  if (n < 3) return kFitTooFewPoints;
  double xx = 0, xy = 0, yy = 0, sx = 0, sy = 0, xX = 0, yX = 0, sX = 0, xY = 0, yY = 0, sY = 0;
  for (int i = 0; i < n; ++i) {
    const double x = pairs.tablet[i][0], y = pairs.tablet[i][1];
    const double X = pairs.drawing[i][0], Y = pairs.drawing[i][1];
    xx += x * x;
    xy += x * y;
    yy += y * y;
    sx += x;
    sy += y;
    xX += x * X;
    yX += y * X;
    sX += X;
    xY += x * Y;
    yY += y * Y;
    sY += Y;
  }
  // X and Y are independent of each other in an affine map, so both rows share this matrix and
  // differ only in the right-hand side. Collinear tablet points make it singular.
  const double a[9] = {xx, xy, sx, xy, yy, sy, sx, sy, double(n)};
  const double first[3] = {xX, yX, sX}, second[3] = {xY, yY, sY};
  double row1[3], row2[3];
  // Both rows are solved before m is touched, so a failure leaves the caller's matrix as it was.
  if (solve_linear_system(3, a, first, row1) != 0 || solve_linear_system(3, a, second, row2) != 0)
    return kFitNoSolution;
  for (int i = 0; i < 3; ++i) {
    m[i] = row1[i];
    m[3 + i] = row2[i];
  }
  identity_tail(m);
  return n == 3 ? kFitExact : kFitLeastSquares;
}

// The error surface can have several minima, so the search starts from many places: the affine fit
// and every subset of four pairs solved exactly. Each exact solution is refined over all pairs,
// the best one is kept, and that one is refined again with a second tolerance. The user can break
// off either phase and still get the best matrix so far.
int fit_projective(const TabletPairs& pairs, double m[9], int show_messages) {
  const int n = pairs.count;
  if (n < 4) return kFitTooFewPoints;
  if (n > 4 && show_messages) {
    print_line(ctext(4));
    print_line(ctext(5));
    print_line(ctext(29));
  }
  double best[9];
  double best_error = 1e50;
  int search = 0;
  // With four pairs the fit is exact only when their subset gave it: the affine candidate, or a
  // refinement of it, is no exact fit however small its error.
  int best_from_subset = 0;
  double affine[9];
  // From four pairs on, a successful affine fit reports least squares, never exact, so this one
  // comparison covers success.
  if (fit_affine(pairs, affine) == kFitLeastSquares) {
    const double e = fit_error(pairs, affine);
    if (e < best_error) {
      best_error = e;
      std::memcpy(best, affine, sizeof best);
    }
  }
  g_break_phase_message = 31;
  // Runs through each subset once, in rising order: 6 pairs give 15 subsets and 12 give 495, each
  // with a minimisation of its own. A break has to leave all four loops, hence the test in each.
  for (int a = 0; a < n && search != -2; ++a)
    for (int b = a + 1; b < n && search != -2; ++b)
      for (int c = b + 1; c < n && search != -2; ++c)
        for (int d = c + 1; d < n && search != -2; ++d) {
          const int idx[4] = {a, b, c, d};
          double t[4][2], w[4][2];
          for (int k = 0; k < 4; ++k) {
            t[k][0] = pairs.tablet[idx[k]][0];
            t[k][1] = pairs.tablet[idx[k]][1];
            w[k][0] = pairs.drawing[idx[k]][0];
            w[k][1] = pairs.drawing[idx[k]][1];
          }
          double candidate[9];
          if (exact_projective(t, w, candidate) != 0) continue;
          // After a break the candidate is still weighed below, since it may already beat the best
          // one.
          if (refine(pairs, candidate, kProjectiveSearchTolerance) == -2) search = -2;
          const double e = fit_error(pairs, candidate);
          if (std::isfinite(e) && e < best_error) {
            best_error = e;
            best_from_subset = 1;
            std::memcpy(best, candidate, sizeof best);
          }
        }
  // best is filled only once a candidate has beaten the starting 1e50, so the acceptance limit
  // must not lie above that value, or the copy below could read an empty matrix.
  if (!(best_error < kProjectiveAcceptanceLimit)) return kFitNoSolution;
  std::memcpy(m, best, sizeof best);
  m[8] = 1.0;
  if (search == -2) return kFitInterrupted;
  if (show_messages && n > 4) print_line(ctext(30));
  // A break from here on concerns the refinement, so it gets its own text.
  g_break_phase_message = 32;
  double refined[9];
  std::memcpy(refined, m, sizeof refined);
  const int rc = refine(pairs, refined, kProjectiveRefineTolerance);
  if (rc == -2) {
    // The broken-off refinement is used only if it improved on the search result, so breaking off
    // cannot make the matrix worse.
    if (fit_error(pairs, refined) < fit_error(pairs, m)) std::memcpy(m, refined, sizeof refined);
    return kFitInterrupted;
  }
  // When the refinement fails with more than four pairs, the search result already in m stands.
  // With exactly four the fit is given up, and m must then be ignored although it has been
  // written.
  if (rc != 0) return n == 4 ? kFitNoSolution : kFitLeastSquares;
  if (fit_error(pairs, refined) <= fit_error(pairs, m)) std::memcpy(m, refined, sizeof refined);
  m[8] = 1.0;
  return n == 4 && best_from_subset ? kFitExact : kFitLeastSquares;
}

// ---- Calibration records -------------------------------------------------------------------

int set_tablet_calibration(int flag, double matrix[9], uint8_t block[24]) {
  // Returns 0 on success, 68 without a tablet and 69 when a calibration is asked for but none was
  // made. With flag 0 it reads, and either output may be null; otherwise it writes and matrix must
  // be given.
  if (g_tablet_buttons <= 0) return 68;
  DigitizerCalibration& c = g_digitizer_calibration;
  if (!flag) {
    if (!(c.flags & kCalibrationDone)) return 69;
    if (matrix) std::memcpy(matrix, c.m, sizeof c.m);
    if (block) std::memcpy(block, c.system_block, sizeof c.system_block);
    return 0;
  }
  record_calibration();
  c.marker = kCalibrationMarker;
  c.scale = 1.0;
  std::memcpy(c.m, matrix, sizeof c.m);
  uint8_t current[kCalibrationSystemBlockSize];
  current_system_block(current);
  // Without a block from the caller the calibration belongs to the coordinate system current at
  // this moment.
  std::memcpy(c.system_block, block ? block : current, sizeof c.system_block);
  c.flags |= kCalibrationDone;
  // The space of the calibration is noted because the tablet is switched on only in the space that
  // it was calibrated for.
  if (sheet_space()) c.flags |= kCalibrationSheetSpace;
  else c.flags &= static_cast<uint16_t>(~kCalibrationSheetSpace);
  // The flag is cleared as well as set, since the flags of an earlier calibration are still there:
  // an affine matrix after a projective one must not keep it.
  if (c.m[6] != 0.0 || c.m[7] != 0.0) c.flags |= kCalibrationProjective;
  else c.flags &= static_cast<uint16_t>(~kCalibrationProjective);
  return 0;
}

// Gets a point in raw tablet coordinates by forcing tablet mode and raw input for one request.
// Mode, raw state and active device are put back before the result is looked at, so a cancel
// restores them too. The flags are added to the caller's, and x and y are written only for a real
// point.
int read_tablet_point(InputRequest* request, double* x, double* y) {
  const int was_on = g_digitizer_mode;
  const int was_raw = set_raw_digitizer(1);
  const int16_t kept_device = static_cast<int16_t>(g_active_device);
  g_digitizer_mode = 1;
  request->flags |= kInputNoLimitsCheck | kInputKeepLastPoint | kInputNoObjectSnap;
  Point3 p{};
  const int rc = get_point(request, &p);
  g_digitizer_mode = was_on;
  set_raw_digitizer(was_raw);
  g_active_device = kept_device;
  if (rc == kInputValue) {
    *x = p.x;
    *y = p.y;
  }
  return rc;
}

// Must follow each change of the corners. Corners 100, 200, 1100, 950 give a width of 1000 and a
// height of 750.
void apply_screen_pointing_area() {
  g_tablet_screen_width = g_tablet_screen_area[2] - g_tablet_screen_area[0];
  g_tablet_screen_height = g_tablet_screen_area[3] - g_tablet_screen_area[1];
}

// Asks for pairs of points, fits all three matrices, lets the user choose and stores the result.
// Returns 0, or -1 when a question was cancelled or no matrix was usable; the old calibration then
// stays.
int calibrate_tablet() {
  // Grid snap and the orthogonal constraint would move the points.
  const int16_t kept_ortho = g_orthogonal_mode;
  // The pointer is kept, so snap is restored in the viewport where it was switched off, whichever
  // one is current by then.
  ViewportRecord* view = g_current_viewport;
  const int16_t kept_snap = view ? view->snap_on : 0;
  g_orthogonal_mode = 0;
  if (view) view->snap_on = 0;
  auto restore = [&]() {
    g_orthogonal_mode = kept_ortho;
    if (view) view->snap_on = kept_snap;
  };
  std::vector<double> tablet, drawing;  // x, y of each point in turn
  for (int i = 1;; ++i) {
    char prompt[256];
    std::snprintf(prompt, sizeof prompt, ctext(i <= 2 ? 1 : 2), i);
    double tx = 0, ty = 0;
    // The first two points are compulsory, and an empty answer ends the list from the third on.
    // This is what guarantees the two pairs asserted below.
    const int rc = ask_tablet_point(prompt, i > 2, &tx, &ty);
    if (rc == kInputCancelled) {
      restore();
      return -1;
    }
    if (rc == kInputEmpty) break;
    g_last_point = {tx, ty, 0.0};
    std::snprintf(prompt, sizeof prompt, ctext(3), i);
    double dx = 0, dy = 0;
    if (ask_drawing_point(prompt, &dx, &dy) == kInputCancelled) {
      restore();
      return -1;
    }
    // Both halves are added together, after the drawing point is known, so the two lists always
    // have the same length.
    tablet.insert(tablet.end(), {tx, ty});
    drawing.insert(drawing.end(), {dx, dy});
  }
  const int count = static_cast<int>(tablet.size() / 2);
  TR_ASSERT(count >= 2);
  // The pairs only point to these arrays, so both must live until the last fit and report are
  // done.
  std::unique_ptr<double[][2]> t(new double[count][2]), d(new double[count][2]);
  for (int i = 0; i < count; ++i) {
    t[i][0] = tablet[2 * i];
    t[i][1] = tablet[2 * i + 1];
    d[i][0] = drawing[2 * i];
    d[i][1] = drawing[2 * i + 1];
  }
  const TabletPairs pairs{t.get(), d.get(), count};
  double matrices[3][9] = {};
  int outcomes[3];
  outcomes[0] = fit_similarity(pairs, matrices[0]);
  outcomes[1] = fit_affine(pairs, matrices[1]);
  outcomes[2] = fit_projective(pairs, matrices[2], 1);
  // Two pairs allow nothing but the similarity, so it is taken without a question. If it fails,
  // because both tablet points coincide for instance, choose_solver reports that there is no
  // solution.
  int chosen = 0;
  if (!(count == 2 && outcomes[0] == kFitExact)) chosen = choose_solver(pairs, outcomes, matrices);
  restore();
  if (chosen < 0) return -1;
  const int rc = set_tablet_calibration(1, matrices[chosen], nullptr);
  TR_ASSERT(rc == 0 && (g_digitizer_calibration.flags & kCalibrationDone));
  return rc == 0 ? 0 : -1;
}

// Asks in turn for the menu areas, the screen pointing area, the floating area and the toggle
// button. Each part is stored as soon as it is answered, so a later cancel returns 0 but keeps the
// parts before it. Returns 1 when all questions were gone through.
int configure_tablet_areas() {
  const int was_on = g_digitizer_mode;
  int changed = 0;
  // The common way out: it brings the derived screen size up to date if something was stored, and
  // puts back tablet mode.
  auto finish = [&](int result) {
    if (changed) apply_screen_pointing_area();
    g_digitizer_mode = was_on;
    return result;
  };
  char prompt[256];
  std::snprintf(prompt, sizeof prompt, text(7), g_digitizer_area_count);
  int count = 0;
  if (ask_whole(prompt, 0, kMaxDigitizerAreas, g_digitizer_area_count, &count) == kInputCancelled) return finish(0);
  int realign = 1;
  // A new number of areas means that they are all aligned again. With the same number the user is
  // asked, and with none before and after there is nothing to align.
  if (count == g_digitizer_area_count) {
    realign = 0;
    if (count > 0) {
      realign = yes_no(text(8), 0);
      if (realign < 0) return finish(0);
    }
  }
  if (realign) {
    // The areas are kept aside until every one is given: a cancel changes nothing.
    DigitizerArea areas[kMaxDigitizerAreas];
    // Starting from the present records offers their columns and rows as defaults for the new
    // alignment.
    std::memcpy(areas, g_digitizer_areas, sizeof areas);
    for (int n = 0; n < count; ++n)
      if (align_menu_area(n, &areas[n]) != 0) return finish(0);
    // The whole array is recorded along with the count, since the two are valid only together.
    record_undo(kTabletUndoFlags, &g_digitizer_area_count, sizeof g_digitizer_area_count, 0);
    record_undo(kTabletUndoFlags, g_digitizer_areas, sizeof g_digitizer_areas, 0);
    std::memcpy(g_digitizer_areas, areas, sizeof areas);
    g_digitizer_area_count = static_cast<int16_t>(count);
    changed = 1;
  }
  const int screen = yes_no(text(15), 0);
  if (screen < 0) return finish(0);
  if (screen) {
    int32_t corners[4];
    if (ask_screen_corners(29, corners) != 0) return finish(0);
    record_undo(kTabletUndoFlags, g_tablet_screen_area, sizeof g_tablet_screen_area, 0);
    std::memcpy(g_tablet_screen_area, corners, sizeof corners);
    changed = 1;
  }
  const int floating = yes_no(text(23), g_tablet_floating_width > 0 ? 1 : 0);
  if (floating < 0) return finish(0);
  if (floating) {
    int32_t width = 0, height = 0;
    const int same = yes_no(text(24), 1);
    if (same < 0) return finish(0);
    if (same) {
      // Uses the screen corners as they are now, including those just given above. Only the size
      // of the floating area is kept, not its place.
      width = g_tablet_screen_area[2] - g_tablet_screen_area[0];
      height = g_tablet_screen_area[3] - g_tablet_screen_area[1];
    } else {
      int32_t corners[4];
      if (ask_screen_corners(30, corners) != 0) return finish(0);
      width = corners[2] - corners[0];
      height = corners[3] - corners[1];
    }
    record_undo(kTabletUndoFlags, &g_tablet_floating_width, sizeof g_tablet_floating_width, 0);
    record_undo(kTabletUndoFlags, &g_tablet_floating_height, sizeof g_tablet_floating_height, 0);
    g_tablet_floating_width = width;
    g_tablet_floating_height = height;
    print_line(text(25));
  } else if (g_tablet_floating_width || g_tablet_floating_height) {
    record_undo(kTabletUndoFlags, &g_tablet_floating_width, sizeof g_tablet_floating_width, 0);
    record_undo(kTabletUndoFlags, &g_tablet_floating_height, sizeof g_tablet_floating_height, 0);
    g_tablet_floating_width = g_tablet_floating_height = 0;
  }
  changed = 1;
  // -1 stands for no toggle button. It stays so when the question is not put or is answered with
  // no, and a button chosen earlier is then dropped.
  int toggle = -1;
  if (g_tablet_buttons > 1 && g_tablet_floating_width > 0) {
    const int wanted = yes_no(text(26), 0);
    if (wanted < 0) return finish(0);
    if (wanted) {
      TR_ASSERT(g_tablet_floating_width >= 1 && g_tablet_floating_height >= 1);
      print_line(text(27));
      toggle = next_tablet_button();
    }
  }
  if (toggle != g_tablet_toggle_button) {
    record_undo(kTabletUndoFlags, &g_tablet_toggle_button, sizeof g_tablet_toggle_button, 0);
    g_tablet_toggle_button = static_cast<int16_t>(toggle);
  }
  return finish(1);
}

// The handler takes the keywords by position: 1 turns the tablet on, 2 off, 3 calibrates and 4
// sets up areas. The mode is recorded before the question, ahead of any change.
int digitizer_setup_command(int, const char*) {
  if (g_tablet_buttons <= 0) {
    report_input_error(text(1));
    return kCommandDone;
  }
  print_line(text(2));
  record_tablet_mode();
  show_prompt(text(3));
  InputRequest r{};
  r.flags = kInputKeywords;
  r.keywords = text(28);
  const int choice = get_keyword(&r);
  int ok = 1;
  switch (choice) {
    case 1: {
      const int sheet = sheet_space();
      if (g_digitizer_calibration.flags & kCalibrationDone) {
        // A calibration made in the other space is not used: the user is told which space it
        // belongs to, and the mode stays as it was.
        if (!digitizer_calibrated_for(sheet)) {
          const int made_in_sheet = (g_digitizer_calibration.flags & kCalibrationSheetSpace) != 0;
          char line[256];
          std::snprintf(line, sizeof line, text(4), text(made_in_sheet ? 6 : 5));
          print_line(line);
        } else {
          g_digitizer_mode = 1;
        }
      } else {
        // Without a calibration, turning the tablet on leads straight into making one, and the
        // mode goes on only if that succeeds.
        print_line(text(31));
        if (calibrate_tablet() == 0) {
          record_tablet_mode();
          g_digitizer_mode = 1;
        } else {
          ok = 0;
        }
      }
      break;
    }
    case 2: g_digitizer_mode = 0; break;
    case 3:
      if (calibrate_tablet() == 0) {
        record_tablet_mode();
        g_digitizer_mode = 1;
      } else {
        ok = 0;
      }
      break;
    case 4: ok = configure_tablet_areas(); break;
    // A cancelled or unknown answer ends here and changes nothing.
    default: ok = 0; break;
  }
  if (ok) update_status_text_line();
  return kCommandDone;
}

// Makes the setup reachable as a command; it has to run before the command number is used.
void install_tablet_command() { set_command_handler(kTabletCommandNumber, tablet_handler); }

// Puts the variables defined here back to their starting values for a fresh program state. The
// calibration and the areas are not touched here.
void reset_tablet_setup_state() {
  g_tablet_screen_width = 0;
  g_tablet_screen_height = 0;
  g_break_phase_message = 31;
}
TR_REGISTER_STATE_RESET(reset_tablet_setup_state, kResetRankProgram)

}  // namespace tracery
