/*
 * Builds the text of the spatial index report from the tree under g_index_root. index_tree_report
 * picks one of two shapes: a single total when the index is one leaf, or else the erased leaf
 * followed by report_space for the model and then for the sheet. Entity numbers come from
 * count_node_entities, which walks a node's chain through the g_index_entity_access hooks and
 * checks the links on the way; without a load hook every count is zero. Node lists come from
 * subtree_nodes, so the k-d statistics and the per-node lines share one order.
 */
#include "display/spatial_index_dump.h"

#include <algorithm>
#include <map>
#include <vector>

#include "display/display_file_dump.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

// Same value as kIndexDumpGroup in the header; the two must change together, as must id 7 below
// and kIndexAllNodesQuestionId.
constexpr int kGroup = 408;
enum : int {
  kSingleLeafId = 2,
  kModelTitleId = 3,
  kPlanarAxesId = 4,
  kSpaceAxesId = 5,
  kSheetTitleId = 6,
  kAllNodesQuestionId = 7,
  kNodeLineId = 8,
  kMisplacedId = 9,
  kSpaceTotalId = 10,
  kGreatestDepthId = 11,
  kErasedLeafId = 12,
  kAxesLineId = 13,
  kFrozenLeafId = 14,
  kPendingLeafId = 15,
  kReservedBandId = 16,
  kTreeTitleId = 17,
  kTreeSizeId = 18,
  kDepthTitleId = 19,
  kAverageNodeDepthId = 20,
  kAverageEntityDepthId = 21,
  kEntityDepthId = 22,
  kNodeCountId = 23,
  kHeadingId = 27,
  kEntityDepthMoreId = 28,
  kNodeCountMoreId = 29,
};

std::string num(long v) { return std::to_string(v); }

std::string message(int id, std::initializer_list<std::string> args) { return dump_message(kGroup, id, args); }

// The misplaced counts of a count, only when one is not zero.
std::string misplaced_text(const NodeEntityCount& c) {
  if (!c.misplaced_erased && !c.misplaced_frozen && !c.misplaced_space) return "";
  return message(kMisplacedId, {num(c.misplaced_erased), num(c.misplaced_frozen),
                                num(c.misplaced_space)});
}

// The nodes of a subtree in pre-order.
std::vector<const IndexNode*> subtree_nodes(const IndexNode* top) {
  // An explicit stack instead of recursion, so a very deep tree cannot exhaust the call stack.
  std::vector<const IndexNode*> nodes, stack;
  if (top) stack.push_back(top);
  while (!stack.empty()) {
    const IndexNode* n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    // child[1] is pushed first so that child[0] is popped first; swapping the two lines would
    // break the pre-order.
    if (n->child[1]) stack.push_back(n->child[1]);
    if (n->child[0]) stack.push_back(n->child[0]);
  }
  return nodes;
}

// The node invariants; each broken one is reported by assertion.
void check_node(const IndexNode* n) {
  // An empty chain has neither end and a filled one has both; one null end alone means a
  // half-updated chain.
  TR_ASSERT(n->head.isNull() == n->tail.isNull());
  TR_ASSERT(n->parent != n && n->child[0] != n && n->child[1] != n);
  TR_ASSERT(n->axes <= 3);
  TR_ASSERT(n->side <= 1);
  TR_ASSERT(n->kind <= kNodeLeaf);
  if (n->parent) {
    // The parent must point back at this node from the very side the node claims.
    TR_ASSERT(n->parent->child[n->side] == n);
    TR_ASSERT(n->depth == n->parent->depth + 1);
  } else {
    TR_ASSERT(n->depth == 0);
  }
}

void add(NodeEntityCount* total, const NodeEntityCount& c) {
  total->entities += c.entities;
  total->misplaced_erased += c.misplaced_erased;
  total->misplaced_frozen += c.misplaced_frozen;
  total->misplaced_space += c.misplaced_space;
}

// The smallest, next smallest, second greatest and greatest keys of a map (each once).
std::vector<std::pair<int, int>> four_ends(const std::map<int, int>& m) {
  // A map iterates in ascending key order, so positions in this vector are ranks.
  std::vector<std::pair<int, int>> all(m.begin(), m.end());
  std::vector<std::pair<int, int>> out;
  for (size_t k : {size_t{0}, size_t{1}}) {
    if (k < all.size()) out.push_back(all[k]);
  }
  // Starting at 2 or later keeps short maps from repeating entries: 6 keys give positions 0, 1, 4,
  // 5; 3 keys give 0, 1, 2; a single key gives only position 0, as this loop then starts at the
  // end.
  for (size_t k = all.size() >= 2 ? std::max<size_t>(2, all.size() - 2) : all.size(); k < all.size(); ++k)
    out.push_back(all[k]);
  return out;
}

// Appends one space's section to out. The two counters are overwritten, not added to, so they hold
// this space alone after the call.
void report_space(int sheet, std::string* out, int* space_nodes, int* space_entities) {
  const std::string title = lookup_message(kGroup, sheet ? kSheetTitleId : kModelTitleId);
  *out += title + "\n" + std::string(title.size(), '-') + "\n";
  // The sheet is reported as planar whatever g_index_planar says; the flag matters for the model
  // only.
  const bool planar = sheet || g_index_planar;
  const std::string axes = lookup_message(kGroup, planar ? kPlanarAxesId : kSpaceAxesId);
  *out += message(kAxesLineId, {axes, num(sheet ? g_index_depth_sheet : g_index_depth_model)});
  // The space's digit is the third character of each path below, which keeps the leaves of the two
  // spaces apart.
  const char s = sheet ? '1' : '0';
  int nodes = 0, entities = 0;
  const struct {
    std::string path;
    int label;
  } leaves[] = {{std::string("01") + s, kFrozenLeafId},
                {std::string("00") + s + "1", kPendingLeafId},
                {std::string("00") + s + "01", kReservedBandId}};
  for (const auto& leaf : leaves) {
    const IndexNode* node = find_node_by_path(g_index_root, leaf.path.c_str());
    // A leaf that does not exist gets no line and is not counted as a node.
    if (!node) continue;
    const NodeEntityCount c = count_node_entities(node);
    *out += message(leaf.label, {num(c.entities), misplaced_text(c)});
    ++nodes;
    entities += c.entities;
  }
  // The k-d tree of the space.
  *out += lookup_message(kGroup, kTreeTitleId);
  const IndexNode* tree = find_node_by_path(g_index_root, (std::string("00") + s + "00").c_str());
  const std::vector<const IndexNode*> tree_nodes = subtree_nodes(tree);
  NodeEntityCount total;
  std::map<int, int> entities_at_depth, nodes_with_count;
  long depth_sum = 0, entity_depth_sum = 0;
  int greatest = 0;
  // Depths are stored from the root of the whole index; subtracting the depth of the k-d tree's
  // top makes that top depth 0 in the statistics.
  const int base = tree ? tree->depth : 0;
  for (const IndexNode* n : tree_nodes) {
    check_node(n);
    const NodeEntityCount c = count_node_entities(n);
    add(&total, c);
    const int depth = n->depth - base;
    greatest = std::max(greatest, depth);
    depth_sum += depth;
    // Weights each depth by the entities held there. A top node with 2 entities and two children
    // with 3 each give a node average of 2 / 3 = 0.67 but an entity average of 6 / 8 = 0.75.
    entity_depth_sum += static_cast<long>(c.entities) * depth;
    // Depths without entities get no key here, while the next map does count empty nodes, under
    // key 0.
    if (c.entities) entities_at_depth[depth] += c.entities;
    ++nodes_with_count[c.entities];
  }
  const int count = static_cast<int>(tree_nodes.size());
  *out += message(kTreeSizeId, {num(count), num(total.entities)});
  if (greatest >= 1) *out += message(kGreatestDepthId, {num(greatest)});
  if (const std::string m = misplaced_text(total); !m.empty()) *out += "    " + m + "\n";
  // Guards the division below: without a tree there are no nodes to average over.
  if (count) {
    *out += lookup_message(kGroup, kDepthTitleId);
    char average[32];
    format_text(average, sizeof average, "%.2f", static_cast<double>(depth_sum) / count);
    *out += message(kAverageNodeDepthId, {average});
    if (total.entities) {
      format_text(average, sizeof average, "%.2f", static_cast<double>(entity_depth_sum) / total.entities);
      *out += message(kAverageEntityDepthId, {average});
    }
  }
  if (total.entities) {
    // The first row uses a different message from the rows that follow it.
    bool first = true;
    for (const auto& [depth, held] : four_ends(entities_at_depth)) {
      *out += message(first ? kEntityDepthId : kEntityDepthMoreId, {num(depth), num(held)});
      first = false;
    }
  }
  if (count) {
    bool first = true;
    for (const auto& [held, how_many] : four_ends(nodes_with_count)) {
      *out += message(first ? kNodeCountId : kNodeCountMoreId, {num(held), num(how_many)});
      first = false;
    }
  }
  // The space's total is its leaves found above plus the k-d tree; the erased leaf is not part of
  // either space's total.
  nodes += count;
  entities += total.entities;
  *out += message(kSpaceTotalId, {num(nodes), num(entities)});
  *space_nodes = nodes;
  *space_entities = entities;
}

std::string node_line(const IndexNode* n) {
  const NodeEntityCount c = count_node_entities(n);
  // A missing parent or child is shown as "-".
  const auto id = [](const IndexNode* node) { return node ? std::to_string(node->number) : std::string("-"); };
  const auto bounds = [](const uint32_t v[3]) {
    char text[48];
    format_text(text, sizeof text, "%u,%u,%u", v[0], v[1], v[2]);
    return std::string(text);
  };
  return message(kNodeLineId, {id(n), id(n->parent), id(n->child[0]), id(n->child[1]),
                               num(n->side), num(n->depth), num(n->axes), num(n->kind),
                               num(c.entities), misplaced_text(c), bounds(n->low),
                               bounds(n->high)});
}

}  // namespace

// Follows the chain from head by link_a, checking each entity's link_b against the one before. It
// stops at the entity flagged last, at a failed load, at a null link or at the chain limit, so
// after a fault the counts cover only the part reached.
NodeEntityCount count_node_entities(const IndexNode* node) {
  NodeEntityCount c;
  if (!node || node->head.isNull() || !g_index_entity_access.load) return c;
  // The ends of a chain store the node's number shifted left by one in place of a neighbour: node
  // 5 appears as 10 in link_b of the first entity and link_a of the last.
  const uint32_t own = node->number << 1;
  ObjectId previous = kNullId;
  ObjectId id = node->head;
  // A chain longer than the drawing's entities can be is a loop: the count stops there.
  constexpr int kChainLimit = 1 << 26;
  while (!id.isNull() && c.entities < kChainLimit) {
    EntityCoreRecord r;
    // An entity that cannot be loaded is not counted, and its links are unknown, so the walk
    // cannot go past it.
    if (g_index_entity_access.load(id, &r).isNull()) {
      TR_ASSERT(!"entity of an index chain can be loaded");
      break;
    }
    const bool first = (r.flags & kIndexFirst) != 0, last = (r.flags & kIndexLast) != 0;
    if (previous.isNull()) {
      TR_ASSERT(first && r.link_b == own);
    } else {
      TR_ASSERT(!first && entity_by_link(r.link_b) == previous);
    }
    ++c.entities;
    // The three tests run in the order erased, frozen, space, and the first mismatch wins. In a
    // node with decided[3] == 1 an erased entity gives 1 & 2 == 0 and is misplaced. An erased
    // entity in a fitting node is not judged by layer or space, nor a frozen one by space.
    const bool erased = (r.flags & kCoreErased) != 0;
    const bool frozen = layer_is_frozen(r.layer_index) != 0;
    const bool in_sheet = g_index_entity_access.in_sheet_space && g_index_entity_access.in_sheet_space(id);
    // decided[k]: 1 the node lies on the clear side of classification bit k, 2 on the set side,
    // 3 both (not decided above it).
    if (!(node->decided[3] & (erased ? 2 : 1))) ++c.misplaced_erased;
    else if (!erased && !(node->decided[2] & (frozen ? 2 : 1))) ++c.misplaced_frozen;
    else if (!erased && !frozen && !(node->decided[1] & (in_sheet ? 2 : 1))) ++c.misplaced_space;
    // Must come before link_a is followed, because the last entity's link_a holds the node's
    // number and not an entity.
    if (last) {
      TR_ASSERT(r.link_a == own && node->tail == id);
      break;
    }
    previous = id;
    id = entity_by_link(r.link_a);
    TR_ASSERT(!id.isNull());
  }
  return c;
}

std::string index_tree_report(int all_nodes) {
  std::string out = lookup_message(kGroup, kHeadingId);
  if (!g_index_root) return out;
  if (index_is_single_leaf()) {
    out += message(kSingleLeafId, {num(count_node_entities(g_index_root).entities)});
  } else {
    // When there is no node at this path the count is zero and the line is left out.
    const NodeEntityCount erased = count_node_entities(find_node_by_path(g_index_root, "1"));
    if (erased.entities) out += message(kErasedLeafId, {num(erased.entities), misplaced_text(erased)});
    int nodes = 0, entities = 0;
    report_space(0, &out, &nodes, &entities);
    report_space(1, &out, &nodes, &entities);
  }
  // Appended for a single-leaf index too, which then gives one line per node under its root.
  if (all_nodes) out += index_node_lines();
  return out;
}

// Without a root the node list is empty and so is the text.
std::string index_node_lines() {
  std::string out;
  for (const IndexNode* n : subtree_nodes(g_index_root)) out += node_line(n);
  return out;
}

}  // namespace tracery
