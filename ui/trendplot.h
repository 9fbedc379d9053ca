#pragma once
// The trend plot: one quantity (or a few of one unit, such as the pool's
// processes and sessions) against time, painted with QPainter from the
// columns the database thread reduced (trendseries.h), with the tolerance
// band where the table defines it, readings out of tolerance in red, and
// marks on the time axis (the alarm episodes). Its geometry is TrendScale's;
// this widget only paints and answers the mouse.

#include "trendscale.h"
#include "trendseries.h"

#include <QColor>
#include <QWidget>

namespace hvi {

struct PlotLine
{
    QString name;
    QColor color;
    TrendReducer data;
};

// A stretch of time marked under the plot, such as an alarm episode.
struct PlotMark
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QString label;
};

class TrendPlot : public QWidget
{
    Q_OBJECT
public:
    explicit TrendPlot(QWidget *parent = nullptr);

    // The quantity's caption and unit, drawn at the top left ("°C", "%").
    void setTitle(const QString &title, const QString &unit);
    // The lines (all over the same range); the first one's band is drawn.
    void setLines(const QList<PlotLine> &lines, bool drawBand);
    void setMarks(const QList<PlotMark> &marks);
    void setTimeZone(const QTimeZone &zone);
    // The text shown while nothing is plotted ("Loading…", a failure).
    void setMessage(const QString &message);

    // The columns to reduce to for the current width.
    [[nodiscard]] int columnsWanted() const;
    // The scale as the next paint uses it.
    [[nodiscard]] TrendScale scale() const;
    // The hover text at x: the column's time, and each line's value there
    // (min–max where the column holds several readings); empty outside the
    // plot or where no line has a reading.
    [[nodiscard]] QString hoverText(double x) const;
    [[nodiscard]] const QList<PlotLine> &lines() const { return m_lines; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    void hovered(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    [[nodiscard]] QRectF plotRect() const;
    [[nodiscard]] ValueAxis valueAxis() const;

    QString m_title;
    QString m_unit;
    QString m_message;
    QList<PlotLine> m_lines;
    QList<PlotMark> m_marks;
    bool m_band = false;
    QTimeZone m_zone;
    double m_hoverX = -1;
};

} // namespace hvi
