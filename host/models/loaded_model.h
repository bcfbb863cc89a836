// A model as a run holds it: the files it came from, its parsed .ami
// definition and its open library.
#ifndef CORVANE_HOST_MODELS_LOADED_MODEL_H
#define CORVANE_HOST_MODELS_LOADED_MODEL_H

#include <memory>
#include <string>

#include "host/models/ami_definition.h"
#include "host/models/ami_library.h"

namespace corvane::amisim {

struct LoadedModel {
  std::string library_path;
  std::string ami_path;
  AmiDefinition definition;
  std::unique_ptr<AmiLibrary> library;  // null when no model was loaded
};

}  // namespace corvane::amisim

#endif  // CORVANE_HOST_MODELS_LOADED_MODEL_H
