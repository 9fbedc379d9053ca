/*
 * Maps each monitor to its switch on the main window and ticks unticked ones through click(), so
 * their handlers run as for an operator.
 */
#include "startwatching.h"

#include "UnMain.h"

#include <QCheckBox>

namespace hvi {

QCheckBox *monitorSwitch(TfrmMain &window, Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return window.CheckBox2;
    case Monitor::Sampling:
        return window.cbAutoLot;
    case Monitor::Sensors:
        return window.CheckBox3;
    }
    return nullptr;
}

void startWatching(TfrmMain &window, const QList<Monitor> &monitors)
{
    for (Monitor m : monitors) {
        QCheckBox *box = monitorSwitch(window, m);
        if (box && !box->isChecked())
            box->click();
    }
}

} // namespace hvi
