// The shader minifier: what it renames and what it keeps, the literals it
// shortens, the shaders it refuses (packed as written, with the line), and
// the show's and the example's shaders, each of which must still compile
// with glslang and keep every uniform, input and output as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/source/shader_minify.h"
#include "tools/source/tests/test_support.h"

namespace qz::source {
namespace {

namespace fs = std::filesystem;

// Minifies a shader that the test expects to be accepted. A refusal is recorded as a failure with
// the first warning's text, but the call still returns, so the caller's comparison then shows the
// whole text. The empty check keeps the failure message from indexing a warning that is not there.
std::string minified(const std::string& text) {
  MinifiedShader m = minify_shader(text);
  EXPECT_TRUE(m.minified()) << (m.warnings.empty() ? "" : m.warnings[0].text);
  return m.text;
}

// The whole output is compared, so spacing and the choice of letters count too. The letters follow
// use: light occurs six times and normal five, giving a and b; Light, i and j occur four times
// each and become c, d and e in order of first appearance; direction, power, brightness and other
// occur twice and become f, g, h and i. The shader's own i is thus d, while i now stands for
// other. Without its space, "- -e" would read as a decrement.
TEST(ShaderMinify, RenamesTheShadersOwnNamesAndKeepsItsInterface) {
  const std::string shader =
      "#version 410 core\n"
      "// a comment, gone\n"
      "uniform float time;   /* the show time */\n"
      "layout(location = 0) in vec2 corner;\n"
      "out vec4 colour;\n"
      "struct Light { vec3 direction; float power; vec3 rgb; };\n"
      "float brightness(Light light, vec3 normal) {\n"
      "    return max(dot(normal, light.direction), 0.0) * light.power;\n"
      "}\n"
      "void main() {\n"
      "    Light light = Light(vec3(0.0, 1.0, 0.0), 2.50, vec3(1.0));\n"
      "    vec3 normal = vec3(corner, 1.0), other = -normal;\n"
      "    int i = 0, j = 1;\n"
      "    i = i - -j; j = i + ++j;\n"
      "    colour = vec4(light.rgb * brightness(light, normal.xyz + other), 1.0) * time;\n"
      "}\n";
  // Uniforms, stage variables, main and built-ins keep their names; a
  // member that reads like a swizzle (rgb) keeps its name, as do the
  // swizzles; "- -" and "+ ++" keep their space.
  EXPECT_EQ(minified(shader),
            "#version 410 core\n"
            "uniform float time;layout(location=0)in vec2 corner;out vec4 colour;"
            "struct c{vec3 f;float g;vec3 rgb;};"
            "float h(c a,vec3 b){return max(dot(b,a.f),0.)*a.g;}"
            "void main(){c a=c(vec3(0.,1.,0.),2.5,vec3(1.));vec3 b=vec3(corner,1.),i=-b;"
            "int d=0,e=1;d=d- -e;e=d+ ++e;colour=vec4(a.rgb*h(a,b.xyz+i),1.)*time;}");
}

// PI is declared like any other constant, but SCALE's body mentions it, so renaming it would leave
// the macro pointing at an undeclared name. The call to shade stands after the #endif and has one
// spelling, so both definitions must share the new name d. Each directive needs a line to itself,
// which is why line breaks survive around them and nowhere else. The body of SCALE is shortened,
// while the #if condition keeps its spaces.
TEST(ShaderMinify, KeepsDirectivesAndTheNamesTheyUse) {
  const std::string shader =
      "#version 410 core\n"
      "#define STEPS 64\n"
      "#define SCALE (PI * 2.0)   // PI is pasted where SCALE stands\n"
      "const float PI = 3.14159;\n"
      "uniform float time;\n"
      "out vec4 colour;\n"
      "#ifdef FANCY\n"
      "float shade(float level) { return level * level; }\n"
      "#else\n"
      "float shade(float level) { return level; }\n"
      "#endif\n"
      "void main() {\n"
      "    float total = 0.0;\n"
      "    for (int n = 0; n < STEPS; ++n) total += shade(float(n) / SCALE);\n"
      "#if STEPS > 32\n"
      "    total *= 0.5;\n"
      "#endif\n"
      "    colour = vec4(total * time);\n"
      "}\n";
  // Both branches of an #if are renamed alike: either may be compiled.
  EXPECT_EQ(minified(shader),
            "#version 410 core\n"
            "#define STEPS 64\n"
            "#define SCALE (PI*2.)\n"
            "const float PI=3.14159;uniform float time;out vec4 colour;\n"
            "#ifdef FANCY\n"
            "float d(float a){return a*a;}\n"
            "#else\n"
            "float d(float a){return a;}\n"
            "#endif\n"
            "void main(){float b=0.;for(int c=0;c<STEPS;++c)b+=d(float(c)/SCALE);\n"
            "#if STEPS > 32\n"
            "b*=.5;\n"
            "#endif\n"
            "colour=vec4(b*time);}");
}

// Only the outside of these directives changes: a trailing comment goes and a run of spaces
// becomes one, even within the #error message. The quotes around 'core' must not count as an
// unreadable character there. The empty first branch of the #if stays, since dropping it would
// change which branch the #error belongs to.
TEST(ShaderMinify, PassesTheOtherDirectivesThroughAsWritten) {
  EXPECT_EQ(minified("#version 410 core\n"
                     "#extension GL_ARB_separate_shader_objects : enable   // for the stages\n"
                     "#pragma   optimize(off)\n"
                     "#if defined(GL_core_profile) && __VERSION__ >= 410\n"
                     "#else\n"
                     "#error   this needs a core   profile, 'core'\n"
                     "#endif\n"
                     "out vec4 colour;\n"
                     "void main() { colour = vec4(1.0); }\n"),
            "#version 410 core\n"
            "#extension GL_ARB_separate_shader_objects : enable\n"
            "#pragma optimize(off)\n"
            "#if defined(GL_core_profile) && __VERSION__ >= 410\n"
            "#else\n"
            "#error this needs a core profile, 'core'\n"
            "#endif\n"
            "out vec4 colour;void main(){colour=vec4(1.);}");
}

// Lamp is the type of a uniform, so the struct's name and members must all survive. Mark is used
// only inside main, so its name and its member are free to change.
TEST(ShaderMinify, KeepsTheMembersOfStructsTheInterfaceUses) {
  // "lamp.shine" is a name the API looks up: the struct's members stay.
  std::string out = minified(
      "#version 410 core\n"
      "struct Lamp { vec3 shine; float reach; };\n"
      "struct Mark { vec3 spot; };\n"
      "uniform Lamp lamp;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  Mark mark = Mark(lamp.shine);\n"
      "  colour = vec4(mark.spot * lamp.reach, 1.0);\n"
      "}\n");
  // Searching for pieces instead of comparing the whole text keeps this test independent of the
  // letters given to the other names.
  EXPECT_NE(out.find("struct Lamp{vec3 shine;float reach;}"), std::string::npos) << out;
  EXPECT_NE(out.find("uniform Lamp lamp;"), std::string::npos) << out;
  EXPECT_EQ(out.find("spot"), std::string::npos) << out;
  // The search is case-sensitive: it looks for the struct's name and says nothing of the local
  // variable mark.
  EXPECT_EQ(out.find("Mark"), std::string::npos) << out;
}

TEST(ShaderMinify, WritesLiteralsInTheirShortestExactForm) {
  struct Case {
    const char* literal;
    const char* written;
  };
  // The shorter of the plain and the exponent form is expected: 100.0 gives 1e2 (three characters)
  // over 100. (four), while 2.5e-3 gives .0025 (five) over 2.5e-3 (six). The f suffix can go
  // because a plain literal is a float already; lf and u stay because they set the type. 010 is
  // octal and so becomes 8.
  const Case cases[] = {
      {"1.0", "1."},         {"0.50", ".5"},          {"100.0", "1e2"},
      {"0.0001", "1e-4"},    {"2.5e-3", ".0025"},     {"1e9", "1e9"},
      {"43758.5453", "43758.5453"},                   {"1.0f", "1."},
      {"1.5lf", "1.5lf"},    {"0.0", "0."},           {"000.000", "0."},
      {"12e+2", "12e2"},     {"0x1F", "31"},          {"0x10u", "16u"},
      {"010", "8"},          {"7", "7"},
      // Above the int range a hex literal is a bit pattern: it stays.
      {"0xFFFFFFFF", "0xFFFFFFFF"},
      {"3.14159265", "3.14159265"},                   {"1e-10", "1e-10"},
  };
  for (const Case& c : cases) {
    std::string shader = std::string("#version 410 core\nconst double v = ") + c.literal + ";\n";
    std::string out = minified(shader);
    // The constant v is the shader's own name and becomes a in each case; the line break that
    // ended the input is gone.
    EXPECT_EQ(out, std::string("#version 410 core\nconst double a=") + c.written + ";")
        << c.literal;
  }
}

TEST(ShaderMinify, LeavesWhatItCannotFollowAsWritten) {
  struct Case {
    const char* what;
    std::string shader;
    int line;
    const char* reason;
  };
  const std::string head = "#version 410 core\nout vec4 colour;\n";
  const Case cases[] = {
      {"a macro with arguments",
       head + "#define SQ(x) ((x) * (x))\nvoid main() { colour = vec4(SQ(2.0)); }\n", 3,
       "macro 'SQ' has arguments"},
      {"a macro that is a statement",
       head + "#define CLEAR colour = vec4(0.0);\nvoid main() { CLEAR }\n", 3,
       "macro 'CLEAR' holds ';'"},
      {"token pasting", head + "#define JOIN a ## b\nvoid main() {}\n", 3,
       "the character '#' in a directive"},
      {"an #if inside a statement",
       head + "void main() {\n  float a = 1.0\n#ifdef MORE\n  + 1.0\n#endif\n  ;\n}\n",
       5, "an #ifdef inside a statement"},
      {"branches that open different blocks",
       head + "#ifdef A\nvoid main() {\n#else\nvoid main() { colour = vec4(1.0);\n#endif\n}\n", 5,
       "an #else after a branch that does not hold whole statements"},
      {"an #if never closed", head + "#if 1\nvoid main() {}\n", 3, "an #if without its #endif"},
      {"an #endif alone", head + "void main() {}\n#endif\n", 4, "an #endif without its #if"},
      {"an #include", head + "#include \"light.glsl\"\nvoid main() {}\n", 3,
       "the character '\"' in a directive"},
      {"a subroutine, which the API finds by name",
       head + "subroutine vec4 paint();\nsubroutine(paint) vec4 red() { return vec4(1.0); }\n", 3,
       "a subroutine"},
      {"a character of no token", head + "void main() { colour = vec4(1.0) @ 2; }\n", 3,
       "the character '@' is no GLSL token"},
      {"a byte outside ASCII", head + "void main() { float \xc3\xa9 = 1.0; }\n", 3,
       "the byte 0xc3 is no GLSL token"},
      {"a comment that never ends", head + "/* the end\nvoid main() {}\n", 3,
       "a comment that never ends"},
      {"a continued line", head + "#define LONG 1.0 + \\\n 2.0\nvoid main() {}\n", 3,
       "a line continued with '\\'"},
      {"brackets that do not close", head + "void main() { colour = vec4(1.0);\n", 3,
       "brackets that do not close"},
      {"a bracket that closes nothing", head + "void main() { } }\n", 3,
       "a '}' that closes nothing"},
      {"a number run into a name", head + "void main() { colour = vec4(1.0x); }\n", 3,
       "a number that runs into a name"},
  };
  for (const Case& c : cases) {
    MinifiedShader m = minify_shader(c.shader);
    EXPECT_EQ(m.text, c.shader) << c.what;
    // This has to be an ASSERT: the two checks below index the first warning, which would be out
    // of bounds on an empty list.
    ASSERT_EQ(m.warnings.size(), 1u) << c.what;
    EXPECT_EQ(m.warnings[0].line, c.line) << c.what;
    EXPECT_EQ(m.warnings[0].text, c.reason) << c.what;
  }
}

// The carriage returns must vanish from the directives as well as from the code, so the output has
// plain LF ends. N keeps its name as a macro, while the constant k becomes a.
TEST(ShaderMinify, ReadsCrLfLineEnds) {
  EXPECT_EQ(minified("#version 410 core\r\n#define N 2\r\nconst int k = N;\r\n"),
            "#version 410 core\n#define N 2\nconst int a=N;");
}

// ---- the corpus ----------------------------------------------------------------

#if defined(QZ_GLSLANG_VALIDATOR) && defined(QZ_SHOW_SHADERS) && defined(QZ_EXAMPLE_SHADERS)
std::string read_text(const fs::path& path) {
  // Binary mode keeps the line ends as they are on disk, so the minifier and the size comparison
  // see the file's real bytes.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// glslang's reflection of one shader (uniforms, inputs, outputs with their
// types), without the line that names the file; empty when it does not
// compile.
std::string reflection(const testing::TempDir& dir, const std::string& name,
                       const std::string& text) {
  // The name has to carry the shader's extension, because glslang picks the stage (vertex,
  // fragment and so on) from it.
  dir.write(name, text);
  fs::path file = dir.path() / name, out = dir.path() / (name + ".txt");
  // Both output streams go into one file, so that it holds the reflection on success and the
  // compiler's messages on failure.
  std::string command = std::string(QZ_GLSLANG_VALIDATOR) + " -l -q --reflect-intermediate-io \"" +
                        file.string() + "\" > \"" + out.string() + "\" 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << name << " does not compile:\n" << read_text(out);
    return "";
  }
  std::string report = read_text(out);
  // If the report had no line break, find would give npos, and adding 1 wraps to 0, which keeps
  // the whole report.
  return report.substr(report.find('\n') + 1);
}

// Compares glslang's view of each shader before and after minifying, which catches a broken
// interface without fixing the minified text itself. It runs only when the build defines the
// validator and both shader folders.
TEST(ShaderMinify, TheShowsAndTheExamplesShadersCompileAndKeepTheirInterface) {
  testing::TempDir dir;
  size_t count = 0;
  for (const char* folder : {QZ_SHOW_SHADERS, QZ_EXAMPLE_SHADERS}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::string original = read_text(entry.path());
      MinifiedShader m = minify_shader(original);
      std::string ext = entry.path().extension().string();
      SCOPED_TRACE(entry.path().string());
      // Stops the whole test at the first refused shader. The trace above names the file, and the
      // message adds the line and reason of its warning.
      ASSERT_TRUE(m.minified()) << m.warnings[0].line << ": " << m.warnings[0].text;
      EXPECT_LT(m.text.size(), original.size());
      // The running number keeps files of the same name in the two folders apart, and the
      // extension is kept for glslang.
      std::string name = std::to_string(count++) + ext;
      std::string before = reflection(dir, "original_" + name, original);
      // Needed beside the comparison below: if both versions failed to compile, both reflections
      // would be empty and would compare equal.
      EXPECT_FALSE(before.empty());
      EXPECT_EQ(reflection(dir, "minified_" + name, m.text), before);
      // Minifying again changes nothing but, at most, the new names.
      EXPECT_LE(minify_shader(m.text).text.size(), m.text.size());
    }
  }
  // Without this count, an empty folder would let the loop pass with nothing tested. Adding or
  // removing a shader means changing the number.
  EXPECT_EQ(count, 8u);  // the show's five and the example's three
}
#endif

}  // namespace
}  // namespace qz::source
