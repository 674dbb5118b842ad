#include "platform/win32/text.h"

#include <cwchar>

#include "platform/command-line.h"

namespace win32 {
namespace {

struct Text {
  UINT code_page = CP_ACP;        // the code page of the program's texts
  bool have_wide_tail = false;    // wide_tail has been taken
  std::u16string wide_tail;       // the command line less the program's name
  bool have_tail = false;         // tail has been converted
  std::string tail;               // wide_tail in the code page, as the program reads it
};
Text g_text;

// The path of the running module: the command line names the program by
// it, or by its file name with an option right after it.
std::u16string OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return u"tarvo.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::u16string(path.begin(), path.end());
}

}  // namespace

void TakeConsoleCodePage() {
  if (UINT code_page = GetConsoleOutputCP(); code_page != 0) g_text.code_page = code_page;
}

UINT TextCodePage() { return g_text.code_page; }

bool TextLeadByte(uint8_t byte) {
  // UTF-8 is no double-byte code page: IsDBCSLeadByteEx says no for it.
  return byte >= 0x80 && IsDBCSLeadByteEx(g_text.code_page == CP_ACP ? GetACP() : g_text.code_page, byte);
}

bool TextDoubleByte() {
  CPINFO info;
  return !GetCPInfo(g_text.code_page, &info) || info.MaxCharSize > 1;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring FromCodePage(const std::string& text) {
  UINT code_page = g_text.code_page;
  int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Never a look-alike: a blank, slash or quote that was not typed would
// split or end an option.
std::string ToCodePage(const std::u16string& text) {
  std::wstring wide = Wide(text);
  UINT code_page = g_text.code_page == CP_ACP ? GetACP() : g_text.code_page;
  DWORD flags = NoBestFitFlags(code_page);
  int length = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (length == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;  // a code page that takes no flags
    length = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

std::u16string WideCommandTail() {
  if (!g_text.have_wide_tail) {
    const wchar_t* line = GetCommandLineW();
    g_text.wide_tail = CommandTailOf(std::u16string(line, line + wcslen(line)), OwnPath());
    g_text.have_wide_tail = true;
  }
  return g_text.wide_tail;
}

// The command line as the shell wrote it, in the code page the console
// shows.
std::string CodePageCommandTail() {
  if (!g_text.have_tail) {
    g_text.tail = ToCodePage(WideCommandTail());
    g_text.have_tail = true;
  }
  return g_text.tail;
}

}  // namespace win32
