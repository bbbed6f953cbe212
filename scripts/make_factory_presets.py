#!/usr/bin/env python3
"""Writes resources/factory-presets.json, the 40 factory presets that ship with Quillmere.

Each preset is written down below as the few values that differ from the parameter
defaults; this script fills in every other key, checks that every value is legal for its
parameter, and writes the complete objects in the key order the preset reader expects.

    python3 scripts/make_factory_presets.py            # rewrites resources/factory-presets.json
    python3 scripts/make_factory_presets.py -          # writes the text to standard output
"""

import json
import math
import re
import sys
from pathlib import Path

# ---------------------------------------------------------------------------------------------
# The parameters: (number, key, scope, default, minimum, maximum, stepped). Stepped parameters
# (whole numbers and choice indices) are stored as whole numbers.
R, G = "region", "global"

CATALOG = [
    (0, "speed", R, 1.0, 0.25, 4.0, False),
    (1, "transpose", R, 0.0, -24.0, 24.0, True),
    (2, "gain", G, 0.7, 0.0, 1.0, False),
    (3, "loopFadeIn", R, 0.0, 0.0, 4.0, False),
    (4, "loopFadeOut", R, 0.0, 0.0, 4.0, False),
    (5, "loopCrossfade", R, 0.01, 0.0, 0.05, False),
    (6, "grainSize", R, 0.1, 0.005, 2.0, False),
    (7, "grainDensity", R, 20.0, 1.0, 100.0, False),
    (8, "grainPosition", R, 0.5, 0.0, 1.0, False),
    (9, "grainPositionJitter", R, 0.1, 0.0, 1.0, False),
    (10, "grainPitchJitter", R, 0.0, 0.0, 12.0, False),
    (11, "stereoSpread", R, 0.5, 0.0, 1.0, False),
    (12, "motionSmoothing", G, 0.3, 0.0, 1.0, False),
    (13, "regionLevel", R, 1.0, 0.0, 1.0, False),
    (14, "filterCutoff", G, 1000.0, 20.0, 20000.0, False),
    (15, "filterResonance", G, 0.0, 0.0, 1.0, False),
    (16, "delayTime", G, 0.35, 0.01, 2.0, False),
    (17, "delayFeedback", G, 0.4, 0.0, 0.95, False),
    (18, "delayMix", G, 0.3, 0.0, 1.0, False),
    (19, "reverbSize", G, 0.5, 0.0, 1.0, False),
    (20, "reverbDecay", G, 2.5, 0.3, 15.0, False),
    (21, "reverbMix", G, 0.3, 0.0, 1.0, False),
    (22, "grainReverse", R, 0.0, 0.0, 1.0, False),
    (23, "grainSizeVariation", R, 0.0, 0.0, 1.0, False),
    (24, "grainAttack", R, 0.5, 0.0, 1.0, False),
    (25, "grainRelease", R, 0.5, 0.0, 1.0, False),
    (26, "chaos", G, 0.0, 0.0, 1.0, False),
    (27, "noteAttack", G, 0.005, 0.005, 4.0, False),
    (28, "noteRelease", G, 0.25, 0.02, 8.0, False),
    (29, "tempo", G, 120.0, 30.0, 300.0, False),
    (30, "tempoSource", G, 0.0, 0.0, 1.0, True),
    (31, "delaySync", G, 0.0, 0.0, 12.0, True),
    (32, "noteDecay", G, 0.2, 0.005, 8.0, False),
    (33, "noteSustain", G, 1.0, 0.0, 1.0, False),
    (34, "filterAttack", G, 0.01, 0.005, 8.0, False),
    (35, "filterDecay", G, 0.3, 0.005, 8.0, False),
    (36, "filterSustain", G, 0.0, 0.0, 1.0, False),
    (37, "filterRelease", G, 0.25, 0.005, 8.0, False),
    (38, "filterEnvelope", G, 0.0, -8.0, 8.0, False),
    (39, "driveAmount", G, 0.0, 0.0, 24.0, False),
    (40, "driveMix", G, 0.0, 0.0, 1.0, False),
    (41, "chorusRate", G, 0.3, 0.05, 5.0, False),
    (42, "chorusDepth", G, 0.5, 0.0, 1.0, False),
    (43, "chorusMix", G, 0.0, 0.0, 1.0, False),
    (44, "scanMode", R, 0.0, 0.0, 3.0, True),
    (45, "scanRate", R, 0.25, -2.0, 2.0, False),
    (46, "scanSync", R, 0.0, 0.0, 12.0, True),
    (47, "scanRetrigger", R, 1.0, 0.0, 1.0, True),
    (48, "grainTimingJitter", R, 0.0, 0.0, 1.0, False),
    (49, "grainSync", R, 6.0, 1.0, 12.0, True),
    (50, "overlapMode", R, 0.0, 0.0, 2.0, True),
    (51, "grainOverlap", R, 2.0, 0.1, 16.0, False),
    (52, "grainShape", R, 0.0, 0.0, 7.0, True),
    (53, "grainPitchMode", R, 0.0, 0.0, 7.0, True),
    (54, "pitchBehavior", R, 0.0, 0.0, 4.0, True),
    (55, "grainPitchMask", R, 145.0, 1.0, 4095.0, True),
    (56, "lfo1Shape", R, 0.0, 0.0, 5.0, True),
    (57, "lfo1Target", R, 0.0, 0.0, 9.0, True),
    (58, "lfo1Rate", R, 0.2, 0.01, 20.0, False),
    (59, "lfo1Depth", R, 0.0, -1.0, 1.0, False),
    (60, "lfo1Sync", R, 0.0, 0.0, 12.0, True),
    (61, "lfo1Retrigger", R, 1.0, 0.0, 1.0, True),
    (62, "lfo2Shape", R, 0.0, 0.0, 5.0, True),
    (63, "lfo2Target", R, 0.0, 0.0, 9.0, True),
    (64, "lfo2Rate", R, 0.13, 0.01, 20.0, False),
    (65, "lfo2Depth", R, 0.0, -1.0, 1.0, False),
    (66, "lfo2Sync", R, 0.0, 0.0, 12.0, True),
    (67, "lfo2Retrigger", R, 1.0, 0.0, 1.0, True),
    (68, "loopSync", R, 0.0, 0.0, 7.0, True),
    (69, "spawnSync", R, 0.0, 0.0, 1.0, True),
    (70, "grainLevelVariation", R, 0.0, 0.0, 1.0, False),
    (71, "chorusVoices", G, 2.0, 1.0, 6.0, True),
    (72, "diffusionAmount", G, 0.5, 0.0, 1.0, False),
    (73, "diffusionSize", G, 0.5, 0.0, 1.0, False),
    (74, "layerMainPitch", G, 0.0, -24.0, 24.0, True),
    (75, "layerMainLevel", G, 1.0, 0.0, 1.0, False),
    (76, "layerMainWidth", G, 1.0, 0.0, 1.0, False),
    (77, "layerAirPitch", G, 12.0, -24.0, 24.0, True),
    (78, "layerAirLevel", G, 0.35, 0.0, 1.0, False),
    (79, "layerAirWidth", G, 1.0, 0.0, 1.0, False),
    (80, "layerBodyPitch", G, -12.0, -24.0, 24.0, True),
    (81, "layerBodyLevel", G, 0.4, 0.0, 1.0, False),
    (82, "layerBodyWidth", G, 0.0, 0.0, 1.0, False),
    (83, "layerShimmerPitch", G, 7.0, -24.0, 24.0, True),
    (84, "layerShimmerLevel", G, 0.15, 0.0, 1.0, False),
    (85, "layerShimmerWidth", G, 0.7, 0.0, 1.0, False),
    (86, "metronomeMeter", G, 2.0, 0.0, 6.0, True),
    (87, "metronomeSound", G, 0.0, 0.0, 6.0, True),
    (88, "metronomeLevel", G, 0.7, 0.0, 1.0, False),
    (89, "pitchRoot", R, 0.0, 0.0, 11.0, True),
    (90, "pitchRange", R, 12.0, 1.0, 24.0, True),
    (91, "pitchVariation", R, 0.5, 0.0, 1.0, False),
    (92, "pitchDirection", R, 0.0, -1.0, 1.0, False),
    (93, "pitchStability", R, 0.6, 0.0, 1.0, False),
    (94, "motifLength", R, 4.0, 2.0, 8.0, True),
    (95, "pitchSeed", R, 1.0, 0.0, 9999.0, True),
    (96, "pitchRetrigger", R, 1.0, 0.0, 1.0, True),
    (97, "grainSizeSync", R, 0.0, 0.0, 10.0, True),
]

# Every walk over the parameters, and so the key order of the blocks, puts the grain length
# division right after the spawn-rate sync.
CATALOG_ORDER = list(range(0, 70)) + [97] + list(range(70, 97))

# Inside a region's object three parameters keep the names they had before regions existed.
REGION_KEYS = {"transpose": "transposeSemitones", "regionLevel": "level", "pitchBehavior": "grainPitchSelection"}

PARAMETERS = {entry[1]: entry for entry in CATALOG}
ORDERED = [CATALOG[number] for number in CATALOG_ORDER]
GLOBAL_PARAMETERS = [entry for entry in ORDERED if entry[2] == G]
REGION_PARAMETERS = [entry for entry in ORDERED if entry[2] == R]

# The switches that lead the global object, with their defaults.
GLOBAL_SWITCHES = {
    "filterType": "off",
    "delayOn": False,
    "reverbOn": False,
    "driveOn": False,
    "chorusOn": False,
    "tempoOn": True,
    "diffusionOn": False,
    "layersOn": False,
    "layerSwitches": [True, False, False, False],
    "metronomeOn": False,
    "rootNote": 60,
}

FILTER_TYPES = ("off", "lowPass", "bandPass", "highPass")
PLAYBACK_MODES = ("loop", "grain")
CATEGORIES = ("ambient", "texture", "rhythmic", "glitch", "drone", "experimental", "keys")

# Choice indices used below, named after the entries of their lists.
SCAN_LOOP, SCAN_PING_PONG, SCAN_ONE_SHOT = 1, 2, 3
SYNC_1_32, SYNC_1_16, SYNC_1_8, SYNC_1_8D, SYNC_1_4, SYNC_1_2, SYNC_1_BAR = 2, 4, 6, 7, 8, 9, 10
LOOP_1_BAR, LOOP_2_BARS = 3, 4
LINK_SIZE_TO_RATE, LINK_RATE_TO_SIZE = 1, 2
HANN, TRIANGLE, EXP, BELL, FLAT, SINE, DECAY, SWELL = range(8)
SCALE_CHROMATIC, SCALE_MAJOR, SCALE_MINOR, SCALE_PENTATONIC, SCALE_FIFTHS, SCALE_OCTAVES = 1, 2, 3, 4, 5, 6
RANDOM, FLOW, MELODIC, MOTIF = 1, 2, 3, 4
WAVE_SINE, WAVE_TRIANGLE, WAVE_SAW, WAVE_SQUARE, WAVE_SAMPLE_HOLD, WAVE_SMOOTH_RANDOM = range(6)
TO_POSITION, TO_LENGTH, TO_SPAWN_RATE, TO_PITCH, TO_PAN, TO_CUTOFF, TO_LEVEL, TO_JITTER, TO_ATTACK = range(1, 10)
SYNCED = 1

MAIN_AIR = [True, True, False, False]
MAIN_BODY = [True, False, True, False]
MAIN_AIR_SHIMMER = [True, True, False, True]


# ---------------------------------------------------------------------------------------------
def grain(**values):
    return {"playbackMode": "grain", **values}


def loop(**values):
    return {"playbackMode": "loop", **values}


def axis(parameter, low, high, inverted=False):
    return {"parameter": parameter, "range": [low, high], "isInverted": inverted}


def position_and(parameter, low, high):
    """The pad of grain regions: grain position across, the given parameter up."""
    return {"x": axis("grainPosition", 0.0, 1.0), "y": axis(parameter, low, high)}


# The default pad of loop regions: transposition across, filter cutoff up.
TRANSPOSE_AND_CUTOFF = {"x": axis("transpose", 0.25, 0.75), "y": axis("filterCutoff", 0.3, 1.0)}

PRESETS = []


def preset(name, category, global_values, regions, grain_mapping=None, loop_mapping=None):
    PRESETS.append((name, category, global_values, regions, grain_mapping, loop_mapping))


# ---------------------------------------------------------------------------------------------
# Ambient
preset("Soft Pad", "ambient",
       dict(filterType="lowPass", reverbOn=True, chorusOn=True, diffusionOn=True, layersOn=True,
            layerSwitches=MAIN_AIR, gain=0.75, filterCutoff=3200, filterResonance=0.05, delayFeedback=0.35,
            delayMix=0.16, reverbSize=0.75, reverbDecay=4, reverbMix=0.12, noteAttack=0.25, noteRelease=1.8,
            chorusMix=0.18, diffusionAmount=0.35, diffusionSize=0.6, layerAirLevel=0.22),
       [grain(grainSize=0.45, grainDensity=22, grainPositionJitter=0.12, grainPitchJitter=0.05, stereoSpread=0.65,
              grainSizeVariation=0.15, scanMode=SCAN_PING_PONG, scanRate=0.06, lfo1Target=TO_CUTOFF, lfo1Rate=0.07,
              lfo1Depth=0.18, grainLevelVariation=0.15)])

preset("Glass Cathedral", "ambient",
       dict(filterType="lowPass", filterCutoff=9000, delayOn=True, reverbOn=True, diffusionOn=True, layersOn=True,
            layerSwitches=MAIN_AIR_SHIMMER, delayTime=0.6, delayFeedback=0.45, delayMix=0.18, reverbSize=0.95,
            reverbDecay=9, reverbMix=0.45, noteAttack=0.6, noteRelease=4, diffusionAmount=0.6, diffusionSize=0.8,
            layerAirLevel=0.3, layerShimmerLevel=0.25),
       [grain(grainSize=0.35, grainDensity=30, grainPositionJitter=0.2, stereoSpread=0.85, grainShape=SINE,
              grainAttack=0.6, grainRelease=0.6, lfo1Target=TO_POSITION, lfo1Rate=0.05, lfo1Depth=0.2)])

preset("Shimmer Bloom", "ambient",
       dict(filterType="lowPass", filterCutoff=7000, reverbOn=True, chorusOn=True, diffusionOn=True, layersOn=True,
            layerSwitches=MAIN_AIR_SHIMMER, reverbSize=0.85, reverbDecay=7, reverbMix=0.35, noteAttack=1.2,
            noteRelease=3.5, chorusMix=0.25, chorusDepth=0.6, layerAirLevel=0.3, layerShimmerLevel=0.45,
            diffusionAmount=0.55, diffusionSize=0.7),
       [grain(grainSize=0.5, grainDensity=26, grainPositionJitter=0.18, grainPitchJitter=0.3, stereoSpread=0.8,
              grainShape=SWELL, grainPitchMode=SCALE_FIFTHS, pitchBehavior=RANDOM, lfo1Target=TO_SPAWN_RATE,
              lfo1Rate=0.1, lfo1Depth=0.3, grainLevelVariation=0.2)])

preset("Velvet Air", "ambient",
       dict(filterType="lowPass", filterCutoff=2400, filterResonance=0.1, reverbOn=True, chorusOn=True, layersOn=True,
            layerSwitches=MAIN_AIR, reverbSize=0.6, reverbDecay=3.5, reverbMix=0.25, noteAttack=0.4, noteRelease=2.2,
            chorusMix=0.3, chorusDepth=0.6, chorusVoices=3, layerAirLevel=0.15),
       [grain(grainSize=0.6, grainDensity=14, grainPositionJitter=0.08, stereoSpread=0.7, grainShape=BELL,
              grainAttack=0.7, grainRelease=0.7, lfo1Target=TO_PAN, lfo1Rate=0.1, lfo1Depth=0.3)])

preset("Glacier", "ambient",
       dict(filterType="lowPass", filterCutoff=5000, reverbOn=True, diffusionOn=True, layersOn=True,
            layerSwitches=MAIN_BODY, reverbSize=1.0, reverbDecay=12, reverbMix=0.4, noteAttack=2, noteRelease=6,
            diffusionAmount=0.7, diffusionSize=0.9, layerBodyLevel=0.35),
       [grain(grainSize=1.2, grainDensity=12, grainPositionJitter=0.05, stereoSpread=0.9, scanMode=SCAN_LOOP,
              scanRate=0.02, grainAttack=0.8, grainRelease=0.8)])

preset("Cloud Chamber", "ambient",
       dict(filterType="lowPass", filterCutoff=2000, reverbOn=True, diffusionOn=True, reverbSize=0.7, reverbDecay=5,
            reverbMix=0.3, noteAttack=0.3, noteRelease=2.5),
       [grain(grainSize=0.25, grainDensity=40, grainPositionJitter=0.35, grainPitchJitter=0.1, stereoSpread=0.8,
              grainSizeVariation=0.3, grainTimingJitter=0.4, grainLevelVariation=0.3)],
       grain_mapping=position_and("filterCutoff", 0.3, 1.0))

# Texture
preset("Tape Nebula", "texture",
       dict(filterType="lowPass", filterCutoff=4500, filterResonance=0.1, driveOn=True, delayOn=True, reverbOn=True,
            chorusOn=True, driveAmount=6, driveMix=0.35, delayTime=0.45, delayFeedback=0.5, delayMix=0.25,
            reverbMix=0.3, chorusMix=0.15, chorusRate=0.2),
       [loop(speed=0.85, loopFadeIn=0.3, loopFadeOut=0.5, loopCrossfade=0.03, lfo1Shape=WAVE_SMOOTH_RANDOM,
             lfo1Target=TO_PITCH, lfo1Rate=0.4, lfo1Depth=0.08)])

preset("Dust Cloud", "texture",
       dict(filterType="highPass", filterCutoff=600, reverbOn=True, reverbMix=0.35, reverbSize=0.6),
       [grain(grainSize=0.03, grainDensity=60, grainPositionJitter=0.8, grainPitchJitter=0.5, stereoSpread=1.0,
              grainShape=DECAY, grainTimingJitter=0.8, grainLevelVariation=0.6)])

preset("Stereo Orbit", "texture",
       dict(delayOn=True, chorusOn=True, reverbOn=True, delayTime=0.3, delayFeedback=0.4, delayMix=0.25,
            chorusMix=0.35, chorusVoices=4, reverbMix=0.2),
       [grain(grainSize=0.2, grainDensity=25, stereoSpread=1.0, lfo1Target=TO_PAN, lfo1Rate=0.25, lfo1Depth=0.8,
              lfo2Target=TO_POSITION, lfo2Rate=0.07, lfo2Depth=0.15)],
       grain_mapping=position_and("stereoSpread", 0.0, 1.0))

preset("Reverse Texture", "texture",
       dict(delayOn=True, reverbOn=True, delayTime=0.5, delayFeedback=0.35, delayMix=0.2, reverbMix=0.4,
            reverbDecay=4, noteAttack=0.5, noteRelease=1.5),
       [grain(grainSize=0.4, grainDensity=18, grainPositionJitter=0.25, grainReverse=1.0, grainShape=SWELL,
              stereoSpread=0.7)])

preset("Ensemble", "texture",
       dict(chorusOn=True, reverbOn=True, layersOn=True, layerSwitches=MAIN_BODY, chorusMix=0.5, chorusDepth=0.7,
            chorusRate=0.6, chorusVoices=6, layerBodyLevel=0.3, reverbMix=0.2),
       [grain(grainSize=0.3, grainDensity=35, grainPitchJitter=0.15, stereoSpread=0.9)])

preset("Grit", "texture",
       dict(filterType="bandPass", filterCutoff=1800, filterResonance=0.35, driveOn=True, driveAmount=18, driveMix=0.7),
       [grain(grainSize=0.05, grainDensity=45, grainPositionJitter=0.4, grainShape=FLAT, grainLevelVariation=0.4)])

# Rhythmic
preset("Rhythmic Lock", "rhythmic",
       dict(gain=0.95, delayTime=0.375, delayFeedback=0.35, delayMix=0.16, reverbSize=0.3, reverbDecay=1,
            reverbMix=0.15),
       [loop(loopCrossfade=0.005, scanMode=SCAN_LOOP, scanSync=SYNC_1_BAR, grainSync=SYNC_1_16,
             overlapMode=LINK_RATE_TO_SIZE, grainOverlap=0.7, grainShape=EXP, lfo1Shape=WAVE_SQUARE,
             lfo1Target=TO_LEVEL, lfo1Depth=0.35, lfo1Sync=SYNC_1_16, loopSync=LOOP_1_BAR, spawnSync=SYNCED)],
       loop_mapping=TRANSPOSE_AND_CUTOFF)

preset("Pointillist", "rhythmic",
       dict(delayOn=True, reverbOn=True, delaySync=SYNC_1_8, delayFeedback=0.3, delayMix=0.2, reverbMix=0.25),
       [grain(grainSize=0.04, grainPositionJitter=0.6, grainPitchJitter=7, stereoSpread=0.9, grainShape=DECAY,
              spawnSync=SYNCED, grainSync=SYNC_1_8, grainPitchMode=SCALE_PENTATONIC, pitchBehavior=RANDOM)])

preset("Pulse Echo", "rhythmic",
       dict(filterType="lowPass", filterCutoff=6000, delayOn=True, reverbOn=True, delaySync=SYNC_1_8D,
            delayFeedback=0.55, delayMix=0.35, reverbSize=0.35, reverbDecay=1.5, reverbMix=0.15),
       [loop(loopCrossfade=0.005, loopSync=LOOP_1_BAR, lfo1Shape=WAVE_SQUARE, lfo1Target=TO_LEVEL,
             lfo1Sync=SYNC_1_8, lfo1Depth=0.5)])

preset("Clockwork", "rhythmic",
       dict(filterType="highPass", filterCutoff=300, delayOn=True, delaySync=SYNC_1_16, delayFeedback=0.2,
            delayMix=0.15),
       [grain(grainSize=0.02, grainPositionJitter=0.0, grainShape=DECAY, spawnSync=SYNCED, grainSync=SYNC_1_16,
              scanMode=SCAN_LOOP, scanSync=SYNC_1_BAR, grainPitchMode=SCALE_MAJOR, pitchBehavior=MOTIF,
              motifLength=8, pitchSeed=7)])

preset("Sub Pulse", "rhythmic",
       dict(filterType="lowPass", filterCutoff=400, filterResonance=0.2, filterEnvelope=3, filterDecay=0.15,
            driveOn=True, driveAmount=6, driveMix=0.3, gain=0.8),
       [loop(transpose=-12, loopCrossfade=0.005, loopSync=LOOP_1_BAR, lfo1Shape=WAVE_SQUARE, lfo1Target=TO_LEVEL,
             lfo1Sync=SYNC_1_8, lfo1Depth=0.6)],
       loop_mapping=TRANSPOSE_AND_CUTOFF)

preset("Beat Slicer", "rhythmic",
       dict(reverbOn=True, reverbSize=0.25, reverbDecay=0.8, reverbMix=0.1),
       [grain(grainSize=0.125, grainSizeSync=SYNC_1_16, spawnSync=SYNCED, grainSync=SYNC_1_16,
              grainPositionJitter=0.3, grainShape=FLAT, grainAttack=0.05, grainRelease=0.1, stereoSpread=0.3,
              scanMode=SCAN_LOOP, scanSync=SYNC_1_BAR)],
       grain_mapping=position_and("grainPositionJitter", 0.0, 1.0))

# Glitch
preset("Micro Stutter", "glitch",
       dict(delayOn=True, delaySync=SYNC_1_16, delayFeedback=0.25, delayMix=0.15),
       [grain(grainSize=0.012, grainDensity=90, grainPositionJitter=0.05, grainShape=FLAT, spawnSync=SYNCED,
              grainSync=SYNC_1_32, grainSizeSync=SYNC_1_32, lfo1Shape=WAVE_SAMPLE_HOLD, lfo1Target=TO_POSITION,
              lfo1Sync=SYNC_1_4, lfo1Depth=0.3)])

preset("Broken Machine", "glitch",
       dict(filterType="lowPass", filterCutoff=3500, filterResonance=0.4, driveOn=True, driveAmount=12, driveMix=0.5,
            chaos=0.35),
       [grain(grainSize=0.07, grainDensity=30, grainTimingJitter=0.7, grainReverse=0.3, grainPitchJitter=5,
              grainPitchMode=SCALE_CHROMATIC, pitchBehavior=RANDOM, lfo1Shape=WAVE_SAMPLE_HOLD, lfo1Target=TO_PITCH,
              lfo1Rate=6, lfo1Depth=0.5, lfo2Shape=WAVE_SAMPLE_HOLD, lfo2Target=TO_LENGTH, lfo2Rate=3, lfo2Depth=0.6)],
       grain_mapping=position_and("filterCutoff", 0.3, 1.0))

preset("Bit Shards", "glitch",
       dict(filterType="highPass", filterCutoff=2000, filterResonance=0.3, driveOn=True, driveAmount=20, driveMix=0.6),
       [grain(transpose=12, grainSize=0.008, grainDensity=70, grainPositionJitter=0.5, grainPitchJitter=12,
              grainPitchMode=SCALE_CHROMATIC, pitchBehavior=RANDOM, stereoSpread=1.0, grainShape=FLAT,
              grainLevelVariation=0.5)])

preset("Gate Buzz", "glitch",
       dict(filterType="bandPass", filterCutoff=1200, filterResonance=0.5, driveOn=True, driveAmount=10, driveMix=0.5),
       [grain(grainSize=0.01, grainDensity=100, grainPositionJitter=0.0, stereoSpread=0.2, lfo1Shape=WAVE_SQUARE,
              lfo1Target=TO_LEVEL, lfo1Sync=SYNC_1_16, lfo1Depth=1.0)],
       grain_mapping=position_and("grainDensity", 0.2, 1.0))

# Drone
preset("Deep Drift", "drone",
       dict(filterType="lowPass", filterCutoff=900, reverbOn=True, layersOn=True, layerSwitches=MAIN_BODY,
            reverbSize=0.9, reverbDecay=10, reverbMix=0.35, noteAttack=3, noteRelease=7),
       [grain(transpose=-12, grainSize=1.5, grainDensity=10, stereoSpread=0.7, scanMode=SCAN_PING_PONG,
              scanRate=0.03, lfo1Shape=WAVE_SMOOTH_RANDOM, lfo1Target=TO_POSITION, lfo1Rate=0.03, lfo1Depth=0.25)],
       grain_mapping=position_and("filterCutoff", 0.3, 1.0))

FROZEN_CHOIR_VOICE = dict(grainSize=0.22, grainDensity=45, grainPositionJitter=0.02, grainPitchJitter=0.15,
                          stereoSpread=0.8, regionLevel=0.8, grainPitchMode=SCALE_OCTAVES, lfo1Target=TO_LENGTH,
                          lfo1Rate=0.08, lfo1Depth=0.15)
preset("Frozen Choir", "drone",
       dict(reverbOn=True, chorusOn=True, diffusionOn=True, layersOn=True, layerSwitches=MAIN_AIR),
       [grain(transpose=semitones, **FROZEN_CHOIR_VOICE) for semitones in (0, 7, 12, -12)],
       grain_mapping=position_and("grainSize", 0.18, 0.8))

preset("Sub Bed", "drone",
       dict(filterType="lowPass", filterCutoff=250, filterResonance=0.1, reverbOn=True, reverbMix=0.15,
            noteAttack=1.5, noteRelease=4, gain=0.8),
       [grain(transpose=-12, grainSize=0.8, grainDensity=16, grainPositionJitter=0.05, stereoSpread=0.3)])

CHOIR_OF_FIFTHS_VOICE = dict(grainSize=0.3, grainDensity=35, grainPositionJitter=0.06, grainPitchJitter=0.1,
                             stereoSpread=0.75, regionLevel=0.75, grainPitchMode=SCALE_FIFTHS, lfo1Target=TO_PAN,
                             lfo1Rate=0.05, lfo1Depth=0.2)
preset("Choir of Fifths", "drone",
       dict(reverbOn=True, chorusOn=True, diffusionOn=True, reverbSize=0.8, reverbDecay=6, reverbMix=0.35,
            chorusMix=0.2, noteAttack=1.5, noteRelease=4),
       [grain(transpose=semitones, **CHOIR_OF_FIFTHS_VOICE) for semitones in (0, 7, 14, -12)])

preset("Tidal", "drone",
       dict(filterType="lowPass", filterCutoff=1800, reverbOn=True, reverbSize=0.85, reverbDecay=8, reverbMix=0.35,
            noteAttack=2.5, noteRelease=5),
       [grain(grainSize=0.9, grainDensity=14, stereoSpread=0.8, scanMode=SCAN_PING_PONG, scanRate=0.05,
              lfo1Target=TO_LEVEL, lfo1Rate=0.08, lfo1Depth=0.5, lfo2Target=TO_POSITION, lfo2Rate=0.05,
              lfo2Depth=0.3)])

# Experimental
preset("Reverse Swarm", "experimental",
       dict(delayOn=True, reverbOn=True, delayTime=0.4, delayFeedback=0.45, delayMix=0.25, reverbSize=0.85,
            reverbDecay=6, reverbMix=0.4),
       [grain(grainSize=0.15, grainDensity=80, grainPositionJitter=0.5, grainPitchJitter=2, stereoSpread=1.0,
              grainReverse=0.85, grainTimingJitter=0.6)])

preset("Alien Vox", "experimental",
       dict(filterType="bandPass", filterCutoff=1400, filterResonance=0.6, chorusOn=True, chorusMix=0.3),
       [grain(transpose=5, grainSize=0.08, grainDensity=45, grainPitchMode=SCALE_MINOR, pitchBehavior=FLOW,
              lfo1Shape=WAVE_TRIANGLE, lfo1Target=TO_PITCH, lfo1Rate=5.5, lfo1Depth=0.15,
              lfo2Shape=WAVE_SMOOTH_RANDOM, lfo2Target=TO_CUTOFF, lfo2Rate=0.8, lfo2Depth=0.5)],
       grain_mapping=position_and("filterCutoff", 0.3, 1.0))

preset("Slow Motion", "experimental",
       dict(reverbOn=True, reverbMix=0.3, reverbDecay=6, noteAttack=0.8, noteRelease=3),
       [grain(transpose=-5, grainSize=0.5, grainDensity=30, overlapMode=LINK_SIZE_TO_RATE, grainOverlap=6,
              scanMode=SCAN_LOOP, scanRate=0.05)])

preset("Extreme Chaos", "experimental",
       dict(chaos=1.0, driveOn=True, delayOn=True, driveAmount=15, driveMix=0.5, delayFeedback=0.7, delayMix=0.35),
       [grain(grainPositionJitter=1.0, grainTimingJitter=1.0, grainPitchJitter=12, grainReverse=0.5,
              grainSizeVariation=1.0, grainLevelVariation=0.8, stereoSpread=1.0, lfo1Shape=WAVE_SAMPLE_HOLD,
              lfo1Target=TO_LENGTH, lfo1Rate=8, lfo1Depth=1.0, lfo2Shape=WAVE_SAMPLE_HOLD, lfo2Target=TO_SPAWN_RATE,
              lfo2Rate=4, lfo2Depth=1.0)])

preset("Kaleidoscope", "experimental",
       dict(delayOn=True, reverbOn=True, chorusOn=True, delayTime=0.33, delayFeedback=0.4, delayMix=0.2,
            reverbMix=0.3, chorusMix=0.25),
       [grain(grainSize=0.15, grainDensity=24, grainPitchJitter=7, grainPitchMode=SCALE_PENTATONIC,
              pitchBehavior=RANDOM, stereoSpread=0.9, regionLevel=0.8),
        grain(transpose=7, grainSize=0.3, grainDensity=16, grainReverse=1.0, stereoSpread=1.0, regionLevel=0.7,
              lfo1Target=TO_PAN, lfo1Rate=0.3, lfo1Depth=0.7),
        loop(speed=2.0, loopSync=LOOP_2_BARS, loopFadeIn=0.05, loopFadeOut=0.1, regionLevel=0.6),
        grain(transpose=-12, grainSize=0.6, grainDensity=12, grainPitchMode=SCALE_MAJOR, pitchBehavior=FLOW,
              stereoSpread=0.6, regionLevel=0.7)])

# Keys
preset("Poly Glass", "keys",
       dict(chorusOn=True, reverbOn=True, layersOn=True, layerSwitches=MAIN_AIR, noteAttack=0.01, noteDecay=1.2,
            noteSustain=0.4, noteRelease=1.2, reverbSize=0.7, reverbDecay=3.5, reverbMix=0.3, chorusMix=0.15,
            layerAirLevel=0.25),
       [grain(grainSize=0.12, grainDensity=50, grainPositionJitter=0.02, grainShape=SINE, stereoSpread=0.6)])

preset("Dream Keys", "keys",
       dict(filterType="lowPass", filterCutoff=5000, chorusOn=True, delayOn=True, reverbOn=True, noteAttack=0.05,
            noteRelease=1.5, chorusMix=0.35, chorusDepth=0.6, delayTime=0.45, delayFeedback=0.4, delayMix=0.22,
            reverbSize=0.75, reverbDecay=4.5, reverbMix=0.3),
       [loop(loopCrossfade=0.02, loopFadeIn=0.01, lfo1Target=TO_PITCH, lfo1Rate=0.3, lfo1Depth=0.03)])

preset("Pluck Cloud", "keys",
       dict(filterType="lowPass", filterCutoff=1500, filterEnvelope=4, filterDecay=0.2, filterSustain=0.0,
            reverbOn=True, reverbMix=0.2, noteDecay=0.35, noteSustain=0.0, noteRelease=0.3),
       [grain(grainSize=0.06, grainDensity=40, grainPositionJitter=0.15, stereoSpread=0.7, grainShape=DECAY)])

preset("Felt Piano", "keys",
       dict(filterType="lowPass", filterCutoff=1800, filterEnvelope=1.5, filterDecay=0.8, reverbOn=True,
            reverbSize=0.55, reverbDecay=2.2, reverbMix=0.22, noteAttack=0.01, noteDecay=1.5, noteSustain=0.3,
            noteRelease=0.8, gain=0.75),
       [loop(loopCrossfade=0.01)])

preset("Bowed Strings", "keys",
       dict(filterType="lowPass", filterCutoff=4000, filterResonance=0.15, chorusOn=True, reverbOn=True,
            noteAttack=0.35, noteRelease=1.2, chorusMix=0.3, chorusVoices=4, reverbMix=0.25),
       [grain(grainSize=0.18, grainDensity=45, grainPositionJitter=0.05, stereoSpread=0.6, lfo1Target=TO_PITCH,
              lfo1Rate=5, lfo1Depth=0.05)])

preset("Sub Bass", "keys",
       dict(filterType="lowPass", filterCutoff=180, filterResonance=0.2, noteRelease=0.2, gain=0.85),
       [grain(transpose=-24, grainSize=0.25, grainDensity=40, grainPositionJitter=0.0, stereoSpread=0.0)])

preset("Clean Sampler", "keys",
       dict(noteRelease=0.15),
       [loop()])

preset("Music Box", "keys",
       dict(filterType="highPass", filterCutoff=400, delayOn=True, reverbOn=True, layersOn=True, layerSwitches=MAIN_AIR,
            noteDecay=0.6, noteSustain=0.0, noteRelease=0.5, delayTime=0.3, delayFeedback=0.3, delayMix=0.12,
            reverbSize=0.6, reverbMix=0.3, layerAirLevel=0.25),
       [grain(transpose=24, grainSize=0.05, grainDensity=40, grainPositionJitter=0.03, grainShape=DECAY,
              stereoSpread=0.5)])


# ---------------------------------------------------------------------------------------------
def fail(where, message):
    sys.exit(f"make_factory_presets: {where}: {message}")


def legal_number(where, key, value):
    """The value as a float, refused unless the parameter's constraint would keep it as it is."""
    _, _, _, _, low, high, stepped = PARAMETERS[key]
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        fail(where, f"{key} is not a finite number")
    if not low <= value <= high:
        fail(where, f"{key} {value} is outside {low}..{high}")
    if stepped and value != round(value):
        fail(where, f"{key} {value} is not a whole number")
    return float(value)


def slug(name):
    return "-".join(re.findall(r"[a-z0-9]+", name.lower()))


def global_object(where, values):
    values = dict(values)
    block = {}
    for key, default in GLOBAL_SWITCHES.items():
        block[key] = values.pop(key, default)
    if block["filterType"] not in FILTER_TYPES:
        fail(where, f"unknown filter type {block['filterType']}")
    switches = block["layerSwitches"]
    if len(switches) != 4 or not all(isinstance(s, bool) for s in switches):
        fail(where, "the layer switches are not four switches")
    block["layerSwitches"] = list(switches)
    for number, key, scope, default, *_ in GLOBAL_PARAMETERS:
        block[key] = legal_number(where, key, values.pop(key, default))
    if values:
        fail(where, f"not global parameters: {sorted(values)}")
    return block


def region_object(where, values):
    values = dict(values)
    block = {"playbackMode": values.pop("playbackMode")}
    if block["playbackMode"] not in PLAYBACK_MODES:
        fail(where, f"unknown playback mode {block['playbackMode']}")
    for number, key, scope, default, *_ in REGION_PARAMETERS:
        block[REGION_KEYS.get(key, key)] = legal_number(where, key, values.pop(key, default))
    if values:
        fail(where, f"not region parameters: {sorted(values)}")
    return block


def mapping_object(where, mapping):
    result = {}
    for axis_name in ("x", "y"):
        stored = mapping[axis_name]
        low, high = stored["range"]
        if stored["parameter"] not in PARAMETERS:
            fail(where, f"unknown axis parameter {stored['parameter']}")
        if not 0.0 <= low <= high <= 1.0:
            fail(where, f"axis range {low}..{high} is not within 0..1")
        result[axis_name] = {"parameter": stored["parameter"], "range": [float(low), float(high)],
                             "isInverted": bool(stored["isInverted"])}
    return result


def build():
    presets = []
    for name, category, global_values, regions, grain_mapping, loop_mapping in PRESETS:
        if category not in CATEGORIES:
            fail(name, f"unknown category {category}")
        if len(regions) not in (1, 4):
            fail(name, "a preset has one region block or four")
        item = {
            "version": 3,
            "id": "factory." + slug(name),
            "name": name,
            "category": category,
            "global": global_object(name, global_values),
            "regions": [region_object(f"{name}, region {slot}", block) for slot, block in enumerate(regions)],
        }
        if grain_mapping is not None:
            item["grainMapping"] = mapping_object(name, grain_mapping)
        if loop_mapping is not None:
            item["loopMapping"] = mapping_object(name, loop_mapping)
        presets.append(item)
    if len(presets) != 40:
        fail("presets", f"{len(presets)} presets instead of 40")
    return json.dumps(presets, indent=2, ensure_ascii=False, allow_nan=False) + "\n"


def main(arguments):
    text = build()
    target = arguments[0] if arguments else str(Path(__file__).resolve().parent.parent / "resources" / "factory-presets.json")
    if target == "-":
        sys.stdout.write(text)
    else:
        Path(target).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv[1:])
