// The platform: the stand-in for the DOS, video BIOS and keyboard BIOS
// services the program is written against, and the few things a host of
// today needs besides. One header, one implementation per platform, chosen
// at link time:
//   POSIX    platform-posix.cc over the rooms in posix/: the screen is the
//            terminal on standard output (or else the one on standard input),
//            driven with the controls in terminal-codes; the keyboard is the
//            terminal on standard input in raw mode. A terminal is used only
//            while it is ours, and is given back as found on every way out.
//   Windows  win32/platform-win32.cc over the rooms beside it: the console,
//            the direct descendant of the DOS text screen (cells with
//            attributes, a cursor with a size, key events with scan codes).
//   memory   platform-memory.cc, for the unit tests: a scripted machine with
//            a deterministic clock, where time passes only when the program
//            waits (platform-memory.h).
// The wait for a key is written once for all three (key-wait.cc), and so is
// the day clock's arithmetic (day-clock.h): each platform supplies only what
// differs.
//
// The calls come in two groups. The first stands in for the DOS and BIOS
// services the program is written against: each one answers as its DOS or
// BIOS function would, so the program above keeps its DOS sequence of calls
// unchanged. The second is the host's own:
// what a program on a shared, multitasking machine needs that DOS never
// asked for (starting up, a screen that changes under the program, waiting
// without spinning, a look-up that may not answer).
//
// Rows and columns are 1-based. The screen is a text screen of W by H
// character cells; everything is written light grey on black (attribute 07h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// The DOS, video BIOS and keyboard BIOS calls the program is written against.
// ---------------------------------------------------------------------------

// DOS: the command tail as the shell hands it, without the closing
// carriage return.
//   POSIX: the arguments after the program's name, joined by one blank each.
//   Windows: the command line less the program's name (by the Windows rule,
//     or up to a / right after the program's own name, as DOS read it), in
//     the console's output code page, never with a look-alike for a
//     character the code page lacks.
//   memory: the set-up's tail.
std::string PlatformCommandTail();
// Does the byte begin a character of two bytes in the code page of the
// command tail and the program's texts? Its second byte is never
// upper-cased.
//   POSIX: never (no byte of a UTF-8 character is below 128).
//   Windows: in the double-byte code pages (932, 936, 949, 950), as
//     IsDBCSLeadByteEx tells.
//   memory: the set-up's lead bytes.
bool PlatformLeadByte(uint8_t byte);

// DOS device test (function 44h): is the handle the console rather than a file, pipe or
// other device?
//   POSIX: standard input is a terminal (and may be read: not closed or
//     open for writing only). Standard output counts as the console only
//     while the program may draw on it: it is a terminal, ours now (its
//     foreground is ours), and takes controls (TERM is neither "dumb" nor
//     "emacs"); else the output is a stream of lines, as into a file.
//   Windows: the handle is a console handle; standard input only where
//     someone can type into it: a console on a window station that is not
//     interactive (a service, a scheduled task), or one without a window
//     (CREATE_NO_WINDOW), counts as no input at all.
bool PlatformStdinIsConsole();
bool PlatformStdoutIsConsole();

// DOS break checking (function 33h): when off, the keys that would interrupt the program
// reach it as ordinary keys and nothing is echoed.
//   POSIX: reads as on at start. Off is raw mode on the keyboard's terminal
//     (no signal keys, no echo, no line editing), set only while the
//     terminal is ours; on gives the terminal's modes back as found.
//   Windows: reads as on at start. Off is the console's input mode without
//     processed input, line editing, echo and virtual terminal input (so
//     keys come as key records); on is the mode found at start.
//   memory: a flag the tests read.
bool PlatformBreakCheck();
void PlatformSetBreakCheck(bool on);

// Video BIOS: mode, geometry, cursor position and shape, window scrolling
// and writing characters.

// The video mode: 3 for colour text, 7 for monochrome text.
//   POSIX and Windows: always 3. memory: the set-up's mode.
uint8_t PlatformVideoMode();
// The screen's size in cells.
//   POSIX: the terminal window's size, read at start and after a resize.
//   Windows: the console window's size (not its buffer's), 2 rows at least.
void PlatformScreenSize(int16_t& columns, int16_t& rows);
// Where the cursor stands.
//   POSIX: the cursor as the program last set it. At start, on each
//     take-over and after a resize it is asked of the terminal where the
//     keyboard's terminal is ours; a terminal that is not asked, or never answers, has its cursor taken as standing on the
//     last row, and the screen is drawn relative to it.
//   Windows: the console's cursor within the window; after a resize, where
//     the console has carried the end of the program's last text.
void PlatformCursorPosition(int16_t& row, int16_t& column);
// Moves the cursor.
//   POSIX: recorded; once something is drawn and while the cursor is
//     shown, the terminal's cursor is moved there with the next bytes sent.
//   Windows: the cells gathered are written, then the console's cursor is
//     moved. With standard output redirected the console is never touched:
//     neither here nor by the shape, the scroll or the cells below.
void PlatformSetCursorPosition(int16_t row, int16_t column);
// Shape as scan lines; a start line with bit 20h set hides the cursor.
//   POSIX: the scan lines are kept, but only the visibility reaches the
//     terminal: its cursor style is the user's own.
//   Windows: the console's cursor size, in a cell of 8 scan lines, and its
//     visibility; the shape found at start gives the console's own cursor
//     back exactly.
constexpr uint8_t kCursorHidden = 0x20;
// The underline cursor: scan lines 6-7 in the colour text modes, the shape
// every platform starts with, and 11-12 in the monochrome mode 7.
constexpr uint8_t kUnderlineStart = 0x06, kUnderlineEnd = 0x07;
constexpr uint8_t kMonochromeUnderlineStart = 0x0b, kMonochromeUnderlineEnd = 0x0c;
void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line);
void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line);
// The attribute of every cell the program writes and of every blank line
// scrolled in: light grey on black.
constexpr uint8_t kPlainAttribute = 0x07;
// Scrolls rows top..bottom (all columns) up by one line; the line scrolled
// in is blank in attribute 07h.
//   POSIX: a scrolling region and an index. Where rows count from the
//     cursor, only the count moves: the line feed that makes the new line
//     goes out when text gets there.
//   Windows: the whole window scrolls as the console scrolls (the line
//     leaves into the scrollback); a part of it is moved within the buffer.
//   memory: the cells move, and the scrolls are counted.
void PlatformScrollUp(int16_t top, int16_t bottom);
// Stores count bytes at row, column onward; the caller keeps them within the
// row. One cell a byte, so that the cursor advances one column per byte.
//   POSIX: printable ASCII as itself, a one-column UTF-8 character (on a
//     UTF-8 terminal) followed by a blank for each further byte, anything
//     else as "?"; blanks are erased rather than written. Sent with the next
//     wait, read, probe or end.
//   Windows: written as characters, never as controls (in the UTF-8 code
//     page through Utf8Cells); cells next to each other on a row are
//     gathered and written as one at the next wait, probe, scroll, cursor
//     move or end, and the console's cursor follows the text then.
//   memory: the cells, and a list of every write with its time.
void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count);

// DOS: standard output redirected; failures are not reported.
//   POSIX and Windows: gathered and written at the next wait, read, probe or
//     end: one write a redraw. POSIX writes only what the reader has room
//     for; the rest waits in order (up to 1 MiB, past which the write waits
//     for room, seeing to a stop or an end meanwhile) and is written as room
//     comes, and at the end after the terminal has been given back. Windows
//     writes a pipe on a thread of its own, the bytes waiting in order up to
//     1 MiB, so that a reader that is busy holds neither the countdown nor
//     the keys nor the probe.
void PlatformWriteStdout(const char* bytes, size_t count);

// DOS function 2Ch: the time of day. Carried from start by a steady clock
// (day-clock.h), so a change of the wall clock neither shortens nor
// stretches a wait.
//   POSIX: the local time at start, carried by the boot-time clock where
//     there is one (it also runs through a suspend), its milliseconds
//     aligned with the wall clock's.
//   Windows: the local time at start, carried by the tick count.
//   memory: the set-up's wall_ms_of_day, carried by the machine's time;
//     every reading takes clock_step_ms.
void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth);

// Keyboard BIOS, standard input being the console: one key, if one is
// waiting, as its text (one character, NUL and a scan code, or the bytes of
// one character typed as UTF-8). Never blocks for longer than it takes the
// rest of a key sequence to arrive. kEndOfInput: the terminal has gone away.
//   POSIX: the bytes of the keyboard's terminal through the key decoder
//     (terminal-codes), the rest of a sequence given 30 ms; nothing while the
//     terminal is someone else's. A terminal that has hung up ends the
//     program as SIGHUP does, or, with SIGHUP ignored, has no key ever.
//   Windows: the console's key-down records: a character, or NUL and the
//     scan code of a known cursor or function key; others are dropped.
//   memory: the scripted keys that are due.
constexpr int kNoKey = 0;
constexpr int kKeyRead = 1;
constexpr int kEndOfInput = -2;
int PlatformReadKey(std::string& key);
// Blocks until one key has been read, or no key can come any more (no
// keyboard; in memory, no scripted event left). Written once, over
// PlatformReadKey and each platform's PlatformAwaitKey.
void PlatformWaitForKey();
// Throws away the keys already typed.
//   POSIX: the terminal's input queue and the bytes read but not decoded,
//     while the terminal is ours. Windows: the console's input buffer.
void PlatformDiscardKeys();

// DOS, standard input redirected: the next byte, kNoInputYet, or
// kEndOfInput.
//   POSIX: one byte read when standard input has one ready. Standard input
//     that is closed or open for writing only never has one.
//   Windows: a pipe is looked into and a byte read only when taken (so none
//     is lost to the next program reading it); a file or device is read
//     directly; no standard input at all never has one.
constexpr int kNoInputYet = -1;
int PlatformReadInputByte();

// DOS function 43h: file attributes. Returns 0 when the path exists as a
// file or directory, -1 when it does not or cannot be a path, and otherwise
// the run-time error number of the device error that the look-up met. A
// look-up that has not answered within kLookUpAnswerMs (a file server that
// is gone, a medium spinning up) goes on apart: the call returns -1, no
// other look-up is started while it is out, and the first call after its
// answer came takes that answer.
//   POSIX: every part of the path matched without regard to ASCII case, the
//     spelling the user typed tried first (file-probe), on a worker thread;
//     the screen's bytes are sent first, so a slow look-up cannot hold them.
//     Waited for up to kLookUpAnswerMs; a later answer that the path exists,
//     or a device error, wakes the waits for input when it comes. A missing
//     name that the change notices answer (file-probe) is no look-up: -1 at
//     once, with no hand-over and no wait.
//   Windows: the attributes of the name as the user typed it in UTF-16, on a
//     worker, waited for up to kLookUpAnswerMs; a later answer that the
//     path exists, or a device error, wakes the waits for input when it
//     comes, and the next call takes it. No critical-error box is shown,
//     and the system's error codes become the device errors.
//   memory: the set-up's paths, each look-up taking look_up_ms.
constexpr int32_t kLookUpAnswerMs = 100;
int16_t PlatformFileAttributes(const std::string& path);

// DOS function 4Ch: ends the process with the code, giving back the console
// state found at start.
//   POSIX: the screen's last bytes sent, the terminal's modes and cursor
//     given back, then _exit. Windows: the console's input mode given back,
//     a look-up still out cancelled, the output written (waiting for a
//     pipe's reader), then ExitProcess. memory: throws ProgramEnded.
[[noreturn]] void PlatformExit(uint8_t code);

// ---------------------------------------------------------------------------
// The host's own: starting up, a screen that changes under the program,
// waiting without spinning, and a look-up that may not answer in time.
// ---------------------------------------------------------------------------

// Hands over the process's arguments, from which the command tail is formed.
//   POSIX: kept for PlatformCommandTail. Windows and memory: unused; the
//   command line and the set-up hold the tail.
void PlatformSetArguments(int argc, char** argv);

// Called once, before anything else: records the console state found at
// start (terminal settings, cursor position and shape, geometry).
//   POSIX: reads the locale's character set, gives closed standard
//     descriptors /dev/null, starts the clock, installs the signal handlers
//     and opens the terminal, taking it over if it is ours.
//   Windows: turns off the critical-error box, takes the standard handles,
//     the clock, the console's screen buffer, cursor and code page, and
//     installs the console control handler (Ctrl-Break and Ctrl-C do not
//     interrupt; closing the window gives the console back first).
//   memory: lays out the set-up's screen and starts its clock.
void PlatformStart();

// The screen can change under the program while it runs: the terminal taken
// over again (after a stop, or on coming to the foreground) or given up (on
// leaving it), or the window resized. Each change is reported once; the
// output mode, the geometry and the cursor position are then read afresh.
// After kRetaken the cursor stands where the program's output is to go on;
// after kResized it stands where the program's last text ended.
//   POSIX: all three, followed through the signals (SIGCONT, SIGWINCH) and
//     the terminal's foreground, asked on every wait.
//   Windows: a console program is never stopped: only kResized, and only
//     while standard output is the console.
//   memory: the scripted kShellOutput and kResize events.
enum class ScreenChange { kNone, kRetaken, kResized };
ScreenChange PlatformScreenChange();

// Yields the processor until keyboard or standard input has something to
// read, or the given number of milliseconds have passed.
//   POSIX: a poll of the input the key poll reads, with the signal mask
//     found at start, so that a signal ends the wait and is seen to after
//     it; a terminal that has stopped reading is offered the rest of the
//     screen's bytes meanwhile.
//   Windows: a wait on the console's input, a look into the pipe every few
//     milliseconds (or the reader thread's byte), or a sleep where there is
//     no input; each also ends on the wake-up of a look-up's late answer.
//   memory: time passes event by event; input, or the answer of a look-up
//     that is out, ends the wait.
void PlatformAwaitInput(int32_t milliseconds);
// The same, until the time of day reaches the given hundredth of the day
// (0 to 8 639 999), aimed from the clock that carries the time of day.
//   POSIX: aimed to the nanosecond by the wait's own timeout, which the
//     kernel lets run late by a thousandth of its length (a millisecond in a
//     second). Windows and memory: to the millisecond.
void PlatformAwaitInputUntil(int32_t hundredth_of_day);
// Waits the milliseconds, whatever input comes meanwhile.
void PlatformSleep(int32_t milliseconds);
// Yields the processor until a key may have come; false, at once, when
// none ever will. The one thing PlatformWaitForKey needs of a platform.
//   POSIX: false without a keyboard, else a wait for input of up to a
//     second. Windows: a wait for input of up to a second. memory: time
//     passes to the next scripted event; false when there is none.
bool PlatformAwaitKey();

// Whether a look-up that outlived its call has answered since, with the
// file found or a device error ("not found" is not kept). The waits for
// input end when such an answer comes.
bool PlatformLateAnswerWaiting();
