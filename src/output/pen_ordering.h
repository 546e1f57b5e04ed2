#pragma once
// Pen motion optimisation between the plot engine and the device: which pen plots a vector in
// which pass, in which direction and order the vectors are drawn, and when the pen is lifted.
//   0 every vector: move to its start, draw to its end;
//   1 the nearer end first, no move when the pen is there, short gaps drawn;
//   2 as 1, one pass per pen;
//   3 as 2, with a queue of 100 vectors: the next drawn continues exactly where the pen stands,
//     else the oldest;
//   4 as 3 but the nearest (|dx| + |dy|) with a give-up rule;
//   5, 6 as 4 after the merge store (5 horizontal and vertical only, 6 every direction).
#include <cstdint>

namespace tracery {

inline constexpr int kVectorQueueSize = 100;
inline constexpr int kGiveUpChoices = 300;
inline constexpr int kGiveUpScanPosition = 30;

extern int g_optimisation_level;
extern std::int32_t g_pen_up_threshold;  // gaps up to this (|dx| + |dy|) are drawn
// The device's colour-to-pen table: count, then one pen per colour.
extern std::int32_t g_pen_table_count;
extern std::uint8_t g_pen_table[256];
extern int g_pass_pen;       // the pen of this pass (-1 none yet)
extern int g_next_pass_pen;  // the first pen met that belongs to a later pass (-1 none)
extern std::uint8_t g_pending_pens[256];  // 1 for each pen still to plot
extern int g_driver_status;  // the last driver result; -1 stops the plot
extern int g_plot_stop;      // the engine's stop flag

// The device vector hook of the plot engine: 0 plotted or dropped, 1 for a later pass, -1 stop.
// The colour is g_draw_colour; a negative colour only selects no pen.
int plot_vector_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
// One vector into the ordering of the current level: -1 on failure.
int order_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
// Draws one queued vector: g_driver_status.
int output_next_queued_vector();
// Draws every queued vector (after each pass).
int drain_vector_queue();
int queued_vector_count();
void reset_vector_queue();
// At the start of each pass: the pen position is unknown.
void begin_pen_pass();
// At the start of each plot: the last colour seen is forgotten.
void begin_pen_plot();
void mark_pen_position_unknown();

void reset_pen_ordering_state();

}  // namespace tracery
