// A GL table that records every call with its arguments instead of drawing,
// so that compiled op programs are checked call by call without a GPU.
// Object names are handed out from 1 on; glGetIntegerv(GL_CURRENT_PROGRAM)
// answers the last program used; a uniform's location is its index in the
// order of first lookup per program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qz::test {

// Installs the recorder in every entry of qz::gl and clears the log.
void install_recording_gl();

// The calls since the last install or clear, one "glName(arg, ...)" each.
std::vector<std::string>& gl_log();
void clear_gl_log();

// "name(a, b, c)" as the recorder writes a call whose arguments are integers.
std::string gl_call(const char* name, std::initializer_list<int64_t> args);

// The last pixels passed to glTexImage2D (empty for a null pointer).
const std::vector<uint8_t>& last_tex_image();

}  // namespace qz::test
