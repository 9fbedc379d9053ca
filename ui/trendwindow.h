#pragma once
// The trend window: a sensor's temperature and humidity over 24 hours, 7 or
// 30 days or a chosen range, read from the laboratory on the long reads'
// lane (sqlobjects.h, trendqueries.h), so that the monitors keep ticking
// while a month of readings is read, and drawn by two TrendPlots. Made only
// when it is first opened. A failure to read shows in its status line, never
// in a box; a load asked for while another database call waits, or while the
// window's own read does, runs after it.

#include <QList>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <utility>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace hvi {

class TSQLConnection;
class TrendPlot;

class TrendWindow : public QWidget
{
    Q_OBJECT
public:
    // connection: the laboratory's (the data module's); the window does not
    // own it. The window reads through it when it is on the long reads'
    // lane, else through one of its own there with the same settings.
    explicit TrendWindow(TSQLConnection *connection, QWidget *parent = nullptr);

    QComboBox *cbTrendSource;
    QComboBox *cbTrendPeriod;
    QDateTimeEdit *dteTrendFrom;
    QDateTimeEdit *dteTrendTo;
    QPushButton *btnTrendRefresh;
    QPushButton *btnTrendReport;
    QLabel *lblTrendStatus;
    TrendPlot *plotTemperature;
    TrendPlot *plotMoisture;

    // Sources of the list besides the sensors: the counts kept in the
    // history (countsamples.h).
    static constexpr qint64 poolSource = -1;
    static constexpr qint64 pendingSource = -2;

    // The history file the counts are read from (the desk's).
    void setHistoryPath(const QString &path) { m_historyPath = path; }
    // The zone of the axis and of the lab's times (the desk's by default).
    void setTimeZone(const QTimeZone &zone);
    // Chooses a sensor (added to the list when missing; or poolSource,
    // pendingSource) and a period in
    // seconds ending now; 0 for the chosen range of the two fields.
    void setSource(qint64 sensor, qint64 periodSeconds);
    // What "now" is (tests; else the clock).
    void setNow(qint64 ms) { m_nowMs = ms; }

    // Milliseconds the last load took from the data's arrival to the plots'
    // being ready to paint (the benchmark's figure).
    [[nodiscard]] qint64 lastPlotMs() const { return m_plotMs; }

public Q_SLOTS:
    // Reads the chosen sensor over the chosen range again.
    void refresh();
    // Fills the sensor list from the table (the watched ones first).
    void loadSensors();
    // Asks where to save the conditioning record of the shown sensor and
    // range, then writes it (writeReport).
    void report();

public:
    // Writes the conditioning record of the shown sensor over the shown
    // range to path: PDF with the plots where the name ends in .pdf, else
    // CSV. Returns an empty text, or why it failed (also in the status).
    QString writeReport(const QString &path);

Q_SIGNALS:
    // A load has ended (plotted, or failed: the status says which).
    void loaded();

private:
    // Runs fn now, or once the waits under way have ended: another call's
    // (whenNotWaiting) or the window's own read, which its lane takes one
    // at a time. key: as for whenNotWaiting.
    void whenFree(const QString &key, std::function<void()> fn);
    // Marks the window's read under way for as long as it lives.
    class ReadUnderWay;
    friend class ReadUnderWay;
    // The connection the readings are read through (see the constructor).
    [[nodiscard]] TSQLConnection &reads();
    void load();
    // The counts of source over [from, to) from the history.
    void loadCounts(qint64 source, qint64 from, qint64 to, int columns);
    void periodChanged();
    [[nodiscard]] qint64 now() const;

    TSQLConnection *m_connection;
    TSQLConnection *m_reads = nullptr;
    bool m_reading = false;
    QList<std::pair<QString, std::function<void()>>> m_afterRead;
    QString m_historyPath;
    QTimeZone m_zone;
    qint64 m_nowMs = -1;
    qint64 m_plotMs = 0;
    // The range of the last load.
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
};

} // namespace hvi
