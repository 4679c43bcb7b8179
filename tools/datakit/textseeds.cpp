/*
 * Builds small font and configuration inputs and writes them under dir as separate files. They mix
 * well-formed data with odd cases such as a cut font, overlong lines and keys without a name. Each
 * font input starts with one byte for the font it replaces.
 */
#include "datakit/textseeds.h"

#include "datakit/cfgfile.h"
#include "datakit/fonts.h"

namespace datakit {

namespace {

// The font input: which font it replaces, then the font.
Bytes font_input(uint8_t which, const Bytes& font) {
    Bytes in{which};
    put_bytes(in, font);
    return in;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

bool write_text_seeds(const std::string& dir) {
    bool ok = true;
    // The write stands before "&& ok", so a failed file does not stop the later ones.
    auto put = [&](const std::string& name, const Bytes& data) { ok = write_file(dir + "/" + name, data) && ok; };
    const Bytes two = proportional_font({{'A', 3, 1, 2, Bytes(10, 5)}, {'b', -2, 0, 4, {}}});
    put("fonts/f8", font_input(0, font_f8()));
    put("fonts/small", font_input(1, two));
    put("fonts/big", font_input(2, two));
    // Drops the last three bytes, so the font ends early.
    put("fonts/short", font_input(2, Bytes(two.begin(), two.end() - 3)));

    put("config/demo", text_bytes(config_file_text(demo_config("/data/zul"))));
    put("config/mixed", text_bytes("; comment\n  HDUSE = 4 ; x\r\nSoundID=0xFFFFFFFF\nJoyOn = true\n"
                                   "MouseWXScale = 2.5\nKeyLeft = 200\nJoyWAxesMap = ABCDEFGH\n4x=1\n=y\n"
                                   "cddata = /media/cd  \nSkill = 010\n"));
    put("config/long", text_bytes("hduse = 3 ;" + std::string(1500, 'x') + "\ncddata = " + std::string(300, 'c') + "\n"));
    return ok;
}

}  // namespace datakit
