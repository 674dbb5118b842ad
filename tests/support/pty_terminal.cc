#include "tests/support/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <thread>

namespace {
// The ranges pick one to four bytes: 0x20ac falls in the third and gives e2 82 ac. Surrogates and
// values past 0x10ffff are not checked for.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// The emulator keeps a pointer to this table, so it must outlive every terminal. All terminals
// share it; each passes itself as self.
VTermScreenCallbacks g_callbacks;

// The shell's side: `fg` of a running job (SIGUSR1) hands it the terminal
// without a SIGCONT, as an interactive shell does.
pid_t g_shell_job = -1;
// A signal handler gets only the signal's number, so what the handlers need stands in globals,
// filled in the forked shell alone.
int g_shell_terminal = -1;
int g_shell_stops = -1;  // where the shell tells each stop's signal
void OnForeground(int) {
  // The handler may interrupt the waitpid of ReportJob, so errno is put back as it was.
  int saved = errno;
  tcsetpgrp(g_shell_terminal, g_shell_job);
  errno = saved;
}
// The shell's trap on HUP: it notes nothing and waits on for its job.
void OnHangUp(int) {}

// The shell is in the background when it takes the terminal back. Only because it ignores SIGTTOU
// does tcsetpgrp work here instead of stopping it.
void OnTakeBack(int) {
  int saved = errno;
  tcsetpgrp(g_shell_terminal, getpgrp());
  errno = saved;
}
}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  // The program gets the terminal only through dup2, whose copies lose this flag. A leaked master
  // would keep the terminal alive after Hangup.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtyTerminal::Answer, this);
  screen_ = vterm_obtain_screen(vterm_);
  memset(&g_callbacks, 0, sizeof g_callbacks);
  g_callbacks.settermprop = [](VTermProp property, VTermValue* value, void* self) -> int {
    return SetProperty(property, value, self);
  };
  vterm_screen_set_callbacks(screen_, &g_callbacks, this);
  // The reset comes after the callbacks are set, so the properties it initialises reach
  // SetProperty.
  vterm_screen_reset(screen_, 1);
}

// Takes one stop from the shell's pipe, oldest first, waiting up to two seconds. It returns 0 when
// none came or the shell has gone.
int PtyTerminal::StopSignal() {
  struct pollfd fd = {stops_, POLLIN, 0};
  char stop_signal;
  if (poll(&fd, 1, 2000) <= 0) return 0;
  return read(stops_, &stop_signal, 1) == 1 ? stop_signal : 0;
}

// The signal goes to the shell, whose handler moves the foreground; the job itself is sent
// nothing.
void PtyTerminal::BringToForeground() { kill(pid_, SIGUSR1); }

void PtyTerminal::TakeForegroundBack() { kill(pid_, SIGUSR2); }

size_t PtyTerminal::FillOutput() {
  // A description of its own, so that the program's stays as it was.
  int writer = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) throw std::runtime_error("open the terminal");
  char block[1024];
  memset(block, 'x', sizeof block);
  size_t filled = 0;
  for (ssize_t n; (n = write(writer, block, sizeof block)) > 0;) filled += static_cast<size_t>(n);
  // Single bytes fill what a whole block no longer fits into, until even one is refused.
  for (ssize_t n; (n = write(writer, block, 1)) > 0;) filled += static_cast<size_t>(n);
  close(writer);
  return filled;
}

// Bytes typed that the program has not read, or -1 after Hangup. In canonical mode the kernel
// counts only finished lines.
int PtyTerminal::UnreadInput() {
  int count = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

// The emulator and the kernel each keep a size, and both must agree. Output not pumped yet is
// drawn at the new size.
void PtyTerminal::Resize(int rows, int columns) {
  vterm_set_size(vterm_, rows, columns);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
}

PtyTerminal::~PtyTerminal() {
  if (stops_ >= 0) close(stops_);
  if (pid_ > 0 && !exited_) {
    // The job has a process group or session of its own and would outlive the shell, so it is
    // killed too. Once exited_ is set the shell has been reaped and its number may belong to
    // another process, so nothing is killed.
    if (job_ > 0) kill(job_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  vterm_free(vterm_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Called from within vterm_input_write. A delay of zero answers at once, a negative one never. A
// positive one gathers answers until the first is due: with 300 ms, answers at 0 and 100 ms both
// leave at 300, when Pump next runs.
void PtyTerminal::Answer(const char* bytes, size_t length, void* self) {
  auto* terminal = static_cast<PtyTerminal*>(self);
  if (terminal->answer_delay_.count() != 0) {
    if (terminal->answer_delay_.count() > 0 && terminal->answers_.empty())
      terminal->answers_due_ = std::chrono::steady_clock::now() + terminal->answer_delay_;
    if (terminal->answer_delay_.count() > 0) terminal->answers_.append(bytes, length);
    return;
  }
  terminal->Type(std::string(bytes, length));
}

void PtyTerminal::Type(const std::string& typed) {
  const char* bytes = typed.data();
  size_t length = typed.size();
  PtyTerminal* terminal = this;
  // A write may take only part of the bytes. On an error, as after Hangup, the rest is dropped
  // silently.
  while (length > 0) {
    ssize_t n = write(terminal->master_, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

int PtyTerminal::SetProperty(int property, void* value, void* self) {
  auto* terminal = static_cast<PtyTerminal*>(self);
  if (property == VTERM_PROP_CURSORVISIBLE) terminal->cursor_visible_ = static_cast<VTermValue*>(value)->boolean;
  if (property == VTERM_PROP_TITLE) terminal->title_changed_ = true;
  return 1;
}

// Draws straight on the emulator, past the terminal: the bytes do not enter output_, but a query
// among them is still answered to the program.
void PtyTerminal::Show(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

void PtyTerminal::Start(const std::vector<std::string>& arguments, const ChildOptions& options) {
  StartProgram(TARVO_BINARY, arguments, options);
}

void PtyTerminal::StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const ChildOptions& options) {
  std::vector<char*> argv;
  std::string binary = program;
  argv.push_back(binary.data());
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Through told the test learns the job's process number, through go the job learns that it may
  // start, and through stops the shell reports each stop. The last is non-blocking, so neither a
  // full nor an empty pipe can hang a side.
  int go[2], told[2], stops[2];
  if (pipe2(go, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0 || pipe2(stops, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The shell: a session of its own on the terminal, the job in a process
    // group of its own, as an interactive shell runs a command. Only the
    // test holds the terminal's master side, so that closing it hangs up.
    close(master_);
    setsid();
    if (!options.terminal_of_no_session) ioctl(slave_, TIOCSCTTY, 0);
    // An ignored signal stays ignored through fork and exec, so the program ignores the hang-up
    // too. A caught one, as below, returns to its default at exec, so only the shell survives it.
    if (options.ignore_hangup) signal(SIGHUP, SIG_IGN);
    if (options.leader_catches_hangup) {
      struct sigaction trap = {};
      trap.sa_handler = OnHangUp;
      trap.sa_flags = SA_RESTART;
      sigaction(SIGHUP, &trap, nullptr);
    }
    if (options.no_controlling_terminal || options.terminal_of_no_session) {
      // As `setsid -w tarvo`: a session of its own without a terminal.
      pid_t job = fork();
      // A forked child leads no process group, so setsid succeeds and leaves it without a
      // controlling terminal.
      if (job == 0) setsid();
      if (job != 0) {
        (void)!write(told[1], &job, sizeof job);
        _exit(ReportJob(job, false));
      }
    } else {
      pid_t job = fork();
      if (job != 0) {
        // Shell and job both make this call, so the group exists whichever runs first; tcsetpgrp
        // below needs it.
        setpgid(job, job);
        // Set after the fork, so that the job keeps the default action.
        signal(SIGTTOU, SIG_IGN);
        if (!options.in_background) tcsetpgrp(slave_, job);
        g_shell_job = job;
        g_shell_terminal = slave_;
        g_shell_stops = stops[1];
        // The handlers are installed before the job's number is told. The test cannot return from
        // StartProgram and send a signal before they are ready.
        struct sigaction action = {};
        action.sa_handler = OnForeground;
        sigaction(SIGUSR1, &action, nullptr);
        action.sa_handler = OnTakeBack;
        sigaction(SIGUSR2, &action, nullptr);
        (void)!write(told[1], &job, sizeof job);
        (void)!write(go[1], "g", 1);
        _exit(ReportJob(job, options.in_background));
      }
      setpgid(0, 0);
      char byte;
      (void)!read(go[0], &byte, 1);  // the terminal is set up for the job
    }
    dup2(options.stdin_fd >= 0 ? options.stdin_fd : slave_, 0);
    if (!options.stdout_path.empty()) {
      int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    } else if (options.stdout_fd >= 0) {
      dup2(options.stdout_fd, 1);
    } else if (options.stdout_write_only) {
      dup2(open(ttyname(slave_), O_WRONLY | O_NOCTTY), 1);
    } else {
      dup2(slave_, 1);
    }
    // The flag belongs to the open description, not the number. Where output is a copy of slave_,
    // standard input from the same terminal becomes non-blocking with it.
    if (options.stdout_nonblocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    if (options.leaked_descriptors > 0) {
      struct rlimit files;
      getrlimit(RLIMIT_NOFILE, &files);
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    // Every number from 3 up, so that the program's own land above them.
    for (int fd = 3; fd < 3 + options.leaked_descriptors; ++fd) dup2(2, fd);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a crash signal leaves no core file behind
    // The limits are set in the job alone, soft and hard alike, and last through exec; the shell
    // and the test keep theirs.
    if (options.file_size_limit != 0) {
      struct rlimit limit = {options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit != 0) {
      struct rlimit limit = {options.address_space_limit, options.address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.stack_limit != 0) {
      struct rlimit limit = {options.stack_limit, options.stack_limit};
      setrlimit(RLIMIT_STACK, &limit);
    }
    dup2(slave_, 2);
    if (options.open_files_limit != 0) {
      // Only the standard descriptors, as at a prompt: whatever the test's
      // own parent left open would take the free ones.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      // The limit bounds the numbers: with 4, only descriptor 3 is still free.
      struct rlimit limit = {options.open_files_limit, options.open_files_limit};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    // Closed after the redirections, so the number is really free and the program's next open may
    // land on it.
    if (options.close_stdin) close(0);
    if (options.close_stdout) close(1);
    // These come after the options' environment and win over it. LC_ALL has to go because it would
    // override LANG.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    setenv("TERM", options.term.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(go[0]);
  close(go[1]);
  // With this copy left open, the read of told below would never end if the shell died before
  // writing.
  close(told[1]);
  close(stops[1]);
  stops_ = stops[0];
  if (read(told[0], &job_, sizeof job_) != sizeof job_) job_ = pid_;
  close(told[0]);
}

// The shell's end mirrors the job's: its exit code, or death by the same
// signal. A job stopped in the background ends it with 200.
int PtyTerminal::ReportJob(pid_t job, bool end_on_stop) {
  int status;
  for (;;) {
    // The handlers for SIGUSR1 and SIGUSR2 interrupt the wait, which then returns -1 and is begun
    // again.
    if (waitpid(job, &status, WUNTRACED) != job) continue;
    if (!WIFSTOPPED(status)) break;
    char stop_signal = static_cast<char>(WSTOPSIG(status));
    if (g_shell_stops >= 0) (void)!write(g_shell_stops, &stop_signal, 1);
    if (end_on_stop) {
      kill(job, SIGKILL);
      return 200;
    }
  }
  if (WIFSIGNALED(status)) {
    // The shell may ignore or catch this signal, and raise would then return. With the default
    // back, the test sees a death by signal.
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}


// One step: sends answers that are due, then takes in at most one buffer of output, waiting up to
// timeout_ms for it.
void PtyTerminal::Pump(int timeout_ms) {
  if (!answers_.empty() && std::chrono::steady_clock::now() >= answers_due_) {
    std::string due;
    due.swap(answers_);
    // With a gap of 50 ms, ESC [1;1R leaves as ESC now and [1;1R 50 ms later. answers_split_ keeps
    // the rest from being split again.
    if (answer_gap_.count() > 0 && !answers_split_) {
      // Its first byte now, the rest after the gap.
      answers_ = due.substr(1);
      due.resize(1);
      answers_due_ = std::chrono::steady_clock::now() + answer_gap_;
    }
    answers_split_ = !answers_.empty();
    Type(due);
  }
  if (master_ < 0) {
    // After Hangup there is nothing to poll; sleeping keeps the waiting loops from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return;
  }
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
  }
}

// Reaps the shell, not the job, at most once; later calls go by exited_. status_ holds the raw
// wait status.
bool PtyTerminal::Running() {
  if (exited_ || pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = status;
    return false;
  }
  return true;
}

char PtyTerminal::JobState() {
  std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold blanks and parentheses, so the last one counts: in "42
  // (a) b) T 1" the state is T.
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool PtyTerminal::WaitStopped(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (JobState() == 'T') return true;
    if (!Running()) return false;
    // Pumping lets a job that is blocked on a full terminal go on to its stop.
    Pump(10);
  }
  return false;
}

void PtyTerminal::Hangup() {
  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
}

bool PtyTerminal::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so output from the last Pump still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump(10);
  }
  return true;
}

// Looks within single rows: a text that wraps onto the next row is not found, nor are blanks at a
// row's end.
bool PtyTerminal::ScreenShows(const std::string& text) {
  VTermPos size;
  vterm_get_size(vterm_, &size.row, &size.col);
  for (int row = 1; row <= size.row; ++row)
    if (Row(row).find(text) != std::string::npos) return true;
  return false;
}

int PtyTerminal::WaitForExit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    Pump(10);
  }
  // Take in what was written before the end.
  for (int i = 0; i < 5; ++i) Pump(5);
  // This is the wait status, not the exit code: an exit with 3 gives 768. A -1 above means the
  // limit passed with the shell still running.
  return status_;
}

std::string PtyTerminal::Row(int row) {
  int rows, columns;
  vterm_get_size(vterm_, &rows, &columns);
  std::string text;
  for (int column = 0; column < columns; ++column) {
    VTermScreenCell cell;
    VTermPos pos = {row - 1, column};
    vterm_screen_get_cell(screen_, pos, &cell);
    // An empty cell holds 0 and the right half of a wide character holds -1. Both become a blank.
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) {
      text.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
  }
  // In a blank row nothing is found, npos + 1 is 0, and the row becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int PtyTerminal::CursorRow() {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtyTerminal::CursorColumn() {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

struct termios PtyTerminal::Modes() {
  struct termios modes;
  // Both sides share one set of modes. The test's own slave_ keeps them readable after the program
  // has ended.
  tcgetattr(slave_, &modes);
  return modes;
}

bool SameModes(const struct termios& a, const struct termios& b) {
  // Compared field by field, so padding and the separate speed fields do not count.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int DescriptorsWaitedOn(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string first, descriptors;
  file >> number >> first >> descriptors;
  // The line holds the call's number and its arguments in hexadecimal; the second argument of
  // ppoll is the count of descriptors, so 0x2 gives 2. A running process shows no number, which
  // ends here as -1.
  if (number != SYS_ppoll) return -1;
  return static_cast<int>(std::strtol(descriptors.c_str(), nullptr, 16));
}

Blocked BlockedIn(pid_t pid) {
  int descriptors = DescriptorsWaitedOn(pid);
  // A ppoll on no descriptors can only wait for time or a signal, so it counts as a pause.
  return descriptors < 0 ? Blocked::kElsewhere : descriptors == 0 ? Blocked::kInAPause : Blocked::kInAWait;
}
