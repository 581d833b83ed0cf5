#pragma once
// The shell's operations that the table and game tiers call by name: the
// present step, the full-screen pictures and their copy into the composition
// buffers, the playfield's reload, the end of the attract game and the HUD
// panels. Defined in frame_step.cpp, main_window.cpp, startup.cpp and hud.cpp.

#include <cstdint>

#include "graphics/jpeg_images.h"

// Composes and flips one frame; 0 and nothing while loading.
int32_t Present();
// Copies a full-screen picture already in the screen format into both
// composition buffers; 0 when it does not fit the screen.
int32_t CopyPictureToBackBuffers(const TrueColorImage* picture);
int32_t LoadPlayfieldPicture();
// Ends the attract game (only while it runs outside the main menu).
void LeaveAttractMode();
// The HUD panels: both hidden; each redrawn from scratch, or hidden while its
// display object is dark.
void HideInfoPanels();
void DrawInfoPanel();
void DrawScorePanel();

extern TrueColorImage PlayfieldPicture;
extern TrueColorImage MissionCompletePicture;
extern TrueColorImage GameOverPicture;
extern TrueColorImage YouWonPicture;
