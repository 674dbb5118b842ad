/*
 * Plays the machine for the platform calls: screen cells, cursor, keys, input, file probes and a
 * clock that does not run by itself. Waits, sleeps, readings of the time and look-ups move the
 * clock through Pass, which then carries out the scripted events that have come due. Those events
 * bring keys, input, paths and screen changes, which the read calls hand out later. The start
 * values in Machine() must be set before PlatformStart, which copies them into the running state.
 */
#include "platform/memory/platform-memory.h"

#include <algorithm>
#include <cstdint>

#include "platform/day-clock.h"
#include "platform/platform.h"

namespace {
MemoryMachine g_machine;
DayClock g_clock;

// As a terminal does: rows that no longer fit above the cursor are dropped
// from the top, the rest keep their place.
void Resize(int16_t columns, int16_t rows) {
  auto& m = g_machine;
  // Rows count from 1. With the cursor in row 25 and 20 rows left, 5 are dropped: old row 6
  // becomes the top row and the cursor ends in row 20.
  int dropped = std::max(0, m.cursor_row - rows);
  std::vector<MemoryCell> cells(static_cast<size_t>(rows) * columns);
  for (int16_t r = 0; r < rows && r + dropped < m.rows; ++r)
    for (int16_t c = 0; c < columns && c < m.columns; ++c)
      cells[r * columns + c] = m.cells[(r + dropped) * m.columns + c];
  m.cells = cells;
  m.cursor_row = static_cast<int16_t>(m.cursor_row - dropped);
  m.cursor_column = std::min(m.cursor_column, columns);
  m.columns = columns;
  m.rows = rows;
}

// Carries out the events that are due by now.
void Happen() {
  auto& m = g_machine;
  size_t done = 0;
  // The events must be in order of time, since the loop stops at the first that is not due. It
  // reads now_ms afresh each time, so a jump can make later events due in the same pass: at 100
  // ms, a jump of 500 also brings on an event set for 550.
  for (; done < m.events.size() && m.events[done].at_ms <= m.now_ms; ++done) {
    const MemoryEvent& e = m.events[done];
    switch (e.kind) {
      case MemoryEvent::kKey: m.key_list.push_back(e.text); break;
      case MemoryEvent::kInput: m.input += e.text; break;
      case MemoryEvent::kInputEnd: m.input_ended = true; break;
      case MemoryEvent::kCreatePath: m.paths[e.text] = static_cast<int16_t>(e.amount); break;
      // The wall clock jumps; the time of day, carried from start, does not.
      case MemoryEvent::kWallClockStep: m.wall_ms_of_day += e.amount; break;
      // The machine was suspended, say: time has run ahead.
      case MemoryEvent::kTimeJump: m.now_ms += e.amount; break;
      case MemoryEvent::kShellOutput:
        // Row and column share one number: 12005 is row 12, column 5. A resize packs columns and
        // rows the same way, so 80025 is 80 columns by 25 rows.
        m.cursor_row = static_cast<int16_t>(e.amount / 1000);
        m.cursor_column = static_cast<int16_t>(e.amount % 1000);
        m.screen_change = static_cast<int>(ScreenChange::kRetaken);
        break;
      case MemoryEvent::kResize:
        Resize(static_cast<int16_t>(e.amount / 1000), static_cast<int16_t>(e.amount % 1000));
        // A change not yet collected is kept, so a resize does not hide that the screen was
        // retaken.
        if (m.screen_change == 0) m.screen_change = static_cast<int>(ScreenChange::kResized);
        break;
    }
  }
  m.events.erase(m.events.begin(), m.events.begin() + static_cast<long>(done));
}

void Pass(int64_t ms) {
  // Time moves first, so an event set for exactly the new moment happens in this step.
  g_machine.now_ms += ms;
  Happen();
}

// A negative answer_at_ms means that no look-up is out.
bool LateAnswerWaiting() { return g_machine.answer_at_ms >= 0 && g_machine.answer_at_ms <= g_machine.now_ms; }

int64_t NextEventMs() {
  auto& m = g_machine;
  int64_t next = m.events.empty() ? INT64_MAX : m.events.front().at_ms;
  // An answer that is already in is no longer something to wait for, so only one still to come can
  // bring the next moment forward. INT64_MAX means that nothing is coming.
  return m.answer_at_ms > m.now_ms ? std::min(next, m.answer_at_ms) : next;
}

bool InputWaiting() {
  auto& m = g_machine;
  // The end of input counts as input, as a reader then gets kEndOfInput without waiting.
  return m.stdin_console ? !m.key_list.empty() : (!m.input.empty() || m.input_ended);
}

// The answer of a look-up that is out ends the one wait it comes in.
bool AnswerWakes() {
  if (!LateAnswerWaiting() || g_machine.answer_woke) return false;
  g_machine.answer_woke = true;
  return true;
}

int16_t PathAnswer(const std::string& path) {
  auto found = g_machine.paths.find(path);
  return found == g_machine.paths.end() ? int16_t{-1} : found->second;
}
}  // namespace

std::string MemoryMachine::Row(int16_t row) const {
  std::string text;
  for (int16_t c = 0; c < columns; ++c) text.push_back(cells[(row - 1) * columns + c].character);
  return text;
}

bool MemoryMachine::CursorHidden() const { return (shape_start & kCursorHidden) != 0; }

MemoryMachine& Machine() { return g_machine; }

void ResetMachine() { g_machine = MemoryMachine(); }

void PlatformSetArguments(int, char**) {}

void PlatformStart() {
  auto& m = g_machine;
  m.cells.assign(static_cast<size_t>(m.rows) * m.columns, MemoryCell{' ', kPlainAttribute});
  m.cursor_row = m.start_row;
  m.cursor_column = m.start_column;
  m.shape_start = m.start_shape_start;
  m.shape_end = m.start_shape_end;
  m.now_ms = 0;
  // The time of day is counted from this copy, so later steps of wall_ms_of_day do not reach it.
  g_clock.start_ms_of_day = m.wall_ms_of_day;
  g_clock.start_monotonic_ms = 0;
  // Events set for 0 ms happen before the program's first call.
  Happen();
}

std::string PlatformCommandTail() { return g_machine.tail; }

bool PlatformLeadByte(uint8_t byte) {
  return g_machine.lead_bytes.find(static_cast<char>(byte)) != std::string::npos;
}
bool PlatformStdinIsConsole() { return g_machine.stdin_console; }
bool PlatformStdoutIsConsole() { return g_machine.stdout_console; }
ScreenChange PlatformScreenChange() {
  auto change = static_cast<ScreenChange>(g_machine.screen_change);
  // Reading a change also clears it, so each is reported once.
  g_machine.screen_change = 0;
  return change;
}
bool PlatformBreakCheck() { return g_machine.break_check; }
void PlatformSetBreakCheck(bool on) { g_machine.break_check = on; }
uint8_t PlatformVideoMode() { return g_machine.video_mode; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_machine.columns;
  rows = g_machine.rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = g_machine.cursor_row;
  column = g_machine.cursor_column;
}

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  g_machine.cursor_row = row;
  g_machine.cursor_column = column;
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_machine.shape_start;
  end_line = g_machine.shape_end;
}

void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  g_machine.shape_start = start_line;
  g_machine.shape_end = end_line;
}

void PlatformScrollUp(int16_t top, int16_t bottom) {
  auto& m = g_machine;
  ++m.scrolls;
  // Goes from the top down, so each row is copied up before it is overwritten. For rows 2 to 4,
  // row 3 moves to 2, row 4 to 3, and row 4 is cleared. With top equal to bottom the row is just
  // cleared.
  for (int16_t row = top; row < bottom; ++row)
    for (int16_t c = 0; c < m.columns; ++c)
      m.cells[(row - 1) * m.columns + c] = m.cells[row * m.columns + c];
  for (int16_t c = 0; c < m.columns; ++c) m.cells[(bottom - 1) * m.columns + c] = MemoryCell{};
}

// Row and column count from 1, and the text has to fit in its row, as nothing here wraps it. Each
// write is also logged with its time.
void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  auto& m = g_machine;
  m.writes.emplace_back(m.now_ms, std::string(bytes, count));
  for (size_t i = 0; i < count; ++i)
    m.cells[(row - 1) * m.columns + column - 1 + static_cast<int>(i)] = MemoryCell{bytes[i], kPlainAttribute};
  // The terminal's cursor follows the text (held in the last column).
  m.cursor_row = row;
  // Three bytes at column 78 of 80 would put the cursor at 81, so it is held at 80.
  m.cursor_column = static_cast<int16_t>(std::min<size_t>(column + count, m.columns));
}

void PlatformWriteStdout(const char* bytes, size_t count) { g_machine.stdout_bytes.append(bytes, count); }

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock, g_machine.now_ms, hour, minute, second, hundredth);
  // The reading is taken before time moves on, so a loop that polls the clock sees it advance by
  // clock_step_ms from one call to the next.
  Pass(g_machine.clock_step_ms);
}

int PlatformReadKey(std::string& key) {
  auto& m = g_machine;
  if (m.key_list.empty()) return kNoKey;
  key = m.key_list.front();
  m.key_list.erase(m.key_list.begin());
  return kKeyRead;
}

bool PlatformAwaitKey() {
  ++g_machine.key_waits;
  if (g_machine.events.empty()) return false;  // nobody will ever press one
  // Goes straight to the next moment of interest, which may bring no key. True therefore means
  // "look again", as PlatformWaitForKey does in its loop.
  Pass(NextEventMs() - g_machine.now_ms);
  return true;
}

void PlatformDiscardKeys() { g_machine.key_list.clear(); }

int PlatformReadInputByte() {
  auto& m = g_machine;
  if (!m.input.empty()) {
    // Going through unsigned char makes the byte 0xFF come back as 255 and not as a negative
    // number.
    auto byte = static_cast<unsigned char>(m.input[0]);
    m.input.erase(0, 1);
    return byte;
  }
  // The end is told once the bytes before it have been read.
  return m.input_ended ? kEndOfInput : kNoInputYet;
}

void PlatformAwaitInput(int32_t milliseconds) {
  ++g_machine.waits;
  if (milliseconds <= 0 || InputWaiting() || AnswerWakes()) return;
  int64_t until = g_machine.now_ms + milliseconds;
  // Input that arrives in the meantime ends the wait at once.
  while (g_machine.now_ms < until && !InputWaiting() && !AnswerWakes()) {
    // Steps to the next event but not past the end of the wait, and by at least 1 ms so that the
    // loop always moves on. From 100 ms with a wait of 50 and an event at 130, the steps are 30
    // and then up to 20.
    int64_t step = std::min(until, std::max(NextEventMs(), g_machine.now_ms + 1)) - g_machine.now_ms;
    Pass(step);
  }
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  int32_t ms = DayClockMsUntil(g_clock, g_machine.now_ms, hundredth_of_day);
  if (ms > 0) PlatformAwaitInput(ms);
}

// Unlike the waits, this lets the full time pass even when input arrives.
void PlatformSleep(int32_t milliseconds) { Pass(milliseconds); }

// A look-up within kLookUpAnswerMs is answered at once. A slower one returns -1 after that time
// and stays out: calls until answer_at_ms also get -1 without starting another, and the first call
// after it collects the answer from paths as they stand then.
int16_t PlatformFileAttributes(const std::string& path) {
  auto& m = g_machine;
  m.probes.push_back(path);
  if (m.answer_at_ms >= 0) {
    if (!LateAnswerWaiting()) return -1;  // still out: no second look-up
    m.answer_at_ms = -1;
    return PathAnswer(path);
  }
  ++m.look_ups;
  if (m.look_up_ms <= kLookUpAnswerMs) {
    Pass(m.look_up_ms);
    return PathAnswer(path);
  }
  // Waited for as long as the platform waits, then left to answer later.
  m.answer_at_ms = m.now_ms + m.look_up_ms;
  // Lets the new answer end one wait, even if an earlier answer has already done so.
  m.answer_woke = false;
  Pass(kLookUpAnswerMs);
  return -1;
}

bool PlatformLateAnswerWaiting() { return LateAnswerWaiting(); }

// Throws and does not end the process, so the exception has to travel up through the program to
// whoever started it.
void PlatformExit(uint8_t code) { throw ProgramEnded{code}; }
