// The audio thread: opens the default output device and plays the mixer on it
// for the rest of the process. The device layer lives in its own file.
#pragma once

#include <memory>

#include "audio/output_mixer.h"

namespace qz::audio {

// Starts `audio_thread` with the mixer and detaches it; returns at once.
// A thread that cannot be started is a fatal stop.
void start_audio_thread(std::shared_ptr<OutputMixer> mixer);

// The thread's body. Holds the mixer's lock for its whole life and never
// returns; a device that cannot be opened stops the process.
[[noreturn]] void audio_thread(std::shared_ptr<OutputMixer> mixer);

}  // namespace qz::audio
