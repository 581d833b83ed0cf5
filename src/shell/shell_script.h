#pragma once
// Headless script commands of the shell:
//   expect phase NAME         the phase the state flags describe (CurrentPhaseName)
//   expect flag NAME VALUE    one state flag or frame value
//   expect boss N FIELD VALUE boss N's Loaded, Active, State, HitPoints,
//                             AppearLeftMs, PhaseFrame or HeightOffset
//   expect pickup P FIELD VALUE  pickup P's Active, Kind, X, Y or LifetimeLeftMs
//   ball place K pickup P     ball K put on live pickup P
//   trace TEXT...             a line through the trace hook
//   threads real|inline       the loader on a real thread, or run where it starts
//   (expect game and until game also read LiveUnits and Loading)

void RegisterShellScriptCommands();
