// The server over the metrics board, for the tests and the benchmark; the
// program serves the same through the plug-in (metricsplugin.h).

#include "metricsboard.h"
#include "metricsserver.h"

namespace hvi {

MetricsServer::MetricsServer(std::shared_ptr<const MetricsBoard> board)
    : MetricsServer([board] { return formatMetrics(board->snapshot()); }, QByteArray(metricsContentType))
{
}

} // namespace hvi
