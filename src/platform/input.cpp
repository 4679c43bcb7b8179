#include "platform/input.h"

uint32_t key_block[8];

namespace {

// Extended keys (scan code without its extended mark) to key codes; every other
// extended key is 127.
constexpr uint8_t extended_code(int scan) {
    switch (scan) {
    case 28: return 96;   // keypad Enter
    case 29: return 97;   // right Ctrl
    case 53: return 99;   // keypad /
    case 55: return 100;  // Print Screen
    case 56: return 101;  // right Alt
    case 71: return 102;  // Home
    case 72: return 103;  // Up
    case 73: return 104;  // Page Up
    case 75: return 105;  // Left
    case 77: return 106;  // Right
    case 79: return 107;  // End
    case 80: return 108;  // Down
    case 81: return 109;  // Page Down
    case 82: return 110;  // Insert
    case 83: return 111;  // Delete
    case 111: return 112;
    default: return 127;
    }
}

}  // namespace

int key_code_of(int scan_code, int extended) {
    int scan = scan_code & 127;
    return extended ? extended_code(scan) : scan;
}

void key_event(int down, int scan_code, int extended) {
    int code = key_code_of(scan_code, extended);
    uint32_t bit = 1u << (code & 31);
    int word = code >> 5;
    if (down) {
        key_block[word] |= bit;
        key_block[4 + word] |= bit;
    } else {
        key_block[4 + word] &= ~bit;
    }
}

bool input_keyboard_acquired() { return false; }
bool input_mouse_acquired() { return false; }
