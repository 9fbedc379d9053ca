#include "trendwindow.h"

#include "conditioningpdf.h"
#include "conditioningreport.h"
#include "errors.h"
#include "trendplot.h"
#include "trendqueries.h"
#include "waiting.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace hvi {

TrendWindow::TrendWindow(TSQLConnection *connection, QWidget *parent)
    : QWidget(parent, Qt::Window), m_connection(connection), m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(tr("Trends"));

    cbTrendSource = new QComboBox(this);
    cbTrendSource->setObjectName(QStringLiteral("cbTrendSource"));
    for (const qint64 id : watchedSensorList())
        cbTrendSource->addItem(tr("Sensor %1 (watched)").arg(id), id);

    cbTrendPeriod = new QComboBox(this);
    cbTrendPeriod->setObjectName(QStringLiteral("cbTrendPeriod"));
    cbTrendPeriod->addItem(tr("Last 24 hours"), qint64(86400));
    cbTrendPeriod->addItem(tr("Last 7 days"), qint64(7 * 86400));
    cbTrendPeriod->addItem(tr("Last 30 days"), qint64(30 * 86400));
    cbTrendPeriod->addItem(tr("Chosen range"), qint64(0));

    const QDateTime end = QDateTime::currentDateTime();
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
        connect(plot, &TrendPlot::hovered, this, [this](const QString &text) {
            if (!text.isEmpty())
                lblTrendStatus->setText(text);
        });
    }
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
        cbTrendSource->addItem(tr("Sensor %1").arg(sensor), sensor);
        index = cbTrendSource->count() - 1;
    }
    cbTrendSource->setCurrentIndex(index);
    cbTrendPeriod->setCurrentIndex(std::max(0, cbTrendPeriod->findData(periodSeconds)));
    periodChanged();
}

qint64 TrendWindow::now() const
{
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
    whenNotWaiting(QStringLiteral("TrendWindow::refresh"), [window = QPointer<TrendWindow>(this)] {
        if (window)
            window->load();
    });
}

void TrendWindow::loadSensors()
{
    if (!m_connection)
        return;
    whenNotWaiting(QStringLiteral("TrendWindow::loadSensors"), [window = QPointer<TrendWindow>(this)] {
        if (!window)
            return;
        try {
            const QList<qint64> sensors = readSensors(*window->m_connection);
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
    if (!m_connection || cbTrendSource->currentIndex() < 0)
        return;
    const qint64 sensor = cbTrendSource->currentData().toLongLong();
    const qint64 period = cbTrendPeriod->currentData().toLongLong();
    qint64 to = now();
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
        from = QDateTime(dteTrendFrom->date(), dteTrendFrom->time(), m_zone).toMSecsSinceEpoch();
        to = QDateTime(dteTrendTo->date(), dteTrendTo->time(), m_zone).toMSecsSinceEpoch();
        if (to <= from) {
            lblTrendStatus->setText(tr("The range ends before it starts."));
            Q_EMIT loaded();
            return;
        }
    }
    m_fromMs = from;
    m_toMs = to;
    const int columns = std::max(plotTemperature->columnsWanted(), plotMoisture->columnsWanted());
    plotTemperature->setMessage(tr("Reading…"));
    plotMoisture->setMessage(tr("Reading…"));
    try {
        QElapsedTimer read;
        read.start();
        const SensorTrend trend = readSensorTrend(*m_connection, sensor, from, to, columns, m_zone);
        const qint64 readMs = read.elapsed();
        QElapsedTimer plot;
        plot.start();
        plotTemperature->setLines({{QString(), QColor(30, 90, 200), trend.temperature}}, true);
        plotMoisture->setLines({{QString(), QColor(20, 140, 150), trend.moisture}}, true);
        m_plotMs = plot.elapsed();
        lblTrendStatus->setText(
            tr("Sensor %1 — readings: %2 — read in %3 ms").arg(sensor).arg(trend.rows).arg(readMs));
    } catch (const QuitRequested &) {
        return;
    } catch (const Error &e) {
        plotTemperature->setMessage(tr("Not read"));
        plotMoisture->setMessage(tr("Not read"));
        lblTrendStatus->setText(tr("The readings cannot be read: %1").arg(e.message()));
    }
    Q_EMIT loaded();
}

void TrendWindow::report()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save the conditioning record"), QString(),
        tr("CSV for spreadsheets (*.csv);;PDF with the plots (*.pdf)"));
    if (path.isEmpty())
        return;
    whenNotWaiting(QStringLiteral("TrendWindow::report"), [window = QPointer<TrendWindow>(this), path] {
        if (window)
            (void)window->writeReport(path);
    });
}

QString TrendWindow::writeReport(const QString &path)
{
    if (!m_connection || cbTrendSource->currentIndex() < 0 || m_toMs <= m_fromMs)
        return lblTrendStatus->text();
    const qint64 sensor = cbTrendSource->currentData().toLongLong();
    QString error;
    try {
        if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            error = writeConditioningPdf(path, readReportPages(*m_connection, {sensor}, m_fromMs, m_toMs, m_zone),
                                         m_fromMs, m_toMs, m_zone);
        } else {
            const QByteArray csv
                = conditioningCsv(readConditioningRecords(*m_connection, {sensor}, m_fromMs, m_toMs, m_zone), m_zone);
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
                error = file.errorString();
        }
    } catch (const QuitRequested &) {
        return QString();
    } catch (const Error &e) {
        error = e.message();
    }
    lblTrendStatus->setText(error.isEmpty() ? tr("Report written: %1").arg(path)
                                            : tr("The report cannot be written: %1").arg(error));
    return error;
}

} // namespace hvi
