// The in-memory platform of the unit tests: a scripted machine with a
// deterministic clock, keyboard, standard input and file system, and a
// screen of cells that the tests read back. Time passes only when the
// program waits (PlatformAwaitInput, PlatformSleep) and by clock_step_ms on
// every reading of the clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

struct MemoryCell {
  char character = ' ';
  uint8_t attribute = kPlainAttribute;
};

struct MemoryEvent {
  int64_t at_ms;  // monotonic time from start at which it happens
  enum Kind {
    kKey, kInput, kInputEnd, kCreatePath, kWallClockStep, kTimeJump,
    kShellOutput,  // stopped and taken over again; the shell left the cursor at amount = row * 1000 + column
    kResize,       // the window is now amount = columns * 1000 + rows; the cursor row stays in it
  } kind;
  std::string text;      // the key's text, the input bytes, or the path
  int64_t amount = 0;    // kCreatePath: the probe's answer; the steps: ms
};

struct MemoryMachine {
  // Set up by the test before the run.
  std::string tail;
  std::string lead_bytes;  // the bytes that begin a character of two bytes (a DBCS code page)
  bool stdin_console = true;
  bool stdout_console = true;
  int16_t columns = 80, rows = 25;
  int16_t start_row = 1, start_column = 1;
  uint8_t video_mode = 3;
  uint8_t start_shape_start = kUnderlineStart, start_shape_end = kUnderlineEnd;
  int64_t wall_ms_of_day = 0;  // the wall clock's time of day at start
  int64_t clock_step_ms = 0;   // time that every clock reading takes
  std::map<std::string, int16_t> paths;  // existing paths: 0, or a device error
  std::vector<MemoryEvent> events;       // in order of at_ms
  int64_t look_up_ms = 0;  // how long each look-up takes; its answer is the paths as they are then

  // The machine's state, read by the test after the run.
  std::vector<MemoryCell> cells;  // rows * columns
  int16_t cursor_row = 1, cursor_column = 1;
  uint8_t shape_start = kUnderlineStart, shape_end = kUnderlineEnd;
  bool break_check = true;
  std::string stdout_bytes;
  std::vector<std::string> probes;  // every path asked about
  int look_ups = 0;                 // look-ups started
  int64_t answer_at_ms = -1;        // when the look-up that is out answers; -1: none is out
  bool answer_woke = false;         // its answer has ended a wait
  int scrolls = 0;
  std::vector<std::pair<int64_t, std::string>> writes;  // every write to the screen, with its time
  int64_t now_ms = 0;  // monotonic time since start
  std::vector<std::string> key_list;  // typed keys not yet read
  std::string input;   // redirected input not yet read
  bool input_ended = false;
  int key_waits = 0;   // times the program yielded waiting for a key to be pressed
  int waits = 0;       // times the program yielded to wait for input or time
  int screen_change = 0;  // a ScreenChange not yet reported

  std::string Row(int16_t row) const;  // the row's characters
  bool CursorHidden() const;
};

// The one machine the platform functions act on.
MemoryMachine& Machine();
// A fresh machine with the default set-up.
void ResetMachine();

// What the platform's exit throws, so that a test can run the program to its
// end and look at the outcome.
struct ProgramEnded {
  int code;
};
