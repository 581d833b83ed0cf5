# Game B, on game A's score file: continue the saved game in world 2, kill
# boss 0 in W2M2, reach world 3, then lose every ball below the table; the
# new first place is entered as "E2E" and reported; then quit.
advance 50
frames 1
expect phase QuickTips
key Enter
frames 1
expect phase MainMenu
# Item 0: continue, shown for a saved game of this difficulty.
expect menu selected 0
menu click 0
frames 1
until game Loading 0 1000
expect game ResumedGame 1
expect game LevelCounter 3
expect game World 2
expect game Mission 1
expect game BackgroundIndex 1
expect game LoadsStarted 1
show game Score Lives
frame-ms 30
autoplay on
rescue on
target 0 idle 10000
until game LevelCounter 4 18000
expect game ResumedGame 0
until boss 0 Active 1 18000
until game LevelCounter 5 18000
expect boss 0 State 1
expect boss 0 Active 0
expect game World 3
expect game Mission 1
expect game BackgroundIndex 2
until game Loading 0 1000
autoplay off
rescue off
target off
# The drains: the last ball below the table, Lives + 1 times.
expect game Lives 4
expect game ActiveBalls 1
show game Lives
trace drains
ball place 0 512 2100 0 0
until game Lives 3 200
ball place 0 512 2100 0 0
until game Lives 2 200
ball place 0 512 2100 0 0
until game Lives 1 200
ball place 0 512 2100 0 0
until game Lives 0 200
expect game GameFinished 0
ball place 0 512 2100 0 0
until game GameFinished 1 200
until game Loading 0 1000
trace drained
show game Score
expect game SavedPresent 0
expect game BackgroundIndex 0
# The timer's next tick asks for the name of the new first place.
until game HighScorePending 0 200
dialog expect TOPDIALOG
# The edit shows the last name, "Player 1": gone with Backspace first.
dialog expect 40 text "Player 1"
key Backspace; key Backspace; key Backspace; key Backspace
key Backspace; key Backspace; key Backspace; key Backspace
dialog type 40 "E2E"
dialog expect 40 text E2E
dialog click 1
dialog expect SENDSCORE
# Yes: the report minimises the window and opens its address.
dialog click 1
dialog expect none
frames 1
expect journal window minimize
expect journal open http://scores.example/
restore
frames 1
expect phase MainMenu
# Item 7: quit.
menu click 7
frames 5
