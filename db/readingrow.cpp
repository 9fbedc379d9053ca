#include "readingrow.h"

namespace hvi {

bool deviates(const ReadingRow &row)
{
    // Texts, not numbers: only exactly "0" is no deviation.
    const QLatin1String zero("0");
    return row.subItems[2] != zero || row.subItems[4] != zero;
}

} // namespace hvi
