// A model as a run holds it: the files it came from, its parsed .ami
// definition and its open library.
#ifndef CORVANE_HOST_MODELS_LOADED_MODEL_H
#define CORVANE_HOST_MODELS_LOADED_MODEL_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"

namespace corvane::amisim {

struct LoadedModel {
  std::string library_path;
  std::string ami_path;
  AmiDefinition definition;
  std::unique_ptr<AmiLibrary> library;  // null when no model was loaded
  // Reserved values the host supplies in AMI_parameters_in: DLL_Path (the
  // library's folder), DLL_ID (its file name), Model_Name (the [Model], or
  // the .ami root without an .ibs file), Component_Name and Signal_Name (of
  // the first [Pin] row that uses the [Model]).
  std::vector<std::pair<std::string, std::string>> supplied;
  std::string model_type;  // the .ibs [Model]'s Model_type; empty without an .ibs file
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_LOADED_MODEL_H
