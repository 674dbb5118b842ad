// The watched file at scale, with the real binary on the real file system:
// a crowded directory, a file that appears in it mid-wait, and a path deeper
// than the descriptors the program may hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/detached.h"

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
  Detached program({"/S30", "/F" + watched});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(Shown(run.output), std::vector<int>{30});
}

TEST_F(CrowdedDirectory, AFileCreatedMidWaitIsFoundAtTheNextRedraw) {
  std::string watched = *root_ + "/crowd/late.flg";
  Detached program({"/S30", "/F" + watched});
  for (int tries = 0; tries < 500 && Shown(program.output()).empty(); ++tries) program.Read(20ms);
  ASSERT_EQ(Shown(program.output()), std::vector<int>{30});
  program.Read(600ms);  // past the first probe, which reads the crowd
  size_t shown = Shown(program.output()).size();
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

  Detached found({"/S30", "/F" + path + "/ready.flg"}, nullptr, 256);
  Outcome run = found.Finish();
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(Shown(run.output), std::vector<int>{30});

  Detached missing({"/S1", "/F" + path + "/missing.flg"}, nullptr, 256);
  Outcome wait = missing.Finish();
  EXPECT_EQ(wait.exit_code, 0);
  EXPECT_EQ(wait.output.find("Device"), std::string::npos);
  EXPECT_GE(Shown(wait.output).size(), 2u);
  EXPECT_EQ(wait.output.substr(wait.output.size() - 4), "\r\n\r\n");
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
