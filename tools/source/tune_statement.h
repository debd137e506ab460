// The tune statement of the project source: the project's own music as note
// words for the synthesizer, one voice or more.
//
//   tune VOICE NOTE:UNITS...     e.g.  tune 1 64:8 0:1 67:16 0:1
//
// VOICE is 1 to 8; NOTE is a note number (69 = 440 Hz, 0 = a rest), UNITS
// a duration in sixteenths of a second (0 to 255). Lines of one voice
// append to it; a voice's words are the synthesizer's words in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/tune_section.h"

namespace qz::source {

// Adds the words of one tune statement (`words` after "tune") to `tune`;
// returns "" or what is wrong, for the statement's line.
std::string add_tune_statement(const std::vector<std::string>& words, TuneVoices& tune);

// The statement lines that give back `tune`, voice by voice.
std::string tune_statement_lines(const TuneVoices& tune);

// Whether tune_statement_lines of `tune` parses back to the same words.
bool tune_is_writable(const TuneVoices& tune);

}  // namespace qz::source
