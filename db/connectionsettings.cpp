#include "connectionsettings.h"

#include "errors.h"
#include "settingsfileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace hvi {

namespace {
QString &chosenPath()
{
    static QString path;
    return path;
}
} // namespace

void setConnectionSettingsPath(const QString &path)
{
    chosenPath() = path;
}

QString connectionSettingsPath()
{
    if (!chosenPath().isEmpty())
        return chosenPath();
    const QString fromEnv = qEnvironmentVariable("HVI_MONITOR_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return defaultConnectionSettingsPath();
}

ConnectionSettings readConnectionSettings(const QString &path)
{
    ConnectionSettings s;
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    if (!info.isReadable())
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' cannot be read")
                        .arg(path));

    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Database"));
    s.driver = ini.value(QStringLiteral("Driver"), s.driver).toString();
    s.database = ini.value(QStringLiteral("Database"), s.database).toString();
    s.user = ini.value(QStringLiteral("User"), s.user).toString();
    s.password = ini.value(QStringLiteral("Password")).toString();
    s.host = ini.value(QStringLiteral("Host")).toString();
    bool ok = false;
    const int port = ini.value(QStringLiteral("Port")).toInt(&ok);
    s.port = ok ? port : -1;
    s.connectOptions = ini.value(QStringLiteral("ConnectOptions")).toString();
    const int timeout = ini.value(QStringLiteral("QueryTimeout")).toInt(&ok);
    if (ok && timeout >= 0)
        s.queryTimeout = timeout;
    ini.endGroup();
    if (ini.status() != QSettings::NoError)
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' is not a valid INI file")
                        .arg(path));

    // As with .pgpass: a password that other users can read is not used.
    if (!s.password.isEmpty() && othersMayRead(path)) {
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' holds a password and other "
                                                "users can read it; the database connection is not used. Make "
                                                "the file readable by its owner only (%2)")
                        .arg(QDir::toNativeSeparators(path), ownerOnlyAdvice(path)));
    }
    return s;
}

ConnectionSettings loadConnectionSettings()
{
    return readConnectionSettings(connectionSettingsPath());
}

} // namespace hvi
