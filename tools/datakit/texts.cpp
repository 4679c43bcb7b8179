/*
 * Holds the demo's text table as one registry of rows and turns it into the items of the file.
 * Each row gives a name, a kind and, for texts, the wording; the builder walks the rows in order,
 * picks a maker by kind and collects named byte blocks, which the last function hands on to be
 * written. Fonts, the pointer picture and the click come from the other datakit writers, while the
 * palette and the wrapping of the pointer are made here. A new text needs just a new row; a new
 * font or kind also needs a branch in the code below.
 */
#include "datakit/texts.h"

#include "datakit/fonts.h"
#include "datakit/sounds.h"
#include "datakit/sprites.h"

namespace datakit {

// The list is built on the first call and shared by later ones, so references to its rows stay
// good for the rest of the run. Only Text rows carry a wording; the others hold nullptr, so a
// reader must look at the kind before it touches the text. The order of the rows is also the order
// of the items in the table. No name here is longer than eight characters.
const std::vector<TableItem>& table_registry() {
    // Mind the two sorts of escape in the wordings. A single backslash is resolved by C++: the
    // help rows hold a real tab between key and action. A doubled one leaves a backslash in the
    // data: BRIEF1 begins with a backslash followed by 300c, and its line breaks are a backslash
    // and the letter n. Written with one backslash, the 300 would shrink to a single octal byte.
    // SV_FAIL, DSP_BRGT and PRF_ELAP carry printf-style conversions, whose type and order have to
    // match the arguments they are formatted with.
    static const std::vector<TableItem> items = {
        {"SYS_PAL", TableItemKind::Palette, nullptr},
        {"F8", TableItemKind::Font, nullptr},
        {"FONTSML", TableItemKind::Font, nullptr},
        {"FONTBIG", TableItemKind::Font, nullptr},
        {"ERR_M1", TableItemKind::Text, "The game cannot go on"},
        {"ERR_M2", TableItemKind::Text, "Press Enter to leave"},
        {"OOM", TableItemKind::Text, "Out of memory"},
        {"LOAD_CPY", TableItemKind::Text, "Copying the level"},
        {"FAILWAIT", TableItemKind::Text, "Measuring the speed of this machine"},
        {"DEM_PLY1", TableItemKind::Text, "Demo playing"},
        {"DEM_PLY2", TableItemKind::Text, "Press a key to play"},
        // The menus.
        {"ARROW", TableItemKind::Sprite, nullptr},
        {"SND_PUSH", TableItemKind::Sound, nullptr},
        {"OM_HELP", TableItemKind::Text, "Help"},
        {"OM_SOUND", TableItemKind::Text, "Sound"},
        {"OM_JOY", TableItemKind::Text, "Joystick"},
        {"OM_MOUSE", TableItemKind::Text, "Mouse"},
        {"OM_KEY", TableItemKind::Text, "Keys"},
        {"OM_PERF", TableItemKind::Text, "Performance"},
        {"OM_SK_0", TableItemKind::Text, "Skill: easy"},
        {"OM_SK_1", TableItemKind::Text, "Skill: normal"},
        {"OM_SK_2", TableItemKind::Text, "Skill: hard"},
        {"OM_DISPL", TableItemKind::Text, "Display"},
        {"OM_QUIT", TableItemKind::Text, "Done"},
        {"HELP_TOP", TableItemKind::Text, "Help"},
        {"HELP_01", TableItemKind::Text, "Arrow keys\tRun forward and back, turn"},
        {"HELP_02", TableItemKind::Text, "Shift\tRun faster (Caps Lock keeps it on)"},
        {"HELP_03", TableItemKind::Text, "Alt\tJump"},
        {"HELP_04", TableItemKind::Text, "X\tWith the arrow keys: sidestep"},
        {"HELP_05", TableItemKind::Text, ", and .\tSidestep left and right"},
        {"HELP_06", TableItemKind::Text, "Ctrl\tFire"},
        {"HELP_07", TableItemKind::Text, "Space\tSniper view on and off"},
        {"HELP_08", TableItemKind::Text, "A and Z\tLook up and down; zoom in sniper view"},
        {"HELP_09", TableItemKind::Text, "[ and ]\tChoose an item"},
        {"HELP_10", TableItemKind::Text, "Enter\tUse the item"},
        {"HELP_11", TableItemKind::Text, "1 to 0\tChoose a weapon"},
        {"HELP_12", TableItemKind::Text, "P or Pause\tPause the game"},
        {"HELP_13", TableItemKind::Text, "F1\tThis help"},
        {"HELP_14", TableItemKind::Text, "F2 and F3\tSave a game, load one"},
        {"HELP_15", TableItemKind::Text, "F11\tA brighter screen"},
        {"HELP_16", TableItemKind::Text, "F12\tOptions"},
        {"HELP_17", TableItemKind::Text, "Esc or F10\tLeave the game"},
        {"HELP_18", TableItemKind::Text, "Every key can be changed in Options, Keys."},
        {"HELP_BOT", TableItemKind::Text, "Press Enter or Esc to go back"},
        {"PAUSED", TableItemKind::Text, "Paused"},
        {"ABORT1", TableItemKind::Text, "Leave the game?"},
        {"ABORT2", TableItemKind::Text, "Yes"},
        {"ABORT3", TableItemKind::Text, "No"},
        // The main menu, the loading screen and the pages between levels.
        {"OPT0", TableItemKind::Text, "Continue"},
        {"OPT1", TableItemKind::Text, "New game"},
        {"OPT2", TableItemKind::Text, "Load game"},
        {"OPT3", TableItemKind::Text, "Options"},
        {"OPT4", TableItemKind::Text, "Quit"},
        {"FAIL486", TableItemKind::Text, "This machine is too slow for the game"},
        {"LOAD_MSG", TableItemKind::Text, "Loading the level"},
        // The load and save screens.
        {"SVOPT1", TableItemKind::Text, "Load a game\\nEnter loads, Esc goes back"},
        {"SVOPT3", TableItemKind::Text, "No saved games\\nEsc goes back"},
        {"SVBAD", TableItemKind::Text, "This saved game cannot be loaded"},
        {"SV_TITLE", TableItemKind::Text, "Save the game as"},
        {"SV_ASK", TableItemKind::Text, "Save the game?"},
        {"SV_FAIL", TableItemKind::Text, "The game could not be saved as %s"},
        {"BRIEF1", TableItemKind::Text,
         "\\300cBRIEFING\\n\\iThe city has gone quiet.\\d\\n\\40xLand on the plaza.\\15p Find the\\n"
         "\\40xcorridor to the tower.\\y\\40xClimb it.\\30p Stay out of sight.\\n\\300cGood luck"},
        {"DEBTOP", TableItemKind::Text, "\\300cDEBRIEFING"},
        {"DEB1S", TableItemKind::Text, "\\40xThe tower is ours."},
        {"DEB1SS", TableItemKind::Text, "\\40xThe tower is ours, and not a shot\\n\\40xwent astray."},
        {"DEB1SF", TableItemKind::Text, "\\40xThe tower is ours, but the plaza\\n\\40xis lost."},
        {"DEB1FS", TableItemKind::Text, "\\40xThe plaza holds, but the tower\\n\\40xstill stands against us."},
        {"DEB1FF", TableItemKind::Text, "\\40xNeither the plaza nor the tower\\n\\40xis ours."},
        {"DEB1F", TableItemKind::Text, "\\40xThe tower was not taken."},
        {"DEBBOT", TableItemKind::Text, "\\300cPress a key"},
        {"ST_SCR", TableItemKind::Text, "Statistics"},
        {"ST_DAMP", TableItemKind::Text, "The plaza and the tower"},
        {"ST_SHF", TableItemKind::Text, "Shots fired"},
        {"ST_ACC", TableItemKind::Text, "Accuracy"},
        {"ST_SNF", TableItemKind::Text, "Sniper shots"},
        {"ST_KILL", TableItemKind::Text, "Enemies killed"},
        {"ST_HEAD", TableItemKind::Text, "Heads"},
        // The sound screen.
        {"SND_TITL", TableItemKind::Text, "Sound"},
        {"SND_INFO", TableItemKind::Text, "Left and right change the volume"},
        {"SND_FX", TableItemKind::Text, "Effects"},
        {"SND_MUSI", TableItemKind::Text, "Music"},
        {"SND_0", TableItemKind::Text, "0"},
        {"SND_100", TableItemKind::Text, "100"},
        {"SND_DONE", TableItemKind::Text, "Done"},
        // The joystick and mouse screens: the action letters A-P of the buttons, the
        // axis letters 0 and A-H.
        {"JOY_TEST", TableItemKind::Text, "Press buttons, move the axes"},
        {"JOY_DIS", TableItemKind::Text, "Switch the joystick off"},
        {"JOY_ENA", TableItemKind::Text, "Switch the joystick on"},
        {"JOY_PROP", TableItemKind::Text, "Proportional joystick"},
        {"JOY_GPAD", TableItemKind::Text, "Gamepad"},
        {"JOY_QUIT", TableItemKind::Text, "Done"},
        {"JOY_B", TableItemKind::Text, "Held now"},
        {"JOY_BA", TableItemKind::Text, "Fire"},
        {"JOY_BB", TableItemKind::Text, "Sniper view"},
        {"JOY_BC", TableItemKind::Text, "Jump"},
        {"JOY_BD", TableItemKind::Text, "Look up"},
        {"JOY_BE", TableItemKind::Text, "Look down"},
        {"JOY_BF", TableItemKind::Text, "Use item"},
        {"JOY_BG", TableItemKind::Text, "Next item"},
        {"JOY_BH", TableItemKind::Text, "Previous item"},
        {"JOY_BI", TableItemKind::Text, "Zoom in"},
        {"JOY_BJ", TableItemKind::Text, "Zoom out"},
        {"JOY_BK", TableItemKind::Text, "Sidestep"},
        {"JOY_BL", TableItemKind::Text, "Sidestep left"},
        {"JOY_BM", TableItemKind::Text, "Sidestep right"},
        {"JOY_BN", TableItemKind::Text, "Run forward"},
        {"JOY_BO", TableItemKind::Text, "Run back"},
        {"JOY_BP", TableItemKind::Text, "Run faster"},
        {"JOY_AX0", TableItemKind::Text, "X"},
        {"JOY_AX1", TableItemKind::Text, "Y"},
        {"JOY_AX2", TableItemKind::Text, "Z"},
        {"JOY_AX3", TableItemKind::Text, "R"},
        {"JOY_AX4", TableItemKind::Text, "U"},
        {"JOY_AX5", TableItemKind::Text, "V"},
        {"JOY_A0", TableItemKind::Text, "Not used"},
        {"JOY_AA", TableItemKind::Text, "Turn"},
        {"JOY_AB", TableItemKind::Text, "Run"},
        {"JOY_AC", TableItemKind::Text, "Sidestep"},
        {"JOY_AD", TableItemKind::Text, "Turn, reversed"},
        {"JOY_AE", TableItemKind::Text, "Run, reversed"},
        {"JOY_AF", TableItemKind::Text, "Sidestep, reversed"},
        {"JOY_AG", TableItemKind::Text, "Zoom in"},
        {"JOY_AH", TableItemKind::Text, "Zoom out"},
        {"M_ENA", TableItemKind::Text, "Mouse on"},
        {"M_DIS", TableItemKind::Text, "Mouse off"},
        {"M_REV", TableItemKind::Text, "Up and down reversed"},
        {"M_NORM", TableItemKind::Text, "Up and down as moved"},
        // The key screen, and the keyboard its labels are for.
        {"KM_LEFT", TableItemKind::Text, "Turn left"},
        {"KM_RIGHT", TableItemKind::Text, "Turn right"},
        {"KM_UP", TableItemKind::Text, "Run forward"},
        {"KM_DOWN", TableItemKind::Text, "Run back"},
        {"KM_JUMP", TableItemKind::Text, "Jump"},
        {"KM_SIDEL", TableItemKind::Text, "Sidestep left"},
        {"KM_SIDE", TableItemKind::Text, "Sidestep"},
        {"KM_SIDER", TableItemKind::Text, "Sidestep right"},
        {"KM_SNIPE", TableItemKind::Text, "Sniper view"},
        {"KM_FIRE", TableItemKind::Text, "Fire"},
        {"KM_TURBO", TableItemKind::Text, "Run faster"},
        {"KM_STURB", TableItemKind::Text, "Run faster on, off"},
        {"KM_LKUP", TableItemKind::Text, "Look up"},
        {"KM_LKDWN", TableItemKind::Text, "Look down"},
        {"KM_ZOOMI", TableItemKind::Text, "Zoom in"},
        {"KM_ZOOMO", TableItemKind::Text, "Zoom out"},
        {"KM_INEXT", TableItemKind::Text, "Next item"},
        {"KM_IPREV", TableItemKind::Text, "Previous item"},
        {"KM_IUSE", TableItemKind::Text, "Use item"},
        {"KM_RESET", TableItemKind::Text, "Back to the first keys"},
        {"KM_QUIT", TableItemKind::Text, "Done"},
        {"KM_DOIT", TableItemKind::Text, "Press the new key (Esc keeps the old one)"},
        {"LANG", TableItemKind::Text, "US"},
        // The display and performance screens.
        {"DSP_BRGT", TableItemKind::Text, "Brightness %d"},
        {"DSP_DETH", TableItemKind::Text, "Detail: high"},
        {"DSP_DETL", TableItemKind::Text, "Detail: low"},
        {"DSP_QUIT", TableItemKind::Text, "Done"},
        {"PRF_TEST", TableItemKind::Text, "Performance"},
        {"PRF_P90", TableItemKind::Text, "90 MHz machine"},
        {"PRF_P166", TableItemKind::Text, "166 MHz machine"},
        {"PRF_P200", TableItemKind::Text, "200 MHz machine"},
        {"PRF_THIS", TableItemKind::Text, "This machine"},
        {"PRF_ELAP", TableItemKind::Text, "Time %d:%02d"},
        {"DIAG95A", TableItemKind::Text, "System diagnostics"},
        {"DIAG95B", TableItemKind::Text, "Press Enter or Esc to go back"},
        {"DG_VERS", TableItemKind::Text, "Version"},
        {"DG_VW95", TableItemKind::Text, "ZUL for Linux"},
        {"DG_PROC", TableItemKind::Text, "Processor"},
        {"DG_PIP", TableItemKind::Text, "Intel, family 5"},
        {"DG_PIPP", TableItemKind::Text, "Intel, family 6 or later"},
        {"DG_PC5", TableItemKind::Text, "Cyrix, family 5"},
        {"DG_PC6", TableItemKind::Text, "Cyrix, family 6 or later"},
        {"DG_PAMD5", TableItemKind::Text, "AMD, family 5"},
        {"DG_PAMD6", TableItemKind::Text, "AMD, family 6 or later"},
        {"DG_P5", TableItemKind::Text, "Family 5"},
        {"DG_P6", TableItemKind::Text, "Family 6 or later"},
        {"DG_P486", TableItemKind::Text, "Family 4 or earlier"},
        {"DG_MMX", TableItemKind::Text, "MMX"},
        {"DG_MMXY", TableItemKind::Text, "Yes"},
        {"DG_MMXN", TableItemKind::Text, "No"},
        {"DG_VID", TableItemKind::Text, "Display"},
        {"DG_VMEM", TableItemKind::Text, "Display memory"},
        {"DG_VDRIV", TableItemKind::Text, "Display layer"},
        {"DG_VDX", TableItemKind::Text, "SDL 2"},
        {"DG_VTYPE", TableItemKind::Text, "Memory"},
        {"DG_BANK", TableItemKind::Text, "Bank-switched"},
        {"DG_LFB", TableItemKind::Text, "Linear frame buffer"},
        {"DGW_BANK", TableItemKind::Text, "The display memory is bank-switched:\\nthe game may run slowly."},
        {"DG_WARN", TableItemKind::Text, "See the warnings below"},
        {"DG_OPT", TableItemKind::Text, "No problems found"},
    };
    return items;
}

// Packs the pointer as a set of one sprite: a count, an offset and the sprite's own bytes. The set
// is finished before header_item wraps it, so the item header lies outside everything the offset
// measures.
Bytes menu_pointer_item() {
    Bytes set;
    put_u32(set, 1);
    // Counted from the first byte of the set: 4 bytes of count and 4 of this offset make 8.
    // Anything put in before the sprite has to raise this number by its size.
    put_u32(set, 8);  // the sprite right behind the count and the offset
    put_bytes(set, demo_pointer_sprite());
    return header_item(set);
}

// Gives 64 colours as 192 bytes, red, green and blue in turn. A colour's number is its place in
// the list, so the order of the loops matters: greys take 0 to 15, then four ramps of twelve start
// at 16, 28, 40 and 52. Number 1 is 17, 17, 17 and number 15 is full white, which fits the dark
// outline and white body that demo_pointer_sprite draws with those two numbers.
Bytes system_palette() {
    Bytes rgb;
    // The casts keep just the low byte, so a ramp that climbed past 255 would wrap round to dark.
    // The formulas below stay in range: the greys end at 15 * 17 = 255, and the steepest ramps at
    // 40 + 11 * 19 = 249.
    auto add = [&](int r, int g, int b) {
        rgb.push_back(uint8_t(r));
        rgb.push_back(uint8_t(g));
        rgb.push_back(uint8_t(b));
    };
    for (int i = 0; i < 16; ++i) add(i * 17, i * 17, i * 17);
    // Reds, from 40, 8, 8 up to 249, 52, 52. The two weaker channels rise as well, which keeps the
    // dark end from being black and makes the bright end a little paler.
    for (int i = 0; i < 12; ++i) add(40 + i * 19, 8 + i * 4, 8 + i * 4);
    for (int i = 0; i < 12; ++i) add(8 + i * 4, 40 + i * 19, 8 + i * 4);
    // Blues, from 8, 16, 40 up to 52, 104, 249. Green climbs twice as fast as red here, unlike in
    // the two ramps above, where the weaker channels are equal.
    for (int i = 0; i < 12; ++i) add(8 + i * 4, 16 + i * 8, 40 + i * 19);
    // Yellows, from 60, 40, 4 up to 236, 205, 70: red and green rise almost together and blue
    // stays low.
    for (int i = 0; i < 12; ++i) add(60 + i * 16, 40 + i * 15, 4 + i * 6);
    return rgb;
}

namespace {

// Whatever is neither F8 nor FONTSML gets the big font, which in the registry is FONTBIG alone.
// Another Font row needs its own test here, or it would come out as a second copy of the big font
// under a new name.
Bytes font_named(const std::string& name) {
    if (name == "F8") return font_f8();
    if (name == "FONTSML") return font_small();
    return font_big();
}

}  // namespace

// Makes the items afresh on each call, one for each registry row and in the same order. A kind
// without a case in the switch would add nothing, and its name would then be absent from the table
// without any error.
std::vector<BundleItem> game_table_items() {
    std::vector<BundleItem> out;
    for (const TableItem& item : table_registry()) {
        switch (item.kind) {
        // The text goes to text_item only in this case, because the rows of the other kinds have a
        // null pointer there.
        case TableItemKind::Text: out.push_back({item.name, text_item(item.text)}); break;
        // The palette goes in as its bare 192 bytes, without the item header that the pointer
        // gets.
        case TableItemKind::Palette: out.push_back({item.name, system_palette()}); break;
        case TableItemKind::Font: out.push_back({item.name, font_named(item.name)}); break;
        // The name isn't looked at: a second Sprite row would get the same pointer as ARROW, and a
        // second Sound row the same click as SND_PUSH.
        case TableItemKind::Sprite: out.push_back({item.name, menu_pointer_item()}); break;
        // The click is asked for in 8 bits, not the default 16, and wave_file uses its plain
        // layout, so the samples start at byte 44 of the item.
        case TableItemKind::Sound: out.push_back({item.name, wave_file(synth_click(22050, 8))}); break;
        }
    }
    return out;
}

// Builds the whole list in memory first and passes back the result of write_text_table unchanged,
// so the caller has to check it to learn of a failed write.
bool write_game_text_table(const std::string& path) { return write_text_table(path, game_table_items()); }

}  // namespace datakit
