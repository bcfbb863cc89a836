/*
 * The public C interface of every corvane IBIS-AMI model.
 *
 * Each model's shared library exports exactly these three functions, with C
 * linkage and the IBIS-AMI prototypes. Every count and result is a long; 1
 * means success.
 *
 *   AMI_Init     once per instance: impulse response in, impulse response of
 *                channel plus model out (column 0 of impulse_matrix, in
 *                place; a receiver equalises the crosstalk columns too);
 *                parameter string in, parameter string and message out.
 *   AMI_GetWave  any number of times: processes a waveform block in place;
 *                a transmitter writes clock_times[0] = -1 ("no clocks"), a
 *                receiver the recovered clock times ended by -1 and its Out
 *                parameters.
 *   AMI_Close    once: releases the instance and the texts it handed out.
 *
 * What each model does and refuses is described with its instance routines
 * (tx/tx_model.h, rx/rx_model.h).
 */
#ifndef CORVANE_AMI_H
#define CORVANE_AMI_H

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

#endif /* CORVANE_AMI_H */
