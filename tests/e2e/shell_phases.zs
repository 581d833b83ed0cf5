# The shell's phases from the splash to a quit from the pause menu: the tips,
# the main menu, the attract game and back, a game paused and resumed.
advance 50
frames 1
expect phase QuickTips
capture tips.png
key Space
frames 1
expect phase MainMenu
# Ten seconds without input start the attract game; a key ends it.
until flag AttractMode 1 20000
frames 1
expect phase Attract
key Z
frames 1
expect phase MainMenu
expect flag AttractMode 1
command 101
frames 2
expect phase Playing
# The left flipper while left Shift is held.
key down "Left Shift"
frames 3
expect flag LeftFlipperInput 1
key up "Left Shift"
frames 1
expect flag LeftFlipperInput 0
key Escape
frames 1
expect phase Paused
command 110
until flag PauseHoldFrames 0 100
expect phase Playing
key Pause
frames 1
expect phase Paused
command 113
frames 5
