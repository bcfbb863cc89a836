# Flags shared by every target of the project.
#
# Numeric code must be bit-exact against an independent reference: no fused
# multiply-adds (-ffp-contract=off), and never -ffast-math, -Ofast or
# -march=native.
add_library(corvane_flags INTERFACE)
target_compile_options(corvane_flags INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra -Wpedantic
  -Wshadow -Wformat=2 -Wcast-qual -Wundef
  -Wmissing-declarations -Wnon-virtual-dtor
  -Wdouble-promotion -Wimplicit-fallthrough
  -Wconversion)
# -Wconversion: every implicit conversion that may change a value (double to
# float or int, long to int, integer to double beyond 2^53) is written out as
# a cast where the value is known to fit. GCC's C++ -Wconversion leaves out
# changes of signedness; clang's takes them in, and clang builds the fuzz
# tree. -Wno-sign-conversion makes both compilers check the same rules, so
# code clean under one is clean under the other: an int index into a vector
# is the house's habit, and a negative one is a bug the sanitizers catch.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(corvane_flags INTERFACE -Wno-sign-conversion)
endif()
if(CORVANE_WERROR)
  target_compile_options(corvane_flags INTERFACE -Werror)
endif()
if(NOT CORVANE_SANITIZE STREQUAL "")
  target_compile_options(corvane_flags INTERFACE
    -fsanitize=${CORVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(corvane_flags INTERFACE -fsanitize=${CORVANE_SANITIZE})
endif()

# MinGW-w64: the C standard's printf and scanf family (exponent digits,
# rounding) in place of the Windows C runtime's own rules; M_PI and its kin.
if(MINGW)
  target_compile_definitions(corvane_flags INTERFACE __USE_MINGW_ANSI_STDIO=1
    _USE_MATH_DEFINES)  # M_PI and the other <cmath> constants, as glibc gives them
endif()
