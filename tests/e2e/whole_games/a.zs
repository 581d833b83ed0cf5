# Game A: from the splash through the quick tips and the main menu to a new
# game played by the hooks over W1M1 and W1M2 into world 2, then Escape and
# the pause menu's quit. The saved game is left for games B and C.
advance 50
frames 1
expect phase QuickTips
key Enter
frames 1
expect phase MainMenu
# Item 1: new game (no saved game yet, so continue is hidden).
menu click 1
frames 1
expect phase Playing
frame-ms 30
autoplay on
rescue on
target 0 idle 10000
until game LevelCounter 2 18000
expect game World 1
expect game Mission 2
until game LevelCounter 3 18000
# The world change: the mission-complete screen, sound 57, backdrop 1 loaded.
expect game World 2
expect game Mission 1
expect game BackgroundIndex 1
expect journal loader: backdrop 1 loaded
until game Loading 0 1000
expect game SavedPresent 1
show game Score LevelCounter World Mission
key Escape
frames 1
expect phase Paused
# Item 4 of the pause menu: quit.
menu click 4
frames 5
