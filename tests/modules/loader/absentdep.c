/* Linked by needsdep, then kept where no library search looks. */
#include "zovModule.h"

ZOV_MODULE_API int absentdep_answer(void) { return 1; }
