// The escape sequences Tarvo writes to a terminal and the ones it reads back
// (the cursor position report and the keys), in one place. Everything here
// is pure: no I/O, no global state, so the key decoder can be fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace term {

// ECMA-48 / VT100 controls. All of them are understood by every terminal
// emulator in use today.
inline constexpr char kHideCursor[] = "\x1b[?25l";        // DECTCEM off
inline constexpr char kShowCursor[] = "\x1b[?25h";        // DECTCEM on
inline constexpr char kNormalRendition[] = "\x1b[0m";     // SGR 0: attribute 07h
inline constexpr char kResetScrollRegion[] = "\x1b[r";    // DECSTBM, whole screen; homes the cursor
inline constexpr char kIndex[] = "\x1b" "D";              // IND: down a line, scrolling at the bottom margin
inline constexpr char kEraseLine[] = "\x1b[2K";           // EL 2
inline constexpr char kEraseToEndOfLine[] = "\x1b[K";     // EL 0
inline constexpr char kRequestCursorPosition[] = "\x1b[6n";  // DSR 6, answered by CPR
// The terminal's own size, as it stands when it reads this: the cursor is
// saved (DECSC), sent to the far corner (CUP, which stops at the last row
// and column), asked where it stands (DSR 6) and put back (DECRC). Sent
// right after kRequestCursorPosition, the two answers describe one moment.
inline constexpr char kRequestScreenSize[] = "\x1b" "7" "\x1b[9999;9999H" "\x1b[6n" "\x1b" "8";
// A corner answered at these values or beyond: the move was not stopped.
inline constexpr int kScreenSizeUnbounded = 9999;

// Writes CUP for row, column into out (at least 16 bytes) and returns its
// length. Async-signal-safe: no allocation, no locale.
size_t FormatCursorTo(char* out, int row, int column);
void AppendCursorTo(std::string& out, int row, int column);
// Where the row the cursor stands on is not known, the cursor is moved
// relative to it: up by n rows (CUU, stopping at the top), or to a column
// of its own row (CHA).
void AppendCursorUp(std::string& out, int rows);
void AppendCursorToColumn(std::string& out, int column);
// Blanks count cells from the cursor on, which it does not move (ECH). A
// terminal that rewraps its lines counts written blanks as text, erased
// cells not.
void AppendEraseCells(std::string& out, int count);
// Scrolls rows top..bottom up by one line; leaves the cursor at home.
void AppendScrollUp(std::string& out, int top, int bottom);

// Finds a cursor position report (ESC [ row ; column R) in the bytes read
// from the terminal. On success removes it from bytes, leaving whatever was
// typed around it.
bool TakeCursorReport(std::string& bytes, int16_t& row, int16_t& column);
// Whether bytes (not empty) are the start of a cursor position report,
// ESC [ row ; column R, that has not come whole yet.
bool MayBeginCursorReport(const std::string& bytes);

// Appends bytes as they are to be shown, one terminal cell per byte, so that
// the terminal's cursor advances exactly one column per byte. Printable ASCII
// is itself; control characters and bytes that cannot be shown become "?";
// with a UTF-8 terminal, a well-formed one-column character is shown as
// itself, followed by a blank for each of its further bytes.
void AppendVisibleCells(std::string& out, const char* bytes, size_t count, bool utf8_terminal);

// Whether the locale the environment names has the UTF-8 character set:
// the first set of LC_ALL, LC_CTYPE and LANG, as setlocale would take it,
// by its codeset (language_territory.codeset@modifier). Read from the names
// rather than by loading the locale, which would cost the start more than
// the whole rest of it.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

// Key decoding. A PC keyboard gives one character or, for a key without a
// character code, NUL and a scan code; a terminal gives bytes. Esc alone is
// Esc; Esc starting a sequence is a cursor, function or Alt key.
enum class KeyDecode {
  kKey,       // key holds the key's text
  kDropped,   // a key the layer does not know: used bytes are consumed
  kNeedMore,  // the bytes so far start a longer key; wait for the rest
};
// Decodes the first key of bytes[0..count). When more_may_follow is false,
// an unfinished sequence is decided on what is there. Sets used to the
// number of bytes the key took (0 with kNeedMore).
KeyDecode DecodeKey(const unsigned char* bytes, size_t count, bool more_may_follow,
                    std::string& key, size_t& used);

}  // namespace term
