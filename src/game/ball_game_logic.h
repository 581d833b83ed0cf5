#pragma once
// What the balls do to the game: drains, pickups, unit and boss hits, the
// table objects they light, and the table objects' own animation.

#include "table/ball_step.h"

constexpr float BallHitDamage = 10.0f;
constexpr float FireballHitDamage = 40.0f;
constexpr uint32_t ObjectHitDebounceMs = 30;
constexpr uint32_t DrainDelayMs = 1000;

// Once per frame before the physics; 1 when ball k is lost.
int IsBallDrained(int k);
// Once per physics step, after the balls moved and met.
void UpdateBallGameLogic(BallRecord* balls);
// Launches the first inactive ball into a random lane; 0 when all three run.
int AddBall();
// Redraws the information and score panels.
void RefreshScorePanels();

// The table objects (indices outside 0..255 are ignored).
void RefreshTableObject(int i, int force);
void LightReboundObject(int i);
void SetGateObjectState(int i, int lit);
void RefreshGateObjects();
void InitDisplayObject(int i);
void InitGaugeObject(int i);
void LightFlipperLamp(int i);
void InitTableDisplays();
void AnimateTableObject(int i);
void TickTableObjects();
// The built-in objects copied over the run-time ones, every object dark and
// not yet drawn; redraw 1 draws each at once.
void ResetTableObjects(int redraw);
