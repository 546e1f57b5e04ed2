/*
 * Hands out undo recorders from a small array of slots and falls back to unpooled ones when every
 * slot is taken. Slots fill from the front and stay filled until the state reset, so the loops
 * look only at the first g_filled of them. Release marks a slot idle and the recorder waits there
 * for the next acquire; a recorder that got no slot is recognised on release by its absence from
 * the array. The two image writer pointers live here too and go back to null with the pool.
 */
#include "model/undo/undo_recorder.h"

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

UndoImageWriter g_undo_image_writer = nullptr;
UndoImageBytesWriter g_undo_image_bytes_writer = nullptr;

namespace {

struct PoolSlot {
  UndoRecorder* recorder = nullptr;
  bool in_use = false;
};

PoolSlot g_slots[kUndoRecorderPoolSlots];
int g_filled = 0;

// A recorder whose record was appended is given back as a reset leaves it (kind aside): no
// record start, nothing written, position 0, the initial capacity and no failure. Its reset
// would store the same values again and is skipped.
bool left_as_reset(const UndoRecorder* recorder, uint32_t kind) {
  const GrowableMemoryBuffer& buffer = recorder->buffer();
  return recorder->tagWord() == kind && recorder->recordStart() == 0 && buffer.position() == 0 &&
         buffer.dataEnd() == 0 && buffer.capacity() == g_memory_buffer_initial_capacity &&
         buffer.status() == StatusOk;
}

}  // namespace

UndoRecorder* undo_recorder_pool_acquire(int kind) {
  for (int i = 0; i < g_filled; ++i) {
    PoolSlot& slot = g_slots[i];
    if (slot.in_use) continue;
    TR_ASSERT(slot.recorder);
    if (!slot.recorder) continue;
    slot.in_use = true;
    if (!left_as_reset(slot.recorder, static_cast<uint32_t>(kind))) slot.recorder->reset(static_cast<uint32_t>(kind));
    return slot.recorder;
  }
  auto* recorder = new_runtime_object<UndoRecorder>(static_cast<uint32_t>(kind));
  if (!recorder) return nullptr;
  // With four recorders in use, a fifth gets no slot and g_filled stays 4.
  if (g_filled < kUndoRecorderPoolSlots) {
    g_slots[g_filled].recorder = recorder;
    g_slots[g_filled].in_use = true;
    ++g_filled;
  }
  return recorder;
}

void undo_recorder_pool_release(UndoRecorder* recorder) {
  if (!recorder) return;
  for (int i = 0; i < g_filled; ++i) {
    PoolSlot& slot = g_slots[i];
    if (slot.recorder != recorder) continue;
    TR_ASSERT(slot.in_use);
    slot.in_use = false;
    return;
  }
  delete_runtime_object(recorder);
}

int undo_recorder_pool_in_use() {
  int count = 0;
  for (int i = 0; i < g_filled; ++i) count += g_slots[i].in_use ? 1 : 0;
  return count;
}

int undo_recorder_pool_filled() { return g_filled; }

// Nobody may still hold a pooled recorder here: once g_filled is 0, releasing it would match no
// slot and delete it a second time.
void reset_undo_recorder_state() {
  for (int i = 0; i < g_filled; ++i) {
    delete_runtime_object(g_slots[i].recorder);
    g_slots[i] = PoolSlot();
  }
  g_filled = 0;
  g_undo_image_writer = nullptr;
  g_undo_image_bytes_writer = nullptr;
}
TR_REGISTER_STATE_RESET(reset_undo_recorder_state, kResetRankDataModel + 6)

}  // namespace tracery
