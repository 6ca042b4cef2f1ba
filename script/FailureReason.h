#pragma once

// The system's reason for the last failed library load, while it is unread:
// the runtime reports the failure first, the reason follows on its own line.
// Answers null when there is none; the text stays valid until the next call.
const char* TakeFailureReason();
