/*
 * A top-level window that reads one source over a period into two TrendPlots and writes a
 * conditioning record for the chosen sensor. A source id of zero or more is a sensor, read through
 * the long-reads connection into the temperature and humidity plots; a negative id is a count
 * source, read from the history file into the first plot alone. Every read goes through whenFree.
 * While a read is under way, which ReadUnderWay marks in m_reading, further requests are queued by
 * key and replayed from the event loop afterwards. load records the range it read in m_fromMs and
 * m_toMs, which writeReport reuses.
 */
#include "trendwindow.h"

#include "conditioningpdf.h"
#include "conditioningreport.h"
#include "countsamples.h"
#include "errors.h"
#include "outputfile.h"
#include "sqlobjects.h"
#include "trendplot.h"
#include "trendqueries.h"
#include "waiting.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace hvi {

// Scope guard for a read: it sets m_reading for its lifetime so whenFree queues instead of
// starting another read. It holds the window by QPointer, so a window deleted during the read is
// not touched by the destructor.
class TrendWindow::ReadUnderWay
{
public:
    explicit ReadUnderWay(TrendWindow *window) : m_window(window) { m_window->m_reading = true; }
    ~ReadUnderWay()
    {
        if (!m_window)
            return;
        m_window->m_reading = false;
        if (m_window->m_afterRead.isEmpty())
            return;
        // From the event loop, once the handler that read has returned.
        QTimer::singleShot(0, m_window, [window = m_window] {
            // std::exchange empties the queue before replaying it. Each entry goes back through
            // whenFree, so if another read has begun by then, the entry is queued again rather
            // than run.
            for (auto &[key, fn] : std::exchange(window->m_afterRead, {}))
                window->whenFree(key, std::move(fn));
        });
    }
    ReadUnderWay(const ReadUnderWay &) = delete;
    ReadUnderWay &operator=(const ReadUnderWay &) = delete;

private:
    QPointer<TrendWindow> m_window;
};

TrendWindow::TrendWindow(TSQLConnection *connection, QWidget *parent)
    : QWidget(parent, Qt::Window), m_connection(connection), m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(tr("Trends"));

    cbTrendSource = new QComboBox(this);
    cbTrendSource->setObjectName(QStringLiteral("cbTrendSource"));
    for (const qint64 id : watchedSensorList())
        cbTrendSource->addItem(tr("Sensor %1 (watched)").arg(id), id);
    cbTrendSource->addItem(tr("Pool: processes and sessions"), poolSource);
    cbTrendSource->addItem(tr("Pending checks"), pendingSource);

    cbTrendPeriod = new QComboBox(this);
    cbTrendPeriod->setObjectName(QStringLiteral("cbTrendPeriod"));
    // The item data is the period in seconds; 0 marks the chosen range, which load takes from the
    // two date fields.
    cbTrendPeriod->addItem(tr("Last 24 hours"), qint64(86400));
    cbTrendPeriod->addItem(tr("Last 7 days"), qint64(7 * 86400));
    cbTrendPeriod->addItem(tr("Last 30 days"), qint64(30 * 86400));
    cbTrendPeriod->addItem(tr("Chosen range"), qint64(0));

    const QDateTime end = QDateTime::currentDateTime();
    // The fields start at the last day and stay disabled until periodChanged sees the chosen
    // range.
    dteTrendFrom = new QDateTimeEdit(end.addDays(-1), this);
    dteTrendFrom->setObjectName(QStringLiteral("dteTrendFrom"));
    dteTrendTo = new QDateTimeEdit(end, this);
    dteTrendTo->setObjectName(QStringLiteral("dteTrendTo"));
    for (QDateTimeEdit *edit : {dteTrendFrom, dteTrendTo}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }

    btnTrendRefresh = new QPushButton(tr("Refresh"), this);
    btnTrendRefresh->setObjectName(QStringLiteral("btnTrendRefresh"));
    btnTrendReport = new QPushButton(tr("Report…"), this);
    btnTrendReport->setObjectName(QStringLiteral("btnTrendReport"));

    plotTemperature = new TrendPlot(this);
    plotTemperature->setObjectName(QStringLiteral("plotTemperature"));
    plotTemperature->setTitle(tr("Temperature"), QStringLiteral("°C"));
    plotMoisture = new TrendPlot(this);
    plotMoisture->setObjectName(QStringLiteral("plotMoisture"));
    plotMoisture->setTitle(tr("Humidity"), QStringLiteral("%"));

    lblTrendStatus = new QLabel(this);
    lblTrendStatus->setObjectName(QStringLiteral("lblTrendStatus"));

    auto *controls = new QHBoxLayout;
    controls->addWidget(cbTrendSource, 1);
    controls->addWidget(cbTrendPeriod);
    controls->addWidget(dteTrendFrom);
    controls->addWidget(dteTrendTo);
    controls->addWidget(btnTrendRefresh);
    controls->addWidget(btnTrendReport);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(plotTemperature, 1);
    layout->addWidget(plotMoisture, 1);
    layout->addWidget(lblTrendStatus);
    resize(900, 560);

    connect(cbTrendSource, &QComboBox::activated, this, &TrendWindow::refresh);
    connect(cbTrendPeriod, &QComboBox::activated, this, &TrendWindow::periodChanged);
    connect(btnTrendRefresh, &QPushButton::clicked, this, &TrendWindow::refresh);
    connect(btnTrendReport, &QPushButton::clicked, this, &TrendWindow::report);
    for (TrendPlot *plot : {plotTemperature, plotMoisture}) {
        // Empty hover text, outside a plot, leaves the last status in place instead of clearing
        // it.
        connect(plot, &TrendPlot::hovered, this, [this](const QString &text) {
            if (!text.isEmpty())
                lblTrendStatus->setText(text);
        });
    }
}

void TrendWindow::whenFree(const QString &key, std::function<void()> fn)
{
    // With no read under way, the call goes straight on to whenNotWaiting. During a read, only the
    // first request per key is queued, so repeated Refresh clicks during a read give a single load
    // afterwards.
    if (!m_reading) {
        whenNotWaiting(key, std::move(fn));
        return;
    }
    for (const auto &pending : std::as_const(m_afterRead)) {
        if (pending.first == key)
            return;
    }
    m_afterRead.append({key, std::move(fn)});
}

TSQLConnection &TrendWindow::reads()
{
    // A connection that already serves long reads is used as it is. Otherwise the window creates
    // and owns a second one on first use, and reconfigures it whenever its settings differ from
    // the main connection's.
    if (m_connection->lane() == DbLane::LongReads)
        return *m_connection;
    if (!m_reads) {
        m_reads = new TSQLConnection(this, DbLane::LongReads);
        m_reads->setObjectName(QStringLiteral("SQLConnReads"));
    }
    // The laboratory's settings as they are now (a test or the settings
    // file may have changed them).
    if (!(m_reads->settings() == m_connection->settings()))
        m_reads->configure(m_connection->settings());
    return *m_reads;
}

void TrendWindow::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    plotTemperature->setTimeZone(zone);
    plotMoisture->setTimeZone(zone);
}

void TrendWindow::setSource(qint64 sensor, qint64 periodSeconds)
{
    int index = cbTrendSource->findData(sensor);
    if (index < 0) {
        // An unknown sensor is appended as an unwatched item so that it can be selected.
        cbTrendSource->addItem(tr("Sensor %1").arg(sensor), sensor);
        index = cbTrendSource->count() - 1;
    }
    cbTrendSource->setCurrentIndex(index);
    // A period missing from the list falls back to the first item, 24 hours.
    cbTrendPeriod->setCurrentIndex(std::max(0, cbTrendPeriod->findData(periodSeconds)));
    // periodChanged sets the fields' state and calls refresh, so choosing a source also starts a
    // load.
    periodChanged();
}

qint64 TrendWindow::now() const
{
    // A non-negative m_nowMs fixes the present, so the range read does not depend on the clock.
    return m_nowMs >= 0 ? m_nowMs : QDateTime::currentMSecsSinceEpoch();
}

void TrendWindow::periodChanged()
{
    const bool chosen = cbTrendPeriod->currentData().toLongLong() == 0;
    dteTrendFrom->setEnabled(chosen);
    dteTrendTo->setEnabled(chosen);
    refresh();
}

void TrendWindow::refresh()
{
    lblTrendStatus->setText(tr("Reading…"));
    // The load waits for the database: asked for during another call's
    // wait, it runs once after it.
    whenFree(QStringLiteral("TrendWindow::refresh"), [window = QPointer<TrendWindow>(this)] {
        if (window)
            window->load();
    });
}

void TrendWindow::loadSensors()
{
    if (!m_connection)
        return;
    whenFree(QStringLiteral("TrendWindow::loadSensors"), [window = QPointer<TrendWindow>(this)] {
        if (!window)
            return;
        const ReadUnderWay reading(window);
        try {
            const QList<qint64> sensors = readSensors(window->reads());
            for (const qint64 id : sensors) {
                if (window->cbTrendSource->findData(id) < 0)
                    window->cbTrendSource->addItem(tr("Sensor %1").arg(id), id);
            }
        } catch (const QuitRequested &) {
        } catch (const Error &e) {
            window->lblTrendStatus->setText(tr("The sensors cannot be read: %1").arg(e.message()));
        }
    });
}

void TrendWindow::load()
{
    // With no current item there is nothing to load.
    if (cbTrendSource->currentIndex() < 0)
        return;
    const qint64 sensor = cbTrendSource->currentData().toLongLong();
    // The counts come from the history, the readings from the laboratory.
    if (!m_connection && sensor >= 0)
        return;
    const qint64 period = cbTrendPeriod->currentData().toLongLong();
    qint64 to = now();
    // For a fixed period the range ends now: 24 hours gives from = to - 86 400 000.
    qint64 from = to - period * 1000;
    if (period != 0) {
        // The fields show the range read, a start for choosing one.
        // The fields hold wall-clock times of the window's zone.
        const auto wall = [this](qint64 ms) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, m_zone);
            return QDateTime(at.date(), at.time());
        };
        dteTrendFrom->setDateTime(wall(from));
        dteTrendTo->setDateTime(wall(to));
    } else {
        // The chosen range reads the fields' wall times in the window's zone, not the system's.
        from = QDateTime(dteTrendFrom->date(), dteTrendFrom->time(), m_zone).toMSecsSinceEpoch();
        to = QDateTime(dteTrendTo->date(), dteTrendTo->time(), m_zone).toMSecsSinceEpoch();
        if (to <= from) {
            lblTrendStatus->setText(tr("The range ends before it starts."));
            // loaded is emitted even for a rejected range, so a listener sees every load end.
            Q_EMIT loaded();
            return;
        }
    }
    m_fromMs = from;
    m_toMs = to;
    // One column count serves both plots: the larger of the two.
    const int columns = std::max(plotTemperature->columnsWanted(), plotMoisture->columnsWanted());
    if (sensor < 0) {
        loadCounts(sensor, from, to, columns);
        Q_EMIT loaded();
        return;
    }
    plotTemperature->setTitle(tr("Temperature"), QStringLiteral("°C"));
    plotMoisture->setVisible(true);
    // The layout is applied now, so the moisture plot is shown again at its size before the
    // blocking read.
    layout()->activate();
    plotTemperature->setMessage(tr("Reading…"));
    plotMoisture->setMessage(tr("Reading…"));
    const QPointer<TrendWindow> alive(this);
    const ReadUnderWay reading(this);
    try {
        QElapsedTimer read;
        read.start();
        const SensorTrend trend = readSensorTrend(reads(), sensor, from, to, columns, m_zone);
        // alive is checked after the read and before any member is used, in case the window was
        // deleted during it.
        if (!alive)
            return;
        const qint64 readMs = read.elapsed();
        QElapsedTimer plot;
        plot.start();
        // Each plot gets one line with its tolerance band; only the read time is shown, while the
        // paint setup time goes to m_plotMs.
        plotTemperature->setLines({{QString(), QColor(30, 90, 200), trend.temperature}}, true);
        plotMoisture->setLines({{QString(), QColor(20, 140, 150), trend.moisture}}, true);
        m_plotMs = plot.elapsed();
        lblTrendStatus->setText(
            tr("Sensor %1 — readings: %2 — read in %3 ms").arg(sensor).arg(trend.rows).arg(readMs));
    } catch (const QuitRequested &) {
        // A quit request ends the load with no message and no loaded signal.
        return;
    } catch (const Error &e) {
        if (!alive)
            return;
        plotTemperature->setMessage(tr("Not read"));
        plotMoisture->setMessage(tr("Not read"));
        lblTrendStatus->setText(tr("The readings cannot be read: %1").arg(e.message()));
    }
    Q_EMIT loaded();
}

void TrendWindow::loadCounts(qint64 source, qint64 from, qint64 to, int columns)
{
    // A count holds from its sample until the next one: the value in force
    // at the start is drawn from there.
    struct Count
    {
        CountQuantity quantity;
        QString name;
        QColor color;
    };
    // The pool source draws two lines, processes and sessions; any other count source draws
    // pending checks.
    const QList<Count> counts = source == poolSource
                                    ? QList<Count>{{CountQuantity::Processes, tr("processes"), QColor(30, 90, 200)},
                                                   {CountQuantity::Sessions, tr("sessions"), QColor(200, 120, 20)}}
                                    : QList<Count>{{CountQuantity::PendingChecks, tr("pending checks"),
                                                    QColor(120, 60, 170)}};
    plotTemperature->setTitle(source == poolSource ? tr("Pool") : tr("Sampling"), QString());
    plotMoisture->setVisible(false);
    // The temperature plot takes the room now, not at the next layout pass.
    layout()->activate();
    QList<PlotLine> lines;
    qint64 samples = 0;
    for (const Count &count : counts) {
        QList<CountSample> kept;
        QString error;
        // A failed read of any quantity shows its error and stops before any line is handed to the
        // plot.
        if (!readCountSamples(m_historyPath, count.quantity, from, to, &kept, &error)) {
            plotTemperature->setMessage(tr("Not read"));
            lblTrendStatus->setText(error);
            return;
        }
        TrendReducer data(from, to, columns);
        for (const CountSample &s : std::as_const(kept)) {
            TrendSample sample;
            // A sample from before the range is moved to its start: a count taken five minutes
            // before from is drawn at from, as the value in force then.
            sample.ms = std::max(s.timeMs, from);
            sample.value = double(s.value);
            data.add(sample);
        }
        samples += kept.size();
        lines.append({count.name, count.color, data});
    }
    // No tolerance band for counts.
    plotTemperature->setLines(lines, false);
    lblTrendStatus->setText(tr("Samples kept in the history: %1").arg(samples));
}

void TrendWindow::report()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save the conditioning record"), QString(),
        tr("CSV for spreadsheets (*.csv);;PDF with the plots (*.pdf)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The write is queued like a load under its own key; writeReport shows its own error, so the
    // return value is dropped here.
    whenFree(QStringLiteral("TrendWindow::report"), [window = QPointer<TrendWindow>(this), path] {
        if (window)
            (void)window->writeReport(path);
    });
}

QString TrendWindow::writeReport(const QString &path)
{
    const qint64 sensor = cbTrendSource->currentData().toLongLong();
    // A report needs the laboratory connection, a sensor rather than a count source, and a range
    // already set by load.
    if (!m_connection || cbTrendSource->currentIndex() < 0 || m_toMs <= m_fromMs || sensor < 0) {
        const QString why = tr("Choose a sensor for its conditioning record.");
        lblTrendStatus->setText(why);
        return why;
    }
    // writeReport can be called directly, not only through whenFree, so it checks for a read under
    // way itself instead of nesting one.
    if (m_reading) {
        const QString why = tr("A read is under way; write the report once it has ended.");
        lblTrendStatus->setText(why);
        return why;
    }
    const ReadUnderWay reading(this);
    QString error;
    try {
        // The extension picks the format: ".pdf" in any letter case gives the pages with plots,
        // and anything else gives CSV bytes written through writeOutput.
        if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            error = writeConditioningPdf(path, readReportPages(reads(), {sensor}, m_fromMs, m_toMs, m_zone),
                                         m_fromMs, m_toMs, m_zone);
        } else {
            const QByteArray csv
                = conditioningCsv(readConditioningRecords(reads(), {sensor}, m_fromMs, m_toMs, m_zone), m_zone);
            error = writeOutput(path, csv);
        }
    } catch (const QuitRequested &) {
        // A quit request returns an empty string, the same as success, and leaves the status
        // unchanged.
        return QString();
    } catch (const Error &e) {
        error = e.message();
    }
    lblTrendStatus->setText(error.isEmpty() ? tr("Report written: %1").arg(path)
                                            : tr("The report cannot be written: %1").arg(error));
    return error;
}

} // namespace hvi
