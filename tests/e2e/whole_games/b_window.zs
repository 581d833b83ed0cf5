# Game B in a window on the real clock, on game A's score file: the test
# sends Return at the tips and on Continue, types the name and answers the
# report's question and quits from the main menu, all through the X server.
# The script plays, loses the balls and checks.
until flag ResumedGame 1 100000
until game Loading 0 100000
expect game LevelCounter 3
expect game World 2
expect game Mission 1
expect game BackgroundIndex 1
autoplay on
rescue on
target 0 idle 10000
until game LevelCounter 4 100000
expect game ResumedGame 0
until boss 0 Active 1 100000
until game LevelCounter 5 100000
expect boss 0 State 1
expect game World 3
expect game BackgroundIndex 2
until game Loading 0 100000
autoplay off
rescue off
target off
expect game ActiveBalls 1
expect game Lives 4
trace drains
ball place 0 512 2100 0 0
until game Lives 3 1000
ball place 0 512 2100 0 0
until game Lives 2 1000
ball place 0 512 2100 0 0
until game Lives 1 1000
ball place 0 512 2100 0 0
until game Lives 0 1000
ball place 0 512 2100 0 0
until game GameFinished 1 1000
until game Loading 0 100000
trace drained
show game Score
expect game SavedPresent 0
# The name, the report and the quit come from the test.
until flag MainMenuShown 0 1000000
