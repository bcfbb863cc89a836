/*
 * corvane_ami_rx: IBIS-AMI receiver model, public C interface.
 *
 * The shared library exports exactly these three functions, with C linkage and
 * the IBIS-AMI prototypes (the same as every AMI model's). Every count and
 * result is a long; 1 means success.
 *
 *   AMI_Init     once per instance: impulse response in, impulse response of
 *                channel plus receiver out (column 0 of impulse_matrix, in
 *                place; crosstalk columns get the CTLE); parameter string in,
 *                parameter string (with the DFE taps in use) and message out.
 *   AMI_GetWave  any number of times: equalises a waveform block in place,
 *                writes the recovered clock times ended by -1 and hands back
 *                the DFE taps and clock phase as Out parameters.
 *   AMI_Close    once: releases the instance and the texts it handed out.
 */
#ifndef CORVANE_AMI_RX_H
#define CORVANE_AMI_RX_H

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

#endif /* CORVANE_AMI_RX_H */
