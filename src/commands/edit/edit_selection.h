#pragma once
// The editing commands choose their objects through object selection: the select prompts with
// every method, ended by an empty answer (or the objects chosen before the command).
namespace tracery {

void install_edit_selection();

}  // namespace tracery
