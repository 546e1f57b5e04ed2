#include <gtest/gtest.h>

#include "platform/runtime_objects.h"

namespace tracery {
namespace {

RuntimeClass* make_class(const char* name, const char* parent) {
  return register_runtime_class(name, parent, 0, nullptr, nullptr, nullptr);
}

// The kind test over a small tree: a class derives from itself and from each class above it,
// never from a class beside or below it.
TEST(RuntimeClasses, AClassDerivesFromItselfAndItsAncestorsOnly) {
  RuntimeClass* top = make_class("KindTestTop", nullptr);
  RuntimeClass* middle = make_class("KindTestMiddle", "KindTestTop");
  RuntimeClass* leaf = make_class("KindTestLeaf", "KindTestMiddle");
  RuntimeClass* beside = make_class("KindTestBeside", "KindTestTop");
  RuntimeClass* deeper = make_class("KindTestDeeper", "KindTestBeside");
  struct Case {
    RuntimeClass* cls;
    RuntimeClass* other;
    int derives;
  } cases[] = {
      {leaf, leaf, 1},     {leaf, middle, 1},  {leaf, top, 1},      {middle, top, 1},
      {top, middle, 0},    {middle, leaf, 0},  {leaf, beside, 0},   {beside, middle, 0},
      {leaf, deeper, 0},   {deeper, top, 1},   {deeper, middle, 0}, {top, top, 1},
      {leaf, nullptr, 0},
  };
  // Twice: the second round meets the depths kept by the first.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases)
      EXPECT_EQ(c.cls->isDerivedFrom(c.other), c.derives)
          << c.cls->name() << " from " << (c.other ? c.other->name() : "null") << ", round " << round;
}

// A class whose parent is registered after it: nothing above it is known until the parent
// comes, then the whole chain is.
TEST(RuntimeClasses, AParentRegisteredLaterCompletesTheChain) {
  RuntimeClass* child = make_class("LateTestChild", "LateTestParent");
  RuntimeClass* root = make_class("LateTestRoot", nullptr);
  EXPECT_EQ(child->isDerivedFrom(child), 1);
  EXPECT_EQ(child->isDerivedFrom(root), 0);
  RuntimeClass* parent = make_class("LateTestParent", "LateTestRoot");
  EXPECT_EQ(child->isDerivedFrom(parent), 1);
  EXPECT_EQ(child->isDerivedFrom(root), 1);
  EXPECT_EQ(root->isDerivedFrom(child), 0);
}

}  // namespace
}  // namespace tracery
