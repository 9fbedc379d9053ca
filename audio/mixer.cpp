#include "mixer.h"

#include "alsamixer.h"

namespace hvi {

namespace {
Mixer *installedMixer = nullptr;
} // namespace

Mixer &mixer()
{
    // Never destroyed: a sound or mixer call given up on may still run in
    // it at exit.
    static AlsaMixer *real = new AlsaMixer;
    return installedMixer ? *installedMixer : *real;
}

void setMixer(Mixer *m)
{
    installedMixer = m;
}

} // namespace hvi
