#pragma once
// The trend plot's geometry, without a widget: where a time and a value fall
// in the plot's rectangle and back (for hovering), the time axis's ticks at
// round local times of the desk's time zone, and a value axis of round steps
// that holds the data and the tolerance band. The widget only paints what
// this class says.

#include <QList>
#include <QRectF>
#include <QString>
#include <QTimeZone>

namespace hvi {

struct TimeTick
{
    qint64 ms = 0;
    double x = 0.0;
    QString label;
    // At a local midnight: the label carries the date.
    bool major = false;
};

struct ValueAxis
{
    double low = 0.0;
    double high = 1.0;
    double step = 0.5;
    // The tick values, low to high.
    [[nodiscard]] QList<double> ticks() const;
    // Decimals that tell the ticks apart.
    [[nodiscard]] int decimals() const;
};

class TrendScale
{
public:
    TrendScale();

    // The range shown, [fromMs, toMs), in milliseconds since the epoch.
    void setTimeRange(qint64 fromMs, qint64 toMs);
    // The zone in which ticks fall on round times (the desk's by default).
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    void setPlotRect(const QRectF &rect) { m_rect = rect; }
    void setValueAxis(const ValueAxis &axis) { m_axis = axis; }

    [[nodiscard]] qint64 fromMs() const { return m_from; }
    [[nodiscard]] qint64 toMs() const { return m_to; }
    [[nodiscard]] const QRectF &plotRect() const { return m_rect; }
    [[nodiscard]] const ValueAxis &valueAxis() const { return m_axis; }
    // One reduction column per whole pixel of the plot's width.
    [[nodiscard]] int columns() const;

    [[nodiscard]] double xOf(qint64 ms) const;
    [[nodiscard]] qint64 msAt(double x) const;
    [[nodiscard]] double yOf(double value) const;
    [[nodiscard]] double valueAt(double y) const;
    // The reduction column under x, or -1 outside the plot.
    [[nodiscard]] int columnAt(double x) const;
    // The left edge of column c.
    [[nodiscard]] double columnX(int c) const;

    // Ticks at round local times, at least minSpacing pixels apart: minutes
    // and hours within a day (labelled "HH:mm", midnight "MM-dd"), else
    // whole days from local midnight ("MM-dd"). Local times that a
    // daylight-saving change skips have no tick; one that it repeats has one.
    [[nodiscard]] QList<TimeTick> timeTicks(double minSpacing = 60.0) const;
    // The tick step chosen for timeTicks, in seconds.
    [[nodiscard]] qint64 tickStepSeconds(double minSpacing = 60.0) const;

    // A value axis of round steps (1, 2 or 5 times a power of ten), at most
    // maxTicks ticks, that holds [low, high] with a little room. An empty
    // range (NaN) gives 0..1; a single value a step around it.
    [[nodiscard]] static ValueAxis niceAxis(double low, double high, int maxTicks = 6);

private:
    qint64 m_from = 0;
    qint64 m_to = 1;
    QTimeZone m_zone;
    QRectF m_rect{0, 0, 100, 100};
    ValueAxis m_axis;
};

} // namespace hvi
