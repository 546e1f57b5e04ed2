/*
 * Tests single values through descriptors that join a pointer to a validator, and reports and
 * repairs those that fail. check_value_descriptor drives the pass: it runs the validator, counts
 * the problem, has report_value_descriptor turn the value and its default into a line, and in fix
 * mode calls the repair. Validators and repairs read value and domain through untyped pointers, so
 * a descriptor must pair each function with the types it casts to. No state is kept here; the
 * counts and the fix flag live in the audit context.
 */
#include "files/audit_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/code_page.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kValueGroup = 37;
constexpr int kLineWithDefaultId = 10, kLineId = 11, kInvalidRealId = 12;
constexpr double kVectorTolerance = 1e-10;
constexpr double kRealTolerance = 1e-10;
constexpr char kEmptyNameReplacement[] = "_";

const char* text(int id) { return lookup_message(kValueGroup, id); }

void format_real(double v, char* out, size_t size) {
  // A value that is not finite prints as a message text instead of a number. Others keep few
  // digits: 0.1234567 reads 0.123457 and 25000000000 reads 2.500000e+10.
  if (!std::isfinite(v)) std::snprintf(out, size, "%s", text(kInvalidRealId));
  else if (std::fabs(v) >= 1e10) std::snprintf(out, size, "%.6e", v);
  else std::snprintf(out, size, "%.6g", v);
}

size_t element_size(AuditValueKind kind) {
  switch (kind) {
    case AuditValueKind::Real: return sizeof(double);
    case AuditValueKind::Point2: return 2 * sizeof(double);
    case AuditValueKind::Point3: return 3 * sizeof(double);
    case AuditValueKind::Int16: return sizeof(int16_t);
    case AuditValueKind::Byte: return 1;
    // A text has no fixed size, so reset_to_default copies it as a string before it would ask for
    // a size here.
    case AuditValueKind::Text: return 0;
  }
  return 0;
}

int coordinates_of(AuditValueKind kind) {
  return kind == AuditValueKind::Point3 ? 3 : kind == AuditValueKind::Point2 ? 2 : 1;
}

}  // namespace

const char* format_value(AuditValueKind kind, const void* value, char* out, size_t size) {
  switch (kind) {
    case AuditValueKind::Real:
    case AuditValueKind::Point2:
    case AuditValueKind::Point3: {
      const double* v = static_cast<const double*>(value);
      size_t used = 0;
      for (int i = 0; i < coordinates_of(kind) && used < size; ++i) {
        // snprintf returns the length it wanted, which may exceed what fitted, so used is compared
        // with size again before size - used is formed; otherwise that subtraction would wrap. The
        // point 1.5, 2, 0 reads "1.5,2,0".
        if (i > 0) used += static_cast<size_t>(std::snprintf(out + used, size - used, ","));
        if (used >= size) break;
        format_real(v[i], out + used, size - used);
        used += std::strlen(out + used);
      }
      break;
    }
    case AuditValueKind::Int16: std::snprintf(out, size, "%d", *static_cast<const int16_t*>(value)); break;
    case AuditValueKind::Byte: std::snprintf(out, size, "%u", *static_cast<const uint8_t*>(value)); break;
    case AuditValueKind::Text: std::snprintf(out, size, "%s", static_cast<const char*>(value)); break;
  }
  return out;
}

int check_value_descriptor(const ValueDescriptor& d, AuditContext& c, int silent) {
  // A descriptor without a validator or a value counts as passed and leaves the counters alone.
  if (!d.validator || !d.value) return 0;
  if (d.validator(d.value, d.domain)) return 0;
  ++c.found;
  // The report has to come before the repair, because it prints the wrong value from where it
  // still lies.
  if (!silent) report_value_descriptor(d, c);
  if (c.fix && d.repair) {
    d.repair(d);
    ++c.fixed;
  }
  return 1;
}

void report_value_descriptor(const ValueDescriptor& d, AuditContext& c) {
  char value[128], fallback[128], line[600];
  format_value(d.kind, d.value, value, sizeof value);
  const char* allowed = lookup_message(kValueGroup, d.domain_text);
  if (d.default_value) {
    format_value(d.kind, d.default_value, fallback, sizeof fallback);
    // The message is itself the format string, so it must take five strings here and four in the
    // branch without a default, in this order.
    std::snprintf(line, sizeof line, text(kLineWithDefaultId), c.current_object.c_str(), d.name, value, allowed,
                  fallback);
  } else {
    std::snprintf(line, sizeof line, text(kLineId), c.current_object.c_str(), d.name, value, allowed);
  }
  audit_report_line(c, line, 1);
}

void reset_to_default(const ValueDescriptor& d) {
  if (!d.default_value) return;
  if (d.kind == AuditValueKind::Text) {
    // No length is checked: the buffer behind value must have room for the whole default text and
    // its terminator.
    std::strcpy(static_cast<char*>(d.value), static_cast<const char*>(d.default_value));
    return;
  }
  std::memcpy(d.value, d.default_value, element_size(d.kind));
}

// Rewrites the name in place at its old length, so "wall|a b" becomes "WALL_A_B". The '|' goes
// too, although valid_record_name lets it pass. The result is not compared with other names, so
// two different names can end up equal.
void fix_name_characters(const ValueDescriptor& d) {
  char* name = static_cast<char*>(d.value);
  if (!*name) {
    // The replacement needs two bytes, which the name's buffer must have even though the name is
    // empty.
    std::strcpy(name, kEmptyNameReplacement);
    return;
  }
  for (char* p = name; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch >= 0x80) continue;  // part of a two-byte character
    if (std::isalnum(ch) || ch == '$' || ch == '-' || ch == '_') *p = static_cast<char>(std::toupper(ch));
    else *p = '_';
  }
}

int valid_real(const void* value, const void*) { return std::isfinite(*static_cast<const double*>(value)) ? 1 : 0; }

int valid_point2(const void* value, const void*) {
  const double* v = static_cast<const double*>(value);
  return std::isfinite(v[0]) && std::isfinite(v[1]) ? 1 : 0;
}

int valid_point3(const void* value, const void*) {
  const double* v = static_cast<const double*>(value);
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) ? 1 : 0;
}

int real_in_range(const void* value, const void* domain) {
  const double v = *static_cast<const double*>(value);
  const auto* r = static_cast<const AuditRealRange*>(domain);
  // Both ends belong to the range. The finite test comes first, so an infinite value fails even
  // against an infinite limit.
  return std::isfinite(v) && v >= r->low && v <= r->high ? 1 : 0;
}

int real_above(const void* value, const void* domain) {
  const double v = *static_cast<const double*>(value);
  return std::isfinite(v) && v > *static_cast<const double*>(domain) ? 1 : 0;
}

int real_at_least(const void* value, const void* domain) {
  const double v = *static_cast<const double*>(value);
  return std::isfinite(v) && v >= *static_cast<const double*>(domain) ? 1 : 0;
}

int int16_in_range(const void* value, const void* domain) {
  const int16_t v = *static_cast<const int16_t*>(value);
  const auto* r = static_cast<const AuditInt16Range*>(domain);
  return v >= r->low && v <= r->high ? 1 : 0;
}

int byte_within_mask(const void* value, const void* domain) {
  // Passes when no bit is left outside the mask: 0x45 against mask 0x41 leaves 0x04 and fails, and
  // clear_bits_outside_mask then turns it into 0x41.
  return (*static_cast<const uint8_t*>(value) & ~*static_cast<const uint8_t*>(domain)) == 0 ? 1 : 0;
}

namespace {
bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
double square_length(const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
}  // namespace

int vector_not_zero(const void* value, const void*) {
  const double* v = static_cast<const double*>(value);
  // The tolerance applies to the squared length, so 1e-10 means a vector must be at least about
  // 1e-5 long.
  return finite3(v) && square_length(v) >= kVectorTolerance ? 1 : 0;
}

int vector_of_unit_length(const void* value, const void*) {
  const double* v = static_cast<const double*>(value);
  // The squared length may be off by 1e-6, which is about 5e-7 in the length itself: 1.0000004
  // passes, 1.000001 fails.
  return finite3(v) && std::fabs(square_length(v) - 1.0) <= kVectorTolerance * 1e4 ? 1 : 0;
}

int valid_record_name(const void* value, const void*) {
  return check_name_characters(static_cast<const char*>(value), 1) ? 1 : 0;
}

int readable_table_index(const void* value, const void* domain) {
  const int16_t index = *static_cast<const int16_t*>(value);
  const int kind = *static_cast<const int*>(domain);
  const ObjectId* table = current_table_id(kind);
  // Without a table there is nothing to test the index against, so it passes.
  if (!table) return 1;
  if (index < 0 || index >= table_record_count(table)) return 0;
  CoreRecordHead head;
  // Here -1 is the result that means the record could be read; any other result fails the index.
  return get_table_record_name(table, index, &head) == -1 ? 1 : 0;
}

int linetype_index_valid(const void* value, const void*) {
  const int16_t index = *static_cast<const int16_t*>(value);
  // These two values stand for no record, so they must be accepted before the table lookup.
  if (index == kLinetypeByLayer || index == kLinetypeByBlock) return 1;
  const int kind = kTableKindLinetype;
  return readable_table_index(value, &kind);
}

int text_equal(const void* value, const void* domain) {
  return std::strcmp(static_cast<const char*>(value), static_cast<const char*>(domain)) == 0 ? 1 : 0;
}

int byte_equal(const void* value, const void* domain) {
  return *static_cast<const uint8_t*>(value) == *static_cast<const uint8_t*>(domain) ? 1 : 0;
}

int real_equal(const void* value, const void* domain) {
  const double v = *static_cast<const double*>(value);
  // The tolerance is absolute, not scaled to the size of the numbers.
  return std::isfinite(v) && std::fabs(v - *static_cast<const double*>(domain)) <= kRealTolerance ? 1 : 0;
}

void clear_bits_outside_mask(const ValueDescriptor& d) {
  uint8_t& v = *static_cast<uint8_t*>(d.value);
  v = static_cast<uint8_t>(v & *static_cast<const uint8_t*>(d.domain));
}

}  // namespace tracery
