// The audio thread: opens the default output device and plays the mixer on it
// until the show's exit stops it. The device
// layer lives in its own file.
#pragma once

#include <memory>

#include "audio/output_mixer.h"

namespace qz::audio {

// Starts `audio_thread` with the mixer; returns at once. A thread that
// cannot be started is a fatal stop.
void start_audio_thread(std::shared_ptr<OutputMixer> mixer);

// Ends the music before the process leaves; the show calls it once, after
// its own clean-up. On WASAPI the stream is stopped, the device released and
// the thread waited for (a few seconds at most), because a Windows process's
// exit runs the audio layer's clean-up while its threads are still being
// ended. On SDL the device is closed and SDL's audio shut down on the thread
// (waited for a few seconds at most), so that the show can leave through the
// normal exit path. Without a started thread it does nothing.
void stop_audio_thread();

// The thread's body. Holds the mixer's lock for its whole life; a device
// that cannot be opened stops the process. It returns once
// stop_audio_thread asks it to, the device released.
void audio_thread(std::shared_ptr<OutputMixer> mixer);

}  // namespace qz::audio
