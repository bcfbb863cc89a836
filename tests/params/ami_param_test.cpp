#include "params/ami_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "params/param_writer.h"
#include "tests/common/param_tree.h"

namespace corvane {
namespace {

using testing_util::Heap_Elements;
using testing_util::RichTree;
using testing_util::TxTree;

TEST(FreeAmiParamBranch, ScalarBranchIsLeftAsItWas) {
  TxTree tree;
  tree.params[2].value.integer = 5;
  Free_AmiParamBranch(tree.root);
  EXPECT_EQ(tree.Values(), (std::vector<std::int32_t>{0, 0, 5, 0}));
  EXPECT_EQ(tree.root.params, tree.params);
  EXPECT_EQ(tree.root.count, 4);
}

// Everything that values own, at every depth, goes in one call on the root;
// the leak checker of the sanitizer build catches whatever would stay. The
// records stay, emptied, so the tree reads as empty lists and null strings.
TEST(FreeAmiParamBranch, ReleasesListsStringsAndNestedValuesAndLeavesTheRecords) {
  auto tree = std::make_unique<RichTree>();
  tree->taps.count = 2;
  tree->taps.elements = Heap_Elements(std::vector<std::int32_t>{1, 2});
  tree->deep_bl.count = 1;
  tree->deep_bl.elements = Heap_Elements(std::vector<std::int32_t>{3});
  Free_AmiParamBranch(tree->root);

  for (const AmiParamList* list : {&tree->rlist, &tree->taps, &tree->deep_bl, &tree->slist}) {
    EXPECT_EQ(list->elements, nullptr);
    EXPECT_EQ(list->count, 0);
  }
  EXPECT_EQ(tree->params[RichTree::NAME].value.string, nullptr);
  EXPECT_EQ(tree->n_params[1].value.string, nullptr);  // three levels down
  EXPECT_EQ(tree->params[RichTree::TAPS].value.list, &tree->taps);
  EXPECT_EQ(tree->params[RichTree::SUB].value.branch, &tree->sub);
  EXPECT_EQ(tree->sub_params[1].value.branch, &tree->deep);
  EXPECT_EQ(tree->params[RichTree::ODD].value.integer, 5);  // unknown code passed over
  EXPECT_EQ(tree->params[RichTree::GAIN].value.real, 1.5);

  char* text = Write_AmiParamBranch(tree->root);
  EXPECT_STREQ(text,
               "(rich(GAIN 1.5)(LONGV 100)(INT 7)(INTX 8)(SHORTV 3)(CH a)(TAP 0)(NAME \"\")"
               "(SUB(A 1)(DEEP(B 2)(N(X 0)(S \"\")(N(X c))))))");
  std::free(text);
  // The destructor releases again: a released tree holds nothing more to free.
}

TEST(FreeAmiParamBranch, EmptyListsNullStringsAndNullReferencesAreHarmless) {
  AmiParam params[4] = {{"L", AMI_TYPE_REAL_LIST, {}},
                        {"S", AMI_TYPE_STRING, {}},
                        {"B", AMI_TYPE_BRANCH, {}},
                        {"E", AMI_TYPE_SHORT_LIST, {}}};
  AmiParamList empty{AMI_TYPE_REAL_LIST, 0, nullptr};
  params[0].value.list = &empty;
  params[1].value.string = nullptr;
  params[2].value.branch = nullptr;
  params[3].value.list = nullptr;
  Free_AmiParamBranch(AmiParamBranch{"r", 4, params});
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.elements, nullptr);
  Free_AmiParamBranch(AmiParamBranch{"none", 0, nullptr});
}

}  // namespace
}  // namespace corvane
