#include "appinterface/selection_filter.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "appinterface/app_values.h"
#include "appinterface/exchange_buffer.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/math_library.h"
#include "foundation/plane_geometry.h"
#include "drawing/table_kinds.h"
#include "foundation/vector3.h"
#include "foundation/wildcard.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

const CompiledFilter* g_selection_filter = nullptr;
EntityTypeNamer g_type_namer = nullptr;
// Set while the filter being evaluated is the running selection's: its layer answers are kept.
bool g_keep_layer_answers = false;


struct NamedOperator {
  const char* name;
  int word;
};

// Grouping names: opening and closing forms.
constexpr NamedOperator kGroupingNames[] = {
    {"<AND", kOperatorAnd},  {"AND>", kOperatorAnd | kOperatorClosing},
    {"<OR", kOperatorOr},    {"OR>", kOperatorOr | kOperatorClosing},
    {"<XOR", kOperatorXor},  {"XOR>", kOperatorXor | kOperatorClosing},
    {"<NOT", kOperatorNot},  {"NOT>", kOperatorNot | kOperatorClosing},
};

// The eleven relation names.
constexpr NamedOperator kRelationNames[] = {
    {"*", kRelationAlways},   {"=", kRelationEqual},        {"!=", kRelationDiffers},
    {"/=", kRelationDiffers}, {"<>", kRelationDiffers},     {"<", kRelationLess},
    {"<=", kRelationLessEqual}, {">", kRelationGreater},    {">=", kRelationGreaterEqual},
    {"&", kRelationAnyBit},   {"&=", kRelationAllBits},
};

FilterValueKind value_kind(int code) {
  if (code == 1004) return FilterValueKind::Binary;
  if ((code >= 0 && code <= 9) || (code >= 1000 && code <= 1009)) return FilterValueKind::Text;
  if ((code >= 20 && code <= 59) || (code >= 1040 && code <= 1049)) return FilterValueKind::Real;
  if (code == 1071) return FilterValueKind::Long;
  if ((code >= 60 && code <= 79) || (code >= 1070 && code <= 1079)) return FilterValueKind::Short;
  if ((code >= 10 && code <= 19) || (code >= 1010 && code <= 1019)) return FilterValueKind::Point;
  if (code >= 210 && code <= 219) return FilterValueKind::Direction;
  return FilterValueKind::None;
}

// The largest relation code among the three fields of a relation word.
int largest_relation(int word) {
  int largest = 0;
  for (int k = 0; k < 3; ++k) largest = std::max(largest, (word >> (4 * k)) & 0xF);
  return largest;
}

std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& b, int32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
}
void put_real(std::vector<uint8_t>& b, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>((bits >> (8 * k)) & 0xFF));
}

class FilterCompiler {
 public:
  explicit FilterCompiler(int mode) : mode_(mode) { filter_ = new CompiledFilter; }
  ~FilterCompiler() { delete filter_; }

  // 0 to go on, 1 when the list ends here (a second entity name in mode 0), or a failure number.
  int add(const TypedValue& node) {
    const int code = node.code;
    const bool filtering = mode_ == kFilterModeSelection;
    if (code == -3 && filtering) {
      close_application_group();
      if (depth_ >= kMaxFilterDepth) return kFilterTooDeep;
      const int failed = push_group(kOperatorApplicationGroup);
      if (failed) return failed;
      application_group_ = true;
      return 0;
    }
    if (code == -4 && filtering) {
      close_application_group();
      return add_operator(node.value.text);
    }
    if (code == -1 && !filtering) {
      if (entity_seen_) return 1;
      if (app_name_check(node.value.words[0], node.value.words[1])) {
        entity_seen_ = true;
        ObjectId id;
        if (app_name_valid(node.value.words[0], node.value.words[1], &id) == 0) filter_->entity = id;
        else flags_ |= 1;
      }
      return 0;
    }
    if (code < 0) {
      if ((code == -1 || code == -2) && !filtering) return 0;
      return filtering ? kFilterCodeRefused : 0;
    }
    if (code == 5 && filtering) return kFilterCodeRefused;
    if (code < 1000) close_application_group();
    return add_value(node);
  }

  int finish() {
    close_application_group();
    if (pending_ || depth_ > 0) return kFilterOpenAtEnd;
    return 0;
  }

  CompiledFilter* release() {
    CompiledFilter* f = filter_;
    f->plain = true;
    for (const FilterRecord& r : f->records)
      if (r.kind == FilterValueKind::Operator) f->plain = false;
    filter_ = nullptr;
    return f;
  }
  int flags() const { return flags_; }

 private:
  int add_value(const TypedValue& node) {
    FilterRecord record;
    record.code = node.code;
    record.kind = value_kind(node.code);
    std::vector<uint8_t>& b = filter_->bytes;
    const int relation = pending_ ? relation_ : -1;
    switch (record.kind) {
      case FilterValueKind::Text:
        if (pending_ && mode_ == kFilterModeSelection) return kFilterRelationBeforeText;
        record.text = node.value.text ? node.value.text : "";
        break;
      case FilterValueKind::Binary:
        if (node.value.chunk.data && node.value.chunk.length)
          record.text.assign(static_cast<const char*>(node.value.chunk.data), node.value.chunk.length);
        break;
      case FilterValueKind::Real:
        if (relation >= 0 && largest_relation(relation) > kRelationGreaterEqual) return kFilterRelationBeforeReal;
        record.values[0] = node.value.real;
        break;
      case FilterValueKind::Short:
        if (relation >= 0 && largest_relation(relation) > kRelationAllBits) return kFilterRelationBeforeShort;
        record.word = node.value.int16;
        break;
      case FilterValueKind::Long:
        if (relation >= 0 && largest_relation(relation) > kRelationAllBits) return kFilterRelationBeforeShort;
        record.integer = node.value.int32;
        break;
      case FilterValueKind::Point:
        for (int k = 0; k < 3; ++k) record.values[k] = node.value.point[k];
        break;
      case FilterValueKind::Direction: {
        if (relation >= 0 && largest_relation(relation) > kRelationDiffers) return kFilterRelationBeforeDirection;
        Point3 d{node.value.point[0], node.value.point[1], node.value.point[2]};
        if (mode_ == kFilterModeSelection) {
          Point3 unit{};
          if (vec_normalize(unit, d) == 0) d = unit;
        }
        record.values[0] = d.x;
        record.values[1] = d.y;
        record.values[2] = d.z;
        break;
      }
      case FilterValueKind::None:
      case FilterValueKind::Operator:
        break;
    }
    put16(b, record.code);
    switch (record.kind) {
      case FilterValueKind::Text:
        put16(b, static_cast<int>(record.text.size()));
        b.insert(b.end(), record.text.begin(), record.text.end());
        b.push_back(0);
        break;
      case FilterValueKind::Binary:
        put16(b, static_cast<int>(record.text.size()));
        b.insert(b.end(), record.text.begin(), record.text.end());
        break;
      case FilterValueKind::Real: put_real(b, record.values[0]); break;
      case FilterValueKind::Short: put16(b, record.word); break;
      case FilterValueKind::Long: put32(b, record.integer); break;
      case FilterValueKind::Point:
      case FilterValueKind::Direction:
        for (double v : record.values) put_real(b, v);
        break;
      case FilterValueKind::None:
      case FilterValueKind::Operator:
        break;
    }
    if (record.code == 38 && mode_ == kFilterModeEntity) {
      filter_->elevation = record.values[0];
      filter_->has_elevation = true;
    }
    filter_->records.push_back(std::move(record));
    pending_ = false;
    relation_ = kRelationEqual;
    ++operands_[depth_];
    return 0;
  }

  void write_operator(int code, int word) {
    FilterRecord record;
    record.code = static_cast<int16_t>(code);
    record.kind = FilterValueKind::Operator;
    record.word = static_cast<int16_t>(word);
    put16(filter_->bytes, code);
    put16(filter_->bytes, word);
    filter_->records.push_back(std::move(record));
  }

  int push_group(int word) {
    if (depth_ >= kMaxFilterDepth) return kFilterTooDeep;
    ++depth_;
    group_word_[depth_] = word;
    operands_[depth_] = 0;
    open_at_[depth_] = static_cast<int32_t>(filter_->records.size());
    write_operator(word == kOperatorApplicationGroup ? -3 : -4, word);
    return 0;
  }

  int pop_group(int closing_word) {
    if (depth_ == 0) return kFilterStrayClose;
    const int open = closing_word & ~kOperatorClosing;
    if (open != group_word_[depth_]) return kFilterMismatchedClose;
    const int needed = open == kOperatorNot ? 1 : open == kOperatorXor ? 2 : -1;
    if (needed >= 0 && operands_[depth_] != needed) return kFilterOperandCount;
    write_operator(open == kOperatorApplicationGroup ? -3 : -4, closing_word);
    filter_->records[open_at_[depth_]].close = static_cast<int32_t>(filter_->records.size() - 1);
    --depth_;
    // A closed group is one operand of the group around it.
    ++operands_[depth_];
    return 0;
  }

  void close_application_group() {
    if (!application_group_) return;
    application_group_ = false;
    pop_group(kOperatorApplicationGroup | kOperatorClosing);
  }

  int add_operator(const char* text) {
    if (pending_) return kFilterOperatorAfterRelation;
    const std::string name = upper(text);
    for (const NamedOperator& g : kGroupingNames) {
      if (name != g.name) continue;
      if (g.word & kOperatorClosing) return pop_group(g.word);
      return push_group(g.word);
    }
    int word = 0;
    int fields = 0;
    size_t at = 0;
    for (;;) {
      const size_t comma = name.find(',', at);
      std::string part = name.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      while (!part.empty() && part.front() == ' ') part.erase(part.begin());
      while (!part.empty() && part.back() == ' ') part.pop_back();
      int relation = -1;
      for (const NamedOperator& r : kRelationNames)
        if (part == r.name) relation = r.word;
      if (relation < 0 || fields >= 3) return kFilterUnknownOperator;
      word |= relation << (4 * fields);
      ++fields;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    write_operator(-4, word);
    relation_ = word;
    pending_ = true;
    return 0;
  }

  int mode_;
  CompiledFilter* filter_;
  int flags_ = 0;
  bool entity_seen_ = false;
  bool pending_ = false;
  int relation_ = kRelationEqual;
  bool application_group_ = false;
  int depth_ = 0;
  int group_word_[kMaxFilterDepth + 1] = {};
  int operands_[kMaxFilterDepth + 1] = {};
  int32_t open_at_[kMaxFilterDepth + 1] = {};
};

// ---- Evaluation --------------------------------------------------------------------------

bool holds_real(int relation, double e, double f) {
  switch (relation) {
    case kRelationAlways: return true;
    case kRelationEqual: return nearly_equal(e, f) != 0;
    case kRelationDiffers: return nearly_equal(e, f) == 0;
    case kRelationLess: return e < f;
    case kRelationLessEqual: return e <= f;
    case kRelationGreater: return e > f;
    case kRelationGreaterEqual: return e >= f;
    default: return false;
  }
}

bool holds_integer(int relation, int32_t e, int32_t f) {
  switch (relation) {
    case kRelationAlways: return true;
    case kRelationEqual: return e == f;
    case kRelationDiffers: return e != f;
    case kRelationLess: return e < f;
    case kRelationLessEqual: return e <= f;
    case kRelationGreater: return e > f;
    case kRelationGreaterEqual: return e >= f;
    case kRelationAnyBit: return (e & f) != 0;
    case kRelationAllBits: return (e & f) == f;
    default: return false;
  }
}

bool name_matches(const char* name, const std::string& pattern) {
  const std::string n = upper(name);
  const std::string p = upper(pattern.c_str());
  return n == p || match_wildcard_list(n.c_str(), p.c_str());
}

// The name of a table record by index, or empty.
std::string record_name(int kind, int index) {
  if (index < 0) return std::string();
  CoreRecordHead head;
  if (get_table_record_name(current_table_id(kind), index, &head) == 0) return std::string();
  return std::string(head.name, strnlen(head.name, sizeof head.name));
}

bool layer_matches(const FilterRecord& r, int layer) {
  if (static_cast<unsigned>(layer) < r.layer_matches.size() && g_keep_layer_answers) {
    const int8_t known = r.layer_matches[static_cast<size_t>(layer)];
    if (known >= 0) return known == 1;
  }
  if (!g_keep_layer_answers || layer < 0 || layer > 32767)
    return name_matches(record_name(kTableKindLayer, layer).c_str(), r.text);
  if (static_cast<size_t>(layer) >= r.layer_matches.size()) r.layer_matches.resize(static_cast<size_t>(layer) + 1, -1);
  int8_t& known = r.layer_matches[static_cast<size_t>(layer)];
  if (known < 0) known = name_matches(record_name(kTableKindLayer, layer).c_str(), r.text) ? 1 : 0;
  return known == 1;
}

enum class Field { Missing, Real, Angle, Point, Short, Text };

// Provisional: the fields of a type beyond the common ones, for the types whose fields the
// entity lists of the application interface do not yet give in full.
Field type_field(const EntityRecord& e, int code, double* real, Point3* point, int32_t* integer, std::string* text) {
  const int type = e.type;
  switch (code) {
    case 10:
      if (type == kCoreLine || type == kCorePoint) *point = e.point1;
      else if (type == kCoreCircle || type == kCoreArc) *point = e.centre;
      else if (type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition) *point = e.text_point;
      else if (type == kCoreBlockReference) *point = e.point1;
      else return Field::Missing;
      return Field::Point;
    case 11:
      if (type == kCoreLine) *point = e.point2;
      else return Field::Missing;
      return Field::Point;
    case 40:
      if (type == kCoreCircle || type == kCoreArc) *real = e.radius;
      else if (type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition) *real = e.text_height;
      else return Field::Missing;
      return Field::Real;
    case 50:
      if (type == kCoreArc) *real = e.start_angle;
      else if (type == kCoreText || type == kCoreAttribute || type == kCoreAttributeDefinition) *real = e.text_rotation;
      else if (type == kCoreBlockReference) *real = e.rotation;
      else return Field::Missing;
      return Field::Angle;
    case 51:
      if (type == kCoreArc) *real = e.end_angle;
      else return Field::Missing;
      return Field::Angle;
    case 1:
      if ((type == kCoreText || type == kCoreAttribute) && e.text) *text = e.text;
      else return Field::Missing;
      return Field::Text;
    case 210:
      *point = e.extrusion;
      return Field::Point;
    default:
      (void)integer;
      return Field::Missing;
  }
}

bool test_point(const FilterRecord& r, int relation, bool explicit_relation, const Point3& p) {
  const Point3 f{r.values[0], r.values[1], r.values[2]};
  if (!explicit_relation) return vec_nearly_equal(p, f) != 0;
  const double e[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k)
    if (!holds_real((relation >> (4 * k)) & 0xF, e[k], r.values[k])) return false;
  return true;
}

// One value record against the current entity.
bool test_value(const FilterRecord& r, int relation, bool explicit_relation) {
  const EntityRecord& e = g_current_entity;
  const int rel = relation & 0xF;
  switch (r.code) {
    case 0: return g_type_namer && name_matches(g_type_namer(e.type), r.text);
    case 2:
      if (e.type == kCoreBlockReference || e.type == kCoreDimension)
        return name_matches(record_name(kTableKindBlock, e.block_index).c_str(), r.text);
      if (e.type == kCoreAttributeDefinition) return e.tag && name_matches(e.tag, r.text);
      return false;
    case 3:
      if (e.type == kCoreAttributeDefinition) return e.prompt && name_matches(e.prompt, r.text);
      if (e.type == kCoreDimension) return name_matches(record_name(kTableKindDimensionStyle, e.dim_style).c_str(), r.text);
      return false;
    case 6: {
      const char* fixed = e.linetype == kLinetypeByLayer ? "BYLAYER" : e.linetype == kLinetypeByBlock ? "BYBLOCK" : nullptr;
      return name_matches(fixed ? fixed : record_name(kTableKindLinetype, e.linetype).c_str(), r.text);
    }
    case 7:
      if (e.type != kCoreText && e.type != kCoreAttribute && e.type != kCoreAttributeDefinition) return false;
      return name_matches(record_name(kTableKindTextStyle, e.text_style & 0xFF).c_str(), r.text);
    case 8: return layer_matches(r, e.layer);
    case 38: return holds_real(rel, e.elevation, r.values[0]);
    case 39: return holds_real(rel, e.thickness, r.values[0]);
    case 48: return holds_real(rel, e.linetype_scale, r.values[0]);
    case 60: return holds_integer(rel, e.visibility, r.word);
    case 62: return holds_integer(rel, e.colour, r.word);
    case 66:
      if (e.type != kCoreBlockReference && e.type != kCorePolyline) return false;
      return holds_integer(rel, e.follow_flag, r.word);
    case 67: return holds_integer(rel, e.sheet_space, r.word);
    case 68:
      if (e.type != kCoreViewport) return false;
      return holds_integer(rel, e.viewport_id, r.word);
    case 100: return true;
    default: break;
  }
  // Provisional: an extended-data application name (1001) matches nothing until the filter reads
  // the entity's extended data.
  double real = 0.0;
  Point3 point{};
  int32_t integer = 0;
  std::string text;
  switch (type_field(e, r.code, &real, &point, &integer, &text)) {
    case Field::Missing: return false;
    case Field::Real: return holds_real(rel, real, r.values[0]);
    case Field::Angle: return holds_real(rel, normalize_angle(real), normalize_angle(r.values[0]));
    case Field::Short: return holds_integer(rel, integer, r.word);
    case Field::Text: return name_matches(text.c_str(), r.text);
    case Field::Point:
      if (r.kind == FilterValueKind::Direction) {
        const Point3 f{r.values[0], r.values[1], r.values[2]};
        const bool equal = vec_nearly_equal(point, f) != 0;
        return rel == kRelationAlways || (rel == kRelationDiffers ? !equal : equal);
      }
      return test_point(r, relation, explicit_relation, point);
  }
  return false;
}

class FilterEvaluator {
 public:
  explicit FilterEvaluator(const std::vector<FilterRecord>& records) : records_(records) {}

  bool all(size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
      if (!operand(i, &i)) return false;
    }
    return true;
  }

 private:
  // The operand that begins at record i; *next gets the record after it.
  bool operand(size_t i, size_t* next) {
    const FilterRecord& r = records_[i];
    if (r.kind == FilterValueKind::Operator) {
      if (r.word & kOperatorGrouping) {
        const size_t close = r.close >= 0 ? static_cast<size_t>(r.close) : records_.size();
        *next = close + 1;
        return group(r.word, i + 1, close);
      }
      if (i + 1 >= records_.size()) {
        *next = records_.size();
        return false;
      }
      *next = i + 2;
      return test_value(records_[i + 1], r.word, true);
    }
    *next = i + 1;
    return test_value(r, kRelationEqual, false);
  }

  bool group(int word, size_t begin, size_t end) {
    switch (word) {
      case kOperatorOr:
        for (size_t i = begin; i < end;)
          if (operand(i, &i)) return true;
        return false;
      case kOperatorXor: {
        int held = 0;
        for (size_t i = begin; i < end;)
          if (operand(i, &i)) ++held;
        return held == 1;
      }
      case kOperatorNot: return !all(begin, end);
      default: return all(begin, end);
    }
  }

  const std::vector<FilterRecord>& records_;
};

}  // namespace

CompiledFilter* compile_filter_list(int count, int* flags, int mode, const TypedValue* first, int* error) {
  if (flags) *flags = 0;
  if (error) *error = 0;
  FilterCompiler compiler(mode);
  int failed = 0;
  int taken = 0;
  for (const TypedValue* node = first; node && (count < 0 || taken < count); node = node->next, ++taken) {
    // The end marker of a list.
    if (static_cast<uint16_t>(node->code) == 65520 && !node->next) break;
    const int step = compiler.add(*node);
    if (step == 1) break;
    if (step) {
      failed = step;
      break;
    }
  }
  if (!failed) failed = compiler.finish();
  if (flags) *flags = compiler.flags();
  if (failed) {
    if (mode == kFilterModeSelection) g_app_error = static_cast<int16_t>(failed);
    if (error) *error = failed;
    return nullptr;
  }
  return compiler.release();
}

CompiledFilter* compile_filter_items(int first_item, int* flags, int mode, int* error) {
  TypedValue* list = nullptr;
  if (app_items_to_group_list(nullptr, 0, first_item, &list) != 100) {
    if (flags) *flags = 0;
    if (error) *error = kAppErrorDamagedRequest;
    g_app_error = kAppErrorDamagedRequest;
    return nullptr;
  }
  CompiledFilter* filter = compile_filter_list(-1, flags, mode, list, error);
  app_list_free(list);
  return filter;
}

void free_compiled_filter(CompiledFilter* filter) { delete filter; }

int filters_equal(const CompiledFilter* a, const CompiledFilter* b) {
  if (!a || !b) return a == b ? 1 : 0;
  return a->bytes == b->bytes ? 1 : 0;
}

int entity_matches_filter(const CompiledFilter* filter) {
  const EntityRecord& e = g_current_entity;
  if (e.type < 0 || e.type == kCoreSequenceEnd) return 0;
  if (!filter || filter->records.empty()) return 1;
  const bool keep = filter == g_selection_filter;
  if (filter->plain) {
    // Values only: each must hold, in order. The layer and the colour, which most filters
    // name, are tested here at once; a layer answer kept for the running selection is used
    // without asking the layer table.
    for (const FilterRecord& r : filter->records) {
      bool holds;
      if (r.code == 8) {
        const unsigned layer = static_cast<unsigned>(e.layer);
        if (keep && layer < r.layer_matches.size() && r.layer_matches[layer] >= 0) {
          holds = r.layer_matches[layer] == 1;
        } else {
          g_keep_layer_answers = keep;
          holds = layer_matches(r, e.layer);
          g_keep_layer_answers = false;
        }
      } else if (r.code == 62) {
        holds = e.colour == r.word;
      } else {
        g_keep_layer_answers = keep;
        holds = test_value(r, kRelationEqual, false);
        g_keep_layer_answers = false;
      }
      if (!holds) return 0;
    }
    return 1;
  }
  g_keep_layer_answers = keep;
  int matched = 1;
  {
    FilterEvaluator evaluator(filter->records);
    matched = evaluator.all(0, filter->records.size()) ? 1 : 0;
  }
  g_keep_layer_answers = false;
  return matched;
}

int entity_matches_current_filter(ObjectId id) {
  if (!app_entity_is_live(id)) return 0;
  seek_current_entity(id);
  return entity_matches_filter(g_selection_filter);
}

const CompiledFilter* set_current_selection_filter(const CompiledFilter* filter) {
  const CompiledFilter* previous = g_selection_filter;
  if (filter)
    for (const FilterRecord& r : filter->records) r.layer_matches.clear();
  g_selection_filter = filter;
  return previous;
}

EntityTypeNamer set_filter_type_namer(EntityTypeNamer namer) {
  EntityTypeNamer previous = g_type_namer;
  g_type_namer = namer;
  return previous;
}

void reset_selection_filter_state() {
  g_selection_filter = nullptr;
  g_keep_layer_answers = false;
  g_type_namer = nullptr;
}
TR_REGISTER_STATE_RESET(reset_selection_filter_state, kResetRankProgram)

}  // namespace tracery
