#include "connectionsettings.h"

#include "errors.h"
#include "inivalues.h"
#include "logging.h"
#include "settingsfileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>

#include <algorithm>

namespace hvi {

namespace {
QString &chosenPath()
{
    static QString path;
    return path;
}

// Every key of the file that the monitor reads, by group; the [History] and
// [Metrics] values are checked where they are used (monitorsettings.h).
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
const QRegularExpression notifyTargetKey(QStringLiteral("^Notify/[0-9]+/(Webhook|Kind|Secret)$"));

[[noreturn]] void refuse(const QString &path, const QString &why)
{
    throw Error(QCoreApplication::translate("hvi::ConnectionSettings", "The connection settings file '%1' %2").arg(QDir::toNativeSeparators(path), why));
}

// Refuses a file that cannot be read as settings: QSettings would read it as
// empty, and the defaults would apply without a word.
void checkForm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "cannot be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "is UTF-16 text; save it as UTF-8"));
    if (bytes.contains('\0'))
        refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "is not a text file (it holds zero bytes; UTF-16 text?); save it as UTF-8"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "is not UTF-8 text; save it as UTF-8"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i).trimmed();
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const bool group = line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The line itself is not quoted: it may hold the password.
        if (!group && equals <= 0)
            refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "is not an INI file: line %1 is neither a [group] nor a key=value line")
                             .arg(i + 1));
    }
}

// A value as text; QSettings turns an unquoted value with commas into a list.
QString text(const QSettings &ini, const QString &key)
{
    const QVariant value = ini.value(key);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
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
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    if (info.isDir())
        refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "is a folder, not a file"));
    if (!info.isReadable())
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' cannot be read")
                        .arg(path));
    checkForm(path);

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' is not a valid INI file")
                        .arg(path));

    QStringList found;
    const QString file = QDir::toNativeSeparators(path);
    // Paths and connection strings as written, backslashes and all.
    const IniFileLines lines(path);
    const auto problem = [&](const QString &what) { found.append(file + QStringLiteral(": ") + what); };

    // Keys the monitor does not know: a misspelt key would otherwise be
    // ignored without a word. Their values are not repeated (a misspelt
    // Password is still a password).
    for (const QString &key : ini.allKeys()) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : key.left(slash);
        const QString name = slash < 0 ? key : key.mid(slash + 1);
        const bool known = group == QLatin1String("Database")
                               ? databaseKeys.contains(name)
                               : otherKeys.contains(key) || notifyTargetKey.match(key).hasMatch();
        // A key of a numbered group as the file writes it: 1\Webhook.
        if (!known)
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "%1%2 is not a setting of the monitor; it is ignored")
                        .arg(group.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(group),
                             QString(name).replace(QLatin1Char('/'), QLatin1Char('\\'))));
    }

    ini.beginGroup(QStringLiteral("Database"));
    const auto given = [&](const QString &key) { return ini.contains(key); };

    if (given(QStringLiteral("Driver"))) {
        const QString driver = text(ini, QStringLiteral("Driver")).trimmed();
        if (driver.isEmpty())
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] Driver is empty; %1 is used").arg(s.driver));
        else
            s.driver = driver;
    }
    if (given(QStringLiteral("Database"))) {
        QString why;
        const std::optional<QString> database
            = lines.literal(QStringLiteral("Database/Database"), text(ini, QStringLiteral("Database")), &why);
        if (!database)
            refuse(path, QCoreApplication::translate("hvi::ConnectionSettings",
                                                     "is refused: [Database] Database=%1 %2; the database "
                                                     "connection is not used")
                             .arg(lines.raw(QStringLiteral("Database/Database")).value_or(QString()), why));
        s.database = database->trimmed();
        // No default would be right: QSQLITE would open a temporary database
        // of its own, and the others a database nobody chose.
        if (s.database.isEmpty())
            refuse(path, QCoreApplication::translate("hvi::ConnectionSettings", "gives an empty Database (the connect identifier, the ODBC connection "
                                        "string or the SQLite file); the database connection is not used"));
    }
    if (given(QStringLiteral("User")))
        s.user = text(ini, QStringLiteral("User")).trimmed();
    {
        // Read as the paths are, so "pa\ss" stays itself; a secret, so a
        // refusal names the key and never repeats the value.
        QString why;
        const std::optional<QString> password
            = lines.literal(QStringLiteral("Database/Password"), text(ini, QStringLiteral("Password")), &why);
        if (!password)
            refuse(path, QCoreApplication::translate("hvi::ConnectionSettings",
                                                     "is refused: its [Database] Password %1; the database "
                                                     "connection is not used")
                             .arg(why));
        s.password = *password;
    }
    s.host = text(ini, QStringLiteral("Host")).trimmed();
    {
        QString why;
        const std::optional<QString> options = lines.literal(QStringLiteral("Database/ConnectOptions"),
                                                             text(ini, QStringLiteral("ConnectOptions")), &why);
        if (options)
            s.connectOptions = options->trimmed();
        else
            problem(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "[Database] ConnectOptions=%1 %2; no options are given to the "
                                                "driver")
                        .arg(lines.raw(QStringLiteral("Database/ConnectOptions")).value_or(QString()), why));
    }

    const QString port = text(ini, QStringLiteral("Port")).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (ok && n >= 1 && n <= 65535)
            s.port = n;
        else
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] Port=%1 is not a port from 1 to 65535; no port is given to the "
                                   "driver")
                        .arg(port));
    }

    if (given(QStringLiteral("QueryTimeout"))) {
        const QString timeout = text(ini, QStringLiteral("QueryTimeout")).trimmed();
        const QString fallback = QCoreApplication::translate("hvi::ConnectionSettings", "; %1 is used").arg(s.queryTimeout);
        bool ok = false;
        const qlonglong n = timeout.toLongLong(&ok);
        const bool digits = !timeout.isEmpty()
                            && std::all_of(timeout.cbegin(), timeout.cend(), [](QChar c) { return c.isDigit(); });
        if (timeout.isEmpty()) {
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] QueryTimeout is empty") + fallback);
        } else if ((ok && n > ConnectionSettings::maxQueryTimeout) || (!ok && digits)) {
            s.queryTimeout = ConnectionSettings::maxQueryTimeout;
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is more than the largest time-out, %2 s; %2 is used")
                        .arg(timeout)
                        .arg(ConnectionSettings::maxQueryTimeout));
        } else if (!ok) {
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is not a whole number of seconds").arg(timeout)
                    + fallback);
        } else if (n < 0) {
            problem(QCoreApplication::translate("hvi::ConnectionSettings", "[Database] QueryTimeout=%1 is negative (0 means no limit)").arg(timeout)
                    + fallback);
        } else {
            s.queryTimeout = int(n);
        }
    }
    ini.endGroup();

    // As with .pgpass: a password that other users can read is not used.
    if (!s.password.isEmpty() && othersMayRead(path)) {
        throw Error(QCoreApplication::translate("hvi::ConnectionSettings",
                                                "The connection settings file '%1' holds a password and other "
                                                "users can read it; the database connection is not used. Make "
                                                "the file readable by its owner only (%2)")
                        .arg(QDir::toNativeSeparators(path), ownerOnlyAdvice(path)));
    }
    if (problems)
        *problems += found;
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
