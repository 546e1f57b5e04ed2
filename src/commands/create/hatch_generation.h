#pragma once
// Hatch line generation: every line of every family of the pattern table is crossed with the
// boundary pieces, the crossings are sorted along the line, touching pairs cancelled, the rest
// paired by the hatch style (0 alternating, 1 outermost, 2 whole), and the spans cut into the
// family's dashes. The spans are written as one unnamed block with a reference at the origin,
// or as separate lines, the first of which (or the reference) carries the hatch's extended data.
//
// The geometric part works on pieces already in the hatch frame (the normal frame): straight
// pieces, arcs and circles, each with the ordinal of the boundary entity it came from. A piece
// of an opaque entity (the margin box of a text) stops the lines like any other but its
// crossings are never cancelled as touches.
#include <cstdint>
#include <vector>

#include "commands/create/hatch_patterns.h"
#include "platform/object_id.h"

namespace tracery {

struct TempList;
struct EdgeLoop;

// Mode bits of hatch_command, ask_hatch_pattern and generate_hatch.
inline constexpr int kHatchInteractive = 0x1;
inline constexpr int kHatchQuiet = 0x2;
inline constexpr int kHatchBoundarySupplied = 0x4;
inline constexpr int kHatchRecordSeed = 0x40;
inline constexpr int kHatchNotAssociative = 0x80;
inline constexpr int kHatchNoUndoRecord = 0x1000;

// The tolerance is one pixel of the current view times this factor.
inline constexpr double kHatchToleranceFactor = 1e-3;
// A generation that would write more pieces than this is refused as too dense: nothing is
// written (a pattern of tiny dashes over a large area would exhaust memory).
inline constexpr size_t kMaxHatchPieces = 2000000;
// ... and one that would run more lines than this.
inline constexpr long long kMaxHatchLines = 1000000;

struct HatchPiece {
  // kObject: an object-model entity that crosses the lines itself (HatchObjectServices).
  enum Kind : uint8_t { kSegment = 0, kArc = 1, kCircle = 2, kObject = 3 };
  Kind kind = kSegment;
  int32_t ordinal = 0;  // of the boundary entity, from 1
  bool opaque = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // ends; an arc's start and end points
  double cx = 0, cy = 0, radius = 0;
  double start_angle = 0, end_angle = 0;  // counterclockwise, radians
  ObjectId object;                        // kObject
};

struct HatchSpan {
  double x1, y1, x2, y2;
};

// One crossing of a hatch line with the boundary.
struct HatchCrossing {
  double x = 0, y = 0;
  double key = 0;
  int32_t marker = 0;  // -ordinal: an end of a piece lying on the line; +ordinal: opaque entity
  int16_t side = 0;    // 1 the boundary goes on on the positive side, 2 the negative, 3 it crosses
};

// What the hatch asks of the object-model entities (core type 26) of a boundary. Each default
// answers "unsupported" (-1), so that such an entity bounds nothing until its class serves it.
// Kinds: 3, 4 and 8 cross the lines themselves; 7 is an opaque box of four corners.
inline constexpr int kObjectServiceUnsupported = -1;
using HatchCrossingSink = void (*)(void* context, double x, double y, int16_t side);
struct HatchObjectServices {
  int (*kind)(ObjectId object);
  // The crossings of the line n.X + c = 0 with the entity, each handed to the sink with its side
  // code: 0, or unsupported.
  int (*crossings)(ObjectId object, double nx, double ny, double c, HatchCrossingSink sink, void* context);
  // Two opposite corners of its extents in the hatch frame: 0, or unsupported.
  int (*extents)(ObjectId object, double low[2], double high[2]);
};
extern HatchObjectServices g_hatch_object_services;
// Installs the services (null restores the defaults).
void set_hatch_object_services(const HatchObjectServices* services);

// Results of generate_hatch_spans.
inline constexpr int kHatchSpansDone = 0;
inline constexpr int kHatchSpansCancelled = 1;
inline constexpr int kHatchSpansTooDense = 2;
inline constexpr int kHatchSpansNoBoundary = 3;

// The crossings of the line n.X + c = 0 (n a unit normal) with one piece, appended.
void cross_hatch_piece(const HatchPiece& piece, double nx, double ny, double c, double tolerance,
                       std::vector<HatchCrossing>* out);
// Sorts the crossings and cancels touching pairs: what is left, in order.
void cancel_touching_crossings(std::vector<HatchCrossing>* crossings, double tolerance);
// The pairs (i, j) of the remaining crossings that the style keeps as spans.
void pair_hatch_crossings(const std::vector<HatchCrossing>& crossings, int style,
                          std::vector<std::pair<int, int>>* spans);

// All spans of the table's families over the pieces, dashed: kHatchSpans... The cancel poll
// (may be null) is asked after every line.
int generate_hatch_spans(const std::vector<HatchPiece>& pieces, const HatchPatternTable& table, int style,
                         double tolerance, std::vector<HatchSpan>* out, int (*cancel_poll)());

// The pieces of the entities of the set, in the hatch frame: 1 when an entity that can bound an
// area was found (lines, arcs, circles, polylines), else 0.
int collect_hatch_boundary(TempList* set, std::vector<HatchPiece>* out);
// The tolerance of the current view.
double hatch_tolerance();
// A closed loop (in the hatch frame) that the next generation bounds the lines with besides
// the entities of the previous selection, each of its segments a piece of its own (a rebuild
// hatches the loops it traced without making entities of them). The generation takes the loops
// and empties the list; clearing drops them unused.
void add_hatch_boundary_loop(const EdgeLoop* loop);
void clear_hatch_boundary_loops();

// Generates the hatch of g_hatch_pattern_table over the previous selection: the id of the
// reference (or the first line), or null when nothing was written or it was cancelled.
ObjectId generate_hatch(int mode);
// 0, -1 boundary present but nothing hatched, -2 no usable boundary.
int last_hatch_status();
// The hatch the last generation made (null when it made none).
ObjectId last_generated_hatch();
// 1 when the entity carries the extended data of a hatch (the reference of a hatch's block).
int is_hatch_reference(ObjectId id);

// Draws the current pattern table into the dialog image being drawn, clipped to the rectangle
// (0, 0)..(width, height), each piece as a line of whole numbers in colour 1 through the sink
// (the dialog image by default). The number of lines drawn.
using PreviewLineSink = void (*)(int x1, int y1, int x2, int y2, int colour);
int draw_pattern_preview(int width, int height, PreviewLineSink sink = nullptr);

// The default object services and no status.
void reset_hatch_generation_state();

}  // namespace tracery
