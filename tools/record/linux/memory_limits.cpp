#include "tools/record/linux/memory_limits.h"

#include <malloc.h>

namespace tovik::record {

void limitMemoryRetention() { mallopt(M_ARENA_MAX, 2); }

}  // namespace tovik::record
