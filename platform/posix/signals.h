// The signal room. The handlers of the signals that end, stop or resize
// only set flags. Those signals stay blocked except while the program
// waits (with the mask found at start), so every stop, take-over, repaint
// and end by a signal happens in the main flow, never in the middle of a
// write or a restore. The crash signals cannot wait: their handler gives
// the terminal back with async-signal-safe calls only, then dies by the
// signal.
#pragma once

namespace posix {

void InstallSignalHandlers();

// Called on the look-up worker, which blocks every other signal: a crash
// there is let in, with a stack of the worker's own for the handler, so
// that it gives the terminal back as a crash of the main thread does.
// Blocked, the kernel would end the process by it at once.
void LetCrashesIntoTheWorker();

// A stop or an end asked for is carried out now, with the terminal given
// back; an end does not return. Nothing is done while one is under way.
void HandleUrgentSignals();

// The terminal has hung up: ends the program as SIGHUP does, the terminal
// given back, unless SIGHUP is ignored (then it returns).
void EndAsHangUp();

// Ends the program now if a signal came whose default action ends it, the
// terminal given back without waiting for an answer still due; for a wait
// of the terminal's own (the cursor question), in which no stop is taken.
void EndOnSignal();

// Sees to every signal that came: a stop or an end, a resize, and who
// owns the terminal now (asked on every pass: the shell may take it back
// without a signal).
void HandleSignals();

}  // namespace posix
