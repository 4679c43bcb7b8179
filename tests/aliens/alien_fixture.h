// Aliens with their enemy types: the records of interp_fixture.h, the alien code put in as
// the program's start puts it, a command file assembled with model and animation blocks
// built by the kit, and a main material list with the textures the models name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/update.h"
#include "datakit/materials.h"
#include "datakit/modelkit.h"
#include "interp_fixture.h"
#include "world/loadmats.h"

class AlienTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        aliens_install();
    }
    void TearDown() override {
        models_release_all();
        materials_reset();
        InterpTest::TearDown();
    }
    // The whole command file from source, ".blob NAME" placing blobs[NAME]; the enemy table
    // built from it as the level start builds it.
    void load_file(const std::string& source, const std::map<std::string, datakit::Bytes>& blobs = {}) {
        const datakit::CmdAssembly a = datakit::assemble_commands(source, "T.CMI", &blobs);
        ASSERT_TRUE(a.ok) << a.error;
        body = a.body;
        labels = a.labels;
        cmdfile_take(body.data(), uint32_t(body.size()), "T.CMI");
        const uint8_t* enemies = cmdfile_enemy_dir();
        enemy_table_build(enemies, cmdfile_dir_extent(enemies), ENEMY_TABLE_SIZE);
    }
    // The demo level's command file, with the demo's textures as the main list.
    void load_demo() {
        use_materials(datakit::demo_enemy_materials());
        const datakit::CmdAssembly a = datakit::demo_command_assembly();
        body = a.body;
        labels = a.labels;
        cmdfile_take(body.data(), uint32_t(body.size()), "LEVEL7.CMI");
        const uint8_t* enemies = cmdfile_enemy_dir();
        enemy_table_build(enemies, cmdfile_dir_extent(enemies), ENEMY_TABLE_SIZE);
    }
    void use_materials(const std::vector<datakit::MtiEntry>& entries) {
        ASSERT_TRUE(datakit::write_material_list((dir / "T.MTI").string(), entries));
        materials_load("T.MTI", level_alloc);
    }
    int type(const char* name) const {
        for (int i = 0; i < ENEMY_TABLE_SIZE; ++i)
            if (std::strcmp(enemy_table[i].name, name) == 0) return i;
        return -1;
    }
    // An alien of the named type made as a command makes it, in PLAZA at the point.
    AlienRecord* make(const char* type_name, float x = 0, float y = 0, float z = 0, CmdAddr program = 0) {
        return alien_create(&arena_table[0], x, y, z, 1, type(type_name), program, 0);
    }
    // PLAZA's entries (placements, markers, roam points), in level memory.
    void place(const std::vector<ArenaEntry>& entries) {
        auto* e = static_cast<ArenaEntry*>(level_alloc(uint32_t(entries.size() * sizeof(ArenaEntry))));
        std::memcpy(e, entries.data(), entries.size() * sizeof(ArenaEntry));
        arena_table[0].entries = mem_handle(e);
        arena_table[0].entry_count = int32_t(entries.size());
    }
    static ArenaEntry entry(int32_t kind, int32_t target, float x, float y, float z = 0.0f) {
        ArenaEntry e{};
        e.type = kind;
        e.target = target;
        e.x0 = x;
        e.y0 = y;
        e.z0 = z;
        return e;
    }
    ModelPart* parts_of(const AlienRecord* a) {
        AlienModel* m = alien_model_of(a);
        return m ? model_parts(*m) : nullptr;
    }
};

// Programs run once on a grunt of the demo's types: the types' blocks with the program under
// test as PLAZA$XG_1's.
class CommandTest : public AlienTest {
public:
    // The demo's types and blocks with prog (and what follows it) as PLAZA$XG_1's program.
    void load_program(const std::string& program) {
        use_materials(datakit::demo_enemy_materials());
        std::string source = R"(.type "SPRITE" m_sprite
.type "XG" m_xg
.type "XGD" m_xgd
.type "BOLT" m_bolt
.type "DOOR" m_door
.type "SW_H25" m_sw_h25
.type "PEND" m_pend
.main "PLAZA$XG_1" prog
)";
        source += program + "\n.align 4\n";
        for (const char* n : {"m_sprite", "m_xg", "m_xgd", "m_bolt", "m_door", "m_sw_h25", "m_pend", "a_walk", "a_fire",
                              "a_die", "a_open", "a_close"})
            source += std::string(n) + ": .blob " + n + "\n";
        load_file(source, datakit::demo_command_blobs());
    }
    AlienRecord* grunt() {
        AlienRecord* a = alien_create(&arena_table[0], 0, 0, 0, 1, type("XG"), at("prog"), 0);
        a->stop_frame = -1;
        return a;
    }
    AlienRecord* run(const std::string& program, const std::function<void(AlienRecord&)>& setup = nullptr) {
        load_program(program);
        AlienRecord* a = grunt();
        if (setup) setup(*a);
        alien_run_commands(a);
        return a;
    }
    using AlienTest::type;
    using InterpTest::at;
    using InterpTest::log;
    int live_of(const char* type_name) {
        int n = 0;
        alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
            n += q->live && q->type_index == type(type_name);
            return true;
        });
        return n;
    }
    AlienRecord* newest() { return alien_ref(arena_table[0].aliens); }
};
