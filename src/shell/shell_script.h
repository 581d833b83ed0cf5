#pragma once
// Headless script commands of the shell:
//   expect phase NAME         the phase the state flags describe (CurrentPhaseName)
//   expect flag NAME VALUE    one state flag or frame value
//   expect journal TEXT...    some line of the headless journal holds TEXT
//   expect boss N FIELD VALUE boss N's Loaded, Active, State, HitPoints,
//                             AppearLeftMs, PhaseFrame or HeightOffset
//   expect pickup P FIELD VALUE  pickup P's Active, Kind, X, Y or LifetimeLeftMs
//   expect unit N FIELD VALUE enemy unit N's Active, Live, State, TypeIndex, Group,
//                             Engaged, Leaving, HitPoints, X or Y
//   until boss|unit N FIELD VALUE MAXFRAMES, until flag NAME VALUE MAXFRAMES
//                             frames run until the field or flag holds VALUE
//   ball place K pickup P     ball K put on live pickup P
//   expect menu selected|hovered|pressed|keyitem N   that word of the menu shown
//   menu click N              a left click at the centre of item N of the menu shown
//   autoplay on|off           the attract game's autoplayer works a real game's
//                             flippers (nudges untouched)
//   target K                  ball K rises at 9 px a step from the first free pixel
//                             150 px or more below the live unit or active boss
//                             nearest to it (none: at or below (512, 1200))
//   target K idle MS | target off   from now on, "target K" after every MS of play
//                             in which no unit or boss was hit
//   rescue on|off             while on, a last ball 0 fallen below the table gets
//                             "target 0" before it counts as lost
//   capture FILE.png          the last presented picture
//   show game NAME...         game values on stdout, "NAME VALUE" a line
//   check on|off|summary      the run's invariants after every frame (shell/soak_check.h)
// Game values (expect game, until game, show game) include UnitsOfTypeN, the
// live units of type N, NowMs, the frame clock, and BallKX, BallKY, BallKVelX,
// BallKVelY, ball K's position and velocity truncated, and Kills, the units
// and bosses killed in frames of play since the script began.
//   load-backdrop N           a backdrop load of backdrop N (0..7), started
//                             as the game flow starts one
//   trace TEXT...             a line through the trace hook
//   threads real|inline       the loader on a real thread, or run where it starts
//   (expect game and until game also read LiveUnits and Loading)

void RegisterShellScriptCommands();
// Once a frame of a real game, after the controls are read: the hooks above
// that a script turned on.
void RunScriptPlayHooks();
