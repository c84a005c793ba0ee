#include "platform/FreeHeap.h"

#include <malloc.h>

void releaseFreeHeap()
{
    // glibc returns the free pages inside every arena, not only at the top
    // of the main heap.
    malloc_trim(0);
}
