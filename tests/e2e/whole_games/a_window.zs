# Game A in a window on the real clock: the test sends Return at the tips,
# clicks New game, after "trace: flippers" presses and releases the left
# and then the right flipper's key, and after "trace: escape" sends Escape
# and picks the pause menu's quit, all through the X server. The script only
# plays and checks.
until flag MainMenuShown 0 100000
expect phase Playing
autoplay on
rescue on
target 0 idle 10000
until game LevelCounter 2 100000
until game LevelCounter 3 100000
expect game World 2
expect game Mission 1
expect game BackgroundIndex 1
until game Loading 0 100000
expect game SavedPresent 1
show game Score LevelCounter World Mission
# The test works each flipper once through the X server, the autoplayer off.
autoplay off
until flag LeftFlipperInput 0 100000
until flag RightFlipperInput 0 100000
trace flippers
until flag LeftFlipperInput 1 100000
until flag LeftFlipperInput 0 100000
until flag RightFlipperInput 1 100000
until flag RightFlipperInput 0 100000
autoplay on
trace escape
until flag MainMenuShown 1 100000
# The quit posted its end: a frame more is never reached.
until flag MainMenuShown 0 100000
