#include "levelmemory.h"

#include "sharedfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>
#include <mutex>

namespace hvi {

namespace {

// How long a desk waits for another that holds a device's marker (it holds
// it only while it reads or puts back a level, each step of which is
// bounded); beyond that it goes on alone.
constexpr int lockWaitMs = 2500;

struct Folders
{
    std::mutex mutex;
    QString state;
    QString shared;
};
Folders &folders()
{
    static Folders f;
    return f;
}

std::pair<QString, QString> currentFolders()
{
    Folders &f = folders();
    const std::lock_guard lock(f.mutex);
    return {f.state, f.shared};
}

const QString filePrefix = QStringLiteral("raised-level-");
const QString fileSuffix = QStringLiteral(".json");

// One file per device, named after it (a device's name may hold anything).
QString fileName(const QString &device)
{
    const QByteArray hash = QCryptographicHash::hash(device.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return filePrefix + QString::fromLatin1(hash) + fileSuffix;
}

QJsonObject toJson(const SavedLevel &saved)
{
    QJsonObject o;
    o.insert(QStringLiteral("device"), saved.device);
    o.insert(QStringLiteral("level"), saved.level ? QJsonValue(int(*saved.level)) : QJsonValue());
    o.insert(QStringLiteral("muted"), saved.muted);
    o.insert(QStringLiteral("sound"), saved.sound);
    o.insert(QStringLiteral("since"), saved.since.toUTC().toString(Qt::ISODateWithMs));
    return o;
}

std::optional<SavedLevel> fromJson(const QJsonObject &o)
{
    if (!o.value(QStringLiteral("device")).isString())
        return std::nullopt;
    SavedLevel saved;
    saved.device = o.value(QStringLiteral("device")).toString();
    const QJsonValue level = o.value(QStringLiteral("level"));
    if (level.isDouble() && level.toInt(-1) >= 0 && level.toInt(-1) <= 65535)
        saved.level = quint16(level.toInt());
    saved.muted = o.value(QStringLiteral("muted")).toBool();
    saved.sound = o.value(QStringLiteral("sound")).toString();
    saved.since = QDateTime::fromString(o.value(QStringLiteral("since")).toString(), Qt::ISODateWithMs).toLocalTime();
    return saved;
}

// A desk that holds a device raised.
struct Holder
{
    qint64 pid = 0;
    QString start;

    bool operator==(const Holder &other) const = default;
};

const Holder &thisDesk()
{
    static const Holder me{currentProcessId(), processStartToken(currentProcessId())};
    return me;
}

// What a device's marker holds: the level to put back, and who holds the
// device raised.
struct Marker
{
    std::optional<SavedLevel> saved;
    QList<Holder> holders;

    static Marker parse(const QByteArray &bytes)
    {
        Marker m;
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        if (o.value(QStringLiteral("saved")).isObject())
            m.saved = fromJson(o.value(QStringLiteral("saved")).toObject());
        for (const QJsonValue &v : o.value(QStringLiteral("holders")).toArray()) {
            const QJsonObject h = v.toObject();
            m.holders.append(Holder{qint64(h.value(QStringLiteral("pid")).toDouble()),
                                    h.value(QStringLiteral("start")).toString()});
        }
        return m;
    }

    [[nodiscard]] QByteArray bytes() const
    {
        if (!saved && holders.isEmpty())
            return {};
        QJsonObject o;
        if (saved)
            o.insert(QStringLiteral("saved"), toJson(*saved));
        QJsonArray list;
        for (const Holder &h : holders)
            list.append(QJsonObject{{QStringLiteral("pid"), double(h.pid)}, {QStringLiteral("start"), h.start}});
        o.insert(QStringLiteral("holders"), list);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    // Only the desks that still run; this one taken out too.
    void dropGone()
    {
        holders.removeIf([](const Holder &h) { return h == thisDesk() || !processRunning(h.pid, h.start); });
    }
};

// The device's marker, locked; null when the shared folder cannot be used
// or its lock not taken in time.
std::unique_ptr<SharedFile> lockedMarker(const QString &shared, const QString &device)
{
    if (shared.isEmpty() || !makeSharedFolder(shared))
        return nullptr;
    auto file = std::make_unique<SharedFile>(shared + QLatin1Char('/') + fileName(device));
    if (!file->isOpen() || !file->lock(lockWaitMs))
        return nullptr;
    return file;
}

void writeStateFile(const QString &state, const SavedLevel &saved)
{
    if (state.isEmpty() || !QDir().mkpath(state))
        return;
    // Written whole and synced, or not at all: a power cut right after must
    // find it.
    QSaveFile file(state + QLatin1Char('/') + fileName(saved.device));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(toJson(saved)).toJson());
    (void)file.commit();
}

void removeStateFile(const QString &state, const QString &device)
{
    if (!state.isEmpty())
        QFile::remove(state + QLatin1Char('/') + fileName(device));
}

// Lets go of saved.device; gone: the desk that raised it has ended.
bool letGo(const SavedLevel &saved, const std::function<bool(const SavedLevel &)> &putBack)
{
    const auto [state, shared] = currentFolders();
    const std::unique_ptr<SharedFile> marker = lockedMarker(shared, saved.device);
    if (!marker) {
        const bool back = putBack(saved);
        if (back)
            removeStateFile(state, saved.device);
        return back;
    }
    Marker m = Marker::parse(marker->read());
    m.dropGone();
    if (!m.holders.isEmpty()) {
        // Another desk's alarm still sounds: it puts the level back.
        (void)marker->write(m.bytes());
        removeStateFile(state, saved.device);
        return true;
    }
    // Under the lock: no desk reads the level while it is still raised.
    const bool back = putBack(m.saved.value_or(saved));
    if (back)
        m.saved.reset();
    (void)marker->write(m.bytes());
    if (back)
        removeStateFile(state, saved.device);
    return back;
}

} // namespace

void setLevelMemoryFolders(const QString &stateFolder, const QString &sharedFolder)
{
    Folders &f = folders();
    const std::lock_guard lock(f.mutex);
    f.state = stateFolder;
    f.shared = sharedFolder;
}

QString defaultSharedLevelFolder()
{
#ifdef Q_OS_WIN
    const QString common = qEnvironmentVariable("ProgramData");
    return (common.isEmpty() ? QDir::tempPath() : QDir::fromNativeSeparators(common))
           + QStringLiteral("/hvi-lab-monitor-levels");
#else
    return QDir::tempPath() + QStringLiteral("/hvi-lab-monitor-levels");
#endif
}

SavedLevel rememberBeforeRaising(const QString &device, const QString &sound,
                                 const std::function<SavedLevel()> &read)
{
    const auto [state, shared] = currentFolders();
    SavedLevel saved;
    if (const std::unique_ptr<SharedFile> marker = lockedMarker(shared, device)) {
        Marker m = Marker::parse(marker->read());
        m.dropGone();
        // A level remembered there is the one to put back: another desk
        // holds the device raised, or one ended before it put it back.
        if (m.saved && m.saved->device == device) {
            saved = *m.saved;
        } else {
            saved = read();
            saved.device = device;
            saved.sound = sound;
            saved.since = QDateTime::currentDateTime();
            m.saved = saved;
        }
        m.holders.append(thisDesk());
        (void)marker->write(m.bytes());
    } else {
        saved = read();
    }
    saved.device = device;
    saved.sound = sound;
    saved.since = QDateTime::currentDateTime();
    writeStateFile(state, saved);
    return saved;
}

bool letGoAfterRaising(const SavedLevel &saved, const std::function<bool(const SavedLevel &)> &putBack)
{
    return letGo(saved, putBack);
}

QList<SavedLevel> levelsLeftRaised()
{
    QList<SavedLevel> left;
    const QString state = currentFolders().first;
    if (state.isEmpty())
        return left;
    const QDir dir(state);
    for (const QString &name : dir.entryList({filePrefix + QLatin1Char('*') + fileSuffix}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<SavedLevel> saved = fromJson(QJsonDocument::fromJson(file.readAll()).object());
        if (saved && fileName(saved->device) == name)
            left.append(*saved);
        else
            file.remove(); // not one of ours, or cut short: nothing to put back
    }
    return left;
}

bool restoreLeftRaised(const SavedLevel &saved, const std::function<bool(const SavedLevel &)> &putBack)
{
    // The desk that raised it has ended: it no longer counts as a holder
    // (dropGone), whichever process it was.
    return letGo(saved, putBack);
}

} // namespace hvi
