// The one-voice synthesizer that renders the whole tune into the tune ring
// before the show starts: a sine with a small square edge near its crests and
// a linear attack-decay-sustain-release envelope. Pure arithmetic; the order
// of every 32-bit and 64-bit step is part of the output.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/tune.h"

namespace qz::audio {

struct OutputMixer;

enum class EnvelopeState : uint8_t { Off = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

struct Voice {
  explicit Voice(std::vector<TuneWord> words) : tune(std::move(words)) {}

  // Once per block: counts the block's 10 ms down and takes every word that
  // has fallen due (a note starts its attack, a rest its release).
  void take_due_words();
  // Advances oscillator and envelope by one frame and returns the voice's sample.
  float next_sample();
  // The next samples.size() frames of the voice, as that many next_sample
  // calls would give them; `levels` (as long) is scratch for the envelope.
  void render_block(std::span<float> samples, std::span<float> levels);

  uint64_t cursor = 0;             // index of the next word to take
  std::vector<TuneWord> tune;      // the voice's own copy of the tune
  float unit = 0.0625f;            // seconds per duration unit
  float countdown = 0.0f;          // seconds until the next word is due
  float phase = 0.0f;              // oscillator phase, radians-like, grows while sounding
  float frequency = 0.0f;          // nominal frequency of the current note, Hz
  float level = 0.0f;              // envelope level, 0.0 to 1.0
  float sustain = 0.95f;           // level held after the decay
  float step = 1.0f / 2205.0f;     // level change per frame: 50 ms from 0 to 1
  EnvelopeState state = EnvelopeState::Off;
};

// Frequency of a note number (69 = 440 Hz); 0 is a rest and gives 0.
float note_frequency(uint8_t note);

struct Synth {
  Synth(std::vector<TuneWord> tune, std::shared_ptr<SharedRing> ring,
        std::shared_ptr<OutputMixer> mixer);

  // Renders `seconds` of audio into the ring, in blocks of 10 ms, under the
  // ring's lock. A request larger than the ring's room is a fatal stop before
  // anything is written. The last block's worth stays owed.
  void render(float seconds);

  std::shared_ptr<OutputMixer> mixer;   // carried for the audio thread; not used here
  std::shared_ptr<SharedRing> ring;     // where render writes
  std::vector<Voice> voices;            // mixed into both channels
  uint64_t owed_frames = 0;             // frames requested and not yet rendered
  float sample_rate = 44100.0f;         // frames per second
  float channels = 2.0f;                // samples per frame
};

}  // namespace qz::audio
