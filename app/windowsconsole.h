#pragma once

namespace hvi {

// The program is a Windows GUI program, which has no console of its own: run
// from a command prompt (hvi-lab-monitor --check), it writes to that prompt's
// console, unless its output already goes somewhere (a pipe or a file).
void useParentConsole();

} // namespace hvi
