/*
 * Boxes an EchoState with its four functions as the "delay" built-in.
 */
#include "dsp/common/state_builtin.h"
#include "dsp/echo/echo.h"

namespace quelvor {

BuiltinPtr new_delay() { return box_state<EchoState, echo_prepare, echo_apply_params, echo_process, echo_reset>(EchoState{}); }

}  // namespace quelvor
