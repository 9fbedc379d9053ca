#pragma once

namespace hvi {

// ALSA prints its library errors to stderr (for example "Unable to connect"
// on every call when no sound server runs). The program reports audio
// failures in its own way or not at all, so they are silenced, once per
// process, before ALSA is first used.
void silenceAlsaErrors();

} // namespace hvi
