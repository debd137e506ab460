// The preview's editor on the maker's source as a POSIX system can break
// it: a child killed at each step of a replacement, a full disk (a size
// limit, and a small tmpfs where one may be mounted), a FIFO or a device in
// the source's place, a link made by the maker or planted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/lib/output_file.h"
#include "tools/preview/preview_editor.h"

namespace qz::preview {
namespace {

namespace fs = std::filesystem;

const TrackRef kBlue{"blue", 0};
const KeyEditRequest kNudge{KeyEdit::Nudge, kBlue, 0, 0.25};

// A source of `size` bytes or a little more: its key line, then comments.
std::string source_of(size_t size) {
  std::string text = "durations 1\nkey blue cue 0 = 0.5\n";
  while (text.size() < size) text += "# a line the maker wrote and cannot write again\n";
  return text;
}

class SourceEditorPosix : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/qz-editor-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    path_ = dir_ + "/show.qzp";
  }
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The files in the folder besides the source (a temporary left behind).
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      if (entry.path() != path_) names.push_back(entry.path().filename().string());
    return names;
  }

  std::string dir_;
  std::string path_;
  std::string mounted_;                    // a file system mounted for the test
};

OutputStep g_kill_at = OutputStep::Created;

void kill_at_step(OutputStep step) {
  if (step == g_kill_at) ::kill(::getpid(), SIGKILL);
}

// The done-when of a whole-or-nothing editor: a child that edits the source
// is killed before the new text is written, while it is written, after it
// is written and after the rename. The source is then the old text or the
// new one, whole: never a mix, a shorter file or an empty one.
TEST_F(SourceEditorPosix, AReplacementStoppedAtAnyStepLeavesTheOldSourceOrTheNew) {
  // Large enough that the text is written in several parts.
  const std::string old_text = source_of(1 << 20);
  const std::string new_text = KeyIndex(old_text).edit(kNudge).text;
  ASSERT_NE(new_text, old_text);
  struct Case {
    const char* name;
    OutputStep step;
    bool replaced;                         // the new text stands afterwards
  };
  const Case cases[] = {
      {"before a byte is written", OutputStep::Created, false},
      {"while the text is written", OutputStep::Writing, false},
      {"with the text written, before the rename", OutputStep::Written, false},
      {"after the rename", OutputStep::Replaced, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(path_, old_text);
    ::chmod(path_.c_str(), 0640);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_kill_at = c.step;
      set_output_step_hook(kill_at_step);
      SourceEditor editor(path_);
      editor.reloaded();
      editor.edit(kNudge);
      ::_exit(0);                          // not killed: the step never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::string now = read(path_);
    EXPECT_EQ(now.size(), c.replaced ? new_text.size() : old_text.size());
    EXPECT_TRUE(now == (c.replaced ? new_text : old_text));
    struct stat info{};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Killed while writing, the unfinished text is a file of its own beside it.
    if (c.step == OutputStep::Writing) {
      std::vector<std::string> left = others();
      ASSERT_EQ(left.size(), 1u);
      EXPECT_LT(fs::file_size(dir_ + "/" + left[0]), new_text.size());
    }
    for (const std::string& name : others()) fs::remove(dir_ + "/" + name);
  }
}

// Regression: on a full file system an edit cut the source in the middle of
// a key line and left nothing to undo. A file-size limit below the source's
// size stands in for the full disk: the write fails with its reason as ENOSPC would.
TEST_F(SourceEditorPosix, AFullDiskLeavesTheSourceAndUndoAndTheNextEditWorkOnceThereIsRoom) {
  const std::string original = source_of(4090);
  put(path_, original);
  SourceEditor editor(path_);
  editor.reloaded();
  KeyEditResult first = editor.edit(kNudge);
  ASSERT_TRUE(first.ok) << first.message;
  const std::string edited = read(path_);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  KeyEditResult full = editor.edit(kNudge);
  KeyEditResult no_undo = editor.undo();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.message, "cannot write " + path_ + ": File too large");
  EXPECT_FALSE(no_undo.ok);
  EXPECT_EQ(no_undo.message, full.message);
  EXPECT_TRUE(read(path_) == edited);
  EXPECT_TRUE(others().empty());
  // With room again, the history is whole: undo gives the file back.
  EXPECT_EQ(editor.undo_depth(), 1u);
  EXPECT_TRUE(editor.undo().ok);
  EXPECT_TRUE(read(path_) == original);
  EXPECT_TRUE(editor.edit(kNudge).ok);
  EXPECT_TRUE(read(path_) == edited);
}

// The same on a real full file system: a small tmpfs, where mounting one is
// allowed (as root), filled up after a first edit.
TEST_F(SourceEditorPosix, OnAFullFileSystemTheSourceStaysByteForByte) {
  const std::string disk = dir_ + "/disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs to mount here: " << std::strerror(errno);
  mounted_ = disk;
  const std::string path = disk + "/show.qzp";
  const std::string original = source_of(4090);
  put(path, original);
  SourceEditor editor(path);
  editor.reloaded();
  ASSERT_TRUE(editor.edit(kNudge).ok);
  const std::string edited = read(path);
  // Every page that is left goes to a filler file.
  std::FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  const std::string page(4096, 'x');
  while (std::fwrite(page.data(), 1, page.size(), filler) == page.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);

  KeyEditResult full = editor.edit(kNudge);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.message, "cannot write " + path + ": No space left on device");
  EXPECT_TRUE(read(path) == edited);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), {}), 2) << "a temporary was left";

  fs::remove(disk + "/filler");
  EXPECT_TRUE(editor.undo().ok);
  EXPECT_TRUE(read(path) == original);
  EXPECT_TRUE(editor.edit(kNudge).ok);
  EXPECT_TRUE(read(path) == edited);
}

// A source the maker keeps elsewhere behind a link: the file it names is
// replaced, the link stays a link to it.
TEST_F(SourceEditorPosix, TheModeAndTheMakersLinkSurviveAnEdit) {
  fs::create_directories(dir_ + "/real");
  const std::string real = dir_ + "/real/show.qzp";
  const std::string original = source_of(100);
  put(real, original);
  ::chmod(real.c_str(), 0604);
  fs::create_symlink("real/show.qzp", path_);
  SourceEditor editor(path_);
  editor.reloaded();
  ASSERT_TRUE(editor.edit(kNudge).ok);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), "real/show.qzp");
  EXPECT_EQ(read(real), KeyIndex(original).edit(kNudge).text);
  struct stat info{};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  ASSERT_TRUE(editor.undo().ok);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read(real), original);
}

// The rule for links: the editor writes through the link the source was at
// the last reload, which the maker made. A source that has become a link, or
// a link to another file, since then is refused, even with the same text,
// until a reload has seen it.
TEST_F(SourceEditorPosix, ALinkPutInTheSourcesPlaceSinceTheReloadIsRefused) {
  const std::string original = source_of(100);
  put(path_, original);
  SourceEditor editor(path_);
  editor.reloaded();
  const std::string elsewhere = dir_ + "/elsewhere.qzp";
  put(elsewhere, original);
  fs::remove(path_);
  fs::create_symlink(elsewhere, path_);
  KeyEditResult refused = editor.edit(kNudge);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "refusing to write through the symlink " + path_ +
                                 ": it has changed since the last reload");
  EXPECT_TRUE(read(elsewhere) == original);
  // Pointed at another file of the same text: refused again.
  editor.reloaded();
  const std::string third = dir_ + "/third.qzp";
  put(third, original);
  fs::remove(path_);
  fs::create_symlink(third, path_);
  EXPECT_FALSE(editor.edit(kNudge).ok);
  EXPECT_TRUE(read(third) == original);
  // Seen by a reload, the link is the source's.
  editor.reloaded();
  EXPECT_TRUE(editor.edit(kNudge).ok);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read(third), KeyIndex(original).edit(kNudge).text);
  EXPECT_TRUE(read(elsewhere) == original);
}

// Regression: replaced by a FIFO the editor waited for a writer; by a link
// to /dev/zero it read without end. Either is refused at once, as the
// rebuild refuses it.
TEST_F(SourceEditorPosix, AFifoOrADeviceInTheSourcesPlaceIsRefusedWithoutWaiting) {
  const std::string original = source_of(100);
  put(path_, original);
  SourceEditor editor(path_);
  editor.reloaded();
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  editor.reloaded();                       // returns: nothing read
  KeyEditResult fifo = editor.edit(kNudge);
  EXPECT_FALSE(fifo.ok);
  EXPECT_EQ(fifo.message, "cannot read " + path_ + ": not a regular file");
  EXPECT_EQ(editor.undo().message, "no edit of the preview's to undo");
  EXPECT_TRUE(fs::is_fifo(path_));

  fs::remove(path_);
  fs::create_symlink("/dev/zero", path_);
  SourceEditor fresh(path_);
  fresh.reloaded();
  KeyEditResult zero = fresh.edit(kNudge);
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.message, "cannot read " + path_ + ": not a regular file");
}

}  // namespace
}  // namespace qz::preview
