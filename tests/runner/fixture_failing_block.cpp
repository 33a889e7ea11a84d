// A current u[0] into a 1 Ω resistor, y[0] its voltage, whose block stops
// the run with an error at the first step at or after time p[0] (p[0] > 0):
// what a run that fails mid-run leaves behind.
#include "blocks/netlist.h"
#include "engine/engine.h"

namespace {
const char* const stopped_message = " t_failing_fixture: stopped at the time its parameter names.";
}  // namespace

void failing_fixture_netlist(const double* u, double* y, const double* p)
{
    block_name = "failing_fixture";
    add_current_source(0, 1, u[0]);
    ElementResult r = add_resistor(1, 0, 1.0);
    y[0] = r.slot[result_slot::voltage];
    if (p[0] > 0 && current_time >= p[0]) stop_run(running_engine_state(), stopped_message);
}
