# corvane_add_model(NAME SOURCES src... PACKAGE file... [KIT file...])
#
# One IBIS-AMI model on the static core:
#   NAME_model  static library of the model's own sources on corvane_core, for
#               tests and benchmarks that call the model's routines directly;
#   NAME        the shared library simulators load (NAME.so on Linux, NAME.dll
#               in a Windows cross build; no "lib" prefix, since the .ibs file
#               names it), exporting exactly AMI_Init, AMI_GetWave and
#               AMI_Close, everything else hidden, with its own C++ runtime
#               linked in;
#   NAME_package  the package files (.ami, .ibs) placed beside the library in
#               the build folder, as a user receives them.
# Package and KIT files are configured (@ONLY): @PROJECT_VERSION@ in them
# becomes the version of project(), its one source. KIT files (the model
# user's README) go to kit/NAME/ in the build folder, and kit/NAME.manifest
# lists what scripts/kit.sh puts in the model's release kit.
function(corvane_add_model name)
  cmake_parse_arguments(arg "" "" "SOURCES;PACKAGE;KIT" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CORVANE_MODELS ${name})

  add_library(${name}_objects OBJECT ${arg_SOURCES})
  target_link_libraries(${name}_objects PUBLIC corvane_core)

  add_library(${name}_model STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name}_model PUBLIC corvane_core)

  # model_unload.cpp releases the C++ runtime's own storage when the library
  # is unloaded, so hosts can load and unload a model without bound.
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects> ${PROJECT_SOURCE_DIR}/cmake/model_unload.cpp)
  target_link_libraries(${name} PRIVATE corvane_core)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/ami_exports.map)
  if(WIN32)
    # NAME.dll: the export table is what the public header marks
    # __declspec(dllexport); the version script, -Bsymbolic and -z defs have
    # no meaning for the PE linker. -static links libstdc++, libgcc and
    # winpthread in, so that the DLL imports only KERNEL32.dll and msvcrt.dll.
    target_link_options(${name} PRIVATE -static -Wl,--no-undefined -Wl,--exclude-all-symbols)
    target_compile_definitions(${name} PRIVATE CORVANE_STATIC_RUNTIME)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/ami_exports.map
      -Wl,-Bsymbolic
      -Wl,--no-undefined
      -Wl,-z,defs)
    if(CORVANE_SANITIZE STREQUAL "")
      # A simulator may be built with any compiler: carry our own C++ runtime.
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
      # Seen only by model_unload.cpp, the one source this target compiles.
      target_compile_definitions(${name} PRIVATE CORVANE_STATIC_RUNTIME)
    endif()
  endif()

  # Every model's library, for the tests that load each one (see tests/).
  set_property(GLOBAL APPEND PROPERTY CORVANE_MODEL_LIBRARIES ${name})

  set(manifest "version ${PROJECT_VERSION}\nlibrary ${name}\n")
  foreach(f IN LISTS arg_PACKAGE)
    get_filename_component(base ${f} NAME)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${f} ${CMAKE_BINARY_DIR}/${base} @ONLY)
    string(APPEND manifest "package ${base}\n")
  endforeach()
  foreach(f IN LISTS arg_KIT)
    get_filename_component(base ${f} NAME)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${f} ${CMAKE_BINARY_DIR}/kit/${name}/${base} @ONLY)
    string(APPEND manifest "kit ${base}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/kit/${name}.manifest "${manifest}")
  add_custom_target(${name}_package ALL)
  add_dependencies(${name}_package ${name})
endfunction()
