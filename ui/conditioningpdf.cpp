/*
 * Turns per-sensor conditioning records and trends into an A4 PDF. readReportPages gathers each
 * record with its trend, reduced to as many columns as the plot is wide. writeConditioningPdf sets
 * up the writer and hands each sensor to writeSensor on a page of its own. PageWriter keeps a
 * running vertical position and starts a fresh page when a block would not fit; all drawing goes
 * through it in order. Plots are off-screen TrendPlot widgets rendered into the painter and scaled
 * to the page width, and failures come back as translated text.
 */
#include "conditioningpdf.h"

#include "outputfile.h"
#include "trendplot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace hvi {

namespace {

// Plot columns of a page's width.
constexpr int plotColumns = 1000;

QString number(double value, int decimals)
{
    // Where recordNumber gives no text, the cell shows an en dash instead of staying blank.
    const QString text = recordNumber(value, decimals);
    return text.isEmpty() ? QStringLiteral("–") : text;
}

QString share(const QuantityDay &q)
{
    // The share is a fraction: 0.9875 prints as 98.8%. A non-finite share prints a dash.
    const double s = q.shareInTolerance();
    return std::isfinite(s) ? QString::number(s * 100.0, 'f', 1) + QLatin1Char('%') : QStringLiteral("–");
}

// Draws from the top of a page down, starting a new page where one is full.
class PageWriter
{
public:
    PageWriter(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_painter(painter)
    {
        // The writer's width and height are read once; all drawing happens at the same page size.
        m_width = writer.width();
        m_height = writer.height();
    }

    [[nodiscard]] int width() const { return m_width; }

    // Room for height more units, else a new page.
    void need(int height)
    {
        // A block taller than a whole page is still drawn at the top of a page (m_y is 0 there),
        // so need never starts an empty page.
        if (m_y + height > m_height && m_y > 0)
            newPage();
    }
    void newPage()
    {
        m_writer.newPage();
        m_y = 0;
    }
    void text(const QString &text, int pointSize, bool bold = false)
    {
        QFont font = m_painter.font();
        font.setPointSize(pointSize);
        font.setBold(bold);
        m_painter.setFont(font);
        // The line is as tall as its font, so need is asked only after the font is set.
        const int height = m_painter.fontMetrics().height();
        need(height);
        m_painter.drawText(QRect(0, m_y, m_width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_y += height;
    }
    // A row of cells, each a share of the width.
    void row(const QStringList &cells, const QList<double> &widths, bool bold = false)
    {
        QFont font = m_painter.font();
        font.setPointSize(8);
        font.setBold(bold);
        m_painter.setFont(font);
        // Rows are a quarter taller than the font for padding, and the cell text is inset 4 units
        // on each side.
        const int height = m_painter.fontMetrics().height() * 5 / 4;
        need(height);
        double x = 0;
        // Only as many cells are drawn as both lists have; extra cells or widths are ignored.
        for (qsizetype i = 0; i < cells.size() && i < widths.size(); ++i) {
            const QRectF cell(x, m_y, widths.at(i) * m_width, height);
            m_painter.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, cells.at(i));
            x += widths.at(i) * m_width;
        }
        // A light rule goes under each row, and the pen returns to black for the text that
        // follows.
        m_painter.setPen(QColor(200, 200, 200));
        m_painter.drawLine(0, m_y + height, m_width, m_y + height);
        m_painter.setPen(Qt::black);
        m_y += height;
    }
    void plot(TrendPlot &plot, int height)
    {
        need(height);
        // The widget paints in its own pixels; scaled to the page's width.
        const double scale = double(m_width) / plot.width();
        // save and restore keep the translation and scale away from later text and rows.
        m_painter.save();
        m_painter.translate(0, m_y);
        m_painter.scale(scale, scale);
        plot.render(&m_painter, QPoint(), QRegion(), QWidget::DrawChildren);
        m_painter.restore();
        m_y += height;
    }
    // Only moves down; a gap at the foot of a page is absorbed by the next need.
    void space(int height) { m_y += height; }

private:
    QPdfWriter &m_writer;
    QPainter &m_painter;
    int m_width = 0;
    int m_height = 0;
    int m_y = 0;
};

void writeSensor(PageWriter &page, const SensorReportPage &sensor, qint64 fromMs, qint64 toMs,
                 const QTimeZone &zone)
{
    // Times are shown in the report's zone, not the machine's.
    const auto time = [&zone](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    page.text(QCoreApplication::translate("hvi::ConditioningPdf", "Conditioning record — sensor %1").arg(sensor.record.sensor), 14, true);
    page.text(QCoreApplication::translate("hvi::ConditioningPdf", "%1 to %2 (%3), readings: %4")
                  .arg(time(fromMs), time(toMs), QString::fromUtf8(zone.id()))
                  .arg(sensor.record.rows),
              9);
    // The line about unreadable times appears only when there are such rows.
    if (sensor.record.untimed > 0)
        page.text(QCoreApplication::translate("hvi::ConditioningPdf",
                                              "Rows whose time cannot be read (in no day): %1")
                      .arg(sensor.record.untimed),
                  9);
    // Gaps are fractions of the page width (about 1063 / 80 = 13 units), so they follow the
    // resolution.
    page.space(page.width() / 80);

    // Plots drawn at a widget's size, then scaled to the page.
    const QSize plotSize(plotColumns, 260);
    // Keeps the widget's 1000 : 260 shape on the page: 1063 × 260 / 1000 = 276.
    const int plotHeight = page.width() * plotSize.height() / plotSize.width();
    const struct
    {
        QString title;
        QString unit;
        QColor color;
        // A reference into the sensor's trend, which outlives this short array.
        const TrendReducer &data;
    } quantities[] = {{QCoreApplication::translate("hvi::ConditioningPdf", "Temperature"), QStringLiteral("°C"), QColor(30, 90, 200), sensor.trend.temperature},
                      {QCoreApplication::translate("hvi::ConditioningPdf", "Humidity"), QStringLiteral("%"), QColor(20, 140, 150), sensor.trend.moisture}};
    for (const auto &q : quantities) {
        TrendPlot plot;
        // The plot can be sized and rendered without a window appearing on screen.
        plot.setAttribute(Qt::WA_DontShowOnScreen);
        plot.resize(plotSize);
        plot.setTimeZone(zone);
        plot.setTitle(q.title, q.unit);
        plot.setLines({{QString(), q.color, q.data}}, true);
        page.plot(plot, plotHeight);
    }
    page.space(page.width() / 60);

    // The ten shares add up to 1.0, one per header cell.
    const QList<double> widths{0.12, 0.09, 0.09, 0.09, 0.11, 0.09, 0.09, 0.09, 0.11, 0.12};
    page.row({QCoreApplication::translate("hvi::ConditioningPdf", "Day"), QCoreApplication::translate("hvi::ConditioningPdf", "T min"), QCoreApplication::translate("hvi::ConditioningPdf", "T max"), QCoreApplication::translate("hvi::ConditioningPdf", "T mean"), QCoreApplication::translate("hvi::ConditioningPdf", "T in tol."), QCoreApplication::translate("hvi::ConditioningPdf", "RH min"), QCoreApplication::translate("hvi::ConditioningPdf", "RH max"),
              QCoreApplication::translate("hvi::ConditioningPdf", "RH mean"), QCoreApplication::translate("hvi::ConditioningPdf", "RH in tol."), QCoreApplication::translate("hvi::ConditioningPdf", "Readings")},
             widths, true);
    for (const ConditioningDay &day : sensor.record.days) {
        // The readings count takes the larger of the two quantities, nulls included. For example,
        // 288 temperature rows with 2 nulls against 287 humidity rows gives 290.
        page.row({day.date.toString(Qt::ISODate), number(day.temperature.min, 2), number(day.temperature.max, 2),
                  number(day.temperature.mean, 2), share(day.temperature), number(day.moisture.min, 2),
                  number(day.moisture.max, 2), number(day.moisture.mean, 2), share(day.moisture),
                  QString::number(std::max(day.temperature.readings + day.temperature.nulls,
                                           day.moisture.readings + day.moisture.nulls))},
                 widths);
    }
    page.space(page.width() / 60);
    // These five shares also add up to 1.0.
    const QList<double> outWidths{0.2, 0.25, 0.25, 0.15, 0.15};
    page.text(QCoreApplication::translate("hvi::ConditioningPdf", "Out of tolerance"), 11, true);
    page.row({QCoreApplication::translate("hvi::ConditioningPdf", "Quantity"), QCoreApplication::translate("hvi::ConditioningPdf", "Start"), QCoreApplication::translate("hvi::ConditioningPdf", "End"), QCoreApplication::translate("hvi::ConditioningPdf", "Extreme"), QCoreApplication::translate("hvi::ConditioningPdf", "Readings")}, outWidths, true);
    int stretches = 0;
    for (const ConditioningDay &day : sensor.record.days) {
        // Within each day, temperature stretches come before humidity ones; they are not merged by
        // time across the two quantities.
        for (const auto &[name, list] : {std::pair{QCoreApplication::translate("hvi::ConditioningPdf", "Temperature"), &day.temperatureOut},
                                         std::pair{QCoreApplication::translate("hvi::ConditioningPdf", "Humidity"), &day.moistureOut}}) {
            for (const OutOfTolerance &o : *list) {
                page.row({name, time(o.startMs), time(o.endMs), number(o.extreme, 2), QString::number(o.readings)},
                         outWidths);
                ++stretches;
            }
        }
    }
    // The count tells whether any stretch was drawn, so an empty table says so in words.
    if (stretches == 0)
        page.text(QCoreApplication::translate("hvi::ConditioningPdf", "None: every reading judged was within tolerance."), 9);
}

} // namespace

QList<SensorReportPage> readReportPages(TSQLConnection &connection, const QList<qint64> &sensors, qint64 fromMs,
                                        qint64 toMs, const QTimeZone &zone)
{
    QList<SensorReportPage> pages;
    // Each trend is read in plotColumns columns, the same width the plot is drawn at. What a query
    // raises passes through, and the pages read so far are lost with it.
    for (const SensorRecord &record : readConditioningRecords(connection, sensors, fromMs, toMs, zone))
        pages.append(
            SensorReportPage{record, readSensorTrend(connection, record.sensor, fromMs, toMs, plotColumns, zone)});
    return pages;
}

QString writeConditioningPdf(QIODevice *device, const QList<SensorReportPage> &pages, qint64 fromMs, qint64 toMs,
                             const QTimeZone &zone)
{
    QPdfWriter writer(device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // At 150 units per inch, A4 less two 15 mm margins is 180 mm, about 1063 units wide.
    writer.setResolution(150);
    writer.setTitle(QCoreApplication::translate("hvi::ConditioningPdf", "Conditioning record"));
    writer.setCreator(QStringLiteral("HVI Lab Monitor"));
    QPainter painter;
    // If the painter cannot begin, nothing is drawn and the reason is returned.
    if (!painter.begin(&writer))
        return QCoreApplication::translate("hvi::ConditioningPdf", "The PDF cannot be started.");
    PageWriter page(writer, painter);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Each sensor after the first starts a new page; the first uses the page the writer opens
        // with.
        if (i > 0)
            page.newPage();
        writeSensor(page, pages.at(i), fromMs, toMs, zone);
    }
    // An empty list still gives a one-page PDF that says so.
    if (pages.isEmpty())
        page.text(QCoreApplication::translate("hvi::ConditioningPdf", "No sensor to report."), 11);
    // end finishes the document, and its failure is reported separately from a failed start.
    if (!painter.end())
        return QCoreApplication::translate("hvi::ConditioningPdf", "The PDF cannot be finished.");
    return QString();
}

QString writeConditioningPdf(const QString &path, const QList<SensorReportPage> &pages, qint64 fromMs, qint64 toMs,
                             const QTimeZone &zone)
{
    // The device overload does the writing; its text is what this returns.
    return writeOutput(path, [&](QIODevice &device) { return writeConditioningPdf(&device, pages, fromMs, toMs, zone); });
}

} // namespace hvi
