#pragma once
// The monitor's only window. Every setting and reading lives as the text of
// one of its fields; the three switches start and stop the monitor timers.

#include "monitorguard.h"
#include "monitorrecorder.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTableView;

namespace hvi {

class LabeledEdit;
class ReadingsModel;
class VclTimer;

class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    // Creates every component in its initial state; FormCreate is run
    // separately by start-up (so that its failure reaches the error box).
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Components, in the order of the window's definition.
    QPushButton *Button1;
    QPushButton *Button2;
    VclTimer *TimerLJC;
    QGroupBox *GroupBox1;
    LabeledEdit *leCurPro;
    LabeledEdit *leMaxPro;
    LabeledEdit *leMaxSess;
    LabeledEdit *leCurSess;
    LabeledEdit *ledtLJCSX;
    LabeledEdit *ledtWsdPt;
    QCheckBox *CheckBox2;
    QGroupBox *GroupBox2;
    VclTimer *TimerWSD;
    QTableView *ListView1;
    VclTimer *TimerCJ;
    LabeledEdit *ledtAutoLotNum;
    QCheckBox *cbAutoLot;
    QCheckBox *CheckBox3;
    LabeledEdit *ledtWSDSX;
    LabeledEdit *ledtJCPT;
    LabeledEdit *ledtCJPT;
    LabeledEdit *ledtCJSX;

    ReadingsModel *readings() const { return m_readings; }

    // Per-monitor handling of ticks nested in the monitor's own boxes.
    MonitorGuard guardLJC;
    MonitorGuard guardCJ;
    MonitorGuard guardWSD;
    // What the handlers show, as history events and metrics.
    MonitorRecorder recorder;

public Q_SLOTS:
    // Each slot catches whatever its work raises and shows it in the default
    // error box, so no exception reaches the event loop.
    void Button2Click();
    void cbAutoLotClick();
    void FormCreate();
    void CheckBox2Click();
    void CheckBox3Click();
    void TimerLJCTimer();
    void ledtLJCSXChange();
    void ledtCJSXChange();
    void ledtWSDSXChange();
    // The text colour of a list row: red when a deviation text is not "0",
    // otherwise invalid (the list's own colour).
    QColor ListView1CustomDrawItem(int row);
    void TimerCJTimer();
    void TimerWSDTimer();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Closing the window ends the program (requestQuit), whatever is under
    // way: a call that hangs, an alarm, a queued tick.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildComponents();
    void connectEvents();

    ReadingsModel *m_readings;
};

// Set once at start-up.
extern TfrmMain *frmMain;

// The interval of a refresh field: its seconds times 1000. Raises
// ConvertError for a non-integer text and hvi::Error for a value that is
// negative or too large for the timer.
[[nodiscard]] quint32 refreshInterval(const QString &fieldText);

// Whether the pool monitor reads a maximum into a field holding fieldText:
// while it is empty or shows the -2 of a failed read. A maximum once read
// stays for the run.
[[nodiscard]] bool maximumNeedsReading(const QString &fieldText);

} // namespace hvi
