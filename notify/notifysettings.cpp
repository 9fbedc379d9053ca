#include "notifysettings.h"

#include "inivalues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace hvi {

namespace {

// A value as QSettings read it: a text with a comma comes back as a list.
QString text(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                           : value.toString();
}

QString say(const char *words)
{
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
        break;
    }
    return QStringLiteral("json");
}

std::optional<NotifyKind> notifyKindFromName(const QString &name)
{
    for (NotifyKind kind : {NotifyKind::DingTalk, NotifyKind::WeCom, NotifyKind::Feishu, NotifyKind::Json}) {
        if (name.trimmed().compare(notifyKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

NotifySettings readNotifySettings(const QString &path)
{
    NotifySettings s;
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        return s;
    QSettings ini(path, QSettings::IniFormat);
    const QString file = QDir::toNativeSeparators(path) + QStringLiteral(": ");
    ini.beginGroup(QStringLiteral("Notify"));

    s.lab = text(ini.value(QStringLiteral("Lab"))).trimmed();

    const QVariant repeat = ini.value(QStringLiteral("RepeatMinutes"));
    if (repeat.isValid()) {
        bool ok = false;
        const int minutes = text(repeat).trimmed().toInt(&ok);
        if (ok && minutes >= 0 && minutes <= 7 * 24 * 60)
            s.repeatMs = qint64(minutes) * 60 * 1000;
        else
            s.problems.append(file
                              + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] RepeatMinutes=%1 is not a number of minutes from 0 on; keeping %2"))
                                    .arg(text(repeat))
                                    .arg(s.repeatMs / 60000));
    }

    // A path, as the user wrote it (backslashes and all).
    const QString caKey = QStringLiteral("Notify/CaFile");
    const QVariant ca = ini.value(QStringLiteral("CaFile"));
    const IniFileLines lines(path);
    if (ca.isValid() || lines.raw(caKey)) {
        QString why;
        if (const std::optional<QString> value = lines.literal(caKey, text(ca), &why)) {
            const QString trimmed = value->trimmed();
            if (!trimmed.isEmpty() && !QFileInfo(trimmed).isReadable())
                s.problems.append(file
                                  + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] CaFile=%1 cannot be read; only the system's certificate "
                                        "authorities are trusted"))
                                        .arg(trimmed));
            else
                s.caFile = trimmed;
        } else {
            s.problems.append(file + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] CaFile cannot be read as one path: %1")).arg(why));
        }
    }

    // The targets: numbered groups, in their numbers' order.
    QList<int> numbers;
    for (const QString &group : ini.childGroups()) {
        bool ok = false;
        const int n = group.toInt(&ok);
        if (ok)
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    for (int n : std::as_const(numbers)) {
        const QString key = QString::number(n) + QLatin1Char('\\');
        ini.beginGroup(QString::number(n));
        const QString webhook = text(ini.value(QStringLiteral("Webhook"))).trimmed();
        const QString kindName = text(ini.value(QStringLiteral("Kind"), QStringLiteral("json"))).trimmed();
        const QString secret = text(ini.value(QStringLiteral("Secret"))).trimmed();
        ini.endGroup();
        const QUrl url(webhook, QUrl::StrictMode);
        const auto kind = notifyKindFromName(kindName);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
            // Never the URL itself: its query is the robot's password.
            s.problems.append(file
                              + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Webhook is not an http or https URL; that target is left out"))
                                    .arg(key));
            continue;
        }
        if (!kind) {
            s.problems.append(file
                              + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Kind=%2 is not dingtalk, wecom, feishu or json; that target is "
                                    "left out"))
                                    .arg(key, kindName));
            continue;
        }
        if (!secret.isEmpty() && *kind != NotifyKind::DingTalk)
            s.problems.append(file
                              + say(QT_TRANSLATE_NOOP("hvi::NotifySettings","[Notify] %1Secret is used by dingtalk only; that target is sent unsigned"))
                                    .arg(key));
        s.targets.append({url, *kind, *kind == NotifyKind::DingTalk ? secret : QString(), n});
    }
    ini.endGroup();
    return s;
}

} // namespace hvi
