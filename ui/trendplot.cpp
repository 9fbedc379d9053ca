/*
 * Draws value-over-time lines, each already reduced into columns by a TrendReducer, inside fixed
 * margins for title and axes. scale builds a TrendScale from the plot rectangle, the first line's
 * time range and a value axis fitted to every column's minimum and maximum (and the band when
 * shown); painting and the hover text both map through it. paintEvent draws title, grid and
 * labels, then the episode marks, the band, the lines with out-of-tolerance readings in red, a
 * legend and the hover cursor, in that order. Mouse movement stores the hover position, shows a
 * tooltip and emits hovered.
 */
#include "trendplot.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hvi {

namespace {

// Pixel margins around the plot area: the left holds value labels, the top the title and legend,
// the bottom the time labels.
constexpr double leftMargin = 56;
constexpr double rightMargin = 12;
constexpr double topMargin = 22;
constexpr double bottomMargin = 30;
const QColor outColor(220, 30, 30);
// Low alpha, so the band fill lies under the lines without hiding them.
const QColor bandColor(60, 170, 90, 40);
const QColor bandEdgeColor(60, 170, 90, 160);
const QColor markColor(230, 120, 20, 110);

// A column is drawn from its first to its last time; the line breaks where
// more than this many columns in a row hold no reading (a gap in the data,
// not a reading every few columns).
constexpr int gapColumns = 3;

// Fixed-point: 21.456 with one decimal gives "21.5".
QString valueText(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

TrendPlot::TrendPlot(QWidget *parent) : QWidget(parent), m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("TrendPlot"));
    setMouseTracking(true);
    // paintEvent fills the whole widget with the base colour first, so no background erase is
    // needed.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::setTitle(const QString &title, const QString &unit)
{
    m_title = title;
    m_unit = unit;
    update();
}

void TrendPlot::setLines(const QList<PlotLine> &lines, bool drawBand)
{
    m_lines = lines;
    m_band = drawBand;
    // New lines clear the message, since a message hides the lines in paintEvent.
    m_message.clear();
    update();
}

void TrendPlot::setMarks(const QList<PlotMark> &marks)
{
    m_marks = marks;
    update();
}

void TrendPlot::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    update();
}

void TrendPlot::setMessage(const QString &message)
{
    m_message = message;
    update();
}

QSize TrendPlot::sizeHint() const
{
    return {720, 220};
}

QSize TrendPlot::minimumSizeHint() const
{
    return {240, 120};
}

QRectF TrendPlot::plotRect() const
{
    // Each side is kept at 10 pixels at least: a widget 60 wide gives 60 - 56 - 12 = -8, raised to
    // 10.
    return QRectF(leftMargin, topMargin, std::max(10.0, width() - leftMargin - rightMargin),
                  std::max(10.0, height() - topMargin - bottomMargin));
}

int TrendPlot::columnsWanted() const
{
    // One column per whole pixel of plot width, at least one.
    return std::max(1, int(plotRect().width()));
}

ValueAxis TrendPlot::valueAxis() const
{
    // NaN marks "nothing taken yet"; NaN readings are skipped by take.
    double low = qQNaN();
    double high = qQNaN();
    const auto take = [&low, &high](double v) {
        if (std::isnan(v))
            return;
        low = std::isnan(low) ? v : std::min(low, v);
        high = std::isnan(high) ? v : std::max(high, v);
    };
    for (const PlotLine &line : m_lines) {
        for (const TrendColumn &c : line.data.columns()) {
            take(c.min);
            take(c.max);
        }
    }
    // The band comes only from the first line, as it is drawn in paintEvent.
    if (m_band && !m_lines.isEmpty()) {
        for (const TrendColumn &c : m_lines.first().data.columns()) {
            take(c.upper);
            take(c.lower);
        }
    }
    // About one tick per 30 pixels of height, 2 to 8: a 220-pixel widget has a 168-pixel plot,
    // giving 5.
    return TrendScale::niceAxis(low, high, std::clamp(int(plotRect().height() / 30), 2, 8));
}

TrendScale TrendPlot::scale() const
{
    TrendScale s;
    s.setTimeZone(m_zone);
    s.setPlotRect(plotRect());
    if (!m_lines.isEmpty())
        s.setTimeRange(m_lines.first().data.fromMs(), m_lines.first().data.toMs());
    s.setValueAxis(valueAxis());
    return s;
}

QString TrendPlot::hoverText(double x) const
{
    if (m_lines.isEmpty())
        return {};
    const TrendScale s = scale();
    // A negative column means x lies outside the plot.
    if (s.columnAt(x) < 0)
        return {};
    // Every line has the same columns. The nearest one with a reading within
    // a few pixels answers, so that sparse readings can be hit.
    const TrendReducer &first = m_lines.first().data;
    const int at = first.columnOf(s.msAt(x));
    if (at < 0)
        return {};
    // reach is how many columns make about 3 pixels: at 0.5 pixel per column it is 6, at 1 pixel
    // 3, at wider columns 1.
    const double pixelsPerColumn = s.plotRect().width() / double(first.columns().size());
    const int reach = std::max(1, int(std::ceil(3.0 / pixelsPerColumn)));
    const auto holds = [this](int c) {
        for (const PlotLine &line : m_lines) {
            if (c >= 0 && c < line.data.columns().size() && !line.data.columns().at(c).empty())
                return true;
        }
        return false;
    };
    int c = -1;
    // Searches outward, left before right at each distance, so the nearer column wins and a tie
    // takes the earlier time.
    for (int d = 0; d <= reach && c < 0; ++d) {
        if (holds(at - d))
            c = at - d;
        else if (holds(at + d))
            c = at + d;
    }
    if (c < 0)
        return {};
    const int decimals = std::max(1, s.valueAxis().decimals());
    QStringList parts;
    // Start at the extremes; holds guarantees column c has a reading in some line, so both get
    // set.
    qint64 firstMs = std::numeric_limits<qint64>::max();
    qint64 lastMs = std::numeric_limits<qint64>::min();
    for (const PlotLine &line : m_lines) {
        const TrendColumn &col = line.data.columns().at(c);
        if (col.empty())
            continue;
        firstMs = std::min(firstMs, col.firstMs);
        lastMs = std::max(lastMs, col.lastMs);
        // One value, or "min–max" when the column held several.
        QString value = col.min == col.max ? valueText(col.min, decimals)
                                           : valueText(col.min, decimals) + QStringLiteral("–")
                                                 + valueText(col.max, decimals);
        if (!m_unit.isEmpty())
            value += QLatin1Char(' ') + m_unit;
        if (col.outCount > 0)
            value += QLatin1Char(' ') + tr("(out of tolerance: %1)").arg(col.outCount);
        parts.append(line.name.isEmpty() ? value : line.name + QStringLiteral(": ") + value);
    }
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QString time = QDateTime::fromMSecsSinceEpoch(firstMs, m_zone).toString(format);
    // The end time is added only when it differs, without its date.
    if (lastMs != firstMs)
        time += QStringLiteral("–") + QDateTime::fromMSecsSinceEpoch(lastMs, m_zone).toString(QStringLiteral("HH:mm:ss"));
    return time + QStringLiteral("  ") + parts.join(QStringLiteral("  "));
}

void TrendPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setRenderHint(QPainter::Antialiasing, false);
    const TrendScale s = scale();
    const QRectF area = s.plotRect();
    const QColor text = palette().text().color();
    QColor grid = text;
    grid.setAlpha(40);

    p.setPen(text);
    QString title = m_title;
    if (!m_unit.isEmpty())
        title += QStringLiteral(" (") + m_unit + QLatin1Char(')');
    p.drawText(QRectF(area.left(), 0, area.width(), topMargin), Qt::AlignLeft | Qt::AlignVCenter, title);

    // Value axis: grid lines and labels.
    const ValueAxis &axis = s.valueAxis();
    for (const double v : axis.ticks()) {
        const double y = s.yOf(v);
        p.setPen(grid);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - 10, leftMargin - 6, 20), Qt::AlignRight | Qt::AlignVCenter,
                   valueText(v, axis.decimals()));
    }
    // Time axis.
    for (const TimeTick &t : s.timeTicks(70)) {
        p.setPen(t.major ? text : grid);
        if (!t.major)
            p.setPen(grid);
        p.drawLine(QPointF(t.x, area.top()), QPointF(t.x, area.bottom()));
        p.setPen(text);
        // Major ticks get a bold label; the widget's font is restored after the loop.
        QFont f = p.font();
        f.setBold(t.major);
        p.setFont(f);
        p.drawText(QRectF(t.x - 40, area.bottom() + 4, 80, bottomMargin - 6), Qt::AlignHCenter | Qt::AlignTop, t.label);
    }
    p.setFont(font());
    p.setPen(text);
    p.drawRect(area);

    // With a message or no lines the frame and axes still show, but nothing is plotted.
    if (m_lines.isEmpty() || !m_message.isEmpty()) {
        p.drawText(area, Qt::AlignCenter, m_message.isEmpty() ? tr("No readings") : m_message);
        return;
    }
    // The frame grown by one pixel per side, so strokes on its edge are kept while the rest stays
    // inside; the legend turns clipping off.
    p.setClipRect(area.adjusted(-1, -1, 1, 1));

    // The alarm episodes under the plot.
    for (const PlotMark &m : m_marks) {
        // Clamped to the plot; a mark wholly outside has x2 below x1 and is skipped, others are at
        // least 2 pixels wide in a 6-pixel strip on the bottom.
        const double x1 = std::max(area.left(), s.xOf(m.fromMs));
        const double x2 = std::min(area.right(), s.xOf(m.toMs));
        if (x2 >= x1)
            p.fillRect(QRectF(x1, area.bottom() - 6, std::max(2.0, x2 - x1), 6), markColor);
    }

    const auto columnLeft = [&s](const TrendReducer &r, int c) { return s.xOf(r.columnStart(c)); };
    const auto columnRight = [&s](const TrendReducer &r, int c) {
        // The last column has no next start, so it ends at the reducer's end time.
        return c + 1 < r.columns().size() ? s.xOf(r.columnStart(c + 1)) : s.xOf(r.toMs());
    };

    // The band where the table defines it.
    if (m_band) {
        const TrendReducer &r = m_lines.first().data;
        const TrendBand band = carriedBand(r.columns());
        for (int c = 0; c < r.columns().size(); ++c) {
            const double up = band.upper[c];
            const double low = band.lower[c];
            const double x1 = columnLeft(r, c);
            const double x2 = columnRight(r, c);
            // Filled only where both bounds are known; each known bound still gets its edge line.
            if (!std::isnan(up) && !std::isnan(low))
                p.fillRect(QRectF(QPointF(x1, s.yOf(up)), QPointF(x2, s.yOf(low))), bandColor);
            p.setPen(QPen(bandEdgeColor, 1));
            if (!std::isnan(up))
                p.drawLine(QPointF(x1, s.yOf(up)), QPointF(x2, s.yOf(up)));
            if (!std::isnan(low))
                p.drawLine(QPointF(x1, s.yOf(low)), QPointF(x2, s.yOf(low)));
        }
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    for (const PlotLine &line : m_lines) {
        const TrendReducer &r = line.data;
        QPainterPath path;
        int previous = -1;
        for (int c = 0; c < r.columns().size(); ++c) {
            const TrendColumn &col = r.columns().at(c);
            if (col.empty())
                continue;
            // Each column is plotted at its horizontal centre.
            const double x = (columnLeft(r, c) + columnRight(r, c)) / 2;
            // With previous 10 and gapColumns 3, column 14 (three empty between) joins the line
            // and column 15 starts a new stretch.
            if (previous < 0 || c - previous > gapColumns + 1)
                path.moveTo(x, s.yOf(col.first));
            else
                path.lineTo(x, s.yOf(col.first));
            // A column with several values gets a vertical stroke from min to max, then the pen
            // moves to its last value, so the line enters at first and leaves at last.
            if (col.min != col.max) {
                path.moveTo(x, s.yOf(col.min));
                path.lineTo(x, s.yOf(col.max));
                path.moveTo(x, s.yOf(col.last));
            }
            previous = c;
        }
        p.setPen(QPen(line.color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);

        // Readings out of tolerance, red over the line.
        p.setPen(QPen(outColor, 2));
        p.setBrush(outColor);
        // A stroke from outMin to outMax with a dot at each end, or a single dot when they are
        // equal.
        for (int c = 0; c < r.columns().size(); ++c) {
            const TrendColumn &col = r.columns().at(c);
            if (col.outCount == 0)
                continue;
            const double x = (columnLeft(r, c) + columnRight(r, c)) / 2;
            if (col.outMin != col.outMax)
                p.drawLine(QPointF(x, s.yOf(col.outMin)), QPointF(x, s.yOf(col.outMax)));
            p.drawEllipse(QPointF(x, s.yOf(col.outMax)), 2.5, 2.5);
            if (col.outMin != col.outMax)
                p.drawEllipse(QPointF(x, s.yOf(col.outMin)), 2.5, 2.5);
        }
    }

    // The legend where there are several lines, above the plot: outside
    // the clip of the lines.
    p.setClipping(false);
    if (m_lines.size() > 1) {
        double x = area.right() - 8;
        // Walked from the last line backwards while x moves left, so entries read in list order
        // and end 8 pixels inside the plot's right edge; each is a 14-pixel swatch, a gap and the
        // name.
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
            const double w = p.fontMetrics().horizontalAdvance(it->name) + 24;
            x -= w;
            p.setPen(QPen(it->color, 2));
            p.drawLine(QPointF(x, topMargin / 2), QPointF(x + 14, topMargin / 2));
            p.setPen(text);
            p.drawText(QRectF(x + 18, 0, w - 18, topMargin), Qt::AlignLeft | Qt::AlignVCenter, it->name);
        }
    }

    // The -1 set on leaving lies left of the area and hides the cursor line.
    if (m_hoverX >= area.left() && m_hoverX <= area.right()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(text, 1, Qt::DotLine));
        p.drawLine(QPointF(m_hoverX, area.top()), QPointF(m_hoverX, area.bottom()));
    }
}

void TrendPlot::mouseMoveEvent(QMouseEvent *event)
{
    m_hoverX = event->position().x();
    const QString text = hoverText(m_hoverX);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    // Emitted even when empty, so listeners clear their text.
    Q_EMIT hovered(text);
    update();
}

void TrendPlot::leaveEvent(QEvent *)
{
    m_hoverX = -1;
    Q_EMIT hovered(QString());
    update();
}

} // namespace hvi
