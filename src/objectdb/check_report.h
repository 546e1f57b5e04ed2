#pragma once
// The report an object check pass hands to each object it checks. Provisional: only what the
// object's own check reads (whether the pass repairs what it finds); the counts and the report
// record of the audit command come with the check pass itself.
namespace tracery {

struct CheckReport {
  int fixing = 0;  // non-zero: the pass repairs what it finds
};

}  // namespace tracery
