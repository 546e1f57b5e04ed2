/*
 * Decides for each plotted vector whether it belongs to the current pen's pass, from which end it
 * is drawn and whether the pen lifts on the way there. plot_vector_hook filters by pen and hands
 * the vector to order_vector, directly or through the merge store. Up to level 2 order_vector
 * drives the device at once; from level 3 it puts the vector in a queue from which
 * output_next_queued_vector picks. The pen position, queue and last colour live in s_order, so
 * begin_pen_plot must run before the first vector, begin_pen_pass before each pass and
 * drain_vector_queue after it.
 */
#include "output/pen_ordering.h"

#include <cstdlib>
#include <utility>

#include "display/device_output.h"
#include "foundation/base_services.h"
#include "output/plot_driver.h"
#include "output/vector_merge_store.h"
#include "platform/state_reset.h"

namespace tracery {

int g_optimisation_level = 0;
std::int32_t g_pen_up_threshold = 0;
std::int32_t g_pen_table_count = 0;
std::uint8_t g_pen_table[256] = {};
int g_pass_pen = -1;
int g_next_pass_pen = -1;
std::uint8_t g_pending_pens[256] = {};
int g_driver_status = 0;
int g_plot_stop = 0;

namespace {

struct PenPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool known = false;
};

// A node is linked by index and sits either in the free list, which ends at -1, or in the ring of
// queued vectors. The 16-bit ends hold the range 0..65535 that order_vector asserts.
struct QueueNode {
  int next = -1;
  std::uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int32_t colour = 0;
};

// The queue is a ring: tail is the newest node and its next is the oldest. cursor is the node
// before the one where the next search starts, so a chosen node can be unlinked without walking
// round the ring.
struct OrderingState {
  PenPosition pen;
  int last_colour = -1;
  int last_pen = 0;
  QueueNode nodes[kVectorQueueSize];
  int free_head = -1;
  int tail = -1;
  int cursor = -1;
  int count = 0;
  int scan = 0;
  int give_up = 0;
};

OrderingState s_order;

// Sum of the distances on both axes: from (0,0) to (3,4) it is 7, not 5.
std::int32_t gap(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
  return std::abs(ax - bx) + std::abs(ay - by);
}

int set_status(int result) {
  g_driver_status = result;
  return result;
}

}  // namespace

// Chains every node into the free list and empties the ring; the pen position and the last colour
// stay as they are.
void reset_vector_queue() {
  for (int i = 0; i < kVectorQueueSize; ++i) s_order.nodes[i].next = i + 1 < kVectorQueueSize ? i + 1 : -1;
  s_order.free_head = 0;
  s_order.tail = -1;
  s_order.cursor = -1;
  s_order.count = 0;
  s_order.scan = 0;
  s_order.give_up = 0;
}

void reset_pen_ordering_state() {
  g_optimisation_level = 0;
  g_pen_up_threshold = 0;
  g_pen_table_count = 0;
  for (auto& p : g_pen_table) p = 0;
  g_pass_pen = -1;
  g_next_pass_pen = -1;
  for (auto& p : g_pending_pens) p = 0;
  g_driver_status = 0;
  g_plot_stop = 0;
  s_order = OrderingState{};
  // A fresh OrderingState has an empty free list (free_head -1), so the nodes must be chained
  // before a vector can be queued.
  reset_vector_queue();
}
TR_REGISTER_STATE_RESET(reset_pen_ordering_state, kResetRankProgram);

void mark_pen_position_unknown() { s_order.pen.known = false; }
// The colour is forgotten too: a pass whose first vector has the last pass's last colour must
// still choose its pen.
void begin_pen_pass() {
  mark_pen_position_unknown();
  s_order.last_colour = -1;
}
void begin_pen_plot() {
  s_order.last_colour = -1;
  s_order.last_pen = 0;
  reset_vector_queue();
  mark_pen_position_unknown();
}
int queued_vector_count() { return s_order.count; }

int plot_vector_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const int colour = g_draw_colour;
  if (colour < 0) {
    set_status(driver_select_pen(-1));
    return g_driver_status == -1 ? -1 : 0;
  }
  if (g_optimisation_level <= 0) {
    int r = driver_move(x1, y1);
    if (r != -1) r = driver_draw(x2, y2);
    set_status(r);
    return r == -1 ? -1 : 0;
  }
  if (g_optimisation_level >= 2) {
    if (colour != s_order.last_colour) {
      // A colour beyond the table takes the pen of colour 0.
      const int pen = (colour < g_pen_table_count && colour < 256) ? g_pen_table[colour] : g_pen_table[0];
      s_order.last_colour = colour;
      s_order.last_pen = pen;
      // A pass without a pen yet (the first; later passes start with the pen the pass before
      // deferred) takes the first pen still to plot: a pen done in an earlier pass never
      // becomes a pass's pen again (the plot would repeat that pass for ever).
      if (g_pass_pen == -1 && g_pending_pens[pen & 0xff]) {
        g_pass_pen = pen;
        if (set_status(driver_select_pen(pen)) == -1) return -1;
      }
    }
    const int pen = s_order.last_pen;
    if (!g_pending_pens[pen & 0xff]) return 0;  // plotted in an earlier pass
    if (pen != g_pass_pen) {
      // Only the first deferred pen is noted. If the pass of pen 1 meets pens 3 and 2 in that
      // order, the next pass is for pen 3, and pen 2 is deferred again from there.
      if (g_next_pass_pen == -1) g_next_pass_pen = pen;
      return 1;
    }
  }
  if (g_optimisation_level >= 5) {
    // run_plot_passes opens the store with order_vector as its callback, so these vectors reach
    // the ordering later than the others.
    if (store_plot_vector(colour, x1, y1, x2, y2) == -1) {
      g_driver_status = -1;
      return -1;
    }
  } else if (order_vector(colour, x1, y1, x2, y2) == -1) {
    g_driver_status = -1;
    return -1;
  }
  return g_driver_status == -1 ? -1 : 0;
}

int order_vector(int colour, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  TR_ASSERT(x1 >= 0 && y1 >= 0 && x2 >= 0 && y2 >= 0 && x1 <= 65535 && y1 <= 65535 && x2 <= 65535 && y2 <= 65535);
  if (g_optimisation_level <= 2) {
    std::int32_t distance;
    if (!s_order.pen.known) {
      // One more than the threshold, so an unknown position leads to a move and not to a drawn
      // gap.
      distance = g_pen_up_threshold + 1;
    } else {
      const std::int32_t ds = gap(x1, y1, s_order.pen.x, s_order.pen.y);
      const std::int32_t de = gap(x2, y2, s_order.pen.x, s_order.pen.y);
      // With the pen at (10,0), the vector (0,0)-(10,0) has ds 10 and de 0: its ends are swapped,
      // the distance is 0 and no move is needed. A tie keeps the direction given.
      if (de < ds) {
        std::swap(x1, x2);
        std::swap(y1, y2);
      }
      distance = de < ds ? de : ds;
    }
    if (distance > 0) {
      const int r = distance > g_pen_up_threshold ? driver_move(x1, y1) : driver_draw(x1, y1);
      if (r == -1) return set_status(-1);
    }
    const int r = set_status(driver_draw(x2, y2));
    s_order.pen = PenPosition{x2, y2, true};
    return r;
  }
  if (g_driver_status == -1) return -1;
  const int node = s_order.free_head;
  TR_ASSERT(node >= 0);
  if (node < 0) return -1;
  s_order.free_head = s_order.nodes[node].next;
  QueueNode& n = s_order.nodes[node];
  n.x1 = static_cast<std::uint16_t>(x1);
  n.y1 = static_cast<std::uint16_t>(y1);
  n.x2 = static_cast<std::uint16_t>(x2);
  n.y2 = static_cast<std::uint16_t>(y2);
  n.colour = colour;
  if (s_order.tail < 0) {
    // A lone vector links to itself; with the cursor on it, the search starts at that same vector.
    n.next = node;
    s_order.cursor = node;
    s_order.scan = 0;
    s_order.give_up = 0;
  } else {
    n.next = s_order.nodes[s_order.tail].next;
    s_order.nodes[s_order.tail].next = node;
    // A cursor on the tail stays before the oldest vector.
    if (s_order.cursor == s_order.tail) s_order.cursor = node;
  }
  s_order.tail = node;
  ++s_order.count;
  // A full queue draws one vector at once, which frees a node for the next call.
  if (s_order.count >= kVectorQueueSize && !g_plot_stop) {
    if (output_next_queued_vector() == -1) g_driver_status = -1;
  }
  return g_driver_status == -1 ? -1 : 0;
}

int output_next_queued_vector() {
  TR_ASSERT(s_order.count > 0);
  if (s_order.count <= 0) return g_driver_status;
  // Unless a search below finds something better, the vector after the cursor is taken.
  int before = s_order.cursor;  // node before the chosen one
  int orientation = 0;
  std::int32_t distance = 0;
  bool unknown = !s_order.pen.known;
  const std::int32_t px = s_order.pen.x, py = s_order.pen.y;
  auto start_of = [](const QueueNode& n, int o, std::int32_t* x, std::int32_t* y) {
    *x = o ? n.x2 : n.x1;
    *y = o ? n.y2 : n.y1;
  };
  if (unknown) {
    s_order.scan = 0;
  } else if (g_optimisation_level == 3) {
    // Looks for an exact meeting point, first over all stored starts, then over all ends. distance
    // stays 0 on a match, so the pen goes straight on without a move.
    bool found = false;
    for (int o = 0; o < 2 && !found; ++o) {
      int prev = s_order.cursor;
      for (int k = 0; k < s_order.count; ++k) {
        const int cur = s_order.nodes[prev].next;
        std::int32_t sx, sy;
        start_of(s_order.nodes[cur], o, &sx, &sy);
        if (sx == px && sy == py) {
          before = prev;
          orientation = o;
          s_order.scan = (s_order.scan + k) % s_order.count;
          found = true;
          break;
        }
        prev = cur;
      }
    }
    if (!found) {
      s_order.scan = 0;
      unknown = true;
    }
  } else if (s_order.give_up > kGiveUpChoices) {
    // Above the limit the search is skipped and the vector after the cursor is taken with a move.
    // Taking off 2 brings 301 to 299, so the following choice searches again.
    s_order.give_up -= 2;
    unknown = true;
  } else {
    std::int32_t best = 65535;
    int best_k = 0;
    for (int o = 0; o < 2 && best != 0; ++o) {
      int prev = s_order.cursor;
      for (int k = 0; k < s_order.count; ++k) {
        const int cur = s_order.nodes[prev].next;
        std::int32_t sx, sy;
        start_of(s_order.nodes[cur], o, &sx, &sy);
        std::int32_t d = gap(sx, sy, px, py);
        // Kept below the starting best of 65535, so even a gap of 131070 can be chosen and before
        // is set by the search.
        if (d >= 65535) d = 65534;
        if (d < best) {
          best = d;
          before = prev;
          orientation = o;
          best_k = k;
          if (d == 0) break;
        }
        prev = cur;
      }
    }
    distance = best;
    // scan follows how far the search has wandered round the ring. From 28 with best_k 5 and 100
    // queued it becomes 33, past the limit of 30, so a choice with a gap adds one to give_up; at
    // 30 or less the count starts afresh.
    s_order.scan = (s_order.scan + best_k) % s_order.count;
    if (s_order.scan <= kGiveUpScanPosition) s_order.give_up = 0;
    else if (distance != 0) ++s_order.give_up;
  }
  if (unknown) orientation = 0;
  const int chosen = s_order.nodes[before].next;
  QueueNode& n = s_order.nodes[chosen];
  s_order.cursor = before;
  const std::int16_t saved_colour = g_draw_colour;
  // The vector was queued under its own colour, which may differ from the current one, so it is
  // put back for the driver calls and the caller's colour is restored afterwards.
  g_draw_colour = static_cast<std::int16_t>(n.colour);
  std::int32_t sx, sy, ex, ey;
  start_of(n, orientation, &sx, &sy);
  start_of(n, 1 - orientation, &ex, &ey);
  if (unknown || distance != 0) {
    const int r = (unknown || distance > g_pen_up_threshold) ? driver_move(sx, sy) : driver_draw(sx, sy);
    set_status(r);
  }
  if (g_driver_status != -1) {
    s_order.pen = PenPosition{ex, ey, true};
    const int r = driver_draw(ex, ey);
    if (g_driver_status != -1) g_driver_status = r;
  }
  s_order.pen.known = true;
  g_draw_colour = saved_colour;
  // Unlink.
  s_order.nodes[before].next = n.next;
  --s_order.count;
  if (s_order.count == 0) {
    s_order.tail = -1;
    s_order.cursor = -1;
  } else if (chosen == s_order.tail) {
    // When the newest vector was taken, the node before it becomes the tail and keeps the link to
    // the oldest, where the next search starts.
    s_order.tail = before;
    s_order.cursor = before;
    s_order.scan = 0;
  }
  n.next = s_order.free_head;
  s_order.free_head = chosen;
  if (g_driver_status == -1) g_plot_stop = 1;
  return g_driver_status;
}

int drain_vector_queue() {
  while (s_order.count > 0) {
    if (output_next_queued_vector() == -1) return -1;
  }
  return 0;
}

}  // namespace tracery
