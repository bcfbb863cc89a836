// Checks of the calling contract (all on the standard link: 10 Gb/s, 32
// samples per bit, a 15 dB line of 64 UI, the .ami defaults and --set):
//   init_defaults    AMI_Init returns 1 with a non-null, readable
//                    AMI_parameters_out that begins with "(" and the root
//                    name; the returned impulse response is finite; nothing
//                    written into AMI_parameters_in or past the matrix
//   init_message     msg is null or readable text
//   init_aggressors  with as many aggressor columns as Max_Init_Aggressors
//                    allows (at most 4), a Tx leaves them bit for bit as given
//                    (an Rx may equalise them; they must stay finite), and
//                    nothing past the matrix is written
//   close_frees      AMI_Close returns 1 and frees: resident memory grows by
//                    at most kLeakBoundBytes over kLeakCycles cycles of
//                    AMI_Init, one AMI_GetWave block, AMI_Close (after 10
//                    cycles to warm up); in a build with AddressSanitizer,
//                    whose quarantine holds freed blocks, the live heap
//                    instead
//   two_instances    an instance run alone and the same run while a second
//                    instance (another channel, the inverted PRBS) is driven
//                    in turn with it agree bit for bit
//   threads          four runs (different channels and patterns), each on
//                    its own thread at once, agree bit for bit with the same
//                    runs on one thread
#ifndef CORVANE_TOOLS_AMISIM_CHECK_CONTRACT_H
#define CORVANE_TOOLS_AMISIM_CHECK_CONTRACT_H

#include <vector>

#include "host/check/check_runner.h"

namespace corvane::amisim {

inline constexpr long kLeakCycles = 1000;
inline constexpr long kLeakBoundBytes = 1L << 20;  // 1 MiB

std::vector<CheckSpec> Contract_Checks();

// Resident set size of this process [bytes].
long Resident_Bytes();

}  // namespace corvane::amisim

#endif  // CORVANE_TOOLS_AMISIM_CHECK_CONTRACT_H
