#pragma once

#include <ctime>

// The clocks the benchmarks read, in milliseconds. CPU times are what they
// report on a shared, loaded machine, where the wall time mostly measures the
// other processes.
namespace bench {

inline double clockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The calling thread's CPU time.
inline double threadCpuMs()
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

// The whole process's CPU time, worker threads included.
inline double processCpuMs()
{
    return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

inline double wallMs()
{
    return clockMs(CLOCK_MONOTONIC);
}

} // namespace bench
