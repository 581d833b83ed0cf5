# Game C after the restart: no tips with "/R", the saved game continued in
# the new mode, then an end at once, which discards the continued game.
until game LevelCounter 1 1000
expect phase MainMenu
expect journal window create 800x600
expect flag RestartSwitch 1
expect menu selected 0
menu click 0
frames 1
until game Loading 0 1000
expect game ResumedGame 1
expect game LevelCounter 3
expect phase Playing
quit
