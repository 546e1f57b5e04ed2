#pragma once
// The graphics an entity's record carries for a reader that cannot build the entity's class: the
// figures its drawing left, in world coordinates, so that the entity can still be shown and
// written as simple pieces. The block is a 4-byte length of the whole block, then one piece after
// another, each a kind byte and its points, every point three little-endian doubles (x, y, z):
//   kind 1, a line: 2 points;
//   kind 2, a face: a count byte (3 or 4), then that many corners.
// Reading checks every piece against the block's length: a damaged block gives no pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tracery {

inline constexpr std::uint8_t kRecordedLine = 1;
inline constexpr std::uint8_t kRecordedFace = 2;

struct RecordedPiece {
  std::uint8_t kind = 0;
  int count = 0;             // points used: 2 for a line, 3 or 4 for a face
  double points[4][3] = {};
};

// An empty block (its length field only), the pieces added to it, and its length field set.
void begin_recorded_graphics(std::vector<std::uint8_t>* block);
void add_recorded_line(std::vector<std::uint8_t>* block, const double start[3], const double end[3]);
// count 3 or 4 (others add nothing).
void add_recorded_face(std::vector<std::uint8_t>* block, const double (*corners)[3], int count);
void end_recorded_graphics(std::vector<std::uint8_t>* block);

// The pieces of a block: 0, or -1 when the block is damaged (a length that is not the block's,
// an unknown kind, a face count outside 3..4, a piece past the end, a coordinate that is not a
// finite number); out is empty then.
int read_recorded_graphics(const std::uint8_t* bytes, size_t size, std::vector<RecordedPiece>* out);

// What graphics are recorded into and replayed to: lines and faces in world coordinates.
class GraphicsRecorder {
 public:
  virtual ~GraphicsRecorder() = default;
  virtual void line(const double start[3], const double end[3]) = 0;
  // count 3 or 4.
  virtual void face(const double (*corners)[3], int count) = 0;
};

// The reference recorder: the pieces it is given, as a block of the form above.
class BlockGraphicsRecorder final : public GraphicsRecorder {
 public:
  BlockGraphicsRecorder() { begin_recorded_graphics(&block_); }
  void line(const double start[3], const double end[3]) override { add_recorded_line(&block_, start, end); }
  void face(const double (*corners)[3], int count) override { add_recorded_face(&block_, corners, count); }
  // The finished block (its length field set); the recorder starts a new one.
  std::vector<std::uint8_t> take();

 private:
  std::vector<std::uint8_t> block_;
};

// Replays every piece of a block to the recorder: 0, or -1 for a damaged block (nothing is
// replayed then: the whole block is checked first).
int replay_recorded_graphics(const std::uint8_t* bytes, size_t size, GraphicsRecorder* to);

}  // namespace tracery
