#pragma once
// The current dimension settings as a framed text of the object model takes them
// (entities/styled_text_entity.h): installed into its hooks at start-up.
#include "entities/styled_text_entity.h"

namespace tracery {

// Fills out from the current settings with the style of the id made the current dimension style
// for the moment (an id of no style leaves the current one and collects no overrides); the
// current style is back as it was on return. 1.
int current_styled_text_settings(ObjectId style, StyledTextSettings* out);
void install_styled_text_settings();

}  // namespace tracery
