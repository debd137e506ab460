// The names messages give a project's parts come from the one parse of its
// source: the op lines and the text files it read, each packed shader found
// again by its text.
#include "tools/source/project_names.h"

#include <gtest/gtest.h>

#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

using testing::TempDir;

std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ProjectNames, TheParseKeepsItsTextFilesAndEachShaderFindsItsFile) {
  TempDir dir;
  dir.write("a.vert", "#version 410 core\nvoid main() {}\n");
  dir.write("b.frag", "#version 410 core\r\nout vec4 co;\r\nvoid main() { co = vec4(1); }");
  dir.write("img.png", std::string("\x89PNG\0\r\n", 7));
  dir.write("p.qzp", R"(file vert 900 text "a.vert"
file img 901 raw "img.png"
file frag 902 text "b.frag"
asset 903 = bytes(41 0d 0a 00)
label main
enter

  program vert frag
  texture 2 img
leave
)");
  std::string path = (dir.path() / "p.qzp").string();
  SourceResult parsed = parse_source_file(path);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ProjectNames names = source_names(path, parsed);
  EXPECT_EQ(names.source, path);
  EXPECT_EQ(names.op_lines, (std::vector<int>{5, 6, 8, 9, 10}));
  // The text files in file order, as the inputs name them, with LF line
  // ends; the raw image is no text.
  ASSERT_EQ(names.texts.size(), 2u);
  EXPECT_EQ(names.texts[0].path, parsed.inputs[1]);
  EXPECT_EQ(names.texts[1].path, parsed.inputs[3]);
  EXPECT_EQ(names.texts[1].text,
            "#version 410 core\nout vec4 co;\nvoid main() { co = vec4(1); }");
  // Each packed asset (CR LF and a closing zero) against the files.
  struct Case {
    uint32_t id;
    std::string file;                      // "": named by its asset id
  };
  const Case cases[] = {
      {900, parsed.inputs[1]},
      {901, ""},                           // raw bytes name no text file
      {902, parsed.inputs[3]},
      {903, ""},                           // a text of the source's own
  };
  for (const Case& c : cases) {
    const AssetRecord* record = nullptr;
    for (const AssetRecord& a : parsed.content.assets)
      if (a.id == c.id) record = &a;
    ASSERT_NE(record, nullptr) << c.id;
    EXPECT_EQ(file_of_text(names.texts, as_text(record->data)), c.file) << c.id;
  }
  // Nothing, or only the closing zeros, is no file's text, not even an empty file's.
  EXPECT_EQ(file_of_text({{"empty.frag", ""}}, std::string_view("\0\0", 2)), "");
}

TEST(ProjectNames, AFailedParseNamesNoFiles) {
  TempDir dir;
  dir.write("a.vert", "void main() {}\n");
  dir.write("p.qzp", "file vert 900 text \"a.vert\"\nquadd\n");
  SourceResult parsed = parse_source_file((dir.path() / "p.qzp").string());
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(parsed.texts.empty());
  EXPECT_EQ(parsed.inputs.size(), 2u);     // still watched by the preview
}

}  // namespace
}  // namespace qz::source
