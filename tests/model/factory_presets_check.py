"""Independent check of resources/factory-presets.json, read with Python's own parser.

Usage: factory_presets_check.py FILE

Keeps the key order as written and checks the 40 objects: their keys and key order, the
57 keys of "global" and the 53 of each region (with their leading keys), and every
preset's id, name, category, region playback modes and pad mapping against the list below.
Prints one line per fault and exits with status 1 when there is any; otherwise prints
"ok: ..." and exits with status 0.
"""
import collections
import json
import sys

GP = ("grainPosition", 0.0, 1.0)
CUT = ("filterCutoff", 0.3, 1.0)
TR = ("transpose", 0.25, 0.75)

# id slug, name, category, playback modes of the regions, mapping key and its (x, y) axes.
PRESETS = [
    ("soft-pad", "Soft Pad", "ambient", "g", None),
    ("glass-cathedral", "Glass Cathedral", "ambient", "g", None),
    ("shimmer-bloom", "Shimmer Bloom", "ambient", "g", None),
    ("velvet-air", "Velvet Air", "ambient", "g", None),
    ("glacier", "Glacier", "ambient", "g", None),
    ("cloud-chamber", "Cloud Chamber", "ambient", "g", ("grainMapping", GP, CUT)),
    ("tape-nebula", "Tape Nebula", "texture", "l", None),
    ("dust-cloud", "Dust Cloud", "texture", "g", None),
    ("stereo-orbit", "Stereo Orbit", "texture", "g", ("grainMapping", GP, ("stereoSpread", 0.0, 1.0))),
    ("reverse-texture", "Reverse Texture", "texture", "g", None),
    ("ensemble", "Ensemble", "texture", "g", None),
    ("grit", "Grit", "texture", "g", None),
    ("rhythmic-lock", "Rhythmic Lock", "rhythmic", "l", ("loopMapping", TR, CUT)),
    ("pointillist", "Pointillist", "rhythmic", "g", None),
    ("pulse-echo", "Pulse Echo", "rhythmic", "l", None),
    ("clockwork", "Clockwork", "rhythmic", "g", None),
    ("sub-pulse", "Sub Pulse", "rhythmic", "l", ("loopMapping", TR, CUT)),
    ("beat-slicer", "Beat Slicer", "rhythmic", "g", ("grainMapping", GP, ("grainPositionJitter", 0.0, 1.0))),
    ("micro-stutter", "Micro Stutter", "glitch", "g", None),
    ("broken-machine", "Broken Machine", "glitch", "g", ("grainMapping", GP, CUT)),
    ("bit-shards", "Bit Shards", "glitch", "g", None),
    ("gate-buzz", "Gate Buzz", "glitch", "g", ("grainMapping", GP, ("grainDensity", 0.2, 1.0))),
    ("deep-drift", "Deep Drift", "drone", "g", ("grainMapping", GP, CUT)),
    ("frozen-choir", "Frozen Choir", "drone", "gggg", ("grainMapping", GP, ("grainSize", 0.18, 0.8))),
    ("sub-bed", "Sub Bed", "drone", "g", None),
    ("choir-of-fifths", "Choir of Fifths", "drone", "gggg", None),
    ("tidal", "Tidal", "drone", "g", None),
    ("reverse-swarm", "Reverse Swarm", "experimental", "g", None),
    ("alien-vox", "Alien Vox", "experimental", "g", ("grainMapping", GP, CUT)),
    ("slow-motion", "Slow Motion", "experimental", "g", None),
    ("extreme-chaos", "Extreme Chaos", "experimental", "g", None),
    ("kaleidoscope", "Kaleidoscope", "experimental", "gglg", None),
    ("poly-glass", "Poly Glass", "keys", "g", None),
    ("dream-keys", "Dream Keys", "keys", "l", None),
    ("pluck-cloud", "Pluck Cloud", "keys", "g", None),
    ("felt-piano", "Felt Piano", "keys", "l", None),
    ("bowed-strings", "Bowed Strings", "keys", "g", None),
    ("sub-bass", "Sub Bass", "keys", "g", None),
    ("clean-sampler", "Clean Sampler", "keys", "l", None),
    ("music-box", "Music Box", "keys", "g", None),
]

TOP_KEYS = ["version", "id", "name", "category", "global", "regions"]
GLOBAL_LEAD = ["filterType", "delayOn", "reverbOn", "driveOn", "chorusOn", "tempoOn",
               "diffusionOn", "layersOn", "layerSwitches", "metronomeOn", "rootNote"]
MODES = {"g": "grain", "l": "loop"}


def check(presets):
    faults = []

    if not isinstance(presets, list) or len(presets) != len(PRESETS):
        return ["expected a list of %d objects" % len(PRESETS)]

    for index, (preset, row) in enumerate(zip(presets, PRESETS)):
        slug, name, category, modes, mapping = row
        where = "preset %d (%s)" % (index, name)
        keys = list(preset.keys())
        expected = TOP_KEYS + ([mapping[0]] if mapping else [])

        if keys != expected:
            faults.append("%s: keys %s, expected %s" % (where, keys, expected))

        wanted = {"version": 3, "id": "factory." + slug, "name": name, "category": category}
        for key, value in wanted.items():
            if preset.get(key) != value or type(preset.get(key)) is not type(value):
                faults.append("%s: %s is %r, expected %r" % (where, key, preset.get(key), value))

        glob = preset.get("global", {})
        if len(glob) != 57 or list(glob.keys())[:len(GLOBAL_LEAD)] != GLOBAL_LEAD:
            faults.append("%s: global has %d keys, leading %s" % (where, len(glob), list(glob.keys())[:11]))
        if glob.get("rootNote") != 60:
            faults.append("%s: rootNote is %r" % (where, glob.get("rootNote")))

        regions = preset.get("regions", [])
        found = [r.get("playbackMode") for r in regions]
        if found != [MODES[m] for m in modes]:
            faults.append("%s: region modes %s, expected %s" % (where, found, [MODES[m] for m in modes]))
        for slot, region in enumerate(regions):
            if len(region) != 53 or list(region.keys())[0] != "playbackMode":
                faults.append("%s: region %d has %d keys, first %s" % (where, slot, len(region), list(region.keys())[:1]))

        if mapping:
            found = preset.get(mapping[0], {})
            if list(found.keys()) != ["x", "y"]:
                faults.append("%s: mapping keys %s" % (where, list(found.keys())))
            for axis, (parameter, low, high) in zip(("x", "y"), mapping[1:]):
                want = {"parameter": parameter, "range": [low, high], "isInverted": False}
                got = found.get(axis)
                if got != want or list(got.keys()) != list(want.keys()):
                    faults.append("%s: %s axis %r, expected %r" % (where, axis, got, want))

    return faults


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        presets = json.load(f, object_pairs_hook=collections.OrderedDict)

    faults = check(presets)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("ok: %d presets" % len(presets))
    return 0


if __name__ == "__main__":
    sys.exit(main())
