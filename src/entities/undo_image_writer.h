#pragma once
// The before-image of a line, circle or arc written in one piece into an undo recorder: the
// class word, the object header, the entity's common fields and the class's own, with exactly
// the bytes the general binary filing gives in the recorder, as each change of a MOVE with undo
// on records one such image for every member.
namespace tracery {

class PersistentObject;
class UndoRecorder;

// True when written. False, with nothing written, for anything but a line, circle or arc of
// the exact class bound to its facade, one with observers or extended data, or a recorder with
// a failure: those go through the general filer.
bool write_undo_image_in_one_piece(PersistentObject* object, UndoRecorder* recorder);

// Makes the recorders of full before-images use it (g_undo_image_writer).
void install_undo_image_writer();

// Forgets the empty extended-data form taken for the installed extended-data writer.
void reset_undo_image_writer_state();

}  // namespace tracery
