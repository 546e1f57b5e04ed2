#pragma once
// The dump of the views' display files, for finding faults in what the drawing left in them:
// DUMPDISPLAY asks for a text file and writes, for every entity of the drawing and every view
// (the sheet view first, then by view number) whose file holds records for the entity, the
// entity's handle and type name once and then each of its records as one line. A vector reads
// "VECTOR x1 y1 x2 y2" in virtual-screen units; a tag reads as its name (the table below) with
// its payload; compact references are written as the full reference they stand for.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/viewport_record.h"

namespace tracery {

// A message with its %s and %d conversions filled from the texts, in order (the dumps' reports).
std::string dump_message(int group, int id, std::initializer_list<std::string> args);

// The name of a record tag 0xC0..0xD5 in the dump ("FILLER" for the fillers above).
const char* display_tag_name(int tag);

// The records of one entity in the view, from its position to its end record, each as one line
// of the dump appended to out (the end record included). The count of lines, or -1 when the view
// has no file or the position lies outside it.
int dump_display_file(ViewportRecord& view, int32_t position, std::string* out);

// The whole dump as text: a header with the drawing's name (null or empty for an unnamed one)
// and each view's bytes of records, then every entity with records in some view, named by its
// handle and its type's name (type_name; the type number when it gives null).
std::string display_files_dump_text(const char* drawing_name, const char* (*type_name)(int type));

// The messages of the dump (and of its command).
inline constexpr int kDisplayDumpGroup = 291;

}  // namespace tracery
