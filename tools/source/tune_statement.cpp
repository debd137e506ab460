// The tune statement's words, each checked where it stands: a maker who
// writes a note too high or a tune too long hears of it at that line.
#include "tools/source/tune_statement.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/message_text.h"

namespace qz::source {
namespace {

// Converts between tune statements and 16-bit words that hold the note in the high byte and the
// duration in the low byte. Parsing goes word by word into the caller's voices, with the voice's
// running length checked before each append. Writing takes the same words apart again, and the
// writability check rejects tunes whose text the parser would refuse.
constexpr uint32_t kMaxUnits = 0xFF;        // a word's low byte
constexpr size_t kWordsPerLine = 16;        // what the writer puts on one line

// Plain decimal digits, at most `max`.
std::optional<uint32_t> small_number(std::string_view text, uint32_t max) {
  // Six digits reach 999999 at most, so the sum below cannot overflow; leading zeros count towards
  // the six.
  if (text.empty() || text.size() > 6) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

std::string seconds_text(uint64_t units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", double(units) / kTuneUnitsPerSecond);
  // The decimal point stops this loop, so 120.0000 becomes "120." and then "120", keeping its own
  // zero. Four decimals show a sixteenth, 0.0625, exactly.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// "NOTE:UNITS" as the word the synthesizer plays, or the reason it is none.
std::optional<uint16_t> tune_word(const std::string& text, std::string& why) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    why = "'" + text + "' is no tune word: NOTE:UNITS, as 64:8";
    return std::nullopt;
  }
  std::string_view note_text = std::string_view(text).substr(0, colon);
  std::string_view units_text = std::string_view(text).substr(colon + 1);
  std::optional<uint32_t> note = small_number(note_text, kMaxTuneNote);
  if (!note) {
    why = "note '" + std::string(note_text) + "' in '" + text + "' is out of range: 0 (a rest) to " +
          std::to_string(kMaxTuneNote);
    return std::nullopt;
  }
  std::optional<uint32_t> units = small_number(units_text, kMaxUnits);
  if (!units) {
    why = "duration '" + std::string(units_text) + "' in '" + text +
          "' is out of range: 0 to 255 units of 1/16 s";
    return std::nullopt;
  }
  // 64:8 becomes 0x4008.
  return uint16_t(*note << 8 | *units);
}

}  // namespace

std::string add_tune_statement(const std::vector<std::string>& words, TuneVoices& tune) {
  if (words.size() < 2) return "usage: tune VOICE NOTE:UNITS... (as tune 1 64:8 0:1)";
  std::optional<uint32_t> voice = small_number(words[0], kMaxTuneVoices);
  if (!voice || *voice == 0)
    return "tune voice '" + words[0] + "' must be a number from 1 to " +
           std::to_string(kMaxTuneVoices);
  // Voices are numbered as the blob stores them, one after the other.
  if (*voice > tune.size() + 1)
    return "tune voice " + std::to_string(*voice) + " comes before voice " +
           std::to_string(tune.size() + 1) + " has any words";
  // At most one voice is added: with two voices present, 3 opens a new one and 4 has already been
  // refused.
  if (*voice > tune.size()) tune.emplace_back();
  std::vector<uint16_t>& voice_words = tune[*voice - 1];
  // The limit covers the whole voice, so the count starts from what earlier statements gave it.
  uint64_t units = tune_voice_units(voice_words);
  for (size_t i = 1; i < words.size(); ++i) {
    std::string why;
    std::optional<uint16_t> word = tune_word(words[i], why);
    if (!word) return why;
    units += *word & 0xFF;
    // Checked before the append, so the word that would pass the limit is not stored.
    if (units > kMaxTuneUnits)
      return "tune voice " + std::to_string(*voice) + " would last " + seconds_text(units) +
             " s, more than the limit of " + std::to_string(kMaxTuneSeconds) + " s";
    voice_words.push_back(*word);
  }
  return "";
}

std::string tune_statement_lines(const TuneVoices& tune) {
  std::string s;
  for (size_t v = 0; v < tune.size(); ++v) {
    for (size_t i = 0; i < tune[v].size(); ++i) {
      // Each voice opens with a blank line, and its number is repeated on every further line
      // because the parser needs it there.
      if (i % kWordsPerLine == 0) s += (i == 0 ? "\n" : "") + std::string("tune ") + std::to_string(v + 1);
      uint16_t word = tune[v][i];
      s += " " + std::to_string(word >> 8) + ":" + std::to_string(word & 0xFF);
      // A voice of exactly 16 words meets both conditions but still gets one line end.
      if (i % kWordsPerLine == kWordsPerLine - 1 || i + 1 == tune[v].size()) s += "\n";
    }
  }
  return s;
}

bool tune_is_writable(const TuneVoices& tune) {
  MessageText why;
  if (!tune_shape_fits(tune, why)) return false;
  for (const std::vector<uint16_t>& voice : tune) {
    // An empty voice would write no line, and the parser would then refuse the number of the voice
    // after it.
    if (voice.empty()) return false;
    // Only the note needs a check, since any low byte is a valid duration.
    for (uint16_t word : voice)
      if ((word >> 8) > kMaxTuneNote) return false;
  }
  return true;
}

}  // namespace qz::source
