#pragma once

// Hands the pages of freed heap memory back to the operating system, in the
// heaps of all threads, so that memory that was only needed while starting
// stops counting as resident. Costs a walk over the free lists: call it after
// a big start-up step, never on a hot path.
void releaseFreeHeap();
