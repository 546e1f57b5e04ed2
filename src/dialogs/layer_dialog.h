#pragma once
// LAYERDIALOG (command 118): the layers of the drawing in a dialog. The drafter creates and
// renames layers, turns them on and off, freezes, thaws, locks and unlocks them, freezes them
// in new viewports, gives them a colour or a linetype, chooses the current layer, and limits
// the list by a filter of states and name, colour and linetype patterns. The dialog works on a
// copy of the layer table: nothing reaches the drawing until the changes are applied, and a
// cancel leaves the drawing as it was. The current properties dialog runs the same dialog from
// its layer button and applies or drops the result when it ends itself. In sheet mode a column
// shows whether a layer is frozen in the current viewport, and two buttons change that.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"

namespace tracery {

inline constexpr int kLayerDialogCommandNumber = 118;
inline constexpr int kLayerDialogMessageGroup = 111;
inline constexpr const char kLayerDialogName[] = "layer_dialog";
inline constexpr const char kLayerFilterDialogName[] = "layer_filter";
// The filter word that lets every layer pass, and the pattern every name matches.
inline constexpr uint16_t kLayerFilterAll = 0x1249;
inline constexpr const char kLayerFilterAnyPattern[] = "*";

// Operations of layer_dialog.
inline constexpr int kLayerDialogRun = 0;           // the command: run, apply when accepted
inline constexpr int kLayerDialogFromProperties = 1;  // run on the pending copy, keep it
inline constexpr int kLayerDialogApplyPending = 2;   // apply the pending copy
inline constexpr int kLayerDialogApplyRedisplay = 3;  // the same, the views redisplayed
inline constexpr int kLayerDialogDropPending = 4;    // drop the pending copy

// One layer of the dialog's copy: its table index (-1 for a layer made in the dialog), whether
// it is frozen in the current viewport, and the image of its table record.
struct LayerDialogRecord {
  int16_t index = -1;
  int16_t viewport_frozen = 0;
  CoreLayerRecord layer;
};

struct LayerFilter {
  int16_t on = 0;
  uint16_t word = kLayerFilterAll;
  std::string names = kLayerFilterAnyPattern;
  std::string colours = kLayerFilterAnyPattern;
  std::string linetypes = kLayerFilterAnyPattern;
};

// Returns 1 when the dialog was accepted (operations 0 and 1), else 0. For operation 1 the
// current layer's name goes to name (a kCoreNameSize buffer) and its colour to colour.
int layer_dialog(int operation, char* name, int16_t* colour);

// 1 when the record passes the filter.
int layer_passes_filter(const LayerDialogRecord& record, const LayerFilter& filter);

// The colour and linetype choosers the Colour and Linetype buttons open (installed at start-up):
// the common value of the selected layers (-1 when they differ) in, the chosen one out (the
// same value when nothing was chosen). Without one the button is disabled.
struct LayerDialogChoosers {
  int (*colour)(int common) = nullptr;
  int (*linetype)(int common) = nullptr;
};
LayerDialogChoosers set_layer_dialog_choosers(const LayerDialogChoosers& choosers);
// Told of each layer whose lock changed when the changes are applied.
using LayerLockNotifier = void (*)(int layer_index, int locked);
LayerLockNotifier set_layer_lock_notifier(LayerLockNotifier notifier);

int layer_dialog_command();
void install_layer_dialog_command();
// Forgets the saved filter (the drawing is closed).
void free_layer_filter();
void reset_layer_dialog_state();

}  // namespace tracery
