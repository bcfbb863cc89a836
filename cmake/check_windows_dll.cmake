# Checks a model DLL's tables with the cross binutils' objdump:
#   cmake -DOBJDUMP=... -DDLL=... -P cmake/check_windows_dll.cmake
# Exported names: exactly AMI_Close, AMI_GetWave and AMI_Init. Imported DLLs:
# exactly KERNEL32.dll and msvcrt.dll (no libstdc++, libgcc or winpthread DLL).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")
list(SORT entries)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
list(SORT imports)

set(expected_exports AMI_Close AMI_GetWave AMI_Init)
set(expected_imports KERNEL32.dll msvcrt.dll)
if(NOT entries STREQUAL expected_exports)
  message(FATAL_ERROR "${DLL} exports [${entries}], expected [${expected_exports}]")
endif()
if(NOT imports STREQUAL expected_imports)
  message(FATAL_ERROR "${DLL} imports [${imports}], expected [${expected_imports}]")
endif()
message(STATUS "${DLL}: exports ${entries}; imports ${imports}")
