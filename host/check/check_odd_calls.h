// Checks of the odd calls simulators and checkers make:
//   odd_spb            8, 16, 32 and 64 samples per bit: AMI_Init and 200 bits
//                      of AMI_GetWave return 1 with finite outputs; a ratio
//                      bit_time / sample_interval of 25.6 is taken (finite
//                      outputs) or refused with a readable message
//   short_impulse      impulse matrices of 1 to 5 rows: no crash, nothing
//                      written past the matrix, readable texts; taken with
//                      finite outputs (and a finite AMI_GetWave block) or
//                      refused
//   odd_param_strings  AMI_parameters_in of "", "( )", "(root)": no crash,
//                      readable texts, finite outputs when taken; unknown
//                      parameters, an unknown nested branch, and the defaults
//                      with no white space between branches: AMI_Init returns
//                      1 with the results of the defaults (bit for bit)
//   getwave_small_blocks  blocks of 0 and 1 samples among others return 1,
//                      write nothing past the block, and give the stream one
//                      whole block gives
//   clock_times_guard  clock_times of exactly ceil(block / spb) + 1 entries
//                      per call, blocks of 1,024 and 1,000 samples: no write
//                      past it (guards checked), a -1 within it; an Rx's clock
//                      times finite and ascending
#ifndef CORVANE_TOOLS_AMISIM_CHECK_ODD_CALLS_H
#define CORVANE_TOOLS_AMISIM_CHECK_ODD_CALLS_H

#include <vector>

#include "host/check/check_runner.h"

namespace corvane::amisim {

std::vector<CheckSpec> Odd_Call_Checks();

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_ODD_CALLS_H
