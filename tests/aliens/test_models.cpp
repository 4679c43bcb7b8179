// Enemy types and their models: the table built from the command file's enemy directory,
// model blocks read in place and checked against their file, the copy every alien owns,
// box models, overlay types resolved from the streamed block, and the handle budget of a
// full pool of copies.
#include <gmock/gmock.h>

#include <cstring>

#include "alien_fixture.h"
#include "datakit/arenakit.h"
#include "platform/memhandle.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"

using datakit::Bytes;
using datakit::ModelDesc;
using datakit::ModelPartDesc;
using testing::HasSubstr;

namespace {

ModelDesc box_part_model(std::vector<std::string> part_names, std::vector<std::string> textures = {"XGSKIN"}) {
    ModelDesc m;
    m.textures = std::move(textures);
    double x = 0;
    for (const std::string& name : part_names) {
        ModelPartDesc p{name, {x, 0, 0}, {}};
        datakit::add_part_box(p, {x, 0, 0}, {x + 1, 1, 1}, -70);
        m.parts.push_back(p);
        x += 2;
    }
    return m;
}

std::string types_source(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += ".type \"" + n + "\" m_" + n + "\n";
    s += ".align 4\n";
    for (const std::string& n : names) s += "m_" + n + ": .blob m_" + n + "\n";
    return s;
}

float vertex_x(const ModelPart& part, int i) { return mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count))[i].x; }

class ModelTest : public AlienTest {};

TEST_F(ModelTest, TheDemoTypesAreBuiltFromTheirBlocks) {
    load_demo();
    EXPECT_STREQ(enemy_table[0].name, "SPRITE");
    const AlienModel& xg = enemy_table[type("XG")];
    EXPECT_EQ(by_value(xg.overlay), 0);
    ASSERT_EQ(by_value(xg.part_count), 6);
    const ModelPart* p = model_parts(xg);
    EXPECT_STREQ(p[0].name, "XG1_BODY");
    EXPECT_STREQ(p[1].name, "XG1_HEAD");
    EXPECT_STREQ(p[2].name, "XG_GUN");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(p[3 + i].name), "XGP" + std::to_string(i));
    EXPECT_EQ(by_value(xg.body_part), 0);
    EXPECT_EQ(by_value(xg.head_parts), 1u << 1);
    // The muzzle and the head point; the other six are zero.
    EXPECT_FLOAT_EQ(by_value(xg.ref_points[0][0]), 1.3f);
    EXPECT_FLOAT_EQ(by_value(xg.ref_points[1][2]), 2.75f);
    EXPECT_EQ(by_value(xg.ref_points[2][0]), 0.0f);
    // The body's box spans the legs and the torso.
    EXPECT_FLOAT_EQ(by_value(p[0].local_box[2]), 0.0f);
    EXPECT_FLOAT_EQ(by_value(p[0].local_box[5]), 2.2f);
    // Textures found in the main list.
    Material** table = mem_ref<Material*>(xg.materials, 1);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table[0], nullptr);
    EXPECT_TRUE(name_field_equal(table[0]->name, MATERIAL_NAME_SIZE, "XGSKIN"));
    // The plain form: one part without a name or pivot.
    const AlienModel& bolt = enemy_table[type("BOLT")];
    EXPECT_EQ(by_value(bolt.part_count), 1);
    EXPECT_STREQ(model_parts(bolt)[0].name, "");
    EXPECT_EQ(by_value(bolt.body_part), MODEL_NO_BODY_PART);
    EXPECT_EQ(enemy_type_find("DOOR"), type("DOOR"));
    EXPECT_EQ(enemy_type_find("XGX"), -1);
    EXPECT_THAT(log(), HasSubstr("ENEMY name XGX not found"));
}

TEST_F(ModelTest, TheAnchorPartsAndReferencePointsFollowTheNames) {
    ModelDesc heads = box_part_model({"XG1_HEAD", "ARM", "XG1_HEAD", "XG1_BODY"});
    ModelDesc headless = box_part_model({"ARM", "LEG"});
    for (int i = 0; i < 10; ++i) headless.refs.push_back({double(i), 0, 0});
    load_file(types_source({"TWO", "NONE"}),
              {{"m_TWO", datakit::model_block(heads)}, {"m_NONE", datakit::model_block(headless)}});
    EXPECT_EQ(by_value(enemy_table[0].head_parts), (1u << 0) | (1u << 2));
    EXPECT_EQ(by_value(enemy_table[0].body_part), 3);
    EXPECT_EQ(by_value(enemy_table[1].body_part), MODEL_NO_BODY_PART);
    EXPECT_EQ(by_value(enemy_table[1].head_parts), 0u);
    // Eight of the ten reference points are kept.
    EXPECT_EQ(by_value(enemy_table[1].ref_points[7][0]), 7.0f);
    EXPECT_THAT(log(), HasSubstr("Too many reference points for NONE"));
}

TEST_F(ModelTest, NamesLongerThanTheirFieldsAreCut) {
    ModelDesc long_part = box_part_model({"ABCDEFGHIJK"});
    load_file(types_source({"TWENTYLETTERSLONGXYZ"}), {{"m_TWENTYLETTERSLONGXYZ", datakit::model_block(long_part)}});
    EXPECT_STREQ(enemy_table[0].name, "TWENTYLET");
    EXPECT_EQ(by_value(enemy_table[1].name[0]), '\0');  // the next entry untouched
    EXPECT_THAT(log(), HasSubstr("Enemy name TWENTYLETTERSLONGXYZ cut to 9 characters"));
    EXPECT_STREQ(model_parts(enemy_table[0])[0].name, "ABCDEFGHIJK");
}

TEST_F(ModelTest, TypesPastTheTableAreLoggedAndLeftOut) {
    std::string source;
    for (int i = 0; i <= ENEMY_TABLE_SIZE; ++i) source += ".type \"T" + std::to_string(i) + "\" 0\n";
    load_file(source);
    EXPECT_STREQ(enemy_table[ENEMY_TABLE_SIZE - 1].name, "T79");
    EXPECT_EQ(enemy_type_find("T80"), -1);
    EXPECT_THAT(log(), HasSubstr("Overflowed enemy table"));
    // A smaller capacity reads as many as it holds.
    const uint8_t* enemies = cmdfile_enemy_dir();
    enemy_table_build(enemies, cmdfile_dir_extent(enemies), 2);
    EXPECT_STREQ(enemy_table[1].name, "T1");
    EXPECT_EQ(by_value(enemy_table[2].name[0]), '\0');
}

TEST_F(ModelTest, DamagedModelBlocksEndTheGameNamingTheFile) {
    // One named part (a box: 8 vertices, 12 faces) and one texture; the offsets of its
    // words from the block's named-parts word.
    const Bytes good = datakit::model_block(box_part_model({"P"}));
    constexpr size_t N = 4, P = 24, V = 52, F = 152, FACE0 = 156, R = 636;
    ASSERT_EQ(good.size(), R + 4);
    using datakit::patch_u32;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"texture count below 0", [](Bytes& b) { patch_u32(b, N, 0xFFFFFFFFu); }},
        {"textures past the end", [](Bytes& b) { patch_u32(b, N, 0x10000000u); }},
        {"33 parts", [](Bytes& b) { patch_u32(b, P, 33); }},
        {"part count below 0", [](Bytes& b) { patch_u32(b, P, 0x80000000u); }},
        {"vertex count below 0", [](Bytes& b) { patch_u32(b, V, 0xFFFFFFF0u); }},
        {"vertices past the end", [](Bytes& b) { patch_u32(b, V, 1000); }},
        {"faces past the end", [](Bytes& b) { patch_u32(b, F, 1000); }},
        {"a face naming vertex 8 of 8", [](Bytes& b) { b[FACE0 + 2] = 8; }},
        {"reference points past the end", [](Bytes& b) { patch_u32(b, R, 2); }},
        {"the block cut inside its faces", [](Bytes& b) { b.resize(FACE0 + 40); }},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        testing::internal::CaptureStdout();
        const int code = exit_code_of([&] { load_file(types_source({"BAD"}), {{"m_BAD", bad}}); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 999) << c.what;
        EXPECT_THAT(out, HasSubstr("Error in data in T.CMI")) << c.what;
        models_release_all();
    }
    EXPECT_EQ(exit_code_of([&] { load_file(types_source({"GOOD"}), {{"m_GOOD", good}}); }), -1);
}

TEST_F(ModelTest, ABlockNamedTwiceKeepsItsNamesAndItsBytes) {
    const Bytes block = datakit::model_block(box_part_model({"P"}, {"FIRST", "SECOND", "THIRD"}));
    load_file(".type \"A\" m\n.type \"B\" m\n.align 4\nm: .blob m\n", {{"m", block}});
    const Bytes before = body;
    // The table is built a second time over the same file, as a new level start would.
    enemy_table_build(cmdfile_enemy_dir(), cmdfile_dir_extent(cmdfile_enemy_dir()), ENEMY_TABLE_SIZE);
    for (int t = 0; t < 2; ++t) {
        const char* names = reinterpret_cast<const char*>(mem_resolve(enemy_table[t].texture_names, 30));
        ASSERT_NE(names, nullptr) << t;
        EXPECT_STREQ(names, "FIRST") << t;
        EXPECT_STREQ(names + 10, "SECOND") << t;
        EXPECT_STREQ(names + 20, "THIRD") << t;
    }
    EXPECT_EQ(body, before);  // the block is read, never written
}

TEST_F(ModelTest, ACopyOwnsItsVerticesAndSharesItsFaces) {
    load_demo();
    AlienModel& xg = enemy_table[type("XG")];
    const ModelHandle h = model_copy(&xg);
    ASSERT_GT(h, uint32_t(ENEMY_TABLE_SIZE));
    AlienModel* copy = model_ref(h);
    ModelPart* mine = model_parts(*copy);
    const ModelPart* theirs = model_parts(xg);
    ASSERT_NE(mine, theirs);
    EXPECT_NE(by_value(mine[0].vertices), by_value(theirs[0].vertices));
    EXPECT_EQ(by_value(mine[0].faces), by_value(theirs[0].faces));
    EXPECT_EQ(by_value(copy->materials), by_value(xg.materials));
    const float x = vertex_x(theirs[0], 0);
    mem_ref<Vertex>(mine[0].vertices, 1)[0].x = x + 5.0f;
    EXPECT_EQ(vertex_x(theirs[0], 0), x);
    EXPECT_EQ(model_copies_in_use(), 1);
    model_free(h);
    EXPECT_EQ(model_ref(h), nullptr);
    EXPECT_EQ(model_copies_in_use(), 0);
    model_free(enemy_model_handle(1));  // an entry is never freed
    EXPECT_EQ(model_ref(enemy_model_handle(1)), &xg);
}

TEST_F(ModelTest, BoxModelsSpanTheirSizesAboutTheOrigin) {
    struct Case {
        const char* name;
        float sx, sy, sz;
        const char* model_name;
        const char* part_name;
    };
    const Case cases[] = {
        {"SW_HVZ", 2, 4, 6, "SW_HVZ", "SW_HVZ"},
        {"TWELVELETTER", 6, 6, 6, "TWELVELET", "TWELVELETTE"},
        {"", 9, 9, 6, "", ""},
    };
    for (const Case& c : cases) {
        const ModelHandle h = alien_make_box(c.name, c.sx, c.sy, c.sz);
        AlienModel* m = model_ref(h);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_STREQ(m->name, c.model_name);
        ASSERT_EQ(by_value(m->part_count), 1);
        const ModelPart& p = model_parts(*m)[0];
        EXPECT_STREQ(p.name, c.part_name);
        ASSERT_EQ(by_value(p.vertex_count), 8);
        const Vertex* v = mem_ref<Vertex>(p.vertices, 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(by_value(v[i].x), by_value((i & 1) ? c.sx / 2 : -c.sx / 2)) << c.name << i;
            EXPECT_EQ(by_value(v[i].y), by_value((i & 2) ? c.sy / 2 : -c.sy / 2)) << c.name << i;
            EXPECT_EQ(by_value(v[i].z), by_value((i & 4) ? c.sz / 2 : -c.sz / 2)) << c.name << i;
        }
        EXPECT_EQ(by_value(p.local_box[0]), by_value(-c.sx / 2));
        EXPECT_EQ(by_value(p.local_box[5]), c.sz / 2);
        ASSERT_EQ(by_value(p.face_count), 12);
        const Polygon* f = mem_ref<Polygon>(p.faces, 12);
        EXPECT_EQ(by_value(f[2].corners[0]), 0);
        EXPECT_EQ(by_value(f[2].corners[1]), 4);
        EXPECT_EQ(by_value(f[2].corners[2]), 6);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(by_value(f[i].colour), -1024);
        model_free(h);
    }
}

// Overlay types are resolved from the block the overlay buffer holds; its table's sound
// entries lie behind the animation and model entries.
class OverlayModelTest : public AlienTest {
protected:
    void select_block(const datakit::ArenaBlockDesc& desc) {
        const Bytes block = datakit::arena_overlay_block("PLAZA", desc);
        auto* p = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
        std::memcpy(p, block.data(), block.size());
        overlay.buffer = p;
        overlay.selected_size = uint32_t(block.size());
        std::snprintf(overlay.path, sizeof overlay.path, "T.MTO");
    }
    datakit::ArenaBlockDesc block_with(const std::string& model, int parts) {
        datakit::ArenaBlockDesc d;
        std::vector<std::string> names;
        for (int i = 0; i < parts; ++i) names.push_back("P" + std::to_string(i));
        d.anims = {{"a_spin", datakit::anim_block(datakit::AnimDesc{})}};
        d.models = {{"OTHER", datakit::model_block(box_part_model({"X"}))},
                    {model, datakit::model_block(box_part_model(names))}};
        d.sounds = {{"PLZDRIP", 0, 0x6000, Bytes(64, 0x80)}};
        return d;
    }
    void TearDown() override {
        overlay = OverlayFile{};
        AlienTest::TearDown();
    }
};

TEST_F(OverlayModelTest, AnOverlayTypeHasPartsOnlyWhileABlockHoldsIt) {
    load_file(".type \"SPRITE\" 0\n.type \"GHOST\" 0\n.init \"PLAZA$GHOST\" i\ni: end\n");
    EXPECT_EQ(by_value(enemy_table[1].overlay), 1);
    EXPECT_EQ(by_value(enemy_table[1].parts), 0u);
    // No block holds it: the alien is live at the origin with the sprite model, never set up.
    AlienRecord* a = make("GHOST", 5, 6, 7, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(by_value(a->live), 1);
    EXPECT_EQ(by_value(a->model), enemy_model_handle(0));
    EXPECT_EQ(by_value(a->position[0]), 0.0f);
    EXPECT_EQ(by_value(a->health), 0);
    EXPECT_EQ(by_value(a->resume_point), 0u);
    EXPECT_THAT(log(), HasSubstr("Failed to resolve overlay alien GHOST"));

    select_block(block_with("GHOST", 2));
    AlienRecord* b = make("GHOST", 5, 6, 7);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(alien_model_of(b), by_value(&enemy_table[0]));
    EXPECT_EQ(by_value(alien_model_of(b)->part_count), 2);
    EXPECT_STREQ(model_parts(*alien_model_of(b))[1].name, "P1");
    EXPECT_EQ(by_value(enemy_table[1].part_count), 2);  // the entry itself is resolved
    EXPECT_EQ(by_value(b->health), 10);
    // The animation section holds a_spin for the commands' named cells.
    EXPECT_NE(overlay_find_anim("a_spin"), nullptr);
    EXPECT_EQ(overlay_find_anim("PLZDRIP"), nullptr);
}

TEST_F(OverlayModelTest, CopiesOfOverlayTypesGoWithTheBlock) {
    load_file(".type \"SPRITE\" 0\n.type \"GHOST\" 0\n.type \"PLAIN\" m\n.align 4\nm: .blob m\n",
              {{"m", datakit::model_block(box_part_model({"Q"}))}});
    select_block(block_with("GHOST", 1));
    AlienRecord* ghost = make("GHOST", 1, 2, 3);
    AlienRecord* plain = make("PLAIN", 1, 2, 3);
    ASSERT_TRUE(ghost && plain);
    const ModelHandle plain_model = plain->model;
    const uint8_t* buffer = overlay.buffer;
    const uint32_t size = overlay.selected_size;
    const ModelPart* faces_of = model_parts(*alien_model_of(ghost));
    const uint8_t* faces = mem_resolve(faces_of[0].faces, 1);
    ASSERT_TRUE(faces >= buffer && faces < buffer + size);  // shared with the block

    // Another block comes in: the ghost's copy goes, the plain one stays.
    overlay_models_free();
    EXPECT_EQ(by_value(ghost->model), 0u);
    EXPECT_EQ(by_value(ghost->anim_frame), -1);
    EXPECT_EQ(by_value(enemy_table[1].parts), 0u);
    EXPECT_EQ(by_value(plain->model), plain_model);
    // At the install it is copied from the block now held, which has three parts.
    select_block(block_with("GHOST", 3));
    alien_load_model(ghost);
    ASSERT_NE(by_value(ghost->model), 0u);
    const ModelPart* again = model_parts(*alien_model_of(ghost));
    const uint8_t* now = mem_resolve(again[0].faces, 1);
    EXPECT_TRUE(now >= overlay.buffer && now < overlay.buffer + overlay.selected_size);
    EXPECT_EQ(by_value(alien_model_of(ghost)->part_count), 3);
}

// While a block streams in, the buffer holds its first part and, behind it, what is left
// of the block before: an overlay type is resolved only once the block is whole.
TEST_F(OverlayModelTest, ABlockStillBeingReadResolvesNoType) {
    load_file(".type \"SPRITE\" 0\n.type \"GHOST\" 0\n");
    const datakit::ArenaBlockDesc desc = block_with("GHOST", 2);
    const Bytes whole = datakit::arena_overlay_block("PLAZA", desc);
    select_block(desc);
    // The GHOST's model block, found through the table's model entries.
    const uint32_t table = 4 + read_le32(whole.data());
    const uint32_t anims = read_le32(whole.data() + table);
    const uint32_t entry = table + 12 + 12 * (anims + 1);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(whole.data() + entry)), "GHOST");
    const uint32_t model_at = table + read_le32(whole.data() + entry + 8);
    // Read up to the model block's texture count; the rest is the block before.
    const uint32_t read = model_at + 8;
    std::memset(overlay.buffer + read, 0xEE, whole.size() - read);
    overlay.remaining = int32_t(whole.size() - read);
    AlienRecord* early = nullptr;
    testing::internal::CaptureStdout();
    const int code = exit_code_of([&] { early = make("GHOST", 1, 2, 3); });
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, -1);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(by_value(early->model), enemy_model_handle(0));
    EXPECT_EQ(by_value(enemy_table[1].parts), 0u);
    EXPECT_THAT(log(), HasSubstr("Failed to resolve overlay alien GHOST"));
    // The read done, the next copy takes the type from the whole block.
    std::memcpy(overlay.buffer, whole.data(), whole.size());
    overlay.remaining = 0;
    AlienRecord* late = make("GHOST", 1, 2, 3);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(by_value(alien_model_of(late)->part_count), 2);
}

TEST_F(ModelTest, AFullPoolOfCopiesStaysWithinTheHandleBudget) {
    load_demo();
    int made = 0;
    for (int i = 0; i < ALIEN_POOL_SIZE; ++i) {
        AlienRecord* a = alien_create(&arena_table[i % ARENAS], float(i), 0, 0, i, type("XG"), 0, 0);
        ASSERT_NE(a, nullptr) << i;
        EXPECT_GT(by_value(a->model), uint32_t(ENEMY_TABLE_SIZE)) << i;
        ++made;
    }
    EXPECT_EQ(made, ALIEN_POOL_SIZE);
    EXPECT_EQ(model_copies_in_use(), ALIEN_POOL_SIZE);
    EXPECT_EQ(alien_free_list, 0u);
    // What else a level registers at most: the debris-model cache, the blow-off chunks'
    // models and an arena's material table for each of 64 arenas.
    std::vector<std::vector<uint8_t>> others(MODEL_CACHE_SIZE + 96 + 64, std::vector<uint8_t>(64));
    for (auto& block : others) EXPECT_TRUE(mem_block_register(block.data(), block.size()));
    for (auto& block : others) mem_block_unregister(block.data());
    for (int a = 0; a < ARENAS; ++a)
        alien_chain_each(&arena_table[a], [](AlienRecord* r) {
            alien_remove(r);
            return true;
        });
    EXPECT_EQ(model_copies_in_use(), 0);
}

}  // namespace
