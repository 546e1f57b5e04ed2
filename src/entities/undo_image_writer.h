#pragma once
// The before-image of a line, circle or arc written in one piece into an undo recorder: the
// class word, the object header, the entity's common fields and the class's own, with exactly
// the bytes the general binary filing gives in the recorder, as each change of a MOVE with undo
// on records one such image for every member.
#include <cstddef>
#include <cstdint>

namespace tracery {

class PersistentObject;
struct PlainWritePass;
class UndoRecorder;

// True when written. False, with nothing written, for anything but a line, circle or arc of
// the exact class bound to its facade, one with observers or extended data, or a recorder with
// a failure: those go through the general filer.
bool write_undo_image_in_one_piece(PersistentObject* object, UndoRecorder* recorder);

// The same bytes, followed by the empty extended-data form, written into out (room for
// kUndoImageBytesRoom) for a before-image recorded straight into the undo journal during a pass
// of plain write opens; the pass's standard linetypes are taken once. The bytes written, 0 for
// an object the recorder's road must take (the bytes at out then mean nothing).
size_t write_undo_image_bytes(PersistentObject* object, const PlainWritePass& pass, uint8_t* out);

// Makes full before-images use them (g_undo_image_writer, g_undo_image_bytes_writer).
void install_undo_image_writer();

// Forgets the empty extended-data form taken for the installed extended-data writer.
void reset_undo_image_writer_state();

}  // namespace tracery
