#!/usr/bin/env python3
"""The bosses' stepper written from the rules, independent of the game code:
the phase stepper, the three states and the descent. Arguments: frame ms,
total ms. Prints one line per frame, "t state0 frame0 height0 state1 frame1
height1", and "shot boss t x y" for each aimed shot as it leaves."""
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


class Phase:
    def __init__(self, first, last, delay, pingpong, repeats):
        self.first, self.last, self.delay = first, last, delay
        self.pingpong, self.repeats = pingpong, repeats


class Boss:
    def __init__(self, last_frame, home_y):
        self.phase = Phase(0, last_frame, 50, 0, 0)
        self.home = (514, home_y)
        self.fire = (-86, 53)
        self.fire_frame = 9
        self.state = 0
        self.frame = 0
        self.timer = 0
        self.repeats = 0
        self.backward = 0
        self.appear_left = 2000
        self.rate = f32(0.3)
        self.height = f32(self.appear_left * self.rate)

    def step_phase(self, dt):
        """One call of the phase stepper; True when the run ended."""
        p = self.phase
        self.timer += dt
        delay = p.delay if p.delay > 0 else 50
        if self.timer < delay:
            return False
        self.timer = 0
        if self.frame < 0 or p.first < 0 or p.last < 0:
            self.repeats = self.backward = 0
            return True
        if not self.backward:
            self.frame += 1
            if self.frame > p.last:
                self.frame = p.last
                if p.pingpong:
                    self.backward = 1
                    return False
                self.repeats += 1
                if self.repeats > p.repeats:
                    self.repeats = self.backward = 0
                    return True
                self.frame = p.first
            return False
        self.frame -= 1
        if self.frame < 0 or self.frame < p.first:
            self.repeats += 1
            if self.repeats > p.repeats:
                self.repeats = self.backward = 0
                return True
            self.frame = p.first
            self.backward = 0
        return False

    def update(self, dt):
        shot = None
        if self.state == 0:
            if dt < self.appear_left:
                self.appear_left -= dt
                self.height = f32(self.appear_left * self.rate)
            else:
                self.appear_left = 0
                self.height = 0.0
            if self.step_phase(dt) and self.appear_left == 0:
                self.frame = self.phase.first
                self.state = 2
        elif self.state == 2:
            if self.step_phase(dt):
                self.frame = self.phase.first
                self.state = 3
        elif self.state == 3:
            before = self.frame
            if self.step_phase(dt):
                self.frame = self.phase.first
                self.state = 2
            if self.frame == self.fire_frame and self.frame != before and not self.backward:
                shot = (self.home[0] + self.fire[0], self.home[1] + self.fire[1])
        return shot


def main():
    dt, total = int(sys.argv[1]), int(sys.argv[2])
    bosses = [Boss(29, 1004), Boss(39, 804)]
    t = 0
    while t + dt <= total:
        t += dt
        for n, b in enumerate(bosses):
            shot = b.update(dt)
            if shot:
                print(f"shot {n} {t} {shot[0]} {shot[1]}")
        b0, b1 = bosses
        print(f"{t} {b0.state} {b0.frame} {b0.height:.3f} {b1.state} {b1.frame} {b1.height:.3f}")


if __name__ == "__main__":
    main()
