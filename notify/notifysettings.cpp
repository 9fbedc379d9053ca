/*
 * Reads the [Notify] section of the settings file into a NotifySettings and converts the robot
 * kinds to and from their names. readNotifySettings takes the lab name, repeat interval and extra
 * CA file, then reads each numbered target group in numeric order. A value that cannot be used is
 * reported through the IniReader's problems, which the result carries back to the caller. Each
 * refused target is left out rather than failing the whole read.
 */
#include "notifysettings.h"

#include "inireader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace hvi {

namespace {

QString say(const char *words)
{
    // Every refused-value message is translated under the one context "hvi::NotifySettings",
    // matching the QT_TRANSLATE_NOOP markers below.
    return QCoreApplication::translate("hvi::NotifySettings", words);
}

} // namespace

QString notifyKindName(NotifyKind kind)
{
    switch (kind) {
    case NotifyKind::DingTalk:
        return QStringLiteral("dingtalk");
    case NotifyKind::WeCom:
        return QStringLiteral("wecom");
    case NotifyKind::Feishu:
        return QStringLiteral("feishu");
    case NotifyKind::Json:
        // Json falls through to the final return, so an out-of-range enum value also yields
        // "json".
        break;
    }
    return QStringLiteral("json");
}

std::optional<NotifyKind> notifyKindFromName(const QString &name)
{
    for (NotifyKind kind : {NotifyKind::DingTalk, NotifyKind::WeCom, NotifyKind::Feishu, NotifyKind::Json}) {
        // Trimmed and case-insensitive: " DingTalk " gives NotifyKind::DingTalk, and "slack"
        // matches nothing and gives nullopt.
        if (name.trimmed().compare(notifyKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

NotifySettings readNotifySettings(const QString &path)
{
    NotifySettings s;
    IniReader ini(path);
    // A missing file gives the defaults with no targets and no problems.
    if (!ini.exists())
        return s;
    if (!ini.refusal().isEmpty()) {
        ini.problem(say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "the file %1; nothing is sent to a group chat"))
                        .arg(ini.refusal()));
        s.problems = ini.problems();
        return s;
    }
    using Shown = IniReader::Shown;

    s.lab = ini.text(QStringLiteral("Notify/Lab"),
                     say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "the host name is used")))
                .value_or(QString())
                .trimmed();

    // Accepts 0 to 10080 minutes (one week), and an empty value is refused. 30 minutes becomes
    // 1,800,000 ms; when the value is refused, the 30-minute default stays.
    if (const auto minutes = ini.duration(QStringLiteral("Notify/RepeatMinutes"), IniReader::Unit::Minutes, 0,
                                          7 * 24 * 60,
                                          say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "keeping %1"))
                                              .arg(s.repeatMs / 60000),
                                          IniReader::Empty::Invalid))
        s.repeatMs = qint64(*minutes) * 60 * 1000;

    const QString systemOnly
        = say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "only the system's certificate authorities are trusted"));
    const QString ca = ini.text(QStringLiteral("Notify/CaFile"), systemOnly).value_or(QString()).trimmed();
    // An unreadable CA file is reported and dropped, so caFile stays empty and only the system
    // authorities are used.
    if (!ca.isEmpty() && !QFileInfo(ca).isReadable())
        ini.problem(QStringLiteral("Notify/CaFile"), ca, say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "cannot be read")),
                    systemOnly);
    else
        s.caFile = ca;

    // The targets: numbered groups, in their numbers' order.
    QList<std::pair<int, QString>> numbers;
    for (const QString &group : ini.childGroups(QStringLiteral("Notify"))) {
        bool ok = false;
        const int n = group.toInt(&ok);
        // Groups whose names are not whole numbers are ignored.
        if (ok)
            numbers.append({n, group});
    }
    // Numeric order, so groups 10, 2 and 1 are sent as 1, 2, 10. Groups that parse to the same
    // number, such as "1" and "01", keep the order childGroups gave them.
    std::stable_sort(numbers.begin(), numbers.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    const QString leftOut = say(QT_TRANSLATE_NOOP("hvi::NotifySettings", "that target is left out"));
    for (const auto &[n, group] : std::as_const(numbers)) {
        const QString prefix = QStringLiteral("Notify/") + group + QLatin1Char('/');
        const QString key = group + QLatin1Char('\\');
        // The URL and the secret are never quoted: the URL's query is the
        // robot's password.
        const std::optional<QString> webhook = ini.text(prefix + QStringLiteral("Webhook"), leftOut, Shown::KeyOnly);
        // An absent Kind means json, and an absent Secret means unsigned.
        const std::optional<QString> kindName = ini.contains(prefix + QStringLiteral("Kind"))
                                                    ? ini.text(prefix + QStringLiteral("Kind"), leftOut)
                                                    : std::optional<QString>(QStringLiteral("json"));
        const std::optional<QString> secret = ini.contains(prefix + QStringLiteral("Secret"))
                                                  ? ini.text(prefix + QStringLiteral("Secret"), leftOut, Shown::KeyOnly)
                                                  : std::optional<QString>(QString());
        // Skips a target whose present value ini.text refused. An absent Webhook is not skipped
        // here: it falls through as an empty URL and is reported by the URL check below.
        if ((ini.contains(prefix + QStringLiteral("Webhook")) && !webhook) || !kindName || !secret)
            continue;
        const QUrl url(webhook.value_or(QString()).trimmed(), QUrl::StrictMode);
        const auto kind = notifyKindFromName(*kindName);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Webhook is not an http or https URL; that target is left out"))
                            .arg(key));
            continue;
        }
        if (!kind) {
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Kind=%2 is not dingtalk, wecom, feishu or json; that target is "
                                  "left out"))
                            .arg(key, kindName->trimmed()));
            continue;
        }
        const QString trimmedSecret = secret->trimmed();
        // A secret on a non-dingtalk target is reported and then discarded.
        if (!trimmedSecret.isEmpty() && *kind != NotifyKind::DingTalk)
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Secret is used by dingtalk only; that target is sent unsigned"))
                            .arg(key));
        // Keeps the group's number so the log can name the target as it appears in the file.
        s.targets.append({url, *kind, *kind == NotifyKind::DingTalk ? trimmedSecret : QString(), n});
    }
    s.problems = ini.problems();
    return s;
}

} // namespace hvi
