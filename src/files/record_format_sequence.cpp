// The entity-sequence checker: the recovery grammar, the token table, the repair table and the
// repair actions.
#include "files/record_format_sequence.h"

#include <array>

#include "foundation/base_services.h"

namespace tracery {

IntMatrix::IntMatrix(int rows, int columns)
    : rows_(rows > 0 ? rows : 0), columns_(columns > 0 ? columns : 0),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), 0) {}

void IntMatrix::clear() {
  rows_ = 0;
  columns_ = 0;
  cells_.clear();
}

int set_transition(IntMatrix& matrix, int from, int token, int32_t to) {
  const int32_t untagged = (to & kRepairTag) ? (to ^ kRepairTag) : to;
  if (!matrix.rowOk(from) || !matrix.columnOk(token) || !matrix.rowOk(untagged)) return 0;
  matrix.set(from, token, to);
  return 1;
}

int set_row_from_token_1(IntMatrix& matrix, int from, const int32_t* values) {
  for (int token = 1;; ++token) {
    if (values[token - 1] == 999) return 1;
    if (!set_transition(matrix, from, token, values[token - 1])) return 0;
  }
}

namespace {

constexpr int32_t R(int state) { return kRepairTag + state; }

// A row: the default cell for tokens 1..28 with the exceptions put in.
struct RowSpec {
  int32_t fallback;
  std::array<std::pair<int, int32_t>, 11> exceptions;
  int count;
};

constexpr RowSpec kRows[kGrammarStates] = {
    {0, {{{12, R(0)}, {13, R(0)}, {15, 8}, {17, R(0)}, {18, R(0)}, {20, 1}, {21, R(0)}, {28, 13}}}, 8},
    {R(1), {{{21, 2}}}, 1},
    {R(2), {{{21, 3}}}, 1},
    {R(3), {{{18, 0}, {21, 3}}}, 2},
    {4,
     {{{12, R(4)}, {13, 13}, {15, 10}, {17, R(4)}, {18, R(4)}, {19, R(4)}, {20, 5}, {21, R(4)}, {26, R(4)}, {27, R(4)},
       {28, R(4)}}},
     11},
    {R(5), {{{21, 6}}}, 1},
    {R(6), {{{21, 7}}}, 1},
    {R(7), {{{18, 4}, {21, 7}}}, 2},
    {R(8), {{{17, 9}, {18, 0}}}, 2},
    {R(9), {{{17, 9}, {18, 0}}}, 2},
    {R(10), {{{17, 11}, {18, 4}}}, 2},
    {R(11), {{{17, 11}, {18, 4}}}, 2},
    {R(12), {{{12, 4}}}, 1},
    {R(13), {{{28, 13}}}, 1},
};

constexpr int32_t grammar_cell(int state, int token) {
  const RowSpec& row = kRows[state];
  for (int i = 0; i < row.count; ++i)
    if (row.exceptions[i].first == token) return row.exceptions[i].second;
  return row.fallback;
}

}  // namespace

int build_recovery_grammar(IntMatrix& matrix) {
  // Row 0 first takes tokens 1..6 as states 1..6 and is then written whole; only the second
  // write counts, as for every row.
  const int32_t first_row[] = {1, 2, 3, 4, 5, 6, 999};
  if (!set_row_from_token_1(matrix, 0, first_row)) return 0;
  for (int state = 0; state < kGrammarStates; ++state) {
    int32_t values[kGrammarTokens];
    for (int token = 1; token < kGrammarTokens; ++token) values[token - 1] = grammar_cell(state, token);
    values[kGrammarTokens - 1] = 999;
    if (!set_row_from_token_1(matrix, state, values)) return 0;
  }
  return 1;
}

int SequenceStateMachine::setState(int32_t state) {
  if (!matrix_.rowOk(state)) return 0;
  state_ = state;
  return 1;
}

int SequenceStateMachine::advance(int token) {
  if (!matrix_.columnOk(token) || !matrix_.rowOk(state_)) return 0;
  state_ = matrix_.get(state_, token);
  return 1;
}

// ---- Tokens --------------------------------------------------------------------------------

namespace {

struct TokenPair {
  int16_t type;
  int16_t follow;
  int16_t token;
};

// Stand-alone entities have their own tokens 1..10; 12 and 13 are the block markers, 14 and 15
// a block reference without and with attributes, 16 an attribute definition, 17 an attribute,
// 18 a sequence end, 19 and 20 a polyline without and with vertices, 21 a vertex, 26 a viewport
// and 27 an entity of a class outside the built-in set (neither belongs in a block definition).
constexpr TokenPair kTokenPairs[28] = {
    {1, 0, 1},   {2, 0, 2},   {3, 0, 3},   {4, 0, 4},   {7, 0, 5},   {8, 0, 6},   {9, 0, 7},
    {11, 0, 8},  {22, 0, 9},  {23, 0, 10}, {12, 0, 12}, {12, 1, 12}, {13, 0, 13}, {13, 1, 13},
    {14, 0, 14}, {14, 1, 15}, {15, 0, 16}, {16, 0, 17}, {16, 1, 17}, {17, 0, 18}, {17, 1, 18},
    {19, 0, 19}, {19, 1, 20}, {20, 0, 21}, {20, 1, 21}, {24, 0, 26}, {26, 0, 27}, {26, 1, 27},
};

}  // namespace

int entity_token(int type, int follow) {
  for (const TokenPair& pair : kTokenPairs)
    if (pair.type == type && pair.follow == (follow ? 1 : 0)) return pair.token;
  return -1;
}

// ---- Repair table --------------------------------------------------------------------------

namespace {

constexpr bool is_tagged(int32_t cell) { return (cell & kRepairTag) != 0; }
constexpr int untagged(int32_t cell) { return is_tagged(cell) ? (cell ^ kRepairTag) : cell; }

// The level a state belongs to: 0 the entities of a space, 4 a block definition.
constexpr int level_of(int state) { return (state <= 3 || state == 8 || state == 9) ? 0 : (state == 13 ? 13 : 4); }

// Where an entity of the token stands once the open sequence is closed at the level.
constexpr int after_close(int level, int token) {
  if (token == kTokenEnd) return level == 0 ? kStateFinal : 4;
  const int32_t cell = grammar_cell(level, token);
  return is_tagged(cell) ? level : cell;
}

constexpr RepairEntry entry_for(int token, int state) {
  const int level = level_of(state);
  const auto e = [&](int next, int action) {
    return RepairEntry{static_cast<int8_t>(token), static_cast<int8_t>(state), static_cast<int8_t>(next),
                       static_cast<int8_t>(action)};
  };
  switch (state) {
    case 0:
      return token == 21 ? e(2, kRepairPolyline) : e(0, kRepairDrop);
    case 4:
      if (token == 21) return e(6, kRepairPolyline);
      if (token == kTokenEnd) return e(kStateFinal, kRepairBlockEnd);
      return e(4, kRepairDrop);
    case 1: case 2: case 3: case 5: case 6: case 7: {
      const int counted = (state == 1 || state == 5) ? 0 : (state == 2 || state == 6) ? 1 : 2;
      const int close = counted == 0 ? kRepairTwoVerticesAndEnd : counted == 1 ? kRepairVertexAndEnd : kRepairSequenceEnd;
      if (token == 18) return e(level, counted == 0 ? kRepairTwoVertices : kRepairVertex);
      if (token == 13 && level == 4) return e(kStateFinal, close);
      if (token == 12 || token == 13 || token == 17) return e(state, kRepairDrop);
      return e(after_close(level, token), close);
    }
    case 8: case 9: case 10: case 11:
      if (token == 13 && level == 4) return e(kStateFinal, kRepairSequenceEnd);
      if (token == 21) return e(level == 0 ? 2 : 6, kRepairEndAndPolyline);
      if (token == 12 || token == 13) return e(state, kRepairDrop);
      return e(after_close(level, token), kRepairSequenceEnd);
    case 12:
      if (token == 13) return e(kStateFinal, kRepairBlockBegin);
      if (token == kTokenEnd) return e(kStateFinal, kRepairBlockBeginAndEnd);
      if (token == 17 || token == 18 || token == 21) return e(12, kRepairDrop);
      return e(after_close(4, token), kRepairBlockBegin);
    default:
      return e(kStateFinal, kRepairDrop);
  }
}

// The tokens the pair table gives, and the end token.
constexpr int kUsedTokens[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 26, 27, 28};

constexpr int count_repairs() {
  int n = 0;
  for (int state = 0; state < kGrammarStates; ++state)
    for (int token : kUsedTokens)
      if (is_tagged(grammar_cell(state, token))) ++n;
  return n;
}

constexpr int kRepairCount = count_repairs();

// One entry for every tagged cell that a token of the pair table can reach, in state order.
constexpr std::array<RepairEntry, kRepairCount> make_repairs() {
  std::array<RepairEntry, kRepairCount> out{};
  int n = 0;
  for (int state = 0; state < kGrammarStates; ++state)
    for (int token : kUsedTokens)
      if (is_tagged(grammar_cell(state, token))) out[n++] = entry_for(token, state);
  return out;
}

constexpr std::array<RepairEntry, kRepairCount> kRepairTable = make_repairs();

}  // namespace

const RepairEntry* find_repair(int token, int state) {
  for (const RepairEntry& entry : kRepairTable)
    if (entry.token == token && entry.state == state) return &entry;
  return nullptr;
}

int repair_table_size() { return kRepairCount; }

uint8_t vertex_flags_for_polyline(uint8_t polyline_flags) {
  if (polyline_flags & 0x40) return 0xC0;
  if (polyline_flags & 0x10) return 0x40;
  if (polyline_flags & 0x08) return 0x20;
  return 0;
}

uint8_t polyline_flags_for_vertex(uint8_t vertex_flags) {
  if (vertex_flags & 0x80) return 0x40;
  if (vertex_flags & 0x40) return 0x10;
  if (vertex_flags & 0x20) return 0x08;
  return 0;
}

// ---- Checker -------------------------------------------------------------------------------

SequenceChecker::SequenceChecker(const IntMatrix& grammar, SequenceSink* sink, bool block_definition)
    : machine_(grammar), sink_(sink) {
  machine_.setState(block_definition ? kStateBlockStart : kStateSpace);
}

Status SequenceChecker::feed(int type, int follow, uint8_t polyline_flags, uint8_t vertex_flags) {
  const int token = entity_token(type, follow);
  if (token < 0) return StatusRecoveryFailed;
  if (!machine_.advance(token)) return StatusRecoveryFailed;
  Status status = StatusOk;
  // A repair closes the sequence that was open before this entity, so it sees that polyline's
  // flags; a polyline that is kept opens its own afterwards.
  if (is_tagged(machine_.state())) status = repair(token, untagged(machine_.state()), vertex_flags);
  if (status == StatusOk && token == 20) open_polyline_flags_ = polyline_flags;
  return status;
}

Status SequenceChecker::finish() {
  // A repair of the end may leave a level still open (a polyline inside a definition needs its
  // sequence end and then the block end); each pass closes one.
  for (int pass = 0; pass < 3 && machine_.state() != kStateFinal; ++pass) {
    if (!machine_.advance(kTokenEnd)) return StatusRecoveryFailed;
    if (is_tagged(machine_.state())) {
      const Status status = repair(kTokenEnd, untagged(machine_.state()), 0);
      if (status != StatusOk) return status;
    }
  }
  return machine_.state() == kStateFinal ? StatusOk : StatusRecoveryFailed;
}

Status SequenceChecker::repair(int token, int state, uint8_t vertex_flags) {
  const RepairEntry* entry = find_repair(token, state);
  if (!entry) return StatusRecoveryFailed;
  const Status status = run(entry->action, vertex_flags);
  if (status != StatusOk && status != StatusEntityDropped) return status;
  if (!machine_.setState(entry->next)) return StatusRecoveryFailed;
  return status;
}

Status SequenceChecker::run(int action, uint8_t vertex_flags) {
  InsertedEntity vertex;
  vertex.type = 20;
  vertex.vertex_flags = vertex_flags_for_polyline(open_polyline_flags_);
  InsertedEntity end;
  end.type = 17;
  InsertedEntity begin;
  begin.type = 12;
  InsertedEntity block_end;
  block_end.type = 13;
  InsertedEntity polyline;
  polyline.type = 19;
  polyline.polyline_flags = polyline_flags_for_vertex(vertex_flags);
  std::vector<const InsertedEntity*> chain;
  switch (action) {
    case kRepairTwoVerticesAndEnd: chain = {&vertex, &vertex, &end}; break;
    case kRepairVertexAndEnd: chain = {&vertex, &end}; break;
    case kRepairSequenceEnd: chain = {&end}; break;
    case kRepairBlockBegin: chain = {&begin}; break;
    case kRepairBlockEnd: chain = {&block_end}; break;
    case kRepairDrop: return StatusEntityDropped;
    case kRepairBlockBeginAndEnd: chain = {&begin, &block_end}; break;
    case kRepairTwoVertices: chain = {&vertex, &vertex}; break;
    case kRepairVertex: chain = {&vertex}; break;
    case kRepairPolyline: chain = {&polyline}; break;
    case kRepairEndAndPolyline: chain = {&end, &polyline}; break;
    default: return StatusRecoveryFailed;
  }
  for (const InsertedEntity* inserted : chain) {
    const Status status = sink_->insert(*inserted);
    if (status != StatusOk) return status;
  }
  if (action == kRepairPolyline || action == kRepairEndAndPolyline) open_polyline_flags_ = polyline.polyline_flags;
  return StatusOk;
}

}  // namespace tracery
