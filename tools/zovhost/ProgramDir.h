#pragma once

#include <string>

// The directory that holds this program, in UTF-8, without a trailing
// separator; "." when the system cannot tell.
std::string ProgramDir();
