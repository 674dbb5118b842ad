// Forced in front of the POSIX platform's sources to build it as on a
// system that has none of Linux's own names (macOS, the BSDs): the system
// headers are read first, and their include guards keep the names away.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#undef ENOMEDIUM
#undef EMEDIUMTYPE
#undef CLOCK_BOOTTIME
#undef O_PATH
