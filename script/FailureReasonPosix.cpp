/*
 * Hands out the dynamic loader's pending error text, which dlerror clears on reading.
 */
#include <dlfcn.h>

#include "FailureReason.h"

const char* TakeFailureReason() { return dlerror(); }
