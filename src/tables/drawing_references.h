#pragma once
// References to other drawings: REFERENCE attaches a drawing file as a reference record of the
// block table whose contents are the referenced drawing's model space, places it as a block
// reference, takes the referenced drawing's records over as dependent records named
// "REFERENCE|NAME", follows the references that drawing holds in turn (its overlays left out),
// lists the references with their paths, gives them new paths, reloads and detaches them.
#include <string>
#include <vector>

#include "bridge/table_buffers.h"

namespace tracery {
class DatabaseFacade;
}

namespace tracery {

inline constexpr int kReferenceCommandNumber = 141;
inline constexpr int kReferenceVariantCommandNumber = 142;
inline constexpr int kBindNamesCommandNumber = 144;
inline constexpr int kReferenceMessageGroup = 375;
inline constexpr int kReferenceResolveMessageGroup = 377;

// Block-record flag bits of references and dependent records.
inline constexpr unsigned char kReferenceFlag = 0x04;
inline constexpr unsigned char kOverlayFlag = 0x08;
inline constexpr unsigned char kDependentFlag = 0x10;
inline constexpr unsigned char kResolvedFlag = 0x20;

// The command: mode 0 the full command, mode 1 the restricted variant (no list, no detach, and
// attaching is left to the full command).
void drawing_references_command(int mode);

// Lists the block records with a flag bit of the mask whose names match an asked pattern.
void list_reference_records(int mask);
// Asks for references by name and detaches them with their dependent records.
void detach_references();
// Erases every layer whose owning reference is the index and that came from it.
void erase_dependent_records(int reference_index);

// The name of the block record at the index (a reference a dependent record came from); empty
// when there is no live record there.
std::string drawing_reference_name(int index);

// The scales of a placed reference at or below this are refused (they would draw nothing).
inline constexpr double kSmallestReferenceScale = 1e-10;
// X and Y scales whose magnitudes are nearly equal (a rounding apart) both become their geometric
// mean, each keeping its sign; a Z as near becomes it too with its own sign.
void settle_reference_scales(double scale[3]);
// 1 when a scale's magnitude is not above kSmallestReferenceScale.
int reference_scale_too_small(const double scale[3]);

// The attach step with the file name given (answers are not asked): the reference's index, or
// -1 after the message that says why nothing was attached.
int attach_reference_file(const char* file, int overlay);

// What an attach or reload asked without questions (by an application's block list) came to.
inline constexpr int kReferenceRequestDone = 0;
inline constexpr int kReferenceFileMissing = 1;    // the path names no file that is found
inline constexpr int kReferenceNotAReference = 2;  // the block named is no reference
inline constexpr int kReferenceScaleRefused = 3;   // a scale too small to draw, or not a number
inline constexpr int kReferenceRequestFailed = 4;  // the drawing could not be taken over
// Where a reference attached without questions is placed: the insertion point, the X, Y and Z
// scales and the rotation (radians), as the insertion's answers give them.
struct AttachPlacement {
  double point[3] = {0.0, 0.0, 0.0};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation = 0.0;
};
// Attaches the drawing at path as the reference named name and places a block reference of it
// in the current space, as the attach option does with its answers given. On any failure
// nothing of it is left behind. One of the results above.
int attach_placed_reference(const char* name, const char* path, const AttachPlacement& placement);
// Reads the reference of the name again from its own path, as one step (a failure takes it
// back). One of the results above.
int reload_reference_named(const char* name);

// Erases the dependent layers of the reference (named name) that are not among the layers of
// its drawing, naming each: their count.
int erase_lost_dependents(int reference_index, const std::string& name, const std::vector<CoreLayerRecord>& layers);
// The dependent linetypes, text styles and dimension styles of the reference (named name) that
// its drawing (source) no longer has, each named under its kind's heading with a count; the
// linetypes among them go unless a layer still draws with them. Their count.
int report_lost_dependents(const std::string& name, DatabaseFacade* source);
// Reads the reference's drawing again: its new layers are taken over, the ones it lost are
// erased. 0; -1 after the message when it failed part-way (the caller takes the step back);
// kReloadUnchanged after the message when it failed before changing anything;
// kReferenceNestsItself (a failure part-way too) when a reference it nests leads back to a
// drawing it lies in. At open such a reference is marked (owner reference kOwnerNestsItself)
// once its steps are taken back, and the next open of the saved drawing leaves it unloaded.
inline constexpr int kReloadUnchanged = -2;
inline constexpr int kReferenceNestsItself = -3;
inline constexpr int16_t kOwnerNestsItself = -2;
int reload_reference(int index);
// Asks for references by name and reloads them as one step: a failure takes all of it back.
void reload_references();
// Reloads the references at the indices as one step: 0, or -1 after a failure took it back.
int reload_selected_references(const std::vector<int>& selected);
// Asks for references by name and then, for each, a new path (not the drawing's own file, and
// a file that is there); the references given one are read again from it, as one step.
void change_reference_paths();

// Asks for references by name and binds them, with the references nested in them, as one step:
// each becomes an ordinary block of the drawing and its dependent records the drawing's own,
// renamed REFERENCE$n$NAME (n the first counter that makes a new name). An unresolved reference
// is skipped (its drawing would be lost); a name too long takes the whole step back.
void bind_references();
// BINDNAMES: asks for a kind of record and a name pattern, and makes the matching dependent
// records of that kind the drawing's own under their bound names (a layer's dependent linetype
// first; for blocks, the resolved references they nest are bound with them). All or nothing.
void bind_dependent_names_command();
// Reads every reference of a drawing just opened and takes its layers over again; a reference
// whose drawing cannot be read stays unresolved, the rest of the drawing as it was. One marked
// as nesting itself (kOwnerNestsItself) is not read: it becomes owned by itself and stays
// unresolved; one found to nest itself now gets the mark.
void resolve_references_at_open();

void install_reference_commands();
void reset_drawing_references_state();

}  // namespace tracery
