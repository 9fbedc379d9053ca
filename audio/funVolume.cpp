#include "funVolume.h"

#include "soundplayer.h"

#include <QCoreApplication>

namespace hvi {

std::optional<quint16> GetVolume(MixerLineKind)
{
    return std::nullopt;
}

void SetVolume(MixerLineKind, quint16)
{
}

QString soundPath(const QString &soundName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + soundName;
}

void PlayAlarm(const QString &soundName)
{
    soundPlayer().stop();
    soundPlayer().play(soundPath(soundName));
}

} // namespace hvi

#include "soundplayer.h"
namespace hvi {
namespace {
class SilentPlayer : public SoundPlayer
{
public:
    bool play(const QString &) override { return false; }
    void stop() override {}
};
SoundPlayer *installedPlayer = nullptr;
} // namespace
SoundPlayer &soundPlayer()
{
    static SilentPlayer real;
    return installedPlayer ? *installedPlayer : real;
}
void setSoundPlayer(SoundPlayer *p) { installedPlayer = p; }
} // namespace hvi
