# Game C, on game A's score file: the options dialog from the main menu sets
# 800 x 600 at 16 bits; the program ends and restarts itself with "/R".
advance 50
frames 1
expect phase QuickTips
key Enter
frames 1
expect phase MainMenu
# Item 3: options, its video controls enabled.
menu click 3
dialog expect OPTIONS
dialog expect 501 enabled 1
# Medium resolution (800 x 600); medium colour depth keeps 16 bits.
dialog click 501
dialog click 601
dialog click 1
dialog expect NEWVIDEOMODE
dialog click 1
frames 5
