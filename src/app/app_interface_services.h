#pragma once
// The command core's and the display's services that the application interface's entity and
// table requests use (appinterface/app_entity_services.h), with the audit's record check and the
// references' attach and reload that table records made from lists go through, installed by the
// composition.

namespace tracery {

void install_app_interface_services();

}  // namespace tracery
