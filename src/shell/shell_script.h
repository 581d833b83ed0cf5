#pragma once
// Headless script commands of the shell:
//   expect phase NAME         the phase the state flags describe (CurrentPhaseName)
//   expect flag NAME VALUE    one state flag or frame value
//   trace TEXT...             a line through the trace hook

void RegisterShellScriptCommands();
