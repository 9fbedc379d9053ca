#include "mixer.h"

#ifdef Q_OS_WIN
#include "winmmmixer.h"
#else
#include "alsamixer.h"
#endif

namespace hvi {

namespace {
Mixer *installedMixer = nullptr;
} // namespace

Mixer &mixer()
{
#ifdef Q_OS_WIN
    static WinmmMixer real;
#else
    static AlsaMixer real;
#endif
    return installedMixer ? *installedMixer : real;
}

void setMixer(Mixer *m)
{
    installedMixer = m;
}

} // namespace hvi
