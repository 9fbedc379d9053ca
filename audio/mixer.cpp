/*
 * Hands out the mixer in force: a test's installed one, else the platform's.
 */
#include "mixer.h"

#include "installable.h"

namespace hvi {

namespace {
using MixerInForce = Installable<Mixer, &platformMixer>;
} // namespace

Mixer &mixer()
{
    return MixerInForce::get();
}

void setMixer(Mixer *m)
{
    MixerInForce::install(m);
}

} // namespace hvi
