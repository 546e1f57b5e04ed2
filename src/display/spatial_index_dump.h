#pragma once
// The report of the spatial index, for finding faults in it: DUMPINDEX prints, on the text
// screen, how many entities each skeleton leaf holds and the shape of each space's k-d tree
// (nodes, entities, depths, chain lengths), each count with the entities found in a node whose
// classification they do not match, and then, when asked, every node. Counting walks each
// node's chain and reports a broken link by assertion.
#include <cstdint>
#include <string>

#include "display/spatial_index.h"

namespace tracery {

// What one node's chain holds: its entities, and those misplaced by erasure, by a frozen layer
// and by their space (each entity counted in one kind at most).
struct NodeEntityCount {
  int entities = 0;
  int misplaced_erased = 0;
  int misplaced_frozen = 0;
  int misplaced_space = 0;
};
NodeEntityCount count_node_entities(const IndexNode* node);

// The report as text: the statistics, and every node when all_nodes is set (only the heading
// without a tree).
std::string index_tree_report(int all_nodes);
// One line for every node, in pre-order.
std::string index_node_lines();
// The messages of the report.
inline constexpr int kIndexDumpGroup = 408;
inline constexpr int kIndexAllNodesQuestionId = 7;

}  // namespace tracery
