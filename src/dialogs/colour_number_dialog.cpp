/*
 * Runs a one-field dialog for a colour number, where the check refuses anything outside 1..255,
 * and hands back the given colour unless the dialog is accepted.
 */
#include "dialogs/colour_number_dialog.h"

#include <cstdint>

#include "dialogs/dialog_manager.h"

namespace tracery {

namespace {

int check_colour(FieldDescriptor* field, const char* text) {
  if (!parse_integer_field(field, text)) return 0;
  const int16_t value = *static_cast<int16_t*>(field->working);
  return value >= 1 && value <= 255 ? 1 : 0;
}

}  // namespace

int choose_colour_by_number(int colour) {
  // A colour such as 0 or 256 starts the field at 7, but a cancel still returns the original.
  int16_t value = static_cast<int16_t>(colour >= 1 && colour <= 255 ? colour : 7);
  FieldDescriptor table[] = {
      {"colour", kFieldInteger, nullptr, &value, nullptr, check_colour, 0, 0, nullptr, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
  };
  if (open_and_run_dialog(kColourNumberDialogName, table, nullptr, 0) != kDialogAccepted) return colour;
  return value;
}

}  // namespace tracery
