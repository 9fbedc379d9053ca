/*
 * Shows a non-modal information box over the window at start: the missing-settings notice, and at
 * most once the database's failure reason when a failure is recorded before any monitor has
 * answered. A further text joins the box already open, after a blank line, rather than opening a
 * second one. The box deletes itself when closed.
 */
#include "startnotice.h"

#include "UnMain.h"
#include "Un_MyDM.h"
#include "dialogs.h"
#include "monitorevent.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace hvi {

StartNotice::StartNotice(TfrmMain &window, QString missingSettings, QString settingsPath, QObject *parent)
    : QObject(parent), m_window(window), m_missingSettings(std::move(missingSettings)),
      m_settingsPath(std::move(settingsPath))
{
    setObjectName(QStringLiteral("startNotice"));
    connect(&window.recorder, &MonitorRecorder::eventRecorded, this, &StartNotice::eventRecorded);
}

QMessageBox *StartNotice::box() const
{
    return m_box.data();
}

void StartNotice::showStartProblems()
{
    if (!m_missingSettings.isEmpty())
        open(m_missingSettings);
}

void StartNotice::eventRecorded(const HistoryEvent &event)
{
    // Only failures count, and only until the database notice has been shown.
    if (event.kind != EventKind::Failure || m_databaseShown)
        return;
    // Only before any monitor has answered: a server lost later is the
    // history's and the tray's to tell.
    const MetricsSnapshot &metrics = m_window.recorder.metrics();
    for (const MonitorMetrics &m : metrics.monitors) {
        if (m.lastSuccess.isValid())
            return;
    }
    // Without a data module or a recorded failure text nothing is shown, and m_databaseShown stays
    // false, so a later failure may still show it.
    const QString reason = mydm ? mydm->SQLConn->lastFailure() : QString();
    if (reason.isEmpty())
        return;
    m_databaseShown = true;
    // Names the settings file when it exists, otherwise says where it was expected.
    const QString file = QFileInfo::exists(m_settingsPath)
                             ? tr("The connection settings are in %1: check Driver and Database there.")
                                   .arg(QDir::toNativeSeparators(m_settingsPath))
                             : tr("There is no connection settings file at %1.")
                                   .arg(QDir::toNativeSeparators(m_settingsPath));
    open(tr("The monitor cannot read the laboratory's database: %1\n\n%2 Then test the desk with: "
            "hvi-lab-monitor --check")
             .arg(reason, file));
}

void StartNotice::open(const QString &text)
{
    if (m_box) {
        m_box->setText(m_box->text() + QStringLiteral("\n\n") + text);
        return;
    }
    m_box = new QMessageBox(QMessageBox::Information, applicationTitle(), text, QMessageBox::Ok, &m_window);
    m_box->setObjectName(QStringLiteral("startNoticeBox"));
    m_box->setWindowModality(Qt::NonModal);
    // Deleted on close, so closing the box releases it.
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_box->show();
}

} // namespace hvi
