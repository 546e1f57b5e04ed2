#pragma once
// GROUP (command 250): named groups on the command line. The answer to its prompt lists the
// groups, reorders, adds or removes members, explodes (the group goes, its members stay),
// renames, or switches whether picking a member selects the whole group; an empty answer
// makes a new group of the objects then selected (a name beginning with an asterisk makes an
// unnamed one).
namespace tracery {

void group_command();
void install_group_command();

}  // namespace tracery
