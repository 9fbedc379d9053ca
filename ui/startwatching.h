#pragma once
// A desk started at login watches what its settings ask for: the switches
// named are ticked as an operator ticks them, through their click handlers
// (so each tick is recorded as a switch event), once the window shows.

#include "monitorevent.h"

#include <QList>

class QCheckBox;

namespace hvi {

class TfrmMain;

// The window's switch of a monitor (连结池监测, 抽检个数监测, 温湿度监测).
[[nodiscard]] QCheckBox *monitorSwitch(TfrmMain &window, Monitor monitor);

// Clicks the switch of each monitor given that is not ticked yet; one that
// is ticked already is left alone (a second click would turn it off).
void startWatching(TfrmMain &window, const QList<Monitor> &monitors);

} // namespace hvi
