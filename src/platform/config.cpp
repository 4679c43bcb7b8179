#include "platform/config.h"

const ConfigValues config_defaults = {
    "",          // cddata
    "",          // hddata
    2,           // hduse
    -1,          // SoundIDX
    0xFFFFFFFFu, // SoundID
    -1,          // SoundIRQ
    -1,          // SoundDMA
    0xFFFFFFFFu, // SoundPort
    70,          // SoundFX
    100,         // SoundMusic
    0,           // JoyOn
    0, 400, 800, 0, 400, 800, 0, 400, 800,
    0,      // JoyType
    "AB",   // JoyWAxesMap
    "AB",   // JoyDAxesMap
    "KABJ", // JoyWButtMap
    "KABJ", // JoyDButtMap
    {260, 1, 2, 512, 0, 0, 0, 0, 0, 0, 0, 0},
    {260, 1, 2, 512, 0, 0, 0, 0, 0, 0, 0, 0},
    "ABG",  // MouseWAxesMap
    "ABG",  // MouseDAxesMap
    "ACB",  // MouseWButtMap
    "ACB",  // MouseDButtMap
    {1, 4, 2, 0},
    {1, 4, 2, 0},
    16.0f, 16.0f, 50.0f,
    16.0f, 16.0f, 50.0f,
    1,     // MouseOn
    0.0f,  // MouseYReversed
    // KeyLeft, Right, Up, Down, Jump, Side, Fire, Sniper, Turbo, Sturbo, LookUp, LookDown,
    // ZoomIn, ZoomOut, the ten weapon keys, ItemNext, ItemPrev, ItemUse, SideL, SideR.
    {105, 106, 103, 108, 56, 45, 29, 57, 42, 58, 30, 44, 30, 44,
     2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
     27, 26, 28, 51, 52},
    1,  // Skill
    0,  // Brightness
    0,  // ForcePCorrect
    0,  // D3DOptions
};

ConfigValues config = config_defaults;
