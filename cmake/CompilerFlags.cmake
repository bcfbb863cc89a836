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
  -Wdouble-promotion -Wimplicit-fallthrough)
if(CORVANE_WERROR)
  target_compile_options(corvane_flags INTERFACE -Werror)
endif()
if(NOT CORVANE_SANITIZE STREQUAL "")
  target_compile_options(corvane_flags INTERFACE
    -fsanitize=${CORVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(corvane_flags INTERFACE -fsanitize=${CORVANE_SANITIZE})
endif()

# MinGW-w64: the C standard's printf and scanf family (exponent digits,
# rounding) in place of the Windows C runtime's own rules.
if(MINGW)
  target_compile_definitions(corvane_flags INTERFACE __USE_MINGW_ANSI_STDIO=1)
endif()
