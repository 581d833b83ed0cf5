# The demo campaign played headless from the first mission to "game won":
# the autoplayer on the flippers, the last ball sent back as it falls, and a
# ball sent at the nearest enemy after every 10 s of play without a hit.
# Run with /R in a fresh score folder (difficulty 0). Each level gets at most
# 18000 frames of 30 ms (9 minutes), the whole game at most 90 minutes.
# Captures go to the working folder; the test compares them with the pictures.
until game LevelCounter 1 1000
expect phase MainMenu
command 101
frame-ms 30
show game NowMs
autoplay on
rescue on
target 0 idle 10000
# W1M1: scouts, drones and the persistent guardian (unit 6).
until game UnitsOfType20 1 2000
expect unit 6 TypeIndex 20
expect unit 6 Group 9
until game LevelCounter 2 18000
# W1M2: the guardian stays and takes its level path.
expect game World 1
expect game Mission 2
expect unit 6 TypeIndex 20
until unit 6 State 4 18000
until game LevelCounter 3 18000
# W2M1: a new world clears the guardian.
expect game World 2
expect game BackgroundIndex 1
capture world2.png
expect game UnitsOfType20 0
until game LevelCounter 4 18000
# W2M2: boss 0.
until boss 0 Active 1 18000
frames 200
capture play.png
show game Score
until game LevelCounter 5 18000
expect boss 0 State 1
expect boss 0 Active 0
# asan-stop: the sanitizer build plays only the first two worlds.
expect game World 3
expect game BackgroundIndex 2
capture world3.png
until game LevelCounter 6 18000
# W3M2: boss 1 by substitution.
until boss 1 Active 1 18000
until game LevelCounter 7 18000
expect boss 1 State 1
expect boss 1 Active 0
expect game World 4
expect game BackgroundIndex 3
capture world4.png
until game LevelCounter 8 18000
# W5M1: the unloaded type 7 arrives as type 0 (no other type-0 unit flies here).
expect game World 5
expect game BackgroundIndex 4
capture world5.png
until game UnitsOfType0 1 18000
expect game UnitsOfType7 0
until game LevelCounter 9 18000
# W6M1: both bosses, then the game is won.
expect game World 6
expect game BackgroundIndex 5
capture world6.png
until boss 0 Active 1 18000
until boss 1 Active 1 18000
until game GameFinished 1 18000
capture won.png
expect boss 0 State 1
expect boss 1 State 1
expect game LevelCounter 10
expect game World 6
expect game Mission 2
expect game BackgroundIndex 0
expect sound 55 3
expect sound 57 5
expect sound 62 1
expect sound 61 0
# The timer's next tick takes the score into the table.
until game HighScorePending 0 200
dialog expect TOPDIALOG
dialog click 1
dialog expect SENDSCORE
dialog click 2
dialog expect none
show game Score LevelCounter Lives Kills NowMs
quit
