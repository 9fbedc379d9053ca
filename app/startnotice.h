#pragma once
// Why the monitors show nothing, said in the window. Started from a menu,
// the Start menu or at logon, the program has no terminal for the hints of
// standard error: without a settings file, or when the laboratory's
// database cannot be read before any monitor has answered, a box opens once
// beside the window (not modal: the monitors go on), naming the settings
// file and what to do. A settings file that is refused already has its
// error box.

#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;

namespace hvi {

struct HistoryEvent;
class TfrmMain;

class StartNotice : public QObject
{
    Q_OBJECT
public:
    // missingSettings: the text for a missing settings file (empty when the
    // file exists); settingsPath names the file in the database's text.
    StartNotice(TfrmMain &window, QString missingSettings, QString settingsPath, QObject *parent = nullptr);

    // The box while it is open, else null.
    [[nodiscard]] QMessageBox *box() const;

public Q_SLOTS:
    // Opens the box for a missing settings file (once the window shows).
    void showStartProblems();

private:
    void eventRecorded(const hvi::HistoryEvent &event);
    void open(const QString &text);

    TfrmMain &m_window;
    QString m_missingSettings;
    QString m_settingsPath;
    bool m_databaseShown = false;
    QPointer<QMessageBox> m_box;
};

} // namespace hvi
