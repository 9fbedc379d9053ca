/*
 * Implements ReadingRow. set sorts each database value into a kind and keeps integers, whole
 * numbers, other numbers and date-times in a 64-bit payload per column; texts and values no kind
 * fits go into a shared, copy-on-write Extra array of QVariants. The readers (text, value,
 * isZeroText, shownDateTime) switch on the kind and rebuild the text or variant only when asked.
 * The comparison helpers skip making texts where both sides are payloads. A date-time is packed as
 * Julian day times msPerDay plus milliseconds since midnight, and floorDiv unpacks it.
 */
#include "readingrow.h"

#include "formats.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>

namespace hvi {

namespace {

constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
// Julian days whose date-time fits the payload: far beyond any reading.
constexpr qint64 maxJulianDay = 100'000'000'000LL;

// Below this a whole number's text has no fraction: numberText writes it
// as its digits, as QString::number does the integer.
constexpr double wholeNumberLimit = 1e15;

// Division rounding toward minus infinity, unlike C++'s truncation: floorDiv(-1, msPerDay) gives q
// = 0, and since the remainder is -1 with the signs differing it returns -1. So a packed time one
// millisecond before day 0 unpacks as day -1 at 23:59:59.999, never as a negative time.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A text that QString::number writes for some 64-bit integer.
bool plainInteger(const QString &text, qint64 *value)
{
    // A 64-bit integer's text has at most 20 characters ("-9223372036854775808"), so anything
    // longer is rejected before parsing.
    if (text.isEmpty() || text.size() > 20)
        return false;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // The round trip rejects texts that parse but would show differently once kept as an integer,
    // such as "007", which would come back as "7".
    if (!ok || QString::number(v) != text)
        return false;
    *value = v;
    return true;
}

} // namespace

void ReadingRow::setExtra(int column, Kind kind, const QVariant &value)
{
    // Extra is created on first use; otherwise detach gives this row its own copy, so a copied row
    // sharing the same Extra keeps its values.
    if (!m_extra)
        m_extra = new Extra;
    else
        m_extra.detach();
    m_extra->values[size_t(column)] = value;
    m_kinds[size_t(column)] = kind;
    m_values[size_t(column)].integer = 0;
}

void ReadingRow::set(int column, const QVariant &value)
{
    const auto c = size_t(column);
    // Text and Other are the last kinds, so this test catches both; the old QVariant is dropped
    // from Extra rather than kept alive behind a payload kind.
    if (m_extra && m_kinds[c] >= Kind::Text)
        setExtra(column, Kind::Null, QVariant());
    // A value that is not kept in the payload leaves it 0, so that rows
    // compare as plain bytes (sameValues).
    m_kinds[c] = Kind::Null;
    m_values[c].integer = 0;
    // The same test as VarToStr's.
    if (!value.isValid() || value.isNull())
        return;
    const auto keepInteger = [this, c](qint64 v) {
        m_values[c].integer = v;
        m_kinds[c] = Kind::Integer;
    };
    const auto keepNumber = [this, &keepInteger](size_t at, double v) {
        // A whole double below 1e15 is kept as an integer, so 3.0 and the integer 3 show "3" and
        // compare by payload alike; 21.5 stays a Number.
        if (std::fabs(v) < wholeNumberLimit && v == std::trunc(v)) {
            keepInteger(qint64(v)); // -0 too: both show "0"
        } else {
            m_values[at].number = v;
            m_kinds[at] = Kind::Number;
        }
    };
    const auto keepDateTime = [this, c, column, &value](QDate date, QTime time) {
        const qint64 day = date.toJulianDay();
        // Past ±1e11 days the product day × msPerDay (at most about 8.64e18) would no longer fit a
        // qint64, so such dates and invalid times are kept whole as Other.
        if (day > maxJulianDay || day < -maxJulianDay || !time.isValid()) {
            setExtra(column, Kind::Other, value);
            return;
        }
        m_values[c].integer = day * msPerDay + time.msecsSinceStartOfDay();
        m_kinds[c] = Kind::DateTime;
    };
    // The value is read in place (constData), not converted: a refresh
    // keeps a hundred thousand rows of six values.
    switch (value.typeId()) {
    case QMetaType::Double:
        keepNumber(c, *static_cast<const double *>(value.constData()));
        return;
    case QMetaType::Float:
        keepNumber(c, double(*static_cast<const float *>(value.constData())));
        return;
    case QMetaType::LongLong:
        keepInteger(*static_cast<const qlonglong *>(value.constData()));
        return;
    case QMetaType::Int:
        keepInteger(*static_cast<const int *>(value.constData()));
        return;
    case QMetaType::UInt:
        keepInteger(*static_cast<const uint *>(value.constData()));
        return;
    case QMetaType::ULongLong: {
        const qulonglong v = *static_cast<const qulonglong *>(value.constData());
        // Values above qint64's maximum would turn negative in the payload, so they are kept
        // whole.
        if (v <= qulonglong(std::numeric_limits<qint64>::max()))
            keepInteger(qint64(v));
        else
            setExtra(column, Kind::Other, value);
        return;
    }
    case QMetaType::QDateTime: {
        const QDateTime &dateTime = *static_cast<const QDateTime *>(value.constData());
        // An invalid date-time is left to VarToStrStrict to convert, as Other.
        if (dateTime.isValid())
            keepDateTime(dateTime.date(), dateTime.time());
        else
            setExtra(column, Kind::Other, value);
        return;
    }
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(value.constData());
        QDate date;
        QTime time;
        qint64 integer = 0;
        // A text that reads as an ISO date-time or as an integer's exact digits is kept as that
        // payload, since it shows the same text.
        if (isIsoDateTimeText(text, &date, &time))
            keepDateTime(date, time);
        else if (plainInteger(text, &integer))
            keepInteger(integer);
        else
            setExtra(column, Kind::Text, value);
        return;
    }
    default:
        setExtra(column, Kind::Other, value);
        return;
    }
}

void ReadingRow::setText(int column, const QString &text)
{
    setExtra(column, Kind::Text, text);
}

QString ReadingRow::text(int column) const
{
    const auto c = size_t(column);
    switch (m_kinds[c]) {
    case Kind::Null:
        return QString();
    case Kind::Integer:
        return QString::number(m_values[c].integer);
    case Kind::Number:
        return numberText(m_values[c].number);
    case Kind::DateTime: {
        // floorDiv keeps the remainder within 0 to msPerDay - 1, so the time built from it is
        // always valid, even for dates before Julian day 0.
        const qint64 day = floorDiv(m_values[c].integer, msPerDay);
        return dateTimeText(QDate::fromJulianDay(day),
                            QTime::fromMSecsSinceStartOfDay(int(m_values[c].integer - day * msPerDay)));
    }
    case Kind::Text:
        return m_extra->values[c].toString();
    case Kind::Other:
        return VarToStrStrict(m_extra->values[c]);
    }
    return QString();
}

bool ReadingRow::isZeroText(int column) const
{
    const auto c = size_t(column);
    switch (m_kinds[c]) {
    // Only an Integer, a Text or an Other value can show "0": Null shows the empty text, and a
    // date-time's text is never "0".
    case Kind::Integer:
        return m_values[c].integer == 0;
    case Kind::Number:
        return m_values[c].number == 0;
    case Kind::Null:
    case Kind::DateTime:
        return false;
    case Kind::Text:
    case Kind::Other:
        return text(column) == QLatin1String("0");
    }
    return false;
}

QVariant ReadingRow::value(int column) const
{
    const auto c = size_t(column);
    switch (m_kinds[c]) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        // Every Integer comes back as a qlonglong, whether the client gave an int, a uint, a whole
        // double or digits.
        return QVariant(qlonglong(m_values[c].integer));
    case Kind::Number:
        return QVariant(m_values[c].number);
    case Kind::DateTime: {
        const qint64 day = floorDiv(m_values[c].integer, msPerDay);
        return QVariant(QDateTime(QDate::fromJulianDay(day),
                                  QTime::fromMSecsSinceStartOfDay(int(m_values[c].integer - day * msPerDay))));
    }
    case Kind::Text:
    case Kind::Other:
        return m_extra->values[c];
    }
    return QVariant();
}

QDateTime ReadingRow::shownDateTime(int column) const
{
    const auto c = size_t(column);
    if (m_kinds[c] != Kind::DateTime)
        return {};
    const qint64 day = floorDiv(m_values[c].integer, msPerDay);
    // Dropping the milliseconds matches the text: 12:00:00.999 gives 12:00:00.
    const int seconds = int((m_values[c].integer - day * msPerDay) / 1000);
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(seconds * 1000));
}

int ReadingRow::compareShown(const ReadingRow &a, const ReadingRow &b, int column)
{
    const auto c = size_t(column);
    if (a.m_kinds[c] == Kind::DateTime && b.m_kinds[c] == Kind::DateTime) {
        // "yyyy-MM-dd[ HH:mm:ss]" sorts as the time runs, for four-digit
        // years; the text shows whole seconds only.
        static const qint64 firstMs = QDate(1000, 1, 1).toJulianDay() * msPerDay;
        static const qint64 endMs = QDate(10000, 1, 1).toJulianDay() * msPerDay;
        const qint64 ma = a.m_values[c].integer;
        const qint64 mb = b.m_values[c].integer;
        // Only for years 1000 to 9999 does the text's fixed width make text order follow time
        // order. There the millisecond values are positive, so dividing by 1000 truncates to the
        // whole second the text shows. Every other case falls back to comparing the texts.
        if (ma >= firstMs && ma < endMs && mb >= firstMs && mb < endMs) {
            const qint64 sa = ma / 1000;
            const qint64 sb = mb / 1000;
            return sa < sb ? -1 : (sa > sb ? 1 : 0);
        }
    }
    return a.text(column).compare(b.text(column));
}

bool ReadingRow::sameText(const ReadingRow &a, const ReadingRow &b, int column)
{
    const auto c = size_t(column);
    if (a.m_kinds[c] == Kind::Integer && b.m_kinds[c] == Kind::Integer)
        return a.m_values[c].integer == b.m_values[c].integer;
    return a.text(column) == b.text(column);
}

bool ReadingRow::sameValues(const ReadingRow &other) const
{
    if (m_kinds != other.m_kinds)
        return false;
    // The same bits show the same text (NaN included; a zero is always the
    // integer 0).
    if (!m_extra && !other.m_extra)
        return std::memcmp(m_values.data(), other.m_values.data(), sizeof m_values) == 0;
    // With an Extra on either side, columns are compared one by one, since the QVariants in Extra
    // sit outside the payload bytes.
    for (size_t c = 0; c < size_t(columns); ++c) {
        switch (m_kinds[c]) {
        case Kind::Null:
            break;
        case Kind::Integer:
        case Kind::DateTime:
            if (m_values[c].integer != other.m_values[c].integer)
                return false;
            break;
        case Kind::Number:
            // The same bits show the same text (NaN included).
            if (std::memcmp(&m_values[c].number, &other.m_values[c].number, sizeof(double)) != 0)
                return false;
            break;
        case Kind::Text:
        case Kind::Other:
            // Extra values are compared as QVariants, not by the texts they would show.
            if (m_extra->values[c] != other.m_extra->values[c])
                return false;
            break;
        }
    }
    return true;
}

bool deviates(const ReadingRow &row)
{
    // Texts, not numbers: only exactly "0" is no deviation.
    return !row.isZeroText(ReadingRow::TemperatureDeviation) || !row.isZeroText(ReadingRow::MoistureDeviation);
}

} // namespace hvi
