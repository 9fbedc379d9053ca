#include "wsdmonitor.h"

#include "Un_WSDMonitor.h"
#include "errors.h"
#include "sqlobjects.h"
#include "monitorguard.h"
#include "readingsmodel.h"

namespace hvi {

void RefreshReadings(TSQLQuery *query, ReadingsModel &model)
{
    ReadingsModel::Rewrite rewrite(model);
    try {
        // The rows come over in the list's own form, made on the database's
        // thread; their texts are made when the list shows them.
        query->setRowForm(RowForm::Readings);
        if (query->isOpen())
            query->refresh();
        else
            query->open();
        query->first();
        // A batch at a time: complete rows, so a failing fetch leaves the
        // rows before it whole.
        while (!query->eof()) {
            rewrite.add(query->takeReadings());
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
