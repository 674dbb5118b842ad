// The watched file at scale, with the real binary on the real file system:
// a crowded directory, a file that appears in it mid-wait, paths deeper
// than the descriptors the program may hold and than any one look-up can
// take, a single free descriptor, /proc, a mount on the path, look-ups
// that block, and a probe that runs out of memory.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/detached.h"
#include "tests/support/last-count.h"
#include "tests/support/pty_terminal.h"

namespace {

std::string MakeTempDir() {
  char pattern[] = "/tmp/tarvo-probe-e2e-XXXXXX";
  return mkdtemp(pattern);
}

void Touch(const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// The numbers the redraws showed, in order. A long name wraps the status
// text, so the redraws are found by their words, not their layout.
std::vector<int> Shown(const std::string& output) {
  std::vector<int> numbers;
  for (size_t at = output.find(") in "); at != std::string::npos; at = output.find(") in ", at + 1))
    numbers.push_back(std::atoi(output.c_str() + at + 5));
  return numbers;
}

// Waits until the program has shown count redraws (or ended).
void AwaitRedraws(Detached& program, size_t count) {
  for (int tries = 0; tries < 1000 && Shown(program.output()).size() < count; ++tries) program.Read(10ms);
}

// The program's clock seconds begin at the wall clock's half seconds (it
// rounds its readings to the nearest second), and its second redraw comes at
// the first of them after its start. Started just after one, a wait gives
// its first probe most of a second before that redraw, however the start
// falls; started at random, a walk that a loaded machine slows past the
// redraw's own wait for its answer may meet a redraw due a moment later.
void WaitForAHalfSecondToPass() {
  auto into_second = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()) % 1000;
  std::this_thread::sleep_for((1000ms + 550ms - into_second) % 1000ms);
}

// How many redraws a wait shows before its first probe's answer ends it:
// one, but the sanitized build on a loaded machine may walk a crowded or
// deep tree for longer than a second.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kRedrawsBeforeTheFirstAnswer = 3;
#else
constexpr size_t kRedrawsBeforeTheFirstAnswer = 1;
#endif

// The redraws of a /S30 wait that its first probe's answer ended.
void ExpectEndedByTheFirstProbe(const std::vector<int>& shown) {
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 30);
  EXPECT_LE(shown.size(), kRedrawsBeforeTheFirstAnswer);
  EXPECT_EQ(shown.back(), 31 - static_cast<int>(shown.size()));
}

// A directory of 200 000 entries, spelled in another case than the watch.
class CrowdedDirectory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::string(MakeTempDir());
    mkdir((*root_ + "/Crowd").c_str(), 0755);
    for (int i = 0; i < 200000; ++i) Touch(*root_ + "/Crowd/entry" + std::to_string(i));
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf '" + *root_ + "'").c_str());
    delete root_;
  }
  static std::string* root_;
};
std::string* CrowdedDirectory::root_ = nullptr;

TEST_F(CrowdedDirectory, AFileThatIsThereIsFoundAtTheFirstRedraw) {
  Touch(*root_ + "/Crowd/Ready.Flg");
  std::string watched = *root_ + "/crowd/ready.flg";
  WaitForAHalfSecondToPass();
  Detached program({"/S30", "/F" + watched});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 2);
  ExpectEndedByTheFirstProbe(Shown(run.output));
}

// A caller may leave SIGURG ignored or blocked, as any signal it does not
// use: the answer that the file is there still ends the wait at once.
TEST(FoundFile, EndsAtTheFirstRedrawWhateverTheCallerDidWithSigurg) {
  std::string root = MakeTempDir();
  Touch(root + "/Ready.Flg");
  struct Case {
    const char* what;
    bool ignored, blocked;
  };
  for (Case c : {Case{"ignored", true, false}, Case{"blocked", false, true}}) {
    struct sigaction ignore = {}, disposition;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGURG, c.ignored ? &ignore : nullptr, &disposition);
    sigset_t urgent, mask;
    sigemptyset(&urgent);
    if (c.blocked) sigaddset(&urgent, SIGURG);
    sigprocmask(SIG_BLOCK, &urgent, &mask);
    Detached program({"/S30", "/F" + root + "/ready.flg"});  // inherits both
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGURG, &disposition, nullptr);
    Outcome run = program.Finish();
    EXPECT_EQ(run.exit_code, 2) << c.what;
    EXPECT_EQ(Shown(run.output), std::vector<int>{30}) << c.what;
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

// Standard input as a pipe that holds bytes and has ended before the
// program starts, named so that Detached opens it as a path.
struct EndedPipe {
  int read_end = -1;
  explicit EndedPipe(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0) return;
    (void)!write(ends[1], bytes.data(), bytes.size());
    close(ends[1]);
    read_end = ends[0];
  }
  ~EndedPipe() { close(read_end); }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(read_end); }
};

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The redraw that finds the file ends the wait with 2 in its own pass,
// whatever that pass's key poll takes, Esc included. Input that ends before
// the first redraw ends the program there, with nothing more written.
TEST(FoundFile, TheRedrawThatFindsItEndsWithTwoWhateverItsKeyPollTakes) {
  struct Case {
    const char* input;  // nullptr: /dev/null
    const char *on_disk, *typed;
    int exit_code;
    bool drawn;
  };
  const Case cases[] = {
      {"x\n", "READY.FLG", "READY.FLG", 2, true},  // the line feed is the redraw's key
      {"x\n", "Ready.Flg", "ready.flg", 2, true},
      {"x\x1b", "READY.FLG", "READY.FLG", 2, true},
      {nullptr, "READY.FLG", "READY.FLG", 0, false},
  };
  for (const Case& c : cases) {
    std::string root = MakeTempDir();
    Touch(root + "/" + c.on_disk);
    std::string watched = root + "/" + c.typed;
    EndedPipe input(c.input ? c.input : "");
    std::string path = c.input ? input.Path() : "/dev/null";
    Detached program({"/S5", "/F" + watched}, path.c_str());
    Outcome run = program.Finish();
    std::string what = std::string(c.on_disk) + " " + path;
    EXPECT_EQ(run.exit_code, c.exit_code) << what;
    std::string bytes = c.drawn ? kHead + Redraws(UpperCase(watched), 5, 5) + "\r\n\r\n" : kHead;
    EXPECT_EQ(run.output, bytes) << what;
    std::system(("rm -rf '" + root + "'").c_str());
  }
}

// Stopped while the file appears: the first redraw after the continue
// finds it, however many seconds that redraw has to catch up.
TEST(FoundFile, TheFirstRedrawAfterAStopFindsAFileMadeMeanwhile) {
  std::string root = MakeTempDir();
  Detached program({"/S30", "/F" + root + "/late.flg"});
  for (int tries = 0; tries < 500 && Shown(program.output()).empty(); ++tries) program.Read(20ms);
  ASSERT_FALSE(Shown(program.output()).empty());
  kill(program.pid(), SIGSTOP);
  program.Read(300ms);  // what was on its way before the stop
  size_t before = Shown(program.output()).size();
  Touch(root + "/Late.Flg");
  std::this_thread::sleep_for(3s);
  kill(program.pid(), SIGCONT);
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 2);
  std::vector<int> numbers = Shown(run.output);
  EXPECT_EQ(numbers.size(), before + 1);
  EXPECT_EQ(numbers.back(), 31 - static_cast<int>(numbers.size()));
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(CrowdedDirectory, AFileCreatedMidWaitIsFoundAtTheNextRedraw) {
  std::string watched = *root_ + "/crowd/late.flg";
  Detached program({"/S30", "/F" + watched});
  // Created right after a redraw, the third: by then the first probe, which
  // reads the crowd, has had a second and more, and the redraw's own probe
  // has answered from the change notices alone.
  AwaitRedraws(program, 3);
  size_t shown = Shown(program.output()).size();
  ASSERT_EQ(shown, 3u);
  Touch(*root_ + "/Crowd/late.flg");
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 2);
  // Found by the first redraw after it came (or by a probe that was still
  // reading when it came), never later.
  std::vector<int> numbers = Shown(run.output);
  EXPECT_TRUE(numbers.size() == shown + 1 || numbers.size() == shown) << numbers.size() << " after " << shown;
  EXPECT_EQ(numbers.back(), 31 - static_cast<int>(numbers.size()));
}

// 1 100 levels, with 256 descriptors: a walk that held one per level would
// run out of them.
TEST(DeepPath, IsFoundWithFewDescriptorsAndAMissingOneIsJustNotFound) {
  std::string root = MakeTempDir();
  std::string path = root;
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 1100; ++level) {
    ASSERT_EQ(mkdirat(directory, "d", 0755), 0);
    int next = openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(directory);
    directory = next;
    path += "/d";
  }
  close(open((path + "/Ready.Flg").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(directory);

  WaitForAHalfSecondToPass();
  Detached found({"/S30", "/F" + path + "/ready.flg"}, nullptr, 256);
  Outcome run = found.Finish();
  EXPECT_EQ(run.exit_code, 2);
  ExpectEndedByTheFirstProbe(Shown(run.output));

  Detached missing({"/S1", "/F" + path + "/missing.flg"}, nullptr, 256);
  Outcome wait = missing.Finish();
  EXPECT_EQ(wait.exit_code, 0);
  EXPECT_EQ(wait.output.find("Device"), std::string::npos);
  EXPECT_TRUE(CountedDownFrom(1, Shown(wait.output))) << wait.output;
  EXPECT_EQ(wait.output.substr(wait.output.size() - 4), "\r\n\r\n");
  std::system(("rm -rf '" + root + "'").c_str());
}

// A directory nested levels deep below root, made level by level (deeper
// than one look-up can take), with the file leaf in it: its path.
std::string Nest(const std::string& root, int levels, const char* leaf) {
  std::string path = root;
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels; ++level) {
    mkdirat(directory, "d", 0755);
    int next = openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(directory);
    directory = next;
    path += "/d";
  }
  close(openat(directory, leaf, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(directory);
  return path;
}

// Reads until the program ends, for at most limit; a program that has not
// ended by then is killed, so that a frozen one fails instead of hanging.
Outcome FinishWithin(Detached& program, std::chrono::milliseconds limit) {
  program.Read(limit);
  kill(program.pid(), SIGKILL);
  return program.Finish(0ms);
}

TEST(DeepPath, SixtyThousandLevelsAreWalked) {
  std::string root = MakeTempDir();
  std::string path = Nest(root, 60000, "Ready.Flg");
  Detached program({"/S30", "/F" + path + "/ready.flg"});
  Outcome run = FinishWithin(program, 60s);
  EXPECT_EQ(run.exit_code, 2);
  std::system(("rm -rf '" + root + "'").c_str());
}

// Out of memory (ulimit -v) in the probe of a deep missing name: no answer
// that time, and the next probe looks again, so the wait goes on to its
// end, and the terminal is given back as it was found.
TEST(DeepPath, OutOfMemoryInTheProbeKeepsTheWaitGoingToItsEnd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
  std::string root = MakeTempDir();
  // Each probe of 60 000 levels needs far more than the limit leaves.
  std::string path = Nest(root, 60000, "Other.Flg");
  PtyTerminal terminal;
  struct termios before = terminal.Modes();
  ChildOptions options;
  options.address_space_limit = 6 * 1024 * 1024;
  auto started = std::chrono::steady_clock::now();
  terminal.Start({"/S3", "/F" + path + "/ready.flg"}, options);
  int status = terminal.WaitForExit(20s);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(CountedDownFrom(3, Shown(terminal.output()))) << terminal.output();
  EXPECT_EQ(terminal.output().find("memory"), std::string::npos);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(SameModes(before, terminal.Modes()));
  EXPECT_TRUE(terminal.CursorVisible());
  std::system(("rm -rf '" + root + "'").c_str());
}

// The limit of descriptors that leaves the program one free: past standard
// input, output and error and whatever the test runner lets it inherit.
rlim_t OneFreeDescriptor() {
  int lowest_free = 3;
  while (fcntl(lowest_free, F_GETFD) >= 0 && (fcntl(lowest_free, F_GETFD) & FD_CLOEXEC) == 0) ++lowest_free;
  return static_cast<rlim_t>(lowest_free) + 1;
}

TEST(FewDescriptors, OneFreeDescriptorFindsAFileTypedInAnotherCase) {
  std::string root = MakeTempDir();
  mkdir((root + "/Sub").c_str(), 0755);
  Touch(root + "/Sub/Ready.Flg");
  Detached program({"/S5", "/F" + root + "/sub/ready.flg"}, nullptr, OneFreeDescriptor());
  Outcome run = FinishWithin(program, 20s);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(Shown(run.output), std::vector<int>{5});
  std::system(("rm -rf '" + root + "'").c_str());
}

// /proc keeps the stamps of a process's descriptor directory while its
// descriptors come and go.
TEST(KernelFiles, ADescriptorOpenedMidWaitIsFound) {
  pid_t owner = fork();
  if (owner == 0) {
    sleep(3);
    dup2(open("/dev/null", O_RDONLY), 7);
    pause();
    _exit(0);
  }
  Detached program({"/S10", "/F/proc/" + std::to_string(owner) + "/FD/7"});
  Outcome run = FinishWithin(program, 20s);
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_LT(Shown(run.output).size(), 8u);
}

// A file system mounted over a directory of the watched path mid-wait: no
// change notice comes, and the file it holds is still found. In a mount
// namespace of the test's own; skipped where mounts are not permitted.
TEST(Mounts, AFileSystemMountedOnThePathMidWaitIsLookedAt) {
  std::string root = MakeTempDir();
  mkdir((root + "/data").c_str(), 0755);
  mkdir((root + "/data/sub").c_str(), 0755);
  mkdir((root + "/medium").c_str(), 0755);
  Touch(root + "/medium/Ready.Flg");
  constexpr int kNotPermitted = 77;
  pid_t tester = fork();
  if (tester == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(kNotPermitted);
    Detached program({"/S30", "/F" + root + "/data/sub/ready.flg"});
    AwaitRedraws(program, 3);  // the path has been walked and found unchanged
    size_t shown = Shown(program.output()).size();
    if (mount((root + "/medium").c_str(), (root + "/data/sub").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      FinishWithin(program, 0ms);
      _exit(kNotPermitted);
    }
    Outcome run = FinishWithin(program, 20s);
    umount((root + "/data/sub").c_str());
    // Found by the first redraw after the mount (or the one after, when the
    // mount came as a probe was under way).
    _exit(run.exit_code == 2 && Shown(run.output).size() <= shown + 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(tester, &status, 0);
  std::system(("rm -rf '" + root + "'").c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted) GTEST_SKIP() << "mounts are not permitted here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The program with the look-ups of every path that names "held-dir" held
// by a preloaded library until release exists (for ever when empty).
class HeldLookUps : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir();
    mkdir((root_ + "/held-dir").c_str(), 0755);
    watched_ = "/F" + root_ + "/held-dir/ready.flg";
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // The environment is the program's only while it starts.
  std::unique_ptr<Detached> Start(const std::vector<std::string>& arguments, const std::string& release = "") {
    setenv("LD_PRELOAD", TARVO_HOLD_SHIM, 1);
    setenv("TARVO_HOLD_NAME", "held-dir", 1);
    if (!release.empty()) setenv("TARVO_HOLD_RELEASE", release.c_str(), 1);
    const char* sanitizer = getenv("ASAN_OPTIONS");
    std::string kept = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (kept + ":verify_asan_link_order=0").c_str(), 1);
    auto program = std::make_unique<Detached>(arguments);
    unsetenv("LD_PRELOAD");
    unsetenv("TARVO_HOLD_NAME");
    unsetenv("TARVO_HOLD_RELEASE");
    if (sanitizer) {
      setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    return program;
  }
  std::string root_, watched_;
};

TEST_F(HeldLookUps, TheCountdownGoesOnAndEndsOnTime) {
  auto program = Start({"/S3", watched_});
  Outcome run = FinishWithin(*program, 15s);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(CountedDownFrom(3, Shown(run.output))) << run.output;
  EXPECT_LT(run.took, 8s);
}

TEST_F(HeldLookUps, EscAndSignalsEndTheWaitAtOnce) {
  auto escaped = Start({"/S30", watched_});
  AwaitRedraws(*escaped, 2);
  escaped->Write("\x1b");
  Outcome run = FinishWithin(*escaped, 10s);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_LE(Shown(run.output).size(), 3u);

  auto ended = Start({"/S30", watched_});
  AwaitRedraws(*ended, 2);
  kill(ended->pid(), SIGTERM);
  Outcome signalled = FinishWithin(*ended, 10s);
  EXPECT_EQ(signalled.exit_code, 1000 + SIGTERM);
  EXPECT_LE(Shown(signalled.output).size(), 3u);
}

TEST_F(HeldLookUps, AnAnswerThatComesLateIsTakenWhenItComes) {
  Touch(root_ + "/held-dir/Ready.Flg");
  std::string release = root_ + "/release";
  auto program = Start({"/S30", watched_}, release);
  AwaitRedraws(*program, 2);
  // Released right after a redraw: the answer ends the wait long before
  // the next one is due.
  Touch(release);
  auto released = std::chrono::steady_clock::now();
  Outcome run = FinishWithin(*program, 10s);
  auto waited = std::chrono::steady_clock::now() - released;
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(Shown(run.output), (std::vector<int>{30, 29}));
  EXPECT_LT(waited, 600ms);
}

}  // namespace
