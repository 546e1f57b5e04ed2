#pragma once
// Arrow blocks: a dimension's arrowheads are either a filled triangle or a block inserted at the
// arrow's tip. The settings name the block (one name for both ends, or a first and a second one
// with separate arrows on); a name is an existing block of the drawing or one of the built-in
// arrow kinds, whose block is defined in the drawing the first time its name is checked. The
// built-in blocks are made at unit size with the tip at the origin and the dimension line
// running from the tip towards -x.
namespace tracery {

// The name itself when a block of that name exists; else the internal block name of the
// built-in kind it names; else null.
const char* resolve_arrow_block_name(const char* name);
// -1 for an empty name; the index of the block the name resolves to; -1 when there is none.
int arrow_block_index(const char* name);
// 1 when the name is empty or resolves to a block (a null name is reported and answers 0).
int arrow_name_resolvable(const char* name);
// 1 when the name resolves; otherwise defines the block of a built-in kind it names and answers
// 1, or 0 for a name of no block and no kind. While a dimension block is being generated no
// block can be defined: that is reported and answers 0.
int check_arrow_block_name(const char* name);
// The resolved block name of an end (1 first, 0 second) under the separate-arrows switch, or null.
const char* arrow_block_name(int which);
// Defines the block of a built-in kind under its internal name: its table index, or -1.
int define_builtin_arrow_block(int kind);

// Installs check_arrow_block_name as the check of the header's arrow-block names.
void install_arrow_block_check();

}  // namespace tracery
