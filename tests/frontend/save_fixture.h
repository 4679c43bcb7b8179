// The demo level started as the main loop starts it, with its aliens, the demo's text table
// and the saved games' module put in; the messages of the error screen recorded; and what
// the tests read of a save file: its packets unscrambled.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
#include "datakit/savekit.h"
#include "datakit/texts.h"
#include "frontend/frontend.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "frontend/stats.h"
#include "platform/debuglog.h"
#include "platform/fonttable.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "world/fan_record.h"
#include "world/frame_fixture.h"
#include "world/projectile_record.h"

namespace save_fixture {

inline std::vector<std::string>& errors() {
    static std::vector<std::string> e;
    return e;
}
inline void record_error(const char* text) { errors().push_back(text); }

// One packet of a file as the reader sees it.
struct Packet {
    std::string tag;
    datakit::Bytes payload;
    size_t at;  // file offset of the payload
};

// The packets of a save or demo file, unscrambled from the second on when scrambled (the
// first's two bytes being the key and the step); empty when the header does not hold.
inline std::vector<Packet> packets_of(const datakit::Bytes& file, bool scrambled) {
    std::vector<Packet> out;
    if (file.size() < 8) return out;
    datakit::Bytes plain(file.begin() + 8, file.end());
    uint8_t key = 0, step = 0;
    size_t at = 0;
    bool first = true;
    const auto get32 = [&](size_t i) {
        return uint32_t(plain[i]) | uint32_t(plain[i + 1]) << 8 | uint32_t(plain[i + 2]) << 16 | uint32_t(plain[i + 3]) << 24;
    };
    while (at + 8 <= plain.size()) {
        if (!first && scrambled)
            for (size_t i = at; i < at + 8; ++i) {
                plain[i] ^= key;
                key = uint8_t(key + step);
            }
        const uint32_t size = get32(at + 4);
        if (at + 8 + size > plain.size()) break;
        if (!first && scrambled)
            for (size_t i = at + 8; i < at + 8 + size; ++i) {
                plain[i] ^= key;
                key = uint8_t(key + step);
            }
        Packet p{std::string(plain.begin() + long(at), plain.begin() + long(at) + 4),
                 datakit::Bytes(plain.begin() + long(at) + 8, plain.begin() + long(at + 8 + size)), at + 16};
        if (first && scrambled && size == 2) {
            key = p.payload[0];
            step = p.payload[1];
        }
        out.push_back(p);
        first = false;
        at += 8 + size;
    }
    return out;
}

inline std::vector<std::string> tags_of(const std::vector<Packet>& packets) {
    std::vector<std::string> t;
    for (const Packet& p : packets) t.push_back(p.tag);
    return t;
}

inline uint32_t word(const datakit::Bytes& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

inline datakit::Bytes read_bytes(const std::filesystem::path& path) {
    const std::string s = read_text_file(path);
    return datakit::Bytes(s.begin(), s.end());
}

}  // namespace save_fixture

class SaveLevelTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
        table = datakit::text_table(datakit::game_table_items());
        font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
        error_screen = save_fixture::record_error;
        save_fixture::errors().clear();
        saves_state_reset();
        saves_install();
        game_modes[MODE_STATS] = {[](int briefing_only) { stats_begin(briefing_only); }, stats_step, stats_shutdown};
    }
    void TearDown() override {
        save_file_close();
        saves_state_reset();
        font_table_forget();
        LevelFrameTest::TearDown();
    }
    // The game path of a save in the saves folder, and the host path it lands on.
    static std::string game_save(const char* name) { return save_path(name) + ".SAV"; }
    std::filesystem::path host_save(const char* name) const { return dir / "hd" / "SAVES" / (std::string(name) + ".SAV"); }
    void put_save(const char* name, const datakit::Bytes& bytes) {
        put_file(host_save(name), std::string(bytes.begin(), bytes.end()));
    }
    // The demo level started as a new game starts it, with the real hero.
    void start_demo_level() {
        copy_level_files(0);
        start_level(0);
    }
    // A level save of the level in play, as F2 makes it.
    bool save_level(const char* name) {
        uint8_t thumbnail[SAVE_THUMB_BYTES];
        save_thumbnail_grab(thumbnail);
        return save_game(game_save(name).c_str(), thumbnail, 0) == 1;
    }
    // The frames of a settled level: nothing streams any more.
    void run_until_settled(int frames) {
        for (int i = 0; i < frames; ++i) pass();
        for (int i = 0; i < 200 && (damp.streaming || damp.corridors_pending || damp.sound_set_pending); ++i) pass();
    }
    std::vector<save_fixture::Packet> packets(const char* name) {
        return save_fixture::packets_of(save_fixture::read_bytes(host_save(name)), true);
    }
    datakit::Bytes table;
};
