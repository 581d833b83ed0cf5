#pragma once
// Ball-against-ball collisions of the three main balls, once per physics step
// after all ball steps.

#include <cstdint>

#include "table/ball_step.h"

// NowMs of the latest ball-ball spark, shared by all balls.
extern uint32_t LastCollisionSparkTime;

// Settles the contacts of the three balls: pushes for touching balls, damping
// of balls wedged against walls, the exchange of overlapping balls and their
// separation. 1 when some pair overlapped.
int CollideBalls(BallRecord* balls);

// 1 when other active balls within touching distance lie on both sides of ball i.
int IsWedgedBetweenBalls(BallRecord* balls, int i);
// 1 when an active ball other than k has its centre closer than two radii of
// ball k to (x, y).
int IsNearOtherBall(BallRecord* balls, float x, float y, int k);
// 1 when the 20 points of the path after its start are all passable.
int IsPathPassable(int layer, float x0, float y0, float x1, float y1);
// Moves the ball to a free pixel farther than 2r from (ox, oy); 1 when it
// already stood so or was moved, 0 when no such pixel is near.
int SeparateBalls(BallRecord* ball, float ox, float oy, float r);
float SquaredDistance(float ax, float ay, float bx, float by);
