// The probe's rules on the in-memory file system: the typed spelling first,
// a directory read again only after it changed, reads too close to a change
// not trusted, no answer taken as final when descriptors ran out, and no
// directory size or depth that hides a file.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/file-probe.h"
#include "platform/file-system-memory.h"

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
  void Later() { files_.now_ns += 10 * kSecondNs; }
};

TEST_F(ProbeRules, TheTypedSpellingIsOneLookUpWithoutAnySearch) {
  MemoryAdd("/work/build/ready.flg", false);
  files_.working_directory = "/work";
  EXPECT_EQ(ProbePath("BUILD/READY.FLG", "build/ready.flg"), 0);
  EXPECT_EQ(files_.path_stats, 1);
  EXPECT_EQ(files_.reads, 0);
  // Missing: the typed and the upper-cased spelling, then the search.
  files_.nodes.erase("/work/build/ready.flg");
  files_.path_stats = 0;
  EXPECT_EQ(ProbePath("BUILD/READY.FLG", "build/ready.flg"), -1);
  EXPECT_EQ(files_.path_stats, 2);
}

TEST_F(ProbeRules, ADirectoryIsReadAgainOnlyAfterItChanged) {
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
  EXPECT_EQ(files_.reads_of["/data"], 3);
  EXPECT_EQ(files_.reads_of["/"], 2);  // "/" did not change
}

TEST_F(ProbeRules, AReadTooCloseToAChangeIsNotTrusted) {
  MemoryAdd("/data/x", false);  // /data changed just now
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  // A coarse time stamp: the file comes within the same stamp, and the
  // directory looks unchanged. The last read is not trusted, so it is read.
  MemoryAdd("/data/done.flg", false, true);
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), 0);
  EXPECT_EQ(files_.reads_of["/data"], 2);
  // Once the change is old enough, a read stands until the next change.
  files_.nodes.erase("/data/done.flg");
  Later();
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  EXPECT_EQ(ProbePath("/DATA/DONE.FLG"), -1);
  EXPECT_EQ(files_.reads_of["/data"], 3);
}

TEST_F(ProbeRules, NoDescriptorLeftIsNoAnswerAndTheNextProbeLooksAgain) {
  MemoryAdd("/data/Ready.flg", false);
  Later();
  files_.failing_reads["/data"] = EMFILE;
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), -1);
  EXPECT_EQ(ProbePath("/DATA/READY.FLG"), 0);
  // The same for a read that memory ran out for, and for descriptors that
  // ran out before the directory could be opened.
  ForgetProbes();
  files_.failing_reads["/data"] = ENOMEM;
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
  files_.failing_reads["/media"] = EIO;
  EXPECT_EQ(ProbePath("/MEDIA/READY.FLG"), 57);
  files_.failing_reads["/media"] = ENOMEDIUM;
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

}  // namespace
