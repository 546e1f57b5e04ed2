// The entity-sequence checker: the recovery grammar, the token and repair tables, and the
// repairs it makes on sequences of entities.
#include "files/record_format_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracery {
namespace {

// Records what the checker inserts and what it keeps or drops, as one line of type numbers.
class RecordingSink : public SequenceSink {
 public:
  // Logs before the status is decided, so a refused insert still leaves its mark. Only vertices
  // and polylines carry a suffix, their flags in decimal: a vertex inserted with 0x20 reads
  // "+20/32".
  Status insert(const InsertedEntity& entity) override {
    log += "+" + std::to_string(entity.type);
    if (entity.type == 20) log += "/" + std::to_string(entity.vertex_flags);
    if (entity.type == 19) log += "/" + std::to_string(entity.polyline_flags);
    log += " ";
    return fail_inserts ? StatusOutOfMemory : StatusOk;
  }
  std::string log;
  bool fail_inserts = false;
};

// One call of feed, with its arguments in order. The polyline flags matter on type 19 and the
// vertex flags on type 20; the cases leave them 0 elsewhere.
struct Fed {
  int type;
  int follow;
  uint8_t polyline_flags;
  uint8_t vertex_flags;
};

class SequenceCheckerTest : public ::testing::Test {
 protected:
  // The fixture is made anew for each test, so a test may change cells of its grammar without
  // touching the others. A failed build ends the test before its body runs.
  void SetUp() override { ASSERT_EQ(build_recovery_grammar(grammar_), 1); }
  // Feeds the entities and the end; the log shows inserted entities (+type), kept (type) and
  // dropped ones (-type).
  std::string run(bool block, const std::vector<Fed>& entities, Status* end_status = nullptr) {
    RecordingSink sink;
    SequenceChecker checker(grammar_, &sink, block);
    for (const Fed& e : entities) {
      // Inserts reach the sink during this call and the entity's own number is added after it, so
      // a repair stands in front of the entity that caused it: "+17 1".
      const Status status = checker.feed(e.type, e.follow, e.polyline_flags, e.vertex_flags);
      if (status == StatusOk) sink.log += std::to_string(e.type) + " ";
      else if (status == StatusEntityDropped) sink.log += "-" + std::to_string(e.type) + " ";
      else sink.log += "!" + std::to_string(status) + " ";
    }
    const Status status = checker.finish();
    if (end_status) *end_status = status;
    // Binds only when finish succeeds, and then the checker must rest in the final state. After a
    // failure the state is compared with itself, which passes.
    EXPECT_EQ(checker.state(), status == StatusOk ? kStateFinal : checker.state());
    return sink.log;
  }
  IntMatrix grammar_{kGrammarStates, kGrammarTokens};
};

TEST_F(SequenceCheckerTest, GrammarCellsFollowTheRowsAndATooSmallMatrixIsRefused) {
  struct Cell {
    int state, token;
    int32_t cell;
  };
  // Columns are tokens, not entity types: a vertex is type 20 but token 21. A plain cell is the
  // next state, a tagged one calls for a repair. A polyline with two vertices goes 0 to 1 on token
  // 20, to 2 and 3 on two tokens 21, and back to 0 on token 18. States 1 and 2 do not accept the
  // sequence end, hence the two vertices a polyline must have.
  const Cell cells[] = {
      {0, 1, 0},  {0, 20, 1},  {0, 15, 8},   {0, 28, 13}, {0, 18, kRepairTag + 0}, {0, 21, kRepairTag + 0},
      {1, 21, 2}, {1, 18, kRepairTag + 1}, {2, 21, 3}, {3, 18, 0}, {3, 1, kRepairTag + 3}, {4, 13, 13},
      {4, 19, kRepairTag + 4}, {7, 18, 4}, {8, 17, 9}, {9, 18, 0}, {10, 18, 4}, {12, 12, 4},
      {12, 1, kRepairTag + 12}, {13, 28, 13}, {13, 1, kRepairTag + 13}, {5, 0, 0},
  };
  for (const Cell& c : cells) EXPECT_EQ(grammar_.get(c.state, c.token), c.cell) << c.state << "," << c.token;
  // One row short here and one column short below, so each dimension is tested by itself.
  IntMatrix small(kGrammarStates - 1, kGrammarTokens);
  EXPECT_EQ(build_recovery_grammar(small), 0);
  IntMatrix narrow(kGrammarStates, kGrammarTokens - 1);
  EXPECT_EQ(build_recovery_grammar(narrow), 0);
  // State 14 is refused behind the tag and 13 is accepted, which fixes the bound on both sides;
  // token 29 is refused even with a valid state.
  EXPECT_EQ(set_transition(grammar_, 0, 1, kRepairTag + 14), 0);
  EXPECT_EQ(set_transition(grammar_, 0, 29, 0), 0);
  EXPECT_EQ(set_transition(grammar_, 0, 1, kRepairTag + 13), 1);
}

TEST_F(SequenceCheckerTest, EveryTaggedCellThatATokenReachesHasARepairEntry) {
  const int types[] = {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 20, 22, 23, 24, 26};
  std::vector<int> tokens;
  for (int type : types)
    for (int follow : {0, 1}) {
      const int token = entity_token(type, follow);
      // A pair without a token gives -1, as a line with follow 1 does, and must not be used as a
      // column below.
      if (token >= 0) tokens.push_back(token);
    }
  // The end of the sequence comes from no entity type, so its token is added by hand.
  tokens.push_back(kTokenEnd);
  int tagged = 0;
  for (int state = 0; state < kGrammarStates; ++state)
    for (int token : tokens) {
      const int32_t cell = grammar_.get(state, token);
      if (!(cell & kRepairTag)) continue;
      ++tagged;
      const RepairEntry* entry = find_repair(token, state);
      ASSERT_NE(entry, nullptr) << token << " in " << state;
      EXPECT_GE(entry->action, 1);
      EXPECT_LE(entry->action, 11);
      // The entry's next state must itself be a row of the grammar, or the lookup after the repair
      // would leave the matrix.
      EXPECT_TRUE(grammar_.rowOk(entry->next));
    }
  // Without a tagged cell the checks in the loop would never run and the test would pass on
  // nothing.
  EXPECT_GT(tagged, 0);
  EXPECT_EQ(find_repair(1, 0), nullptr);  // a line stands alone: no repair is looked up
  // The pair table: the rule tokens, and none for a type outside it.
  EXPECT_EQ(entity_token(19, 1), 20);
  EXPECT_EQ(entity_token(20, 0), 21);
  EXPECT_EQ(entity_token(17, 0), 18);
  EXPECT_EQ(entity_token(14, 1), 15);
  EXPECT_EQ(entity_token(16, 0), 17);
  EXPECT_EQ(entity_token(12, 0), 12);
  EXPECT_EQ(entity_token(13, 0), 13);
  EXPECT_EQ(entity_token(1, 1), -1);
  EXPECT_EQ(entity_token(18, 0), -1);
}

TEST_F(SequenceCheckerTest, RepairsFollowTheTable) {
  struct Case {
    const char* what;
    bool block;
    std::vector<Fed> entities;
    const char* log;
  };
  // Inserted entities take flags that suit their neighbours: a polyline with 16 gets vertices with
  // 64, one with 8 gets 32, and a vertex with 0x20 gets a polyline with 8. One entity may need
  // several repairs: a vertex after an open reference first brings the sequence end, then a
  // polyline, and is then kept.
  const Case cases[] = {
      {"sound sequences pass untouched", false,
       {{1, 0, 0, 0}, {19, 1, 0, 0}, {20, 0, 0, 0}, {20, 0, 0, 0}, {17, 0, 0, 0}, {14, 1, 0, 0}, {16, 0, 0, 0},
        {17, 0, 0, 0}},
       "1 19 20 20 17 14 16 17 "},
      {"polyline without its sequence end", false,
       {{19, 1, 0, 0}, {20, 0, 0, 0}, {20, 0, 0, 0}, {1, 0, 0, 0}},
       "19 20 20 +17 1 "},
      {"polyline cut off by the end of the section", false, {{19, 1, 8, 0}, {20, 0, 0, 0x20}}, "19 20 +20/32 +17 "},
      {"polyline with no vertex before its end", false, {{19, 1, 16, 0}, {17, 0, 0, 0}}, "19 +20/64 +20/64 17 "},
      {"polyline with one vertex before its end", false, {{19, 1, 0, 0}, {20, 0, 0, 0}, {17, 0, 0, 0}},
       "19 20 +20/0 17 "},
      {"a new polyline closes the open one", false,
       {{19, 1, 64, 0}, {19, 1, 8, 0}, {20, 0, 0, 0x20}, {20, 0, 0, 0x20}, {17, 0, 0, 0}},
       "19 +20/192 +20/192 +17 19 20 20 17 "},
      {"vertex without its polyline", false, {{20, 0, 0, 0x20}, {20, 0, 0, 0x20}, {17, 0, 0, 0}},
       "+19/8 20 20 17 "},
      {"sequence end alone", false, {{1, 0, 0, 0}, {17, 0, 0, 0}, {1, 0, 0, 0}}, "1 -17 1 "},
      {"attribute without its reference", false, {{16, 0, 0, 0}, {3, 0, 0, 0}}, "-16 3 "},
      {"block markers among the entities", false, {{12, 0, 0, 0}, {13, 0, 0, 0}}, "-12 -13 "},
      {"reference whose attributes lack their end", false, {{14, 1, 0, 0}, {16, 0, 0, 0}, {1, 0, 0, 0}},
       "14 16 +17 1 "},
      {"vertex right after the attributes", false, {{14, 1, 0, 0}, {20, 0, 0, 0x40}, {20, 0, 0, 0x40}, {17, 0, 0, 0}},
       "14 +17 +19/16 20 20 17 "},
      {"sound definition", true, {{12, 0, 0, 0}, {1, 0, 0, 0}, {13, 0, 0, 0}}, "12 1 13 "},
      {"definition without its block begin", true, {{1, 0, 0, 0}, {13, 0, 0, 0}}, "+12 1 13 "},
      {"definition without its block end", true, {{12, 0, 0, 0}, {1, 0, 0, 0}}, "12 1 +13 "},
      {"empty definition", true, {}, "+12 +13 "},
      {"polyline left open at the end of a definition", true,
       {{12, 0, 0, 0}, {19, 1, 0, 0}, {20, 0, 0, 0}, {20, 0, 0, 0}},
       "12 19 20 20 +17 +13 "},
      {"polyline left open at the block end", true, {{12, 0, 0, 0}, {19, 1, 0, 0}, {13, 0, 0, 0}},
       "12 19 +20/0 +20/0 +17 13 "},
      {"viewport and a second block begin inside a definition", true,
       {{12, 0, 0, 0}, {24, 0, 0, 0}, {12, 0, 0, 0}, {13, 0, 0, 0}},
       "12 -24 -12 13 "},
      {"entity after the block end", true, {{12, 0, 0, 0}, {13, 0, 0, 0}, {1, 0, 0, 0}}, "12 13 -1 "},
  };
  for (const Case& c : cases) {
    Status end = -1;
    EXPECT_EQ(run(c.block, c.entities, &end), c.log) << c.what;
    // Dropped and inserted entities do not spoil the end: every case, however damaged, must finish
    // with success.
    EXPECT_EQ(end, StatusOk) << c.what;
  }
}

TEST_F(SequenceCheckerTest, AnEntityWithNoTokenOrAFailedInsertStopsTheOwner) {
  RecordingSink sink;
  SequenceChecker checker(grammar_, &sink, false);
  EXPECT_EQ(checker.feed(1, 0, 0, 0), StatusOk);
  EXPECT_EQ(checker.feed(18, 0, 0, 0), StatusRecoveryFailed);  // a jump record is never an entity
  EXPECT_EQ(checker.feed(99, 0, 0, 0), StatusRecoveryFailed);
  RecordingSink failing;
  failing.fail_inserts = true;
  // The checker must be in block mode: a line coming first there needs a block begin inserted,
  // which this sink refuses. Outside a block the line would be kept and the sink never called.
  SequenceChecker broken(grammar_, &failing, true);
  EXPECT_EQ(broken.feed(1, 0, 0, 0), StatusOutOfMemory);
}

}  // namespace
}  // namespace tracery
