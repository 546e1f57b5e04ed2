#pragma once
// The TABLET command: the tablet's drawing mode on and off, its calibration (the mapping of
// tablet points to drawing points, fitted to pairs of points by three solvers: similarity,
// affine and projective) and the configuration of its menu areas, its screen pointing area and
// the floating screen area. The records live with the digitizer events (core/input_events.h).
//
// Provisional: there is no tablet device under X11 here. The tablet is device 1 of the event
// queue (kDeviceDigitizer), which tests feed with scripted events; it counts as configured when
// the pointing-device slot of the configuration names the tablet driver (g_tablet_buttons).
#include <cstdint>

#include "foundation/input_services.h"

namespace tracery {

inline constexpr int kTabletCommandNumber = 27;
inline constexpr int kTabletGroup = 318;
inline constexpr int kCalibrationGroup = 320;

// Outcomes of the solvers.
inline constexpr int kFitExact = 1;
inline constexpr int kFitLeastSquares = 2;
inline constexpr int kFitTooFewPoints = 4;
inline constexpr int kFitNoSolution = 8;
inline constexpr int kFitInterrupted = 64;

// The difference of the directions of a menu area's sides may differ from a right angle by this
// much (radians).
inline constexpr double kMenuCornerAngleTolerance = 0.02;
// A projective search whose best summed squared error is not below this found nothing.
inline constexpr double kProjectiveAcceptanceLimit = 1e40;
inline constexpr double kProjectiveSearchTolerance = 0.001;
inline constexpr double kProjectiveRefineTolerance = 2.220446049250313e-14;

// The pairs of a calibration: tablet points and the drawing points they stand for.
struct TabletPairs {
  const double (*tablet)[2];
  const double (*drawing)[2];
  int count;
};

// The solvers: an outcome code, with the matrix (row by row, m8 = 1) for outcomes 1, 2 and 64.
int fit_similarity(const TabletPairs& pairs, double matrix[9]);
int fit_affine(const TabletPairs& pairs, double matrix[9]);
// show_messages prints the notes of a long search; a user break (the cancel request) stops it.
int fit_projective(const TabletPairs& pairs, double matrix[9], int show_messages);
// 0 with the mapped point, or -1 when w is (nearly) zero.
int map_tablet_point(const double matrix[9], const double point[2], double result[2]);
// The summed squared distance of the mapped tablet points from their drawing points, and its
// derivative by m0..m7.
double fit_error(const TabletPairs& pairs, const double matrix[9]);
void fit_error_gradient(const TabletPairs& pairs, const double matrix[9], double gradient[8]);

// flag 1 stores the matrix (and the system block, the current coordinate system's when null),
// flag 0 reads them. 68 when no tablet is configured, 69 when reading an uncalibrated tablet,
// else 0.
int set_tablet_calibration(int flag, double matrix[9], uint8_t block[24]);
// One tablet point in tablet units, the tablet in drawing mode (raw) meanwhile; a result code
// of the typed input (typed coordinates are taken as tablet units).
int read_tablet_point(InputRequest* request, double* x, double* y);
// Keeps the screen pointing area's width and height for the display.
void apply_screen_pointing_area();
extern int32_t g_tablet_screen_width;
extern int32_t g_tablet_screen_height;

// The steps of the command: 0 calibrated; configure 1 done, 0 cancelled.
int calibrate_tablet();
int configure_tablet_areas();
int digitizer_setup_command(int number, const char* variable_name);
void install_tablet_command();

void reset_tablet_setup_state();

}  // namespace tracery
