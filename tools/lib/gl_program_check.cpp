// The programs of a project as the driver sees them. Which program a uniform
// op is located in follows from the init program's order, walked as the
// compiled code runs it: the op finds its location in the program that the
// last program op before it made current.
#include "tools/lib/gl_program_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/resource_storage.h"
#include "project/op_kinds.h"

namespace qz {
namespace {

constexpr size_t kMaxCallDepth = 64;       // as deep as the engine's checked programs go
constexpr uint64_t kMaxWalkSteps = 4'000'000;  // ops visited; beyond, the rest goes unchecked
constexpr long kNoProgram = -1;            // no program op has run yet

using GetActiveUniform = void(QZ_GL_APIENTRY*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*,
                                              GLchar*);

// ---- where the init program locates each uniform ------------------------------------

struct UniformPlace {
  size_t op;                               // the uniform op
  long program;                            // the program op it is located after, or kNoProgram
};

// Follows the init program from the entry subroutine: a call enters its
// label's subroutine (the last definition wins), a leave returns, a label
// met on the way is fallen through. Each subroutine is walked once for each
// program that is current when it is called. A hostile program could make
// that quadratic in its length: the walk gives up after kMaxWalkSteps ops.
class InitWalk {
 public:
  explicit InitWalk(const std::vector<OpRecord>& ops) : ops_(ops) {
    for (size_t i = 0; i < ops.size(); ++i)
      if (OpKind(ops[i].kind) == OpKind::Label) labels_[ops[i].index] = i;
    run(0, kNoProgram, 0);
  }
  const std::vector<UniformPlace>& uniforms() const { return uniforms_; }
  const std::set<size_t>& programs() const { return programs_; }

 private:
  // The program op current when the subroutine from `from` returns.
  long run(size_t from, long program, size_t depth) {
    for (size_t i = from; i < ops_.size() && steps_ < kMaxWalkSteps; ++i, ++steps_) {
      OpKind kind = OpKind(ops_[i].kind);
      if (kind == OpKind::Leave) return program;
      if (kind == OpKind::Program) {
        program = long(i);
        programs_.insert(i);
      } else if (kind == OpKind::UniformFloat || kind == OpKind::UniformInt) {
        if (seen_.insert({i, program}).second) uniforms_.push_back({i, program});
      } else if (kind == OpKind::Call) {
        program = call(ops_[i].index, program, depth);
      }
    }
    return program;
  }

  long call(uint16_t label, long program, size_t depth) {
    auto target = labels_.find(label);
    if (target == labels_.end() || depth >= kMaxCallDepth) return program;
    auto key = std::make_pair(target->second, program);
    if (auto known = exits_.find(key); known != exits_.end()) return known->second;
    long exit = run(target->second + 1, program, depth + 1);
    exits_[key] = exit;
    return exit;
  }

  const std::vector<OpRecord>& ops_;
  std::map<uint16_t, size_t> labels_;      // label id -> its label op
  std::map<std::pair<size_t, long>, long> exits_;
  std::set<std::pair<size_t, long>> seen_;
  std::set<size_t> programs_;
  std::vector<UniformPlace> uniforms_;
  uint64_t steps_ = 0;
};

// ---- names in messages ------------------------------------------------------------------

// "line 12" or "op 12": another op, named from inside a message about one.
std::string op_reference(const ProjectNames& names, size_t op) {
  if (names.source.empty() || op >= names.op_lines.size()) return "op " + std::to_string(op);
  return "line " + std::to_string(names.op_lines[op]);
}

std::string shader_name(const OpVm& engine, const ProjectNames& names, uint32_t asset_id) {
  std::span<const uint8_t> data = find_asset(engine.context.project, asset_id);
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::string file = source::file_of_text(names.texts, text);
  return file.empty() ? "asset " + std::to_string(asset_id) : file;
}

// ---- programs --------------------------------------------------------------------------

bool shader_compiled(uint32_t shader) {
  GLint ok = 0;
  gl.glGetShaderiv(shader, kGlCompileStatus, &ok);
  return ok != 0;
}

bool program_linked(uint32_t program) {
  GLint ok = 0;
  gl.glGetProgramiv(program, kGlLinkStatus, &ok);
  return ok != 0;
}

// Where each op's parameter area starts, from the build's claims; none for
// an op that no plug-in claimed.
std::vector<std::optional<uint32_t>> area_offsets(const OpVm& engine) {
  std::vector<std::optional<uint32_t>> offsets(engine.context.project.ops.size());
  for (const ClaimedOp& c : engine.context.claims)
    if (c.op_index < offsets.size()) offsets[c.op_index] = c.offset;
  return offsets;
}

class Checker {
 public:
  Checker(const OpVm& engine, const ProjectNames& names)
      : engine_(engine), names_(names), offsets_(area_offsets(engine)) {}

  // The GL program that program op `op` built, or 0 when the init program
  // never ran it.
  uint32_t program_of(size_t op) const {
    if (op >= offsets_.size() || !offsets_[op]) return 0;
    const auto* record =
        load_area<const ProgramRecord*>(engine_.context.params.base + *offsets_[op]);
    return record == nullptr ? 0 : record->program;
  }

  // True when the program of op `op` built; otherwise its failure goes into `errors`.
  bool check_program(size_t op, std::string& errors) {
    const auto* record =
        load_area<const ProgramRecord*>(engine_.context.params.base + *offsets_[op]);
    const OpRecord& r = engine_.context.project.ops[op];
    std::string vertex = shader_name(engine_, names_, r.asset_a);
    std::string fragment = shader_name(engine_, names_, r.asset_b);
    std::string head = op_place(names_, op) + ": the program of " + vertex + " and " + fragment +
                       " does not build: ";
    bool vertex_ok = shader_compiled(record->vertex_shader);
    bool fragment_ok = shader_compiled(record->fragment_shader);
    if (!vertex_ok || !fragment_ok) {
      errors += head + (vertex_ok ? "its fragment shader" : fragment_ok ? "its vertex shader"
                                                                        : "neither shader") +
                (vertex_ok != fragment_ok ? " does not compile\n" : " compiles\n");
      if (!vertex_ok) errors += shader_log(vertex, record->vertex_shader);
      if (!fragment_ok) errors += shader_log(fragment, record->fragment_shader);
      return false;
    }
    if (program_linked(record->program)) return true;
    errors += head + "it does not link\n";
    errors += locate_log(op_place(names_, op), gl_info_log(record->program, true));
    return false;
  }

 private:
  // A shader file that several programs use fails once for each: its log is said once.
  std::string shader_log(const std::string& file, uint32_t shader) {
    std::string log = locate_log(file, gl_info_log(shader, false));
    if (!said_.insert(log).second) return "";
    return log;
  }

  const OpVm& engine_;
  const ProjectNames& names_;
  std::vector<std::optional<uint32_t>> offsets_;
  std::set<std::string> said_;
};

// ---- uniforms --------------------------------------------------------------------------

struct ActiveUniform {
  std::string name;                        // without a closing "[0]"
  GLenum type = 0;
};

std::string array_base(std::string_view name) {
  if (!name.empty() && name.back() == ']') {
    size_t open = name.rfind('[');
    if (open != std::string_view::npos) name = name.substr(0, open);
  }
  return std::string(name);
}

std::vector<ActiveUniform> active_uniforms(uint32_t program) {
  auto get = reinterpret_cast<GetActiveUniform>(resolve_gl("glGetActiveUniform"));
  std::vector<ActiveUniform> uniforms;
  if (get == nullptr) return uniforms;
  GLint count = 0, longest = 0;
  gl.glGetProgramiv(program, kGlActiveUniforms, &count);
  gl.glGetProgramiv(program, kGlActiveUniformMaxLength, &longest);
  std::string name(size_t(std::max(longest, 1)), '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    get(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
    length = std::clamp<GLsizei>(length, 0, GLsizei(name.size()));
    uniforms.push_back({array_base(std::string_view(name.data(), size_t(length))), type});
  }
  return uniforms;
}

struct GlslType {
  GLenum type;
  const char* name;
};

constexpr GlslType kGlslTypes[] = {
    {0x1406, "float"},  {0x8B50, "vec2"},  {0x8B51, "vec3"},  {0x8B52, "vec4"},
    {0x1404, "int"},    {0x8B53, "ivec2"}, {0x8B54, "ivec3"}, {0x8B55, "ivec4"},
    {0x1405, "uint"},   {0x8DC6, "uvec2"}, {0x8DC7, "uvec3"}, {0x8DC8, "uvec4"},
    {0x8B56, "bool"},   {0x8B57, "bvec2"}, {0x8B58, "bvec3"}, {0x8B59, "bvec4"},
    {0x8B5A, "mat2"},   {0x8B5B, "mat3"},  {0x8B5C, "mat4"},  {0x140A, "double"},
    {0x8B5D, "sampler1D"}, {0x8B5E, "sampler2D"}, {0x8B5F, "sampler3D"}, {0x8B60, "samplerCube"},
};

// Samplers and images take their unit through glUniform1i.
bool is_sampler_or_image(GLenum type) {
  return (type >= 0x8B5D && type <= 0x8B64) || (type >= 0x8DC0 && type <= 0x8DD8 &&
                                                (type < 0x8DC6 || type > 0x8DC8)) ||
         (type >= 0x900C && type <= 0x900F) || (type >= 0x904C && type <= 0x906C) ||
         (type >= 0x9108 && type <= 0x910D);
}

std::string glsl_type(GLenum type) {
  for (const GlslType& t : kGlslTypes)
    if (t.type == type) return t.name;
  if (is_sampler_or_image(type)) return "a sampler or image";
  char text[40];
  std::snprintf(text, sizeof text, "GL type 0x%04X", unsigned(type));
  return text;
}

// What a float op (glProgramUniform1f) or an int op (glProgramUniform1i) may set.
bool settable(GLenum type, bool float_op) {
  if (type == kGlBool) return true;
  return float_op ? type == kGlFloat : type == kGlInt || is_sampler_or_image(type);
}

std::string uniform_warning(const OpVm& engine, const ProjectNames& names, const UniformPlace& u,
                            const std::map<long, std::vector<ActiveUniform>>& actives) {
  const OpRecord& op = engine.context.project.ops[u.op];
  std::string name(symbol_name(engine.context.symbols.view(), op.index, 4096));
  std::string head = op_place(names, u.op) + ": warning: " + op_word(op.kind) + " '" + name + "'";
  if (u.program == kNoProgram) return head + " comes before any program: it sets nothing\n";
  std::string program = "the program of " + op_reference(names, size_t(u.program));
  const std::vector<ActiveUniform>& active = actives.at(u.program);
  std::string base = array_base(name);
  for (const ActiveUniform& a : active) {
    if (a.name != base) continue;
    bool float_op = OpKind(op.kind) == OpKind::UniformFloat;
    if (settable(a.type, float_op)) return "";
    return head + " sets " + (float_op ? "a float" : "an int") + ", but " + program +
           " declares it as " + glsl_type(a.type) + "\n";
  }
  return head + ": " + program + " has no active uniform of that name\n";
}

// The line number of a driver's log line: "0:12(5): ..." (Mesa) or
// "0(12) : ..." (others); 0 when the line has none. `rest` is what follows it.
uint64_t log_line_number(std::string_view line, std::string_view& rest) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != '(')) return 0;
  char close = line[i] == '(' ? ')' : '(';
  size_t start = ++i;
  uint64_t number = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && number < 100000000)
    number = number * 10 + uint64_t(line[i++] - '0');
  if (i == start || i >= line.size() || line[i] != close) return 0;
  size_t colon = line.find(':', i);
  if (colon == std::string_view::npos) return 0;
  rest = line.substr(colon + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return number;
}

}  // namespace

GlProgramReport check_gl_programs(const OpVm& engine, const ProjectNames& names) {
  GlProgramReport report;
  InitWalk walk(engine.context.project.ops);
  Checker checker(engine, names);
  // 1. Every program the init program built: compiled and linked?
  std::map<long, std::vector<ActiveUniform>> actives;
  for (size_t op : walk.programs()) {
    uint32_t program = checker.program_of(op);
    if (program == 0) continue;
    if (checker.check_program(op, report.errors)) actives[long(op)] = active_uniforms(program);
  }
  if (report.failed()) return report;
  // 2. Every uniform op against the program it was located in, in source order.
  std::vector<UniformPlace> uniforms = walk.uniforms();
  std::stable_sort(uniforms.begin(), uniforms.end(),
                   [](const UniformPlace& a, const UniformPlace& b) { return a.op < b.op; });
  for (const UniformPlace& u : uniforms) {
    if (u.program != kNoProgram && !actives.count(u.program)) continue;
    report.warnings += uniform_warning(engine, names, u, actives);
  }
  return report;
}

std::string gl_info_log(uint32_t name, bool program) {
  GLint length = 0;
  (program ? gl.glGetProgramiv : gl.glGetShaderiv)(name, kGlInfoLogLength, &length);
  if (length <= 0) return "";
  std::string log(size_t(length), '\0');
  GLsizei written = 0;
  (program ? gl.glGetProgramInfoLog : gl.glGetShaderInfoLog)(name, length, &written, log.data());
  log.resize(written > 0 ? std::min(size_t(written), log.size()) : 0);
  return log;
}

std::string locate_log(std::string_view file, std::string_view log) {
  std::string out;
  while (!log.empty()) {
    size_t end = log.find('\n');
    std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view{} : log.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string_view rest;
    uint64_t number = log_line_number(line, rest);
    out += file;
    out += number > 0 ? ":" + std::to_string(number) + ": " + std::string(rest)
                      : ": " + std::string(line);
    out += '\n';
  }
  return out;
}

}  // namespace qz
