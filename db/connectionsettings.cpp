#include "connectionsettings.h"

#include "errors.h"
#include "inireader.h"
#include "logging.h"
#include "settingsfileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace hvi {

namespace {
QString &chosenPath()
{
    static QString path;
    return path;
}

QString say(const char *text)
{
    return QCoreApplication::translate("hvi::ConnectionSettings", text);
}

// Every key of the file that the monitor reads, by group; the other groups'
// values are checked where they are used (monitorsettings.h,
// notifysettings.h).
const QStringList databaseKeys{QStringLiteral("Driver"),   QStringLiteral("Database"),
                               QStringLiteral("User"),     QStringLiteral("Password"),
                               QStringLiteral("Host"),     QStringLiteral("Port"),
                               QStringLiteral("ConnectOptions"), QStringLiteral("QueryTimeout")};
const QStringList otherKeys{QStringLiteral("History/RetentionDays"), QStringLiteral("Metrics/MetricsPort"),
                            QStringLiteral("Metrics/MetricsAddress"), QStringLiteral("Metrics/TextFile"),
                            QStringLiteral("Desk/StaleAfter"), QStringLiteral("Desk/StartWatching"),
                            QStringLiteral("Notify/Lab"), QStringLiteral("Notify/RepeatMinutes"),
                            QStringLiteral("Notify/CaFile")};
// [Notify]'s targets: numbered groups, "1\Webhook=" in the file.
const QStringList targetKeys{QStringLiteral("Webhook"), QStringLiteral("Kind"), QStringLiteral("Secret")};

bool knownKey(const QString &key)
{
    const auto in = [](const QStringList &names, const QString &name) {
        return std::any_of(names.cbegin(), names.cend(), [&](const QString &n) { return IniReader::sameKey(n, name); });
    };
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() == 2 && IniReader::sameKey(parts.at(0), QStringLiteral("Database")))
        return in(databaseKeys, parts.at(1));
    if (parts.size() == 3 && IniReader::sameKey(parts.at(0), QStringLiteral("Notify"))) {
        bool number = false;
        (void)parts.at(1).toInt(&number);
        return number && in(targetKeys, parts.at(2));
    }
    return in(otherKeys, key);
}

[[noreturn]] void refuse(const QString &path, const QString &why)
{
    throw Error(QCoreApplication::translate("hvi::ConnectionSettings", "The connection settings file '%1' %2").arg(QDir::toNativeSeparators(path), why));
}

} // namespace

int ConnectionSettings::queryTimeoutMs() const
{
    if (queryTimeout <= 0)
        return -1;
    return int(std::min<qint64>(queryTimeout, maxQueryTimeout) * 1000);
}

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

ConnectionSettings readConnectionSettings(const QString &path, QStringList *problems)
{
    ConnectionSettings s;
    IniReader ini(path);
    if (!ini.exists())
        return s;
    // QSettings would read such a file as empty, and the defaults would
    // apply without a word.
    if (!ini.refusal().isEmpty())
        refuse(path, ini.refusal());

    // Keys the monitor does not know: a misspelt key would otherwise be
    // ignored without a word. Their values are not repeated (a misspelt
    // Password is still a password).
    for (const QString &key : ini.keys()) {
        if (!knownKey(key))
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "%1 is not a setting of the monitor; it is ignored"))
                            .arg(IniReader::shownKey(key)));
    }

    // The whole file is refused when the value that names the database or
    // the password cannot be read as written: no logon would be the one meant.
    const auto mustRead = [&](const QString &key, IniReader::Shown shown) {
        QString why;
        const std::optional<QString> v = ini.value(key, &why, shown);
        if (!v && !why.isEmpty())
            refuse(path, say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings",
                                               "is refused: %1; the database connection is not used"))
                             .arg(why));
        return v;
    };

    if (const auto driver = ini.text(QStringLiteral("Database/Driver"), say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "%1 is used")).arg(s.driver))) {
        if (driver->trimmed().isEmpty())
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "[Database] Driver is empty; %1 is used")).arg(s.driver));
        else
            s.driver = driver->trimmed();
    }
    if (const auto database = mustRead(QStringLiteral("Database/Database"), IniReader::Shown::Value)) {
        s.database = database->trimmed();
        // No default would be right: QSQLITE would open a temporary database
        // of its own, and the others a database nobody chose.
        if (s.database.isEmpty())
            refuse(path, say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "gives an empty Database (the connect identifier, the ODBC connection "
                                        "string or the SQLite file); the database connection is not used")));
    }
    if (const auto user = ini.text(QStringLiteral("Database/User"), say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "%1 is used")).arg(s.user)))
        s.user = user->trimmed();
    // A secret: taken exactly as written (between quotes, blanks and all),
    // and a refusal names the key, never the value.
    s.password = mustRead(QStringLiteral("Database/Password"), IniReader::Shown::KeyOnly).value_or(QString());
    s.host = ini.text(QStringLiteral("Database/Host"), say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "no host is given to the driver")))
                 .value_or(QString())
                 .trimmed();
    s.connectOptions = ini.text(QStringLiteral("Database/ConnectOptions"),
                                say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "no options are given to the driver")))
                           .value_or(QString())
                           .trimmed();
    if (const auto port = ini.integer(QStringLiteral("Database/Port"), 1, 65535,
                                      say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "a port")),
                                      say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "no port is given to the driver")),
                                      IniReader::Empty::NotGiven))
        s.port = *port;

    // Its own words: a time-out too long is taken as the longest.
    const QString fallback = say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "; %1 is used")).arg(s.queryTimeout);
    if (const auto value = ini.text(QStringLiteral("Database/QueryTimeout"),
                                    say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "%1 is used")).arg(s.queryTimeout))) {
        const QString timeout = value->trimmed();
        bool ok = false;
        const qlonglong n = timeout.toLongLong(&ok);
        const bool digits = !timeout.isEmpty()
                            && std::all_of(timeout.cbegin(), timeout.cend(), [](QChar c) { return c.isDigit(); });
        if (timeout.isEmpty()) {
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "[Database] QueryTimeout is empty")) + fallback);
        } else if ((ok && n > ConnectionSettings::maxQueryTimeout) || (!ok && digits)) {
            s.queryTimeout = ConnectionSettings::maxQueryTimeout;
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is more than the largest time-out, %2 s; %2 is used"))
                        .arg(timeout)
                        .arg(ConnectionSettings::maxQueryTimeout));
        } else if (!ok) {
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is not a whole number of seconds")).arg(timeout)
                    + fallback);
        } else if (n < 0) {
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is negative (0 means no limit)")).arg(timeout)
                    + fallback);
        } else {
            s.queryTimeout = int(n);
        }
    }

    // As with .pgpass: a password that other users can read is not used.
    if (!s.password.isEmpty() && othersMayRead(path)) {
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' holds a password and other "
                                                "users can read it; the database connection is not used. Make "
                                                "the file readable by its owner only (%2)")
                        .arg(QDir::toNativeSeparators(path), ownerOnlyAdvice(path)));
    }
    if (problems)
        *problems += ini.problems();
    return s;
}

ConnectionSettings loadConnectionSettings()
{
    QStringList problems;
    const ConnectionSettings s = readConnectionSettings(connectionSettingsPath(), &problems);
    for (const QString &p : std::as_const(problems))
        qCWarning(lcSettings).noquote() << p;
    return s;
}

QString driverConnectOptions(const ConnectionSettings &s)
{
    QStringList options;
    QSet<QString> keys;
    for (const QString &option : s.connectOptions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        options.append(option.trimmed());
        keys.insert(option.section(QLatin1Char('='), 0, 0).trimmed().toUpper());
    }
    const auto add = [&](const QString &key, qint64 value) {
        if (!keys.contains(key.toUpper()))
            options.append(QStringLiteral("%1=%2").arg(key).arg(value));
    };
    // The monitor only reads; an SQLite file is never created or written.
    if (s.driver == QLatin1String("QSQLITE") && !keys.contains(QStringLiteral("QSQLITE_OPEN_READONLY")))
        options.append(QStringLiteral("QSQLITE_OPEN_READONLY"));
    const qint64 seconds = s.queryTimeoutMs() < 0 ? 0 : s.queryTimeoutMs() / 1000;
    if (seconds > 0 && s.driver == QLatin1String("QPSQL")) {
        // A logon that gets no answer ends by itself; an idle connection
        // whose peer has gone is found out by keepalive probes; sent data
        // that is never acknowledged ends the connection.
        add(QStringLiteral("connect_timeout"), std::max<qint64>(seconds, 2));
        add(QStringLiteral("keepalives"), 1);
        add(QStringLiteral("keepalives_idle"), seconds);
        add(QStringLiteral("keepalives_interval"), std::max<qint64>(seconds / 3, 1));
        add(QStringLiteral("keepalives_count"), 3);
        add(QStringLiteral("tcp_user_timeout"), seconds * 1000);
    } else if (seconds > 0 && s.driver == QLatin1String("QODBC")) {
        add(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT"), seconds);
    }
    return options.join(QLatin1Char(';'));
}

} // namespace hvi
