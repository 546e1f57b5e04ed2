#pragma once
// The packed entity record: the compact byte form of the current entity. The same body serves
// the entity records of a drawing file (each followed by its 16-bit check value), the heap copy
// that commands keep of an entity while they work on others, and the 10-byte jump record that
// lets a reader continue elsewhere in the entity section.
//
// Record form, little-endian:
//   0  type byte (bits 0..6 the absolute type, bit 7 marked)
//   1  flags: 0x01 colour, 0x02 linetype, 0x04 elevation (on lines, points and 3D faces: every
//      z is 0 and none is stored), 0x08 thickness, 0x10 link words, 0x20 handle, 0x40 an
//      extended-flags byte follows the header (files only), 0x80 the follow flag
//   2  length: bits 0..14 the record length through the check value; bit 15 an extension word
//      at offset 8 counts further 0x8000-byte units (always present on type 26 and on every
//      record of 0x8000 bytes or more)
//   4  layer (type 18: a 32-bit jump value at 4..7)
//   6  presence word: a bit per optional item of the type's list (vertex: bit 14 a face record)
// then the body: link words, colour byte, linetype, elevation, thickness, handle (count byte and
// the low bytes), the sheet-space word, then the items of the type's list.
//
// Every read is bounded: a record length outside the accepted range, an item that would run past
// the record, a bad count or a check value that does not match is a bad record, returned as a
// status; the program never ends on a damaged file.
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "platform/runtime_objects.h"

namespace tracery {

// Results of the pack operations. The codes are those the load code reports (message group
// 168); kPackRecovered is returned in recovery mode in place of any error.
enum PackStatus : int {
  kPackOk = 0,
  kPackOverrun = 1,          // a body or an item runs past its record
  kPackJumpPacked = 2,       // a jump record cannot be packed from the current entity
  kPackShortRead = 3,
  kPackShortWrite = 4,
  kPackBadType = 5,          // a type outside 1..26
  kPackCheckMismatch = 6,
  kPackBadHandle = 8,        // a handle count above 8
  kPackBadTextLength = 9,
  kPackBadLength = 10,       // a record length outside the accepted range
  kPackNoMemory = 11,
  kPackBadExtData = 12,      // an extended-data count outside 1..16383
  kPackOldVersion = 13,      // records of files before version 12 are not read
  kPackRecovered = -1,
};

// Version of the entity-record format written and given to copies.
inline constexpr uint8_t kEntityFormatVersion = 19;
// The largest record length accepted from a file or a copy: six texts of the largest count and
// every fixed field fit well below it.
inline constexpr uint32_t kMaxEntityRecordLength = 1u << 20;
// The largest text count of a record; longer texts are cut to it when packed.
inline constexpr int kMaxEntityTextBytes = 0x7fff;
inline constexpr int kMaxEntityExtDataBytes = 16383;

// The stream that entity records are read from and written to, with the version and code page
// of the file it belongs to.
struct EntityStream {
  Stream* stream = nullptr;
  uint8_t version = kEntityFormatVersion;
  uint8_t code_page = 0;
};

// The stored form of extended data: the item lists' own (bridge/ext_data_items.h) from the start;
// tests may replace it. Without one the writer stores no extended data and the reader keeps the
// bytes it read in g_pack_ext_bytes.
struct EntityExtDataCodec {
  // Writes the list's stored form into out (at most capacity bytes); the byte count, or -1.
  int (*encode)(const RuntimeObject* list, uint8_t* out, int capacity) = nullptr;
  // A new list from its stored form, or null when the bytes are not a list.
  RuntimeObject* (*decode)(const uint8_t* bytes, int count) = nullptr;
};
extern EntityExtDataCodec g_entity_ext_data_codec;

// Pack state, one instance.
extern uint8_t* g_pack_buffer;     // the record form being built or decoded
extern size_t g_pack_capacity;
extern size_t g_pack_used;         // bytes of the record form in the buffer
extern uint32_t g_pack_length;     // file length of the packed record (through its check value)
extern uint32_t g_pack_read_length;  // length of the last record read (or of the copy loaded)
extern int16_t g_pack_abs_type;
extern uint8_t g_pack_ext_flags;   // 0x02 extended data, 0x04 sheet-space word, 0x08 invisible
extern uint8_t g_pack_ext_bytes[kMaxEntityExtDataBytes];
extern int g_pack_ext_count;       // extended-data bytes of the last record packed or read
extern int16_t g_entity_link_base;  // stored into the second link word by mark_packed_entity
// Recovery: while set, a bad record returns kPackRecovered, sets g_entity_load_error and
// leaves its message in g_pack_recovery_message.
extern int16_t g_entity_recovery;
extern int16_t g_entity_load_error;
extern char g_pack_recovery_message[160];
// Non-zero: check values of records read are verified (the default).
extern int16_t g_entity_check_values;
// Allocations the pack code made for texts and copies (a benchmark counter).
extern long g_pack_text_allocations;

// Packs the current entity into the pack buffer; for_file selects the file form of texts.
int pack_entity_body(int for_file);
// Decodes the record form in bytes (size bytes, header included) into the current entity, as a
// record of the given stream version. Every item is bounds-checked against size.
int unpack_entity_bytes(const uint8_t* bytes, size_t size, int version);
// Decodes the pack buffer into the current entity.
int unpack_entity_body(int version = kEntityFormatVersion);

// Reads one record into the pack buffer and sets the header fields of the current entity; the
// caller then unpacks it unless it is a jump record (type 18).
int read_entity_record(EntityStream& stream);
// Writes the packed current entity with its extended data and check value.
int write_entity_record(EntityStream& stream);
int read_and_unpack_entity(EntityStream& stream);
int pack_and_write_entity(EntityStream& stream);
// A jump record: the reader continues at the entity section's base plus the value's low 29
// bits. A length below 8 becomes 10; the reader skips what the length declares beyond it.
int write_jump_record(EntityStream& stream, uint32_t value, uint32_t length);

// The heap copy of an entity.
struct PackedEntityRecord {
  uint32_t length = 0;        // bytes of the record form that follow the structure
  uint32_t read_length = 0;   // the file length it had
  uint8_t ext_flags = 0;
  double companions[3] = {};  // the fields companion items fall back to
  RuntimeObject* ext_data = nullptr;  // moved out of the record
  // The sequence end's owner. An object id is never put into the byte form.
  ObjectId owner_id;
};
inline const uint8_t* packed_entity_bytes(const PackedEntityRecord* packed) {
  return reinterpret_cast<const uint8_t*>(packed + 1);
}

// A copy of the current entity; its extended data moves into the copy. Null (with *status set
// when status is not null) when it cannot be packed.
PackedEntityRecord* pack_current_entity(int* status = nullptr);
// Loads a copy back into the current entity and frees it (also on an error).
int unpack_entity_record(PackedEntityRecord* packed);
void free_packed_entity(PackedEntityRecord* packed);

// The header fields of the current entity, kept while another entity is read.
struct SavedEntityHeader {
  uint32_t read_length;
  int16_t abs_type;
  int16_t type;
  int16_t layer;
  int16_t follow_flag;
  uint8_t ext_flags;
  RuntimeObject* ext_data;
};
SavedEntityHeader* save_entity_header();
void restore_entity_header(SavedEntityHeader* saved);

void save_companion_values(double out[3]);
void restore_companion_values(const double in[3]);

// Marks the packed current entity (negative type, bit 7 of the type byte) and, when its link
// words are stored, stores the link base into the second.
void mark_packed_entity();
// Checks the current entity's type (kPackBadType outside 1..26) and puts its follow flag right.
int check_entity_type(int for_pack, int quiet);
void free_pack_buffer();

void reset_packed_entity_state();

}  // namespace tracery
