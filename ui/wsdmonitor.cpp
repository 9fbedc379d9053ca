#include "wsdmonitor.h"

#include "Un_WSDMonitor.h"
#include "errors.h"
#include "sqlobjects.h"
#include "formats.h"
#include "monitorguard.h"
#include "readingsmodel.h"

namespace hvi {

namespace {

// Positions of the readings statement's columns (see ReadingsStatement);
// read by position because a list of 100,000 rows would otherwise look up
// six column names per row.
enum ReadingColumn {
    colTime = 1,
    colTemperature = 2,
    colTemperatureDeviation = 4,
    colMoisture = 5,
    colMoistureDeviation = 7,
    colSensor = 8,
};

QString cell(const TSQLQuery *query, ReadingColumn column)
{
    // An unknown value is an empty cell, not the end of the list.
    return VarToStr(query->field(column));
}

} // namespace

void RefreshReadings(TSQLQuery *query, ReadingsModel &model)
{
    ReadingsModel::Rewrite rewrite(model);
    try {
        if (query->isOpen())
            query->refresh();
        else
            query->open();
        query->first();
        while (!query->eof()) {
            QString caption = cell(query, colSensor);
            rewrite.add(std::move(caption),
                        {cell(query, colTime), cell(query, colTemperature), cell(query, colTemperatureDeviation),
                         cell(query, colMoisture), cell(query, colMoistureDeviation)});
            query->next();
        }
    } catch (const QuitRequested &) {
        throw;
    } catch (...) {
        // Nothing is reported; the rows read so far stay and the rest go.
    }
    rewrite.finish();
}

void SoundSensorAlarm(TSQLQuery *query, int n, MonitorGuard &guard)
{
    if (!CheckSensorAlarm(query, n))
        guard.playAlarm(QStringLiteral("wsd.wav"));
}

} // namespace hvi
