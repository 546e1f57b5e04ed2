#pragma once
// The process-wide pool of undo recorders. Objects take a recorder at the first undo record of
// an open and give it back at commit, drop or cancel; the pool keeps up to four idle recorders
// so that the usual open-change-close cycle allocates nothing.
#include <cstddef>
#include <cstdint>

#include "model/undo/undo_filers.h"

namespace tracery {

class PersistentObject;
struct PlainWritePass;

inline constexpr int kUndoRecorderPoolSlots = 4;

// A writer of an object's full before-image for the classes the layers above know well: the
// class word and the binary image, exactly the bytes write_undo_class and the object's binary
// write give in the recorder, written in one piece. False, with nothing written, for an object
// it does not take (another class, observers, extended data, a recorder with a failure), which
// then goes through the general filer. Null (as at start-up): every object does.
using UndoImageWriter = bool (*)(PersistentObject* object, UndoRecorder* recorder);
extern UndoImageWriter g_undo_image_writer;

// The same image (class word, binary image and the empty extended-data form) written into plain
// memory, for a before-image recorded straight into the undo journal's memory by an object of
// a pass of plain write opens (the pass's facts stand for the per-object database queries, and
// it keeps values the writer takes once a pass). The bytes written (at most
// kUndoImageBytesRoom), exactly those UndoImageWriter gives in a fresh recorder; 0 for an object
// it does not take (the bytes at out are then left to the caller). Null (as at start-up): no
// object records that way.
inline constexpr size_t kUndoImageBytesRoom = 8 + 20 + 52 + 10 * 8 + 8;
using UndoImageBytesWriter = size_t (*)(PersistentObject* object, const PlainWritePass& pass, uint8_t* out);
extern UndoImageBytesWriter g_undo_image_bytes_writer;

// A recorder reset with the kind: the first idle pooled one, else a new one (kept in the pool
// when a slot is still empty). Null only when out of memory.
UndoRecorder* undo_recorder_pool_acquire(int kind);
// Gives a recorder back: a pooled one becomes idle (asserted to be in use), any other is
// deleted. Null does nothing.
void undo_recorder_pool_release(UndoRecorder* recorder);
// How many pooled recorders are in use, and how many slots are filled.
int undo_recorder_pool_in_use();
int undo_recorder_pool_filled();

// Deletes the pooled recorders (in use or not), empties the pool and removes the image writers.
void reset_undo_recorder_state();

}  // namespace tracery
