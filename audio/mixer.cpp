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
    // Never destroyed: a sound or mixer call given up on may still run in
    // it at exit.
#ifdef Q_OS_WIN
    static WinmmMixer *real = new WinmmMixer;
#else
    static AlsaMixer *real = new AlsaMixer;
#endif
    return installedMixer ? *installedMixer : *real;
}

void setMixer(Mixer *m)
{
    installedMixer = m;
}

} // namespace hvi
