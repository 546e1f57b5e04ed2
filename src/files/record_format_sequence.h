#pragma once
// The entity-sequence checker of a recovering drawing load: a table-driven state machine over
// the entities of one owner (a space, or a block definition), which finds what breaks the
// rules of the sequences (a polyline whose vertices follow needs at least two vertices and a
// sequence end; a block reference whose attributes follow needs its sequence end; a block
// definition is framed by a block begin and a block end) and repairs it from one table: it
// inserts vertices, sequence ends, polyline headers and block markers, or drops an entity that
// cannot be placed.
//
// The machine's matrix has a row per state and a column per token; a cell is the next state,
// or a tagged state (kRepairTag) that sends the pair (token, state) to the repair table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/status.h"

namespace tracery {

inline constexpr int32_t kRepairTag = 0x70000000;
inline constexpr int kGrammarStates = 14;
inline constexpr int kGrammarTokens = 29;
inline constexpr int kTokenEnd = 28;         // fed after the last entity of an owner
inline constexpr int kStateFinal = 13;
inline constexpr int kStateSpace = 0;
inline constexpr int kStateBlockStart = 12;  // a definition waits for its block begin
// Status of an entity that the repair drops.
inline constexpr Status StatusEntityDropped = 191;

class IntMatrix {
 public:
  IntMatrix() = default;
  IntMatrix(int rows, int columns);
  void set(int row, int column, int32_t value) { cells_[static_cast<size_t>(row) * columns_ + column] = value; }
  int32_t get(int row, int column) const { return cells_[static_cast<size_t>(row) * columns_ + column]; }
  bool rowOk(int32_t value) const { return value >= 0 && value < rows_; }
  bool columnOk(int32_t value) const { return value >= 0 && value < columns_; }
  void clear();
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<int32_t> cells_;
};

// 1 and stored when from, the token and the untagged target are in range; else 0.
int set_transition(IntMatrix& matrix, int from, int token, int32_t to);
// Row from: tokens 1, 2, 3 ... take the values until the terminator 999 (1), or 0 at the first
// value that does not fit.
int set_row_from_token_1(IntMatrix& matrix, int from, const int32_t* values);
// Fills the recovery grammar (14 states by 29 tokens); 0 when the matrix is too small.
int build_recovery_grammar(IntMatrix& matrix);

class SequenceStateMachine {
 public:
  explicit SequenceStateMachine(const IntMatrix& matrix) : matrix_(matrix) {}
  int setState(int32_t state);
  // 0 when the token is outside the columns; else the state becomes the cell and 1.
  int advance(int token);
  int32_t state() const { return state_; }
  void reset() { state_ = -1; }

 private:
  const IntMatrix& matrix_;
  int32_t state_ = -1;
};

// The token of a core entity type with its sub-entities-follow word, -1 when none.
int entity_token(int type, int follow);

struct RepairEntry {
  int8_t token;
  int8_t state;
  int8_t next;
  int8_t action;
};
// The repair table; the entry of (token, state), null when none.
const RepairEntry* find_repair(int token, int state);
int repair_table_size();

// Repair actions.
enum RepairAction : int {
  kRepairTwoVerticesAndEnd = 1,
  kRepairVertexAndEnd = 2,
  kRepairSequenceEnd = 3,
  kRepairBlockBegin = 4,
  kRepairBlockEnd = 5,
  kRepairDrop = 6,
  kRepairBlockBeginAndEnd = 7,
  kRepairTwoVertices = 8,
  kRepairVertex = 9,
  kRepairPolyline = 10,
  kRepairEndAndPolyline = 11,
};

// What a repair inserts, handed to the sink before the entity read.
struct InsertedEntity {
  int16_t type = 0;           // 20 vertex, 17 sequence end, 12 block begin, 13 block end, 19 polyline
  uint8_t polyline_flags = 0;  // a polyline header: the kind that matches the vertex
  uint8_t vertex_flags = 0;    // a vertex: the kind that matches the open polyline
};

// The receiver of a checked sequence. insert gives it an entity a repair made; a non-zero status
// stops the repair.
class SequenceSink {
 public:
  virtual ~SequenceSink() = default;
  virtual Status insert(const InsertedEntity& entity) = 0;
};

// Vertex flags of a vertex that matches a polyline of the flags, and polyline flags of a header
// that matches a vertex of the flags.
uint8_t vertex_flags_for_polyline(uint8_t polyline_flags);
uint8_t polyline_flags_for_vertex(uint8_t vertex_flags);

// Checks one owner's entities as they come. For each entity: feed its type and follow word (and
// its polyline or vertex flags, to match what a repair inserts); 0 take it, StatusEntityDropped
// drop it, StatusRecoveryFailed (61) when it can be neither placed nor repaired. finish feeds the
// end token and repairs a missing end.
class SequenceChecker {
 public:
  SequenceChecker(const IntMatrix& grammar, SequenceSink* sink, bool block_definition);
  Status feed(int type, int follow, uint8_t polyline_flags, uint8_t vertex_flags);
  Status finish();
  int32_t state() const { return machine_.state(); }

 private:
  Status repair(int token, int state, uint8_t vertex_flags);
  Status run(int action, uint8_t vertex_flags);
  SequenceStateMachine machine_;
  SequenceSink* sink_;
  uint8_t open_polyline_flags_ = 0;
};

}  // namespace tracery
