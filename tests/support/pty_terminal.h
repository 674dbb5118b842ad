// A pseudo-terminal whose output is read by a real terminal emulator
// (libvterm), for running the real binary as a user's terminal would. The
// emulator answers the cursor position request itself.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

struct ChildOptions {
  std::string stdout_path;   // non-empty: standard output goes to this file
  int stdout_fd = -1;        // >= 0: standard output goes to this descriptor
  int stdin_fd = -1;         // >= 0: standard input comes from this descriptor
  bool ignore_hangup = false;  // as under nohup
  // The shell catches SIGHUP and lives on when the terminal goes away (a
  // script's trap on HUP); the program gets SIGHUP's default action.
  bool leader_catches_hangup = false;
  // Every program runs as an interactive shell runs a command: the shell
  // leads the terminal's session, the program is a job in a process group
  // of its own, in the foreground, and the shell ends the way it does.
  // in_background: started as `tarvo ... &`: the shell keeps the
  // foreground, and ends with 200 if the job was stopped.
  bool in_background = false;
  // As `setsid -w tarvo ...`: no controlling terminal at all, the terminal
  // only on the standard descriptors.
  bool no_controlling_terminal = false;
  // As a program that holds no terminal starts it in a new session with a
  // pseudo-terminal as its streams (Python's start_new_session): the
  // terminal is no session's controlling terminal.
  bool terminal_of_no_session = false;
  bool close_stdin = false;   // as `0<&-`
  bool close_stdout = false;  // as `1>&-`
  std::string term = "xterm";  // TERM
  bool stdout_write_only = false;  // as `>/dev/tty`: the terminal opened for writing only
  bool stdout_nonblocking = false; // the terminal's description left non-blocking by the caller
  int leaked_descriptors = 0;      // descriptors a careless parent leaves open
  rlim_t file_size_limit = 0;      // ulimit -f, in bytes; 0: none
  rlim_t address_space_limit = 0;  // ulimit -v, in bytes; 0: none
  rlim_t stack_limit = 0;          // ulimit -s, in bytes; 0: as the test's own
  rlim_t open_files_limit = 0;     // ulimit -n; 0: as the test's own
  std::vector<std::string> environment;  // "NAME=value" set for the program alone
};

class PtyTerminal {
 public:
  PtyTerminal(int rows = 25, int columns = 80);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Puts bytes on the emulator's screen as if printed before the start.
  void Show(const std::string& bytes);
  // Starts the program with the arguments in the terminal.
  void Start(const std::vector<std::string>& arguments, const ChildOptions& options = {});
  // Starts another program in the terminal (for benchmarks).
  void StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const ChildOptions& options = {});
  void Type(const std::string& bytes);
  // The shell's `fg` of the job started in the background.
  void BringToForeground();
  // The shell takes the foreground back without a stop, as when a job's
  // leader ends.
  void TakeForegroundBack();
  // The terminal answers questions after delay (negative: never).
  void DelayAnswers(std::chrono::milliseconds delay) { answer_delay_ = delay; }
  // A delayed answer comes in two pieces: its first byte, then the rest
  // gap later.
  void SplitAnswers(std::chrono::milliseconds gap) { answer_gap_ = gap; }
  // Fills the terminal's output queue, as a terminal that stops reading
  // lets it fill; returns the bytes it took. Pump reads them like the rest.
  size_t FillOutput();
  // Bytes typed or answered that nobody has read yet.
  int UnreadInput();
  // The window changes size, as when the user drags its border.
  void Resize(int rows, int columns);
  // The signal of the job's last stop as its shell saw it, or 0.
  int StopSignal();
  bool TitleChanged() const { return title_changed_; }
  // Reads the terminal's output until done() holds or the time runs out.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  bool ScreenShows(const std::string& text);
  // Waits for the program to end; returns its wait status, or -1 on time-out.
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool Running();
  // Waits until the program has stopped (by a signal); false on time-out.
  bool WaitStopped(std::chrono::milliseconds limit);
  // The terminal goes away, as when its window is closed.
  void Hangup();

  std::string Row(int row);  // 1-based, trailing blanks removed
  int CursorRow();           // 1-based
  int CursorColumn();
  bool CursorVisible() const { return cursor_visible_; }
  struct termios Modes();    // the terminal's modes now
  pid_t pid() const { return job_; }        // the program, where signals go
  pid_t process() const { return pid_; }    // the shell that started it
  char JobState();                          // its state letter in /proc
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& output() const { return output_; }  // everything the program wrote

  void Pump(int timeout_ms);  // one round of reading, public for benchmarks

 private:
  static void Answer(const char* bytes, size_t length, void* self);
  static int SetProperty(int property, void* value, void* self);
  static int ReportJob(pid_t job, bool end_on_stop);

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;  // the shell
  pid_t job_ = -1;  // the program it runs
  int status_ = -1;
  bool exited_ = false;
  bool cursor_visible_ = true;
  bool title_changed_ = false;
  int stops_ = -1;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::chrono::milliseconds answer_delay_{0};
  std::string answers_;  // held back until answers_due_
  std::chrono::milliseconds answer_gap_{0};
  bool answers_split_ = false;  // answers_ holds the rest of one split
  std::chrono::steady_clock::time_point answers_due_;
};

// Modes compared for "the terminal is as it was": echo, canonical input,
// signal keys and the rest of the local and input flags.
bool SameModes(const struct termios& a, const struct termios& b);

// What the program's main thread is blocked in, read from /proc: a ppoll on
// no descriptor at all (a plain pause: the moment before a key is taken,
// or the one given to a hang-up's SIGHUP), a ppoll on descriptors (a wait
// for keys or a time), or anything else. Tests wait for a state rather than
// for a length of time that a loaded machine may overrun.
enum class Blocked { kElsewhere, kInAPause, kInAWait };
Blocked BlockedIn(pid_t pid);
// How many descriptors that ppoll waits on; -1 when it is in none.
int DescriptorsWaitedOn(pid_t pid);
