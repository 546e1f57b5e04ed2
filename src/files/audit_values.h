#pragma once
// Value descriptors of the audit: each names a value of a table record or of the header, what
// kind of value it is, the test it must pass, how its allowed values read in the
// report and how it is repaired.
#include <cstddef>
#include <cstdint>

#include "files/audit_report.h"

namespace tracery {

enum class AuditValueKind : uint8_t { Real, Point2, Int16, Point3, Byte, Text };

struct ValueDescriptor;
// Non-zero when the value passes; the domain is the validator's argument (a range, a limit, a
// mask, a table kind) or null.
using AuditValidator = int (*)(const void* value, const void* domain);
using AuditValueAction = void (*)(const ValueDescriptor& d);

struct AuditRealRange { double low, high; };
struct AuditInt16Range { int16_t low, high; };

struct ValueDescriptor {
  const char* name;                // the value's name in report lines
  void* value;                     // where the value lives
  AuditValueKind kind;
  int domain_text;                 // message of group 37 describing the allowed values
  AuditValidator validator;        // null: the value is not checked
  const void* domain;
  const void* default_value;       // the replacement, of the value's kind; null for none
  AuditValueAction repair;         // run in fix mode; null: not repairable
};

// 1 when the value failed its test: counted as found, reported unless silent, and repaired in
// fix mode (counted as fixed) when the descriptor has a repair.
int check_value_descriptor(const ValueDescriptor& d, AuditContext& c, int silent);
// The usual problem line: the value's name and value, what is allowed and the default.
void report_value_descriptor(const ValueDescriptor& d, AuditContext& c);
// Copies the default into the value.
void reset_to_default(const ValueDescriptor& d);
// Blanks and characters a name may not hold become '_', the rest upper case; an empty name
// becomes a one-character name.
void fix_name_characters(const ValueDescriptor& d);
// The value as report text.
const char* format_value(AuditValueKind kind, const void* value, char* out, size_t size);

// Validators.
int valid_real(const void* value, const void* domain);        // finite
int valid_point2(const void* value, const void* domain);      // both coordinates finite
int valid_point3(const void* value, const void* domain);      // every coordinate finite
int real_in_range(const void* value, const void* domain);     // AuditRealRange
int real_above(const void* value, const void* domain);        // finite and > *(double*)domain
int real_at_least(const void* value, const void* domain);     // finite and >= *(double*)domain
int int16_in_range(const void* value, const void* domain);    // AuditInt16Range
int byte_within_mask(const void* value, const void* domain);  // no bit outside *(uint8_t*)domain
int vector_not_zero(const void* value, const void* domain);   // finite, x²+y²+z² at least the tolerance
int vector_of_unit_length(const void* value, const void* domain);
int valid_record_name(const void* value, const void* domain); // a record name, '|' allowed
int readable_table_index(const void* value, const void* domain);  // int16 index, domain: const int* kind
// A linetype index: by layer, by block, or one whose record can be read.
int linetype_index_valid(const void* value, const void* domain);
int text_equal(const void* value, const void* domain);        // byte for byte
int byte_equal(const void* value, const void* domain);        // *(uint8_t*)domain
int real_equal(const void* value, const void* domain);        // within the tolerance of *(double*)domain

// A repair for a byte of flags: the bits outside the mask (the descriptor's domain) are cleared.
void clear_bits_outside_mask(const ValueDescriptor& d);

}  // namespace tracery
