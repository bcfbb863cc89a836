#include "params/ami_param.h"

#include <cstdlib>

namespace corvane {

void Free_AmiParamBranch(AmiParamBranch branch) {
  if (branch.params == nullptr) return;
  for (std::int32_t i = 0; i < branch.count; ++i) {
    AmiParam& param = branch.params[i];
    switch (param.type) {
      case AMI_TYPE_REAL_LIST:
      case AMI_TYPE_LONG_LIST:
      case AMI_TYPE_INT_LIST:
      case AMI_TYPE_SHORT_LIST:
        if (param.value.list != nullptr) {
          std::free(param.value.list->elements);
          param.value.list->elements = nullptr;
          param.value.list->count = 0;
        }
        break;
      case AMI_TYPE_STRING:
        std::free(param.value.string);
        param.value.string = nullptr;
        break;
      case AMI_TYPE_BRANCH:
        if (param.value.branch != nullptr) Free_AmiParamBranch(*param.value.branch);
        break;
      default:  // scalars live in the cell; unknown codes own nothing
        break;
    }
  }
}

}  // namespace corvane
