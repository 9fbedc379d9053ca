#pragma once
// `--report --format pdf`: the conditioning record drawn with its plots,
// under an application object of its own (no window is shown; without a
// display the offscreen platform draws it).

#include "reportcli.h"

namespace hvi {

// Reads through the data module configured from the settings file in force
// and writes request.output. Returns the exit code: 0, or 1 when the
// database or the file fails (the reason goes to the standard error).
int runPdfReport(int &argc, char **argv, const ReportRequest &request);

} // namespace hvi
