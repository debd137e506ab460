// Output files written whole or not at all, the refusals (a symlink, an
// input), and what a fatal stop tidies: the unfinished file, a work folder,
// an open progress line.
#include "tools/lib/output_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/fatal.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

// The tests run the output writer in an empty folder of their own, then check the contents left
// behind and often the number of entries, so a stray temporary file fails a test just as wrong
// bytes do. Statements that end in a fatal stop run in a child process through EXPECT_EXIT. What
// the child did in memory is gone afterwards, but the folder on disk is shared, so the parent can
// check what the stop left there.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name depends on the test alone, so a death test that starts the program again (Windows)
    // finds the same folder in its child.
    dir = fs::path(::testing::TempDir()) /
          ("qz-output-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was killed never reached TearDown, and its leftovers would be counted by
    // entries().
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string put(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    // The unnamed stream dies at the end of this statement, so the file is flushed and closed
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The empty braces become the end iterator. Only direct children count, and a symlink is one
  // entry.
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }

  fs::path dir;
};

TEST_F(OutputFileTest, ReplacesTheTargetWholeAndLeavesNothingBeside) {
  std::string target = put("out.bin", "old");
  qz::write_whole_file(target, "new contents");
  EXPECT_EQ(read(target), "new contents");
  EXPECT_EQ(entries(), 1u);
  // Writing no bytes must still create the file.
  qz::write_whole_file((dir / "fresh.bin").string(), "");
  EXPECT_TRUE(fs::is_regular_file(dir / "fresh.bin"));
}

TEST_F(OutputFileTest, AnUnfinishedFileLeavesTheOldOneOnAFatalStopOrAnAbandon) {
  std::string target = put("out.bin", "good");
  // The stop ends the child with `file` still in scope, so its destructor cannot be what tidies
  // up.
  EXPECT_EXIT(
      {
        qz::OutputFile file(target);
        file.write("half a");
        qz::fatal("stopped mid-write");
      },
      ExitedWithCode(1), "^stopped mid-write\n$");
  EXPECT_EQ(read(target), "good");
  EXPECT_EQ(entries(), 1u);
  {
    // Here the scope ends without commit(), so the destructor has to drop the unfinished file.
    qz::OutputFile file(target);
    file.write("abandoned");
  }
  EXPECT_EQ(read(target), "good");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, ALinkOrAnInputIsRefusedAndLeftAsItWas) {
  std::string victim = put("victim.txt", "keep me");
  std::error_code error;
  // The error_code form does not throw, so a system that forbids symlinks skips the test instead
  // of failing it.
  fs::create_symlink(victim, dir / "link.bin", error);
  if (error) GTEST_SKIP() << "no symlinks here: " << error.message();
  std::string link = (dir / "link.bin").string();
  EXPECT_EXIT(qz::write_whole_file(link, "x"), ExitedWithCode(1),
              ::testing::Eq("refusing to write through the symlink " + link + "\n"));
  std::string input = put("input.qzp", "source");
  // The extra "." spells the same file differently, so comparing path strings would miss it. The
  // protection is registered in the child and ends with it.
  EXPECT_EXIT(
      {
        qz::protect_input(input);
        qz::write_whole_file((dir / "." / "input.qzp").string(), "blob");
      },
      ExitedWithCode(1), "^refusing to write over the input .*input.qzp\n$");
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_EQ(read(input), "source");
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
}

TEST_F(OutputFileTest, AFatalStopRemovesTheWorkFolderAndEndsTheProgressLine) {
  fs::path work = dir / "work";
  // Neither the progress text nor the message contains the line end expected between them: the
  // stop adds it because the progress line is open.
  EXPECT_EXIT(
      {
        fs::create_directories(work / "frames");
        std::ofstream(work / "frames" / "frame_000000.png") << "png";
        qz::remove_on_fatal(work);
        qz::set_progress_line_open(true);
        std::fputs("\rcapture [####....] 1/3 frames", stderr);
        qz::fatal("cannot write something");
      },
      ExitedWithCode(1), "1/3 frames\ncannot write something\n$");
  EXPECT_FALSE(fs::exists(work));
  // A folder forgotten again (its work done) stays.
  EXPECT_EXIT(
      {
        fs::create_directories(work);
        qz::remove_on_fatal(work);
        qz::forget_on_fatal(work);
        qz::set_progress_line_open(false);
        qz::fatal("later");
      },
      ExitedWithCode(1), "^later\n$");
  EXPECT_TRUE(fs::exists(work));
}

TEST_F(OutputFileTest, AMissingFolderIsAOneLineReason) {
  std::string target = (dir / "no-such-dir" / "x.png").string();
  EXPECT_EXIT(qz::write_whole_file(target, "x"), ExitedWithCode(1),
              ::testing::Eq("cannot write " + target + ": No such file or directory\n"));
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsMode) {
  std::string target = put("mine.qzp", "old");
  // Mode 0640 differs from the usual 0644 of a new file, so a replacement with default permissions
  // would show.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Read back, not assumed, because a file system may not store every bit asked for.
  fs::perms before = fs::status(target).permissions();
  qz::write_whole_file(target, "new");
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), before);
}

// A writer that goes on after a failure (the preview's editor) gets the
// fatal stop's words back instead, with nothing left behind.
TEST_F(OutputFileTest, AWriterThatGoesOnKeepsTheFailureAsItsMessage) {
  std::string error = "stale";
  std::string missing = (dir / "no-such-dir" / "x.qzp").string();
  {
    qz::OutputFile file(missing, error);
    EXPECT_FALSE(file.ok());
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.commit());
  }
  // Same words as the fatal stop, but without its line end; the later write() and commit() calls
  // did not replace them.
  EXPECT_EQ(error, "cannot write " + missing + ": No such file or directory");
  std::string victim = put("victim.txt", "keep me");
  std::error_code no_link;
  fs::create_symlink(victim, dir / "link.qzp", no_link);
  if (!no_link) {
    std::string link = (dir / "link.qzp").string();
    qz::OutputFile file(link, error);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(error, "refusing to write through the symlink " + link);
    EXPECT_EQ(read(victim), "keep me");
  }
  std::string target = put("fine.qzp", "old");
  qz::OutputFile file(target, error);
  EXPECT_TRUE(file.write("new") && file.commit());
  // The text of an earlier failure was still in `error`, so success has to clear it.
  EXPECT_EQ(error, "");
  EXPECT_EQ(read(target), "new");
  // victim.txt and fine.qzp make two, and link.qzp is the third where symlinks work.
  EXPECT_EQ(entries(), no_link ? 2u : 3u);
}

}  // namespace
