#include "mixer.h"

#include "alsamixer.h"

namespace hvi {

namespace {
Mixer *installedMixer = nullptr;
} // namespace

Mixer &mixer()
{
    static AlsaMixer real;
    return installedMixer ? *installedMixer : real;
}

void setMixer(Mixer *m)
{
    installedMixer = m;
}

} // namespace hvi
