// The probe's rules on the in-memory file system: the typed spelling first,
// a directory read again only after it changed, reads too close to a change
// not trusted, only local file systems trusted at all, an unchanged path
// answered without a look-up only while the notices would tell of every
// change, no answer taken as final when descriptors or memory ran out, and
// no directory size, depth or crowd of spellings that hides a file or makes
// the work grow.
#include <cerrno>
#include <chrono>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "platform/file-probe.h"
#include "platform/memory/file-system-memory.h"
#include "platform/timed-lookup.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

class ProbeRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMemoryFiles();
    ForgetProbes();
  }
  MemoryFileSystem& files_ = MemoryFiles();
  // Time passes, well past the coarsest time stamp.
  void Later() { MemoryLater(10 * kSecondNs); }
};

TEST_F(ProbeRules, TheTypedSpellingIsOneLookUpWithoutAnySearch) {
  MemoryAdd("/work/build/ready.flg", false);
  files_.working_directory = MemoryInode("/work");
  EXPECT_EQ(ProbePath("BUILD/READY.FLG", "build/ready.flg"), 0);
  EXPECT_EQ(files_.path_stats, 1);
  EXPECT_EQ(files_.reads, 0);
  // Missing: the typed and the upper-cased spelling, then the search.
  MemoryRemove("/work/build/ready.flg");
  files_.path_stats = 0;
  EXPECT_EQ(ProbePath("BUILD/READY.FLG", "build/ready.flg"), -1);
  EXPECT_EQ(files_.path_stats, 2);
}

TEST_F(ProbeRules, ADirectoryIsReadAgainOnlyAfterItChanged) {
  files_.watch_limit = 0;  // no change notices: the stamps tell
  MemoryAdd("/data/Ready.Flg", false);
  MemoryAdd("/data/other", false);
  Later();
  EXPECT_EQ(ProbePath("/DATA/READY.FLG", "/data/ready.flg"), 0);
  int reads = files_.reads;
  EXPECT_EQ(reads, 2);  // "/" and "/data"
  for (int probe = 0; probe < 5; ++probe) EXPECT_EQ(ProbePath("/DATA/READY.FLG", "/data/ready.flg"), 0);
  EXPECT_EQ(files_.reads, reads);

  // Watching a name that is missing: nothing is read while nothing changes.
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG", "/data/done.flg"), -1);
  reads = files_.reads;
  for (int probe = 0; probe < 5; ++probe) EXPECT_EQ(ProbePath("/DATA/DONE.FLG", "/data/done.flg"), -1);
  EXPECT_EQ(files_.reads, reads);
  // Created: the directory's stamps moved, so it is read and the file found.
  Later();
  MemoryAdd("/data/Done.flg", false);
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG", "/data/done.flg"), 0);
  EXPECT_EQ(MemoryReadsOf("/data"), 3);
  EXPECT_EQ(MemoryReadsOf("/"), 2);  // "/" did not change
}

TEST_F(ProbeRules, AReadTooCloseToAChangeIsNotTrusted) {
  files_.watch_limit = 0;  // no change notices: the stamps tell
  MemoryAdd("/data/x", false);  // /data changed just now
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  // A coarse time stamp: the file comes within the same stamp, and the
  // directory looks unchanged. The last read is not trusted, so it is read.
  MemoryAdd("/data/done.flg", false, true);
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), 0);
  EXPECT_EQ(MemoryReadsOf("/data"), 2);
  // Once the change is old enough, a read stands until the next change.
  MemoryRemove("/data/done.flg");
  Later();
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  EXPECT_EQ(MemoryReadsOf("/data"), 3);
}

TEST_F(ProbeRules, NoDescriptorLeftIsNoAnswerAndTheNextProbeLooksAgain) {
  MemoryAdd("/data/Ready.flg", false);
  Later();
  // A read that finds no descriptor gives its directory's up and goes by
  // the directory's path.
  MemoryFailNextRead("/data", EMFILE);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
  // A read that memory ran out for, and descriptors that ran out even for
  // a read by path: no answer this time.
  ForgetProbes();
  MemoryFailNextRead("/data", ENOMEM);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
  ForgetProbes();
  files_.open_limit = 0;
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  files_.open_limit = 100;
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
}

TEST_F(ProbeRules, DeviceErrorsOfAReadAreReported) {
  MemoryAdd("/media/x", false);
  Later();
  MemoryFailNextRead("/media", EIO);
  EXPECT_EQ(ProbePath("/MEDIA/READY.FLG"), 57);
  MemoryFailNextRead("/media", ENOMEDIUM);
  EXPECT_EQ(ProbePath("/MEDIA/READY.FLG"), 71);
}

TEST_F(ProbeRules, NoDirectoryIsTooBigAndNoPathTooDeep) {
  // The one match is the last of 150 000 entries.
  for (int i = 0; i < 150000; ++i) MemoryAdd("/big/f" + std::to_string(i), false, true);
  MemoryAdd("/big/zz/Ready.flg", false);
  EXPECT_EQ(ProbePath("/BIG/ZZ/READY.FLG"), 0);

  // 2000 levels, and never more than two directories open at once.
  std::string path;
  for (int level = 0; level < 2000; ++level) path += "/d";
  MemoryAdd(path + "/Ready.flg", false);
  files_.most_open = 0;
  std::string upper;
  for (char c : path) upper.push_back(c == 'd' ? 'D' : c);
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), 0);
  EXPECT_LE(files_.most_open, 2);
  EXPECT_EQ(ProbePath(upper + "/MISSING"), -1);
  EXPECT_LE(files_.most_open, 2);
}

TEST_F(ProbeRules, EverySpellingOfALevelIsTried) {
  // Two directories that differ only in case; the file is in the second.
  MemoryAdd("/data/A/x", false);
  MemoryAdd("/data/a/ready.flg", false);
  EXPECT_EQ(ProbePath("/DATA/A/READY.FLG"), 0);
  EXPECT_EQ(files_.open_now, 0);  // every directory closed again
  EXPECT_EQ(ProbePath("/DATA/A/READY"), -1);  // a prefix of a name is not the name
  EXPECT_EQ(ProbePath("/DATA/A/READY.FLG/"), -1);  // a file is no directory
  EXPECT_EQ(ProbePath("/DATA/A/"), 0);
  EXPECT_EQ(ProbePath("/DATA/A/../A/READY.FLG"), 0);
  EXPECT_EQ(files_.open_now, 0);
}

TEST_F(ProbeRules, ACoarseStampThatHasNotMovedOnIsNotTrustedBeforeItSettles) {
  // Stamps in 2-second steps: changed at 100 s, read at 101.2 s, and a file
  // added at 101.5 s leaves the stamp at 100 s. With change notices they
  // tell; without them only the settling time does.
  for (size_t watches : {size_t{1} << 20, size_t{0}}) {
    ResetMemoryFiles();
    ForgetProbes();
    files_.watch_limit = watches;
    MemoryMountAt("/fat", MemoryMount{true, false, 2 * kSecondNs, 0});
    files_.now_ns = 100 * kSecondNs;
    MemoryAdd("/fat/x", false);
    MemoryLater(1200'000'000);
    EXPECT_EQ(ProbePath("/FAT/READY.FLG"), -1) << watches << " watches";
    MemoryLater(300'000'000);
    MemoryAdd("/fat/ready.flg", false);
    EXPECT_EQ(MemoryFiles().nodes[MemoryInode("/fat")].modified_ns, 100 * kSecondNs);
    MemoryLater(100'000'000);
    EXPECT_EQ(ProbePath("/FAT/READY.FLG"), 0) << watches << " watches";
  }
}

TEST_F(ProbeRules, DirectoriesOfFileSystemsWhoseStampsDoNotTellAreReadAtEveryProbe) {
  struct Case {
    const char* what;
    MemoryMount mount;
  } const cases[] = {
      // /proc/PID/fd keeps its stamps while descriptors come and go.
      {"kernel information", MemoryMount{false, true, 1, 0}},
      // A server whose clock lags ours by 5 s, with 1-second stamps: a read
      // made within the second of its last change looks settled to a rule
      // that compares the stamp with our clock.
      {"network, lagging clock", MemoryMount{false, false, kSecondNs, -5 * kSecondNs}},
  };
  for (const Case& c : cases) {
    ResetMemoryFiles();
    ForgetProbes();
    MemoryMountAt("/m", c.mount);
    files_.now_ns = 100 * kSecondNs + 200'000'000;
    MemoryAdd("/m/42/fd/1", false);
    EXPECT_EQ(ProbePath("/M/42/FD/7"), -1) << c.what;
    MemoryLater(500'000'000);
    EXPECT_EQ(ProbePath("/M/42/FD/7"), -1) << c.what;
    MemoryAdd("/m/42/fd/7", false);  // the stamps stay as they were
    EXPECT_EQ(ProbePath("/M/42/FD/7"), 0) << c.what;
    Later();
    MemoryRemove("/m/42/fd/7");
    EXPECT_EQ(ProbePath("/M/42/FD/7"), -1) << c.what;
    Later();
    MemoryAdd("/m/42/fd/7", false);
    EXPECT_EQ(ProbePath("/M/42/FD/7"), 0) << c.what;
  }
}

TEST_F(ProbeRules, AfterOurClockWasSetBackNoEarlierReadStands) {
  MemoryMountAt("/data", MemoryMount{true, false, kSecondNs, 0});
  files_.now_ns = 100 * kSecondNs;
  MemoryAdd("/data/x", false);
  MemoryLater(3 * kSecondNs);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);  // settled: it stands
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  EXPECT_EQ(MemoryReadsOf("/data"), 1);
  // Set back by 3 s: the file comes with the very stamp of the last read.
  files_.now_ns -= 3 * kSecondNs;
  MemoryAdd("/data/ready.flg", false);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
}

TEST_F(ProbeRules, OneFreeDescriptorIsEnoughAndNoneMeansLookAgain) {
  MemoryAdd("/data/sub/Ready.flg", false);
  Later();
  files_.open_limit = 1;
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), 0);
  EXPECT_EQ(ProbePath("/DATA/SUB/MISSING"), -1);
  EXPECT_EQ(files_.open_now, 0);
}

TEST_F(ProbeRules, MemoryRunningOutIsNoAnswerAndTheNextProbeLooksAgain) {
  MemoryAdd("/data/Ready.flg", false);
  Later();
  MemoryFailNextRead("/data", kOutOfMemory);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  EXPECT_EQ(files_.open_now, 0);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
}

TEST_F(ProbeRules, ATransientNetworkErrorIsLookAgainUntilItStays) {
  MemoryAdd("/net/Ready.flg", false);
  MemoryMountAt("/net", MemoryMount{false, false, 1, 0});
  MemoryFailNextRead("/net", ETIMEDOUT);
  EXPECT_EQ(ProbePath("/NET/READY.FLG"), -1);
  EXPECT_EQ(ProbePath("/NET/READY.FLG"), 0);
  for (int probe = 1; probe < 3; ++probe) {
    MemoryFailNextRead("/net", ETIMEDOUT);
    EXPECT_EQ(ProbePath("/NET/READY.FLG"), -1) << probe;
  }
  MemoryFailNextRead("/net", ETIMEDOUT);
  EXPECT_EQ(ProbePath("/NET/READY.FLG"), 24);  // Device timeout
}

TEST_F(ProbeRules, ManySpellingsOfOneDirectoryAreSearchedOnce) {
  // 8 spellings of "abc" at each of 4 levels, all links to the one
  // directory of that level: 4096 paths, and one search per level.
  const char* spellings[] = {"abc", "abC", "aBc", "aBC", "Abc", "AbC", "ABc", "ABC"};
  std::string level = "/data";
  for (int depth = 1; depth <= 4; ++depth) {
    std::string real = "/real" + std::to_string(depth);
    MemoryAdd(real + "/x", false);
    for (const char* spelling : spellings) MemoryLink(level + "/" + spelling, real);
    level = real;
  }
  Later();
  EXPECT_EQ(ProbePath("/DATA/ABC/ABC/ABC/ABC/READY.FLG"), -1);
  EXPECT_LE(files_.look_ups, 1 + 4 * 8);
  EXPECT_LE(files_.reads, 6);
  MemoryAdd("/real4/ready.flg", false);
  EXPECT_EQ(ProbePath("/DATA/ABC/ABC/ABC/ABC/READY.FLG"), 0);
  EXPECT_EQ(files_.open_now, 0);
}

TEST_F(ProbeRules, AHundredThousandLevelsAreWalked) {
  std::string path;
  for (int level = 0; level < 100000; ++level) path += "/d";
  MemoryAdd(path + "/Ready.flg", false);
  std::string upper;
  for (char c : path) upper.push_back(c == 'd' ? 'D' : c);
  files_.most_open = 0;
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), 0);
  EXPECT_EQ(ProbePath(upper + "/MISSING"), -1);
  EXPECT_LE(files_.most_open, 2);
}

// The probe on the look-up worker, as the program runs it: the watched
// name typed in lower case. Made once and never destroyed, as the
// program's own.
TimedLookup& ProbeWorker() {
  static TimedLookup* lookup = [] {
    auto* made = new TimedLookup;
    made->look_up = [](const std::string& path) {
      return ProbePath(path, path == "/DATA/READY.FLG" ? "/data/ready.flg" : "");
    };
    return made;
  }();
  return *lookup;
}

// Waits, without a bound that timing could trip, for a late answer.
void AwaitLateAnswer() {
  while (!LateAnswerWaiting(ProbeWorker())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(ProbeRules, ALookUpThatBlocksIsNotFoundUntilItAnswersAndIsNotAskedTwice) {
  MemoryAdd("/data/Ready.flg", false);
  MemoryAdd("/media/x", false);
  Later();
  TimedLookup& worker = ProbeWorker();
  uint64_t started = LookUpsStarted(worker);
  MemoryHold("data");
  EXPECT_EQ(LookUpWithin(worker, "/DATA/READY.FLG", 20), -1);
  EXPECT_FALSE(LateAnswerWaiting(worker));
  for (int redraw = 0; redraw < 3; ++redraw) EXPECT_EQ(LookUpWithin(worker, "/DATA/READY.FLG", 20), -1);
  EXPECT_EQ(LookUpsStarted(worker), started + 1);
  MemoryRelease();
  AwaitLateAnswer();
  EXPECT_EQ(LookUpWithin(worker, "/DATA/READY.FLG", 20), 0);
  EXPECT_EQ(MemoryHeldCount(), 1);
  // Answered in time, it is taken by the call that asked.
  EXPECT_EQ(LookUpWithin(worker, "/DATA/READY.FLG", 60'000), 0);
  EXPECT_FALSE(LateAnswerWaiting(worker));

  // A device error that comes late is that late answer.
  MemoryFailNextRead("/media", EIO);
  MemoryHold("media");
  EXPECT_EQ(LookUpWithin(worker, "/MEDIA/READY.FLG", 20), -1);
  MemoryRelease();
  AwaitLateAnswer();
  EXPECT_EQ(LookUpWithin(worker, "/MEDIA/READY.FLG", 20), 57);
}

TEST_F(ProbeRules, AWatchedDirectoryIsNotReadAgainWhenOtherNamesComeAndGo) {
  for (int i = 0; i < 1000; ++i) MemoryAdd("/big/f" + std::to_string(i), false);
  EXPECT_EQ(ProbePath("/BIG/READY.FLG"), -1);
  EXPECT_EQ(MemoryReadsOf("/big"), 1);  // read once the watch was there: no settling needed
  for (int change = 0; change < 10; ++change) {
    MemoryLater(500'000'000);
    MemoryAdd("/big/new" + std::to_string(change), false);
    MemoryRemove("/big/f" + std::to_string(change));
    EXPECT_EQ(ProbePath("/BIG/READY.FLG"), -1);
  }
  EXPECT_EQ(MemoryReadsOf("/big"), 1);
  // The name that matters comes, goes and comes again: the notices tell.
  MemoryAdd("/big/Ready.Flg", false);
  EXPECT_EQ(ProbePath("/BIG/READY.FLG"), 0);
  MemoryRemove("/big/Ready.Flg");
  EXPECT_EQ(ProbePath("/BIG/READY.FLG"), -1);
  MemoryAdd("/big/READY.flg", false);
  EXPECT_EQ(ProbePath("/BIG/READY.FLG"), 0);
  EXPECT_EQ(MemoryReadsOf("/big"), 1);
}

TEST_F(ProbeRules, LostNoticesAndAWatchThatIsGoneMeanAWholeRead) {
  MemoryAdd("/data/sub/x", false);
  files_.queue_limit = 4;
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), -1);
  // More changes than the queue holds: read again, once.
  for (int i = 0; i < 6; ++i) MemoryAdd("/data/sub/y" + std::to_string(i), false);
  MemoryAdd("/data/sub/Ready.Flg", false);
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), 0);
  EXPECT_EQ(MemoryReadsOf("/data/sub"), 2);
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), 0);
  EXPECT_EQ(MemoryReadsOf("/data/sub"), 2);
  // The watched directory removed and made again: a new directory, read.
  MemoryRemove("/data/sub");
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), -1);
  MemoryAdd("/data/sub/ready.flg", false);
  EXPECT_EQ(ProbePath("/DATA/SUB/READY.FLG"), 0);
  // Every watch is given back once its directory leaves the path.
  ForgetProbes();
  EXPECT_TRUE(files_.watches.empty());
}

TEST_F(ProbeRules, AnUnchangedPathIsAnsweredWithoutALookUp) {
  MemoryAdd("/data/sub/x", false);
  const std::string watched = "/DATA/SUB/READY.FLG", typed = "/data/sub/ready.flg";
  EXPECT_EQ(ProbePath(watched, typed), -1);
  auto calls = [&] { return files_.path_stats + files_.look_ups + files_.reads; };
  int before = calls();
  for (int probe = 0; probe < 5; ++probe) EXPECT_EQ(ProbePath(watched, typed), -1);
  MemoryAdd("/data/sub/other", false);  // names that do not matter
  MemoryAdd("/data/other/x", false);
  EXPECT_EQ(ProbePath(watched, typed), -1);
  // Asked where a look-up could hang: it stands, for this path alone.
  EXPECT_TRUE(ProbeAnswerStands(watched));
  EXPECT_FALSE(ProbeAnswerStands("/DATA/OTHER/READY.FLG"));
  EXPECT_EQ(calls(), before);
  // A name that matters, at any level: a second spelling of SUB.
  MemoryAdd("/data/Sub/Ready.flg", false);
  EXPECT_FALSE(ProbeAnswerStands(watched));
  EXPECT_EQ(ProbePath(watched, typed), 0);
  MemoryRemove("/data/Sub/Ready.flg");
  EXPECT_EQ(ProbePath(watched, typed), -1);
  // Notices lost, the one that matters among them.
  files_.queue_limit = 2;
  MemoryAdd("/data/sub/Ready.Flg", false);
  MemoryAdd("/data/sub/y1", false);
  MemoryAdd("/data/sub/y2", false);
  EXPECT_EQ(ProbePath(watched, typed), 0);
  MemoryRemove("/data/sub/Ready.Flg");
  EXPECT_EQ(ProbePath(watched, typed), -1);
  // Where the system does not tell of mounts, every probe looks.
  files_.mounts_told = false;
  before = calls();
  EXPECT_EQ(ProbePath(watched, typed), -1);
  EXPECT_GT(calls(), before);
}

TEST_F(ProbeRules, WhatTheNoticesDoNotTellIsLookedUpAtEveryProbe) {
  // Each case: the path is missing, probed, then comes to exist by a change
  // that no watched directory of the walk is told of.
  struct Case {
    const char* what;
    const char* watched;
    void (*before)();
    void (*change)();
  } const cases[] = {
      {"a file system mounted over a directory of the path", "/DATA/SUB/READY.FLG",
       [] { MemoryAdd("/data/sub/x", false); },
       [] {
         MemoryMountOver("/data/sub", MemoryMount{});
         MemoryAdd("/data/sub/ready.flg", false);
       }},
      {"a link on the path whose target is replaced", "/DATA/SUB/READY.FLG",
       [] {
         MemoryAdd("/real/a/b/x", false);
         MemoryLink("/data/sub", "/real/a/b");
       },
       [] {
         MemoryRename("/real/a", "/real/old");
         MemoryAdd("/real/a/b/ready.flg", false);
       }},
      {"a link on the path whose target comes", "/DATA/SUB/READY.FLG",
       [] {
         MemoryAdd("/real/x", false);
         MemoryLink("/data/sub", "/real/sub");
       },
       [] { MemoryAdd("/real/sub/ready.flg", false); }},
      {"a link as the last part whose target comes", "/DATA/READY.FLG",
       [] {
         MemoryAdd("/real/x", false);
         MemoryLink("/data/ready.flg", "/real/ready.flg");
       },
       [] { MemoryAdd("/real/ready.flg", false); }},
      {"\"..\" of the working directory, which moves", "../READY.FLG",
       [] {
         MemoryAdd("/data/sub/x", false);
         MemoryAdd("/other/Ready.flg", false);
         MemoryFiles().working_directory = MemoryInode("/data/sub");
       },
       [] { MemoryRename("/data/sub", "/other/sub"); }},
  };
  for (const Case& c : cases) {
    ResetMemoryFiles();
    ForgetProbes();
    c.before();
    EXPECT_EQ(ProbePath(c.watched), -1) << c.what;
    EXPECT_EQ(ProbePath(c.watched), -1) << c.what;
    c.change();
    EXPECT_EQ(ProbePath(c.watched), 0) << c.what;
  }
}

TEST_F(ProbeRules, ADeepPathIsWatchedWithinAShareOfTheSystemsWatches) {
  std::string path, upper;
  for (int level = 0; level < 2000; ++level) path += "/d", upper += "/D";
  auto calls = [&] { return files_.path_stats + files_.look_ups + files_.reads; };
  // A sixteenth of a million watches covers every level: nothing is looked
  // up again.
  files_.watch_limit = 1 << 20;
  MemoryAdd(path + "/x", false);
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), -1);
  EXPECT_EQ(files_.watches.size(), 2001u);
  int before = calls();
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), -1);
  EXPECT_EQ(calls(), before);
  // Where the user may hold 8 192 in all, the path takes 1 024.
  ResetMemoryFiles();
  ForgetProbes();
  files_.watch_limit = 8192;
  MemoryAdd(path + "/x", false);
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), -1);
  EXPECT_EQ(files_.watches.size(), 1024u);
  before = calls();
  EXPECT_EQ(ProbePath(upper + "/READY.FLG"), -1);
  EXPECT_GT(calls(), before);
}

TEST_F(ProbeRules, AtTheLimitOfWatchesTheStampsTell) {
  files_.watch_limit = 1;  // "/" only
  MemoryAdd("/data/x", false);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  MemoryAdd("/data/ready.flg", false, true);  // within the same stamp
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
  EXPECT_EQ(files_.watches.size(), 1u);
}

}  // namespace
