/*
 * Runs a one-tile dialog over a paragraph text's contents and hands back what was accepted. The
 * accept action copies the tile into a local string of the function that opened the dialog, and
 * the caller's string is assigned only after run_dialog reports acceptance, so a cancel or a
 * failed opening leaves it as it was. The entry points installed in g_paragraph_edit_services
 * differ in what they do when no dialog can be shown.
 */
#include "dialogs/paragraph_text_dialog.h"

#include <vector>

#include "core/paragraph_text_editor.h"
#include "dialogs/dialog_manager.h"
#include "entities/paragraph_text_entity.h"
#include "platform/dialog_tiles.h"

namespace tracery {

namespace {

constexpr char kContentsTile[] = "contents";

// Reads the edit tile while the tiles are there, into the text the accept tile's data names.
void on_accept(TileActionPacket* packet) {
  // One byte more than the text limit, all zero at the start, leaves room for the terminator.
  std::vector<char> buffer(kParagraphDialogTextSize + 1, '\0');
  auto* taken = static_cast<std::string*>(packet->client_data);
  if (taken) *taken = dialog_get_text(packet->dialog, kContentsTile, buffer.data(), buffer.size()) ? buffer.data() : "";
  end_dialog(packet->dialog, kDialogAccepted);
}

}  // namespace

int edit_paragraph_text_in_dialog(const char* contents, std::string* edited) {
  const TilePair pairs[] = {{kAcceptTile, on_accept}, {nullptr, nullptr}};
  TileDialog* dialog = open_dialog(kParagraphTextDialogName, const_cast<TilePair*>(pairs), nullptr, kDialogPairTable);
  if (!dialog) return 0;
  std::string taken;
  // The tile keeps a pointer to this local string, which is still alive when on_accept writes
  // through it inside run_dialog.
  dialog_set_client_data(dialog, kAcceptTile, &taken);
  dialog_set_text(dialog, kContentsTile, contents);
  if (run_dialog(dialog) != kDialogAccepted) return 0;
  *edited = taken;
  return 1;
}

int edit_paragraph_text(const char* contents, std::string* edited) {
  if (dialogs_available() && !g_dialogs_disabled) return edit_paragraph_text_in_dialog(contents, edited);
  return edit_paragraph_text_on_command_line(contents, edited);
}

int edit_paragraph_text_if_dialogs(const char* contents, std::string* edited) {
  if (!dialogs_available() || g_dialogs_disabled) return -1;
  return edit_paragraph_text_in_dialog(contents, edited);
}

void install_paragraph_text_dialog() {
  g_paragraph_edit_services.builtin_editor = edit_paragraph_text;
  g_paragraph_edit_services.dialog_editor = edit_paragraph_text_if_dialogs;
}

}  // namespace tracery
