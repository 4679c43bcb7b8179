/*
 * Assembles saves and demos as lists of tagged packets and packs each list into one file image.
 * Fixed-size payloads are filled through Record, and kit_packet_file adds the scrambling, byte sum
 * and length. A level save takes two passes over the arenas: one hands out serials, the next
 * writes the packets that refer to them. Pointers become offsets: an arena's index times its
 * record size, or a label's place in the demo's commands. The assembled label table is the only
 * state kept between calls.
 */
#include "datakit/savekit.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "datakit/cmdasm.h"
#include "datakit/resources.h"

namespace datakit {

namespace {

// Sizes and offsets of the records a save holds.
constexpr size_t ARENA_SIZE = 1126, ALIEN_SIZE = 814, FAN_SIZE = 72, BULL_SIZE = 252;
constexpr size_t DAMP_SIZE = 724, CAME_SIZE = 200, PLAY_SIZE = 239, MORE_SIZE = 52;
constexpr size_t ARENA_ALIEN_AT = 280;
constexpr uint32_t NONE = 0xFFFFFFFFu;  // a null arena or program pointer
constexpr int DEMO_ARENAS = 4;
constexpr bool DEMO_STREAMED[DEMO_ARENAS] = {true, false, false, true};
const char* const DEMO_ARENA_NAMES[DEMO_ARENAS] = {"PLAZA", "CLINK", "CDEAD", "TOWER"};
const char* const DEMO_ARENA_PROGRAMS[DEMO_ARENAS] = {"plaza", "", "", "tower"};
constexpr uint16_t TYPE_XG = 1;

// A record of fixed size written field by field.
struct Record {
    // Starts all zero, so the payload builders write only the fields that differ from 0.
    Bytes b;
    explicit Record(size_t size) : b(size, 0) {}
    // The at() calls here and below throw std::out_of_range for an offset past the record, so a
    // wrong offset never makes it grow.
    void u8(size_t at, uint8_t v) { b.at(at) = v; }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    void u16(size_t at, uint16_t v) {
        for (int i = 0; i < 2; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
    }
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
    }
    void f32(size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    void put(size_t at, const Bytes& data) {
        // memcpy checks no bounds, so the whole range is tested first; data that ends exactly at
        // the record's end still fits.
        if (at + data.size() > b.size()) throw std::out_of_range("record field");
        std::memcpy(b.data() + at, data.data(), data.size());
    }
};

// Arena 2 becomes 2 * 1126 = 2252. Offset 0 is arena 0, so null needs a value of its own, and a
// negative index gives it.
uint32_t arena_offset(int index) { return index < 0 ? NONE : uint32_t(index) * ARENA_SIZE; }

// An empty label means no program and gives NONE. The demo's commands are assembled once, at the
// first label that is not empty, and kept for later calls. An unknown label throws instead of
// yielding a bad offset.
uint32_t label_offset(const std::string& label) {
    if (label.empty()) return NONE;
    static const CmdAssembly assembly = demo_command_assembly();
    const auto it = assembly.labels.find(label);
    if (it == assembly.labels.end()) throw std::invalid_argument("no label " + label);
    return it->second;
}

// An alien as creation leaves it: the tunables' defaults and every pointer null.
Bytes alien_payload(int arena, const float position[3], float heading, int32_t health, uint32_t program,
                    uint16_t type, int32_t serial, uint32_t leader_serial) {
    Record r(ALIEN_SIZE);
    r.u16(4, type);
    r.u8(6, 1);  // live
    r.u32(8, uint32_t(health));
    for (int k = 0; k < 3; ++k) {
        // The position goes in three times, at 16, 28 and 384; the heading is stored twice further
        // down.
        r.f32(16 + 4 * k, position[k]);
        r.f32(28 + 4 * k, position[k]);
        r.f32(384 + 4 * k, position[k]);
    }
    r.f32(56, 50.0f);
    r.f32(60, 10.0f);
    r.f32(64, 15.0f);
    r.f32(68, 64.0f);
    r.f32(72, 32.0f);
    r.f32(76, heading);
    r.f32(80, heading);
    r.f32(88, 1.0f);
    r.u32(96, arena_offset(arena));
    r.u32(100, 999999);
    r.u32(104, 999999);
    r.u32(108, uint32_t(-999999));
    r.u32(112, uint32_t(-999999));
    r.u32(124, uint32_t(serial));  // the serial stands in the view matrix's first word
    for (int k = 0; k < 3; ++k) r.f32(172 + 20 * k, 1.0f);
    r.f32(220, -1.0f);
    r.f32(224, 30.0f);
    r.u16(228, 0xFFFF);
    r.u16(230, 0xFFFF);
    r.f32(232, 1.0f);
    // Left at the record's zeros, these words would read as offset 0 and not as null.
    for (size_t at : {236, 268, 272, 276, 320, 336, 340, 348, 560}) r.u32(at, NONE);
    r.u32(264, program);
    r.u16(280, 0xFFFF);
    r.u16(284, 7);
    r.u32(312, leader_serial);
    for (size_t at = 588; at < 620; at += 4) r.u32(at, NONE);
    r.u32(700, NONE);
    r.f32(704, 1.0f);
    r.f32(708, 1000.0f);
    return r.b;
}

Bytes more_payload(const KitLevelSave& s) {
    Record r(MORE_SIZE);
    r.u32(0, uint32_t(demo_command_body().size()));
    for (int k = 0; k < 3; ++k) r.f32(4 + 4 * k, s.level_timer);
    r.u32(20, 100);  // frame counter
    r.u32(24, s.total_ticks);
    r.f32(48, 50.0f);  // the overhead camera's height
    return r.b;
}

Bytes play_payload(const KitLevelSave& s) {
    Record r(PLAY_SIZE);
    r.u32(0, uint32_t(s.health));
    r.u8(198, 3);  // the magazine
    return r.b;
}

Bytes damp_payload(const KitLevelSave& s) {
    Record r(DAMP_SIZE);
    for (int k = 0; k < 3; ++k) {
        r.f32(4 * k, s.position[k]);
        r.f32(12 + 4 * k, s.position[k]);
    }
    r.f32(48, s.heading);
    // A box around the hero, low corner then high: 1.25 to each side and 4.25 up. At (-20, 30, 4)
    // it runs from (-21.25, 28.75, 4) to (-18.75, 31.25, 8.25).
    r.f32(52, s.position[0] - 1.25f);
    r.f32(56, s.position[1] - 1.25f);
    r.f32(60, s.position[2]);
    r.f32(64, s.position[0] + 1.25f);
    r.f32(68, s.position[1] + 1.25f);
    r.f32(72, s.position[2] + 4.25f);
    r.u32(76, arena_offset(s.arena));
    r.u32(108, 1);  // aliens active
    r.u32(112, 1);  // the hero's gravity
    r.u32(116, 1);  // and collisions
    r.u32(168, NONE);
    r.u32(176, 100);  // standing still
    r.u32(196, 1);
    r.u32(236, 20);
    r.u32(240, 20);
    r.u32(244, 60);
    r.u32(248, 60);
    r.u32(272, 999);
    // s.arena indexes the table directly, so it must be 0 to 3 even though arena_offset takes
    // negatives. For a streamed arena, 0 or 3, the field holds its offset; for 1 or 2 it is null.
    r.u32(308, DEMO_STREAMED[s.arena] ? arena_offset(s.arena) : NONE);
    r.u32(312, uint32_t(-101));
    r.u32(356, arena_offset(s.arena));
    r.u32(360, NONE);
    r.u32(368, NONE);
    r.f32(440, 8.0f);
    r.f32(444, 4.5f);
    r.u32(704, NONE);
    return r.b;
}

Bytes camera_payload(const KitLevelSave& s) {
    Record r(CAME_SIZE);
    for (int k = 0; k < 3; ++k) r.f32(4 * k, s.position[k]);
    r.f32(44, 4.0f);
    r.f32(48, 2.4f);
    r.f32(60, 2.4f);
    r.u32(64, 600);
    r.u32(68, 360);
    r.u32(72, 300);
    r.u32(76, 180);
    return r.b;
}

// An arena record with its runner, a whole alien record, set inside it: 280 + 814 = 1094 bytes,
// within the 1126. The counts agree with the ALIE and FAND packets that follow because the caller
// takes both from the same lists.
Bytes arena_payload(int index, int aliens, int fans, int32_t serial) {
    Record r(ARENA_SIZE);
    // Copied without a NUL; the zeros already in the record end the name.
    r.put(0, Bytes(DEMO_ARENA_NAMES[index], DEMO_ARENA_NAMES[index] + std::strlen(DEMO_ARENA_NAMES[index])));
    r.u32(12, uint32_t(aliens));
    r.u32(16, uint32_t(fans));
    // Bit 2 is set for every arena and bit 0 only for streamed ones, so the word is 5 or 4.
    r.u32(68, (DEMO_STREAMED[index] ? 1u : 0u) | 4u);  // its aliens were made
    r.f32(72, float(index));                         // a variable to see restored
    const float centre[3] = {};
    Bytes program = alien_payload(index, centre, 0.0f, 0, label_offset(DEMO_ARENA_PROGRAMS[index]), 0, serial, 0);
    // alien_payload sets this byte to 1, so it has to be cleared before the record is copied in.
    program[6] = 0;  // the runner is no live alien of a chain
    r.put(ARENA_ALIEN_AT, program);
    return r.b;
}

Bytes fan_payload(const KitFan& f) {
    Record r(FAN_SIZE);
    r.u32(4, arena_offset(f.arena));
    r.u32(8, NONE);
    r.f32(24, f.strength);
    r.u32(28, 0xFFFFFFFFu);
    for (int k = 0; k < 6; ++k) r.f32(32 + 4 * k, f.box[k]);
    r.f32(64, f.strength);
    return r.b;
}

Bytes bull_payload() {
    Record r(BULL_SIZE);
    r.u32(24, NONE);
    return r.b;
}

void put_le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// The size counts the payload alone, so a packet is 8 bytes longer than its payload. The tag is
// written with no length of its own, which is why it must be exactly four letters.
Bytes kit_packet(const KitPacket& p) {
    if (p.tag.size() != 4) throw std::invalid_argument("a tag has four letters");
    Bytes out(p.tag.begin(), p.tag.end());
    put_le32(out, uint32_t(p.payload.size()));
    out.insert(out.end(), p.payload.begin(), p.payload.end());
    return out;
}

Bytes kit_packet_file(const std::vector<KitPacket>& packets, bool scrambled) {
    Bytes body;
    // The key runs on across packets and covers their tags and sizes too. With key 0x21 and step
    // 0x07 the bytes are XORed with 21, 28, 2F and so on, wrapping at 256. A key and step of 0
    // change nothing.
    uint8_t key = 0, step = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        Bytes bytes = kit_packet(packets[i]);
        if (scrambled && i > 0)
            for (uint8_t& b : bytes) {
                b ^= key;
                key = uint8_t(key + step);
            }
        body.insert(body.end(), bytes.begin(), bytes.end());
        // The keys are picked up only after the first packet has been added, so scrambling starts
        // with the second one.
        if (scrambled && i == 0) {
            if (packets[0].payload.size() != 2) throw std::invalid_argument("the first packet holds the two key bytes");
            key = packets[0].payload[0];
            step = packets[0].payload[1];
        }
    }
    // Summed after scrambling, over the bytes as stored and without the 8-byte header. The length
    // written in front does count the header.
    uint32_t sum = 0;
    for (uint8_t b : body) sum += b;
    Bytes file;
    put_le32(file, uint32_t(body.size() + 8));
    put_le32(file, sum);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes kit_game_payload(const KitProgress& p) {
    // The word at 8 is not set and stays 0.
    Record r(24);
    r.u32(0, p.mode_code);
    r.u32(4, uint32_t(p.position));
    r.u32(12, uint32_t(p.health));
    r.u32(16, uint32_t(p.death_count));
    r.u32(20, uint32_t(p.air_strike_used));
    return r.b;
}

Bytes kit_thumbnail(const Bytes& palette, uint8_t pattern) {
    Bytes t(palette.begin(), palette.end());
    // Cuts a longer palette and zero-fills a shorter one, so the pixels always start at 768 and
    // the payload is 768 + 64 * 45 = 3648 bytes.
    t.resize(768);
    // Checks of 8 by 9 pixels alternate between pattern and pattern + 8: with 70, pixel (0, 0) is
    // 70 and (8, 0) is 78.
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 64; ++x) t.push_back(uint8_t(pattern + ((x / 8 + y / 9) & 1) * 8));
    return t;
}

Bytes kit_between_levels_save(const KitProgress& p, uint8_t key, uint8_t step, uint8_t pattern) {
    return kit_packet_file({{"SAVE", {key, step}},
                            {"THMB", kit_thumbnail(test_palette(), pattern)},
                            {"GAME", kit_game_payload(p)},
                            {"SEND", {}}},
                           true);
}

KitLevelSave kit_demo_level_save() {
    KitLevelSave s;
    KitAlien rover;
    rover.arena = 3;
    rover.position[0] = -18.75f;
    rover.position[1] = 28.75f;
    rover.heading = 45.0f;
    rover.health = 7;
    rover.program = "rover";
    // A copy of the rover, so arena, heading and health carry over and only what differs is set
    // below.
    KitAlien follower = rover;
    follower.position[0] = -25.0f;
    follower.position[1] = 35.0f;
    follower.program = "";
    // The rover's index in s.aliens, so the rover must stay first in that list.
    follower.leader = 0;
    KitAlien guard;
    guard.arena = 0;
    guard.position[0] = 28.0f;
    guard.position[1] = -12.0f;
    guard.program = "guard";
    s.aliens = {rover, follower, guard};
    KitFan fan;
    fan.arena = 3;
    const float box[6] = {-30.0f, 20.0f, 0.0f, -26.0f, 24.0f, 6.0f};
    std::memcpy(fan.box, box, sizeof box);
    fan.strength = 12.0f;
    s.fans = {fan};
    return s;
}

std::vector<KitPacket> kit_level_save_packets(const KitLevelSave& s, uint8_t key, uint8_t step) {
    KitProgress progress;
    progress.mode_code = 1003;
    progress.health = s.health;
    std::vector<KitPacket> p = {
        {"SAVE", {key, step}},
        {"THMB", kit_thumbnail(test_palette(), 90)},
        {"GAME", kit_game_payload(progress)},
        {"MORE", more_payload(s)},
        {"PLAY", play_payload(s)},
        {"DAMP", damp_payload(s)},
        {"CAME", camera_payload(s)},
    };
    // Serials as the game numbers them: each arena's runner, then its chain.
    std::vector<int32_t> serial_of(s.aliens.size(), 0);
    int32_t serial = 1;
    std::vector<int32_t> runner(DEMO_ARENAS);
    // Every serial is set before any packet is built, so a leader may come later in the list than
    // its followers. In the demo save the runners get 1, 3, 4 and 5, the guard 2, the rover 6 and
    // the follower 7.
    for (int a = 0; a < DEMO_ARENAS; ++a) {
        runner[size_t(a)] = serial++;
        for (size_t i = 0; i < s.aliens.size(); ++i)
            if (s.aliens[i].arena == a) serial_of[i] = serial++;
    }
    // Each arena is followed at once by its aliens and then its fans, in list order. An alien or
    // fan whose arena is not 0 to 3 matches no pass and gets no packet.
    for (int a = 0; a < DEMO_ARENAS; ++a) {
        int aliens = 0, fans = 0;
        for (const KitAlien& al : s.aliens) aliens += al.arena == a;
        for (const KitFan& f : s.fans) fans += f.arena == a;
        p.push_back({"AREN", arena_payload(a, aliens, fans, runner[size_t(a)])});
        for (size_t i = 0; i < s.aliens.size(); ++i) {
            const KitAlien& al = s.aliens[i];
            if (al.arena != a) continue;
            // Serials start at 1, which leaves 0 free to mean no leader. In the demo save the
            // follower's index 0 becomes 6, the rover's serial. The index must lie within
            // s.aliens.
            const uint32_t leader = al.leader >= 0 ? uint32_t(serial_of[size_t(al.leader)]) : 0;
            p.push_back({"ALIE", alien_payload(a, al.position, al.heading, al.health, label_offset(al.program), TYPE_XG,
                                               serial_of[i], leader)});
        }
        for (const KitFan& f : s.fans)
            if (f.arena == a) p.push_back({"FAND", fan_payload(f)});
    }
    for (int i = 0; i < 3; ++i) p.push_back({"BULL", bull_payload()});
    p.push_back({"SEND", {}});
    return p;
}

Bytes kit_level_save(const KitLevelSave& s, uint8_t key, uint8_t step) {
    return kit_packet_file(kit_level_save_packets(s, key, step), true);
}

size_t kit_payload_offset(const std::vector<KitPacket>& packets, const std::string& tag, int nth) {
    // Starts past the file header; the 8 added on return skips the packet's own tag and size.
    // After a SAVE with two payload bytes, THMB's payload is at 8 + 10 + 8 = 26.
    size_t at = 8;
    for (const KitPacket& p : packets) {
        // nth counts down only on a matching tag, because && skips the decrement otherwise.
        if (p.tag == tag && nth-- == 0) return at + 8;
        at += 8 + p.payload.size();
    }
    throw std::invalid_argument("no packet " + tag);
}

Bytes kit_demo_file(const KitProgress& game, const std::vector<KitDemoFrame>& frames) {
    const auto keys = [](const KitKeys& k) {
        Bytes b;
        put_le32(b, 1);
        for (uint32_t w : k) put_le32(b, w);
        return b;
    };
    const auto rate = [](int32_t raw) {
        Bytes b;
        put_le32(b, uint32_t(raw));
        return b;
    };
    // The opening KEYS has all key words 0 and the opening RATE is 4; both stand before the first
    // frame's own pair.
    std::vector<KitPacket> p = {{"DEMO", {}}, {"KEYS", keys({})}, {"RATE", rate(4)}, {"GAME", kit_game_payload(game)}};
    for (const KitDemoFrame& f : frames) {
        p.push_back({"KEYS", keys(f.keys)});
        p.push_back({"RATE", rate(f.rate)});
    }
    p.push_back({"DEND", {}});
    // Written plain. Scrambling would throw here, as DEMO comes first and its payload is empty.
    return kit_packet_file(p, false);
}

bool write_lastgame(const std::string& dir) {
    return write_file(dir + "/SAVES/LASTGAME.SAV", kit_between_levels_save(KitProgress{}, 0x5A, 0x11));
}

bool write_save_seeds(const std::string& dir) {
    KitProgress briefing;
    briefing.mode_code = 6;
    briefing.position = 0;
    briefing.health = 130;
    // Writing stops at the first failure, since && skips the later calls.
    bool ok = write_file(dir + "/between_levels", kit_between_levels_save(KitProgress{}, 0x5A, 0x11));
    ok = ok && write_file(dir + "/briefing", kit_between_levels_save(briefing, 0, 0));
    ok = ok && write_file(dir + "/level", kit_level_save(kit_demo_level_save(), 0x21, 0x07));
    // A default save has no aliens or fans, just the four arenas with their runners, and the zero
    // key and step leave its bytes plain.
    ok = ok && write_file(dir + "/level_plain", kit_level_save(KitLevelSave{}, 0, 0));
    return ok;
}

}  // namespace datakit
