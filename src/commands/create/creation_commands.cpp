/*
 * Runs the circle, arc and text commands when an entity of their type is asked for and passes any
 * other type to the creator installed before, kept in g_next_creator.
 */
#include "commands/create/creation_commands.h"

#include "commands/create/arc_command.h"
#include "commands/create/circle_command.h"
#include "commands/create/text_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "foundation/entity_record.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {
EntityCreator g_next_creator = nullptr;
}  // namespace

int create_entity_here(int type) {
  switch (type) {
    case kCoreCircle:
      begin_entity(kCoreCircle);
      circle_command();
      return kCommandDone;
    case kCoreArc:
      begin_entity(kCoreArc);
      arc_command();
      return kCommandDone;
    case kCoreText:
      begin_entity(kCoreText);
      text_command(nullptr);
      return kCommandDone;
    default:
      return g_next_creator ? g_next_creator(type) : kCommandDone;
  }
}

void install_creation_commands() {
  // A second install gets create_entity_here itself back as previous; keeping that would make the
  // default case call itself without end, so the link is left alone.
  const EntityCreator previous = set_entity_creator(create_entity_here);
  if (previous != create_entity_here) g_next_creator = previous;
}

void reset_creation_commands_state() { g_next_creator = nullptr; }
TR_REGISTER_STATE_RESET(reset_creation_commands_state, kResetRankProgram);

}  // namespace tracery
