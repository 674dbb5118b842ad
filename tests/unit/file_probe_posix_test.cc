// The probe on a real file system: files, directories, links, and names
// matched without regard to ASCII case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file-probe.h"
#include "platform/typed-name.h"

namespace {

class FileProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-probe-XXXXXX";
    root_ = mkdtemp(pattern);
    mkdir((root_ + "/Sub.Dir").c_str(), 0755);
    std::ofstream(root_ + "/Sub.Dir/ready.flg") << "x";
    std::ofstream(root_ + "/plain") << "x";
    symlink("Sub.Dir/ready.flg", (root_ + "/link").c_str());
    symlink("nowhere", (root_ + "/dangling").c_str());
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  std::string root_;
};

TEST_F(FileProbe, FindsFilesAndDirectoriesWhateverTheCase) {
  struct Case {
    std::string path;
    int16_t result;
  } const cases[] = {
      {"/Sub.Dir/ready.flg", 0},
      {"/SUB.DIR/READY.FLG", 0},
      {"/sub.dir", 0},
      {"/SUB.DIR/", 0},
      {"/SUB.DIR/./READY.FLG", 0},
      {"/SUB.DIR/../PLAIN", 0},
      {"/LINK", 0},                  // links are followed
      {"/DANGLING", -1},
      {"/SUB.DIR/MISSING", -1},
      {"/SUB.DIR/READY", -1},        // only a prefix of an entry's name
      {"/SUB.DIR/READY.FLGX", -1},   // longer than the entry's name
      {"/MISSING/READY.FLG", -1},    // the directory does not exist
      {"/PLAIN/READY.FLG", -1},      // a file is no directory
      {"/PLAIN/", -1},
      {"/" + std::string(5000, 'A'), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbePath(root_ + c.path), c.result) << c.path;
  EXPECT_EQ(ProbePath(""), -1);
  EXPECT_EQ(ProbePath(std::string("a\0b", 3)), -1);
}

TEST_F(FileProbe, RelativeNamesAreFoundFromTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(ProbePath("SUB.DIR/READY.FLG"), 0);
  EXPECT_EQ(ProbePath("PLAIN"), 0);
  EXPECT_EQ(ProbePath("NONE"), -1);
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(FileProbe, AFileUnderAPathLongerThanPathMaxIsFound) {
  // About 5 000 characters: 50 levels of 99-character names.
  std::string name(99, 'n'), path = root_;
  int directory = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 50; ++level) {
    ASSERT_EQ(mkdirat(directory, name.c_str(), 0755), 0);
    int next = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(directory);
    directory = next;
    path += "/" + name;
  }
  close(openat(directory, "Ready.Flg", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  close(directory);
  ASSERT_GT(path.size(), 5000u);
  std::string upper = UpperCaseAscii(path);
  EXPECT_EQ(ProbePath(upper + "/READY.FLG", path + "/Ready.Flg"), 0);  // as on disk
  EXPECT_EQ(ProbePath(upper + "/READY.FLG", path + "/ready.flg"), 0);  // in another case
  EXPECT_EQ(ProbePath(upper + "/MISSING.FLG", path + "/missing.flg"), -1);
}

TEST_F(FileProbe, ALinkOnThePathIsFollowedAgainAfterItsTargetIsReplaced) {
  // Via -> Real/A/B; then Real/A is moved away and made again with the
  // file: no directory the walk entered has changed.
  ASSERT_EQ(system(("mkdir -p " + root_ + "/Real/A/B").c_str()), 0);
  symlink("Real/A/B", (root_ + "/Via").c_str());
  std::string watched = root_ + "/VIA/READY.FLG";
  EXPECT_EQ(ProbePath(watched), -1);
  EXPECT_EQ(ProbePath(watched), -1);
  ASSERT_EQ(rename((root_ + "/Real/A").c_str(), (root_ + "/Real/Old").c_str()), 0);
  ASSERT_EQ(system(("mkdir -p " + root_ + "/Real/A/B && touch " + root_ + "/Real/A/B/Ready.Flg").c_str()), 0);
  EXPECT_EQ(ProbePath(watched), 0);
}

// Published whole, the usual way: written under another name, then renamed
// to the watched one within the folder, or moved in from elsewhere.
TEST_F(FileProbe, AFileRenamedIntoTheWatchedFolderIsFound) {
  std::string watched = root_ + "/SUB.DIR/PUBLISHED.FLG";
  std::ofstream(root_ + "/Sub.Dir/part.tmp") << "x";
  EXPECT_EQ(ProbePath(watched), -1);
  EXPECT_EQ(ProbePath(watched), -1);
  ASSERT_EQ(rename((root_ + "/Sub.Dir/part.tmp").c_str(), (root_ + "/Sub.Dir/published.flg").c_str()), 0);
  EXPECT_EQ(ProbePath(watched), 0);

  std::string moved_in = root_ + "/SUB.DIR/MOVED.FLG";
  std::ofstream(root_ + "/moved.flg") << "x";
  EXPECT_EQ(ProbePath(moved_in), -1);
  EXPECT_EQ(ProbePath(moved_in), -1);
  ASSERT_EQ(rename((root_ + "/moved.flg").c_str(), (root_ + "/Sub.Dir/moved.flg").c_str()), 0);
  EXPECT_EQ(ProbePath(moved_in), 0);
}

TEST(ProbeErrors, MapToTheRunTimeErrorsOfDevices) {
  struct Case {
    int error;
    int16_t number;
  } const cases[] = {
      // No such path, or one that cannot be a path or be searched.
      {ENOENT, -1}, {ENOTDIR, -1}, {ENAMETOOLONG, -1}, {ELOOP, -1}, {EACCES, -1}, {EPERM, -1},
      {EINVAL, -1}, {EILSEQ, -1}, {EBADF, -1},
      // It exists; only its size does not fit the answer.
      {EOVERFLOW, 0},
      // No answer this time: the next probe looks again.
      {EMFILE, kLookAgain}, {ENFILE, kLookAgain}, {ENOMEM, kLookAgain}, {EAGAIN, kLookAgain},
      {EINTR, kLookAgain},
      // The device errors.
      {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {ENXIO, 68}, {ENODEV, 68}, {ENOTCONN, 68},
      {ETIMEDOUT, 24}, {EIO, 57}, {ESTALE, 57}, {EUCLEAN, 57}, {EROFS, 57},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeErrorNumber(c.error), c.number) << c.error;
}

}  // namespace
