// The settings block: the globals the configuration file's entries point at.
#pragma once

#include <cstdint>

struct ConfigValues {
    char cddata[128];    // CD data folder
    char hddata[128];    // hard-disk folder
    int32_t hduse;       // install mode 1-6
    int32_t brightness;  // 0-7: every palette upload raises each channel by 16 per step
};

extern ConfigValues config;
