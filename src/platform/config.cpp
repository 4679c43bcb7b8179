#include "platform/config.h"

ConfigValues config = {
    "",  // cddata
    "",  // hddata
    2,   // hduse
    0,   // brightness
};
