// The numbers a script or a user sees: the run-time error numbers of the
// report, and the exit codes. The platforms raise the device errors, the
// services the rest.
#pragma once

#include <cstdint>

enum RunTimeError : int16_t {
  kIllegalFunctionCall = 5,  // a cursor move off the screen, negative blanks
  kOverflow = 6,             // an option value outside 16 bits
  kTypeMismatch = 13,        // a type mark that does not fit the value
  kDeviceTimeout = 24,       // a character device that is not ready
  kDeviceFault = 25,         // write fault
  kPrinterOutOfPaper = 27,
  kDeviceIoError = 57,       // any other device error
  kDeviceUnavailable = 68,   // invalid unit: a device that is gone
  kPermissionDenied = 70,    // write-protected, sharing or lock violation
  kDiskNotReady = 71,        // a drive without its medium
  kDiskMediaError = 72,      // a medium of a type not recognised
};

// The exit codes. Every end other than Esc and the file counts as the time
// running out: the usage, the error line, a run-time error report and the
// end of redirected input all end with 0.
enum ExitCode : int16_t {
  kExitTimeRanOut = 0,
  kExitEscPressed = 1,
  kExitFileExists = 2,
};
