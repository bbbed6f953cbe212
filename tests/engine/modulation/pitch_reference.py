#!/usr/bin/env python3
"""Second, independent model of the pitch patterns, kept beside PitchPatternTest.cpp.

It prints the reference tables that the test holds (raw draws, reset states and the first
offsets of each mode). Regenerate after a deliberate change of the draw order:

    python3 tests/engine/modulation/pitch_reference.py > /tmp/tables.inc

and paste the output over the tables in PitchPatternTest.cpp. Plain python, no packages.
"""

import math

MASK64 = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
PITCHGEN = 0x706974636867656E
ZERO_STATE_SEED = 0xC2560D19DBD59536


class Rng:
    def __init__(self, state):
        self.state = state & MASK64

    def draw(self):
        s = self.state
        s ^= s >> 12
        s ^= (s << 25) & MASK64
        s ^= s >> 27
        self.state = s
        return (((s * 0x2545F4914F6CDD1D) & MASK64) >> 11) * 2.0 ** -53


def pitch_class(i):
    return i % 12  # python's % is already non-negative for a positive modulus


def consonance(interval):
    table = {0: 1.0, 7: 0.85, 3: 0.7, 4: 0.7, 5: 0.5, 8: 0.45, 9: 0.45, 2: 0.4}
    return table.get(interval % 12, 0.3)


def weighted_choice(weights, u):
    s = 0.0
    for w in weights:
        s += max(0.0, w)
    if s <= 0.0:
        return 0
    v = u * s
    running = 0.0
    for j, w in enumerate(weights):
        running += max(0.0, w)
        if v - running < 0.0:
            return j
    return len(weights) - 1


def nearest_index(values, target):
    best = 0
    for i, value in enumerate(values):
        if abs(value - target) < abs(values[best] - target):
            best = i
    return best


class Pattern:
    def __init__(self, mask, mode, root, rng_range, variation, direction, stability, length, seed):
        self.mask = mask
        self.mode = mode
        self.root = root
        self.range = min(24, max(1, rng_range))
        self.variation = variation
        self.direction_setting = direction
        self.stability = stability
        self.length = min(8, max(1, length))
        self.seed = seed & MASK64
        self.build_candidates()
        self.reset()

    def build_candidates(self):
        self.candidates = [i for i in range(-self.range, self.range + 1) if (self.mask >> pitch_class(i)) & 1]
        if not self.candidates:
            fallback = 0
            for step in range(1, 13):
                found = None
                for i in (-step, step):
                    if (self.mask >> pitch_class(i)) & 1:
                        found = i
                        break
                if found is not None:
                    fallback = found
                    break
            self.candidates = [fallback]

    def reset(self):
        if self.seed == ZERO_STATE_SEED:
            self.rng = Rng(GOLDEN)
        else:
            self.rng = Rng(((self.seed * GOLDEN) & MASK64) ^ PITCHGEN)
        self.current = self.candidates[nearest_index(self.candidates, 0)]
        self.first = True
        self.walk = 1
        self.last_step = 0
        self.motif_position = 0
        self.transposition = 0
        self.steps = [0] * 8
        self.generate(1)

    def generate(self, start):
        for k in range(start, self.length):
            v = 1.65 * self.rng.draw()
            size = 0 if v < 0.2 else (1 if v < 1.2 else 2)
            up = self.rng.draw() < 0.5
            self.steps[k] = max(-4, min(4, self.steps[k - 1] + (size if up else -size)))

    def mutate(self):
        if not (self.rng.draw() < self.variation):
            return
        if self.rng.draw() >= self.variation / 4 and self.length >= 2:
            j = (int(self.rng.draw() * (self.length - 1)) % (self.length - 1)) + 1
            delta = 1 if self.rng.draw() < 0.5 else -1
            self.steps[j] = max(-5, min(5, self.steps[j] + delta))
        elif self.transposition != 0:
            self.transposition = 0
        else:
            f = int(2 * self.rng.draw())
            self.transposition = (1 + f) if self.rng.draw() < 0.5 else -(1 + f)

    def next(self):
        n = len(self.candidates)
        if self.mode == 1:
            change = self.first or self.rng.draw() < 0.15 + 0.85 * self.variation
            if change:
                if n > 1:
                    j = min(n - 1, int(self.rng.draw() * n))
                    if self.candidates[j] == self.current:
                        j = (int(self.rng.draw() * (n - 1)) + j + 1) % n
                    self.current = self.candidates[j]
                else:
                    self.current = self.candidates[0]
        elif self.mode == 2:
            if n == 1:
                self.current = self.candidates[0]
            else:
                a = nearest_index(self.candidates, self.current)
                var = self.variation
                calm = self.last_step < 3
                weights = [0.05 + 0.35 * (1 - var), 1.0,
                           (0.2 + 0.6 * var) if calm else 0.0,
                           (0.04 + 0.3 * var) if calm else 0.0,
                           (0.12 * var) if calm else 0.0]
                e = weighted_choice(weights, self.rng.draw())
                if calm:
                    p = 0.5 + 0.4 * max(-1.0, min(1.0, self.direction_setting))
                    p = p + (1 - p) * 0.3 if self.walk > 0 else p - p * 0.3
                else:
                    p = 0.2 if self.walk > 0 else 0.8
                sign = 1 if self.rng.draw() < p else -1
                index = a + e * sign
                if index < 0 or index > n - 1:
                    index = max(0, min(n - 1, a - e * sign))
                    sign = -sign
                if e > 0:
                    self.walk = sign
                    self.last_step = e
                self.current = self.candidates[index]
        elif self.mode == 3:
            if n == 1:
                self.current = self.candidates[0]
            else:
                g = max(0.0, min(1.0, self.stability))
                h = max(0.0, min(1.0, self.variation))
                c = self.current
                weights = []
                for k in self.candidates:
                    d = abs(c - k)
                    if d == 0:
                        r = 0.5
                    elif d <= 2:
                        r = 1.0
                    elif d <= 4:
                        r = 0.55
                    else:
                        r = math.exp(-(d - 5) / (4 * h + 1.5)) * (h + 0.3) * 0.3
                    r *= g * consonance(k - self.root) + (1 - g)
                    if consonance(c - self.root) < 0.6 and 1 <= d <= 2 and consonance(k - self.root) > consonance(c - self.root):
                        r *= 2 * g + 1
                    x = k / max(1, self.range)
                    weights.append(math.exp(-(x * x) * (g + 0.5)) * r)
                self.current = self.candidates[weighted_choice(weights, self.rng.draw())]
        elif self.mode == 4:
            z = nearest_index(self.candidates, 0)
            index = max(0, self.transposition + self.steps[self.motif_position % self.length] + z)
            index = min(n - 1, index)
            self.current = self.candidates[index]
            self.motif_position += 1
            if self.motif_position >= self.length:
                self.motif_position = 0
                self.mutate()
        else:
            self.current = 0
        self.first = False
        return self.current


def hexfloat(x):
    return float.hex(x)


def main():
    print("// Generated by pitch_reference.py: raw draws from a state.")
    print("const DrawCase kDrawCases[] = {")
    for state in (1, GOLDEN, 0x0123456789ABCDEF, MASK64):
        rng = Rng(state)
        draws = ", ".join(hexfloat(rng.draw()) for _ in range(4))
        print(f"    {{ 0x{state:016X}ull, {{ {draws} }}, 0x{rng.state:016X}ull }},")
    print("};")
    print()

    print("// Generated by pitch_reference.py: the state after reset (mask, range, motif length, seed).")
    print("const ResetCase kResetCases[] = {")
    for mask, rng_range, length, seed in ((0xFFF, 12, 4, 1), (0xFFF, 12, 8, 0), (0xAB5, 7, 6, 42),
                                          (0x001, 24, 8, 9999), (0x040, 5, 3, ZERO_STATE_SEED),
                                          (0x081, 3, 5, MASK64)):
        p = Pattern(mask, 4, 0, rng_range, 0.5, 0.0, 0.6, length, seed)
        steps = ", ".join(str(s) for s in p.steps)
        print(f"    {{ 0x{mask:03X}, {rng_range}, {length}, 0x{seed:016X}ull, 0x{p.rng.state:016X}ull, "
              f"{p.current}, {{ {steps} }} }},")
    print("};")
    print()

    print("// Generated by pitch_reference.py: the first offsets of each mode and the state after them.")
    print("// { mode, pattern mask, pattern root, range, variation, direction, stability, motif length, seed }")
    print("const SequenceCase kSequenceCases[] = {")
    settings = (
        (1, 0xFFF, 0, 12, 0.0, 0.0, 0.6, 4, 1),
        (1, 0xAB5, 0, 12, 0.5, 0.0, 0.6, 4, 7),
        (1, 0x001, 0, 12, 1.0, 0.0, 0.6, 4, 3),
        (2, 0xFFF, 0, 12, 0.5, 1.0, 0.6, 4, 1),
        (2, 0x295, 3, 24, 1.0, -0.5, 0.6, 4, 11),
        (2, 0xFFF, 0, 5, 0.0, 0.0, 0.6, 4, 5),
        (3, 0xFFF, 0, 12, 0.5, 0.0, 0.6, 4, 1),
        (3, 0xAB5, 8, 12, 1.0, 0.0, 1.0, 4, 2),
        (3, 0x5AD, 5, 24, 0.0, 0.0, 0.0, 4, 99),
        (4, 0xFFF, 0, 12, 1.0, 0.0, 0.6, 4, 1),
        (4, 0xAB5, 0, 12, 0.7, 0.0, 0.6, 8, 12),
        (4, 0x081, 0, 24, 0.9, 0.0, 0.6, 2, 4321),
        (4, 0xFFF, 0, 3, 1.0, 0.0, 0.6, 1, 8),
    )
    for mode, mask, root, rng_range, variation, direction, stability, length, seed in settings:
        p = Pattern(mask, mode, root, rng_range, variation, direction, stability, length, seed)
        offsets = ", ".join(str(p.next()) for _ in range(40))
        print(f"    {{ {{ {mode}, 0x{mask:03X}, {root}, {rng_range}, {variation!r}, {direction!r}, "
              f"{stability!r}, {length}, {seed}ull }},")
        print(f"      {{ {offsets} }},")
        print(f"      0x{p.rng.state:016X}ull }},")
    print("};")


if __name__ == "__main__":
    main()
