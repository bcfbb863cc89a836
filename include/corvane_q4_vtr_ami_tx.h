/*
 * corvane_q4_vtr_ami_tx: IBIS-AMI transmitter model, public C interface.
 *
 * The shared library exports exactly these three functions, with C linkage and
 * the IBIS-AMI prototypes. Every count and result is a long; 1 means success.
 *
 *   AMI_Init     once per instance: impulse response in, impulse response of
 *                channel plus transmitter out (column 0 of impulse_matrix, in
 *                place); parameter string in, parameter string and message out.
 *   AMI_GetWave  any number of times: filters a waveform block in place.
 *   AMI_Close    once: releases the instance and the texts it handed out.
 */
#ifndef CORVANE_Q4_VTR_AMI_TX_H
#define CORVANE_Q4_VTR_AMI_TX_H

#if defined(_WIN32)
#define AMI_EXPORT __declspec(dllexport)
#else
#define AMI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

AMI_EXPORT long AMI_Init(double* impulse_matrix, long row_size, long aggressors, double sample_interval,
                         double bit_time, char* AMI_parameters_in, char** AMI_parameters_out,
                         void** AMI_memory_handle, char** msg);

AMI_EXPORT long AMI_GetWave(double* wave, long wave_size, double* clock_times, char** AMI_parameters_out,
                            void* AMI_memory);

AMI_EXPORT long AMI_Close(void* AMI_memory);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_Q4_VTR_AMI_TX_H */
