#include "platform/zulfopen.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/random.h"

const int32_t level_order[8] = {7, 6, 3, 4, 8, 5, 2, 1};
LoadProgressHooks load_progress_hooks;
LevelHooks level_hooks;

namespace {

constexpr size_t COPY_PIECE = 65536;
// The copy check reads this much of a copy; the source's name stands at NAME_OFFSET.
constexpr size_t CHECK_BYTES = 256;
constexpr size_t NAME_OFFSET = 4;

// The configuration's folder fields, read no further than their buffers.
std::string config_folder(const char (&field)[sizeof ConfigValues::cddata]) {
    return std::string(field, strnlen(field, sizeof field));
}

bool takes_backslash_after(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
           c == '_' || c == '~';
}

std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

// Said once a run, in the log.
bool scratch_link_logged = false;

// Copies are written only into a real folder: through a link in SCRATCH's place they would
// land, and stay, wherever it points.  Such a SCRATCH is not used; files come from their
// source.
bool scratch_usable() {
    const std::string scratch = scratch_path(nullptr);
    if (!game_path_is_link(scratch.c_str())) return true;
    if (!scratch_link_logged) {
        debug_logf("%s is a link: no copies are kept there, files are read from their source", scratch.c_str());
        scratch_link_logged = true;
    }
    return false;
}

// Modes 2 to 5 keep the overlay files in SCRATCH; 4 and 5 the other level files too.
bool copies_overlays() { return config.hduse >= 2 && config.hduse <= 5 && scratch_usable(); }
bool copies_level_files() { return (config.hduse == 4 || config.hduse == 5) && scratch_usable(); }

// The copies the readers were given in this run: which source each was opened for, and
// whether it was made from that source in this run.  A copy whose contents a reader
// refuses is made again once; a fresh copy that fails too holds what its source holds.
struct CopyInUse {
    std::string copy;  // game path
    std::string name;  // the source name it was last opened for
    // The file made from the source in this run; a file that took its place since (another
    // run of the game, a person) is not.
    bool made;
    FileIdentity identity;
};
std::vector<CopyInUse> copies_in_use;
std::string damaged_copy_named;

// Game paths name the same file when they differ only in the case of letters and in
// which separator they use.
bool same_game_path(const std::string& a, const char* b) {
    const auto fold = [](char c) {
        if (c == '/') return '\\';
        return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    };
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return i == a.size() && b[i] == '\0';
}

CopyInUse& copy_entry(const std::string& copy) {
    for (CopyInUse& e : copies_in_use)
        if (same_game_path(e.copy, copy.c_str())) return e;
    copies_in_use.push_back({copy, {}, false, {}});
    return copies_in_use.back();
}

bool fresh(const CopyInUse& e) {
    FileIdentity now;
    return e.made && game_file_identity(e.copy.c_str(), &now) && now == e.identity;
}

CopyInUse* copy_read_for(const char* name) {
    for (CopyInUse& e : copies_in_use)
        if (!e.name.empty() && same_game_path(e.name, name)) return &e;
    return nullptr;
}

// A data error in a file that was read from a copy not made in this run names the copy,
// and the copy goes, so that the next start makes it again.
const char* damaged_copy(const char* file) {
    CopyInUse* e = copy_read_for(file);
    if (!e || fresh(*e)) return nullptr;
    game_remove(e->copy.c_str());
    damaged_copy_named = e->copy;
    return damaged_copy_named.c_str();
}

void make_copy(const std::string& source, const std::string& copy, CopyProgress progress) {
    cache_copy_file(source.c_str(), copy.c_str(), progress);
    CopyInUse& e = copy_entry(copy);
    e.made = game_file_identity(copy.c_str(), &e.identity);
}

// Only the last open of a name counts.
void forget_opens_of(const char* name) {
    for (CopyInUse& e : copies_in_use)
        if (same_game_path(e.name, name)) e.name.clear();
}

// The stream a reader gets, and what it was read from.
std::FILE* opened_copy(std::FILE* f, const std::string& copy, const char* name) {
    forget_opens_of(name);
    if (f) {
        copy_entry(copy).name = name;
        damaged_file_hook = damaged_copy;
    }
    return f;
}

std::FILE* opened_source(const char* name, const char* mode) {
    forget_opens_of(name);
    return data_open(name, mode);
}

bool same_size_and_time(const std::string& copy, const std::string& source) {
    uint64_t copy_size, source_size;
    int64_t copy_time, source_time;
    return game_file_info(copy.c_str(), &copy_size, &copy_time) &&
           game_file_info(source.c_str(), &source_size, &source_time) && copy_size == source_size &&
           copy_time == source_time;
}

// The copy check: the copy's bytes from offset 4 hold the source's base name up to and
// including its first dot.
bool head_names_source(std::FILE* f, const char* name) {
    char head[CHECK_BYTES];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return false;
    const char* start;
    const char* dot;
    split_path(name, &start, &dot);
    if (*start == '\0') return false;
    const size_t n = size_t(dot - start) + 1;
    if (n > CHECK_BYTES - NAME_OFFSET) return false;
    return strings_equal_nocase_n(head + NAME_OFFSET, start, int(n)) != 0;
}

// An own-name copy is taken as it stands (development mode: only with the source's size
// and time); copies appear only complete, so one that exists was finished.
bool own_copy_usable(const std::string& copy, const std::string& source) {
    if (game_state.development_mode) return same_size_and_time(copy, source);
    return game_file_info(copy.c_str(), nullptr, nullptr);
}

// A copy under a cache name must also belong to the file it is taken for.  On success
// the open stream is returned rewound; null otherwise.
std::FILE* open_named_copy(const std::string& copy, const std::string& source, const char* name,
                           const char* mode) {
    if (game_state.development_mode && !same_size_and_time(copy, source)) return nullptr;
    std::FILE* f = game_fopen(copy.c_str(), mode);
    if (!f) return nullptr;
    if (!head_names_source(f, name)) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

std::string own_copy_path(const char* name) {
    const char* start;
    const char* dot;
    split_path(name, &start, &dot);
    return scratch_path(start);
}

uint32_t progress_value(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

void copy_progress_to_bar2(uint32_t done, uint32_t total) {
    if (load_progress_hooks.bar2) load_progress_hooks.bar2(done, total);
}

}  // namespace

std::string folder_join(const char* folder, const char* name) {
    // The folder may lie anywhere; the name must stay below it.
    if (!game_name_stays_below(name)) return {};
    std::string out = folder ? folder : "";
    if (!out.empty() && takes_backslash_after(out.back())) out += '\\';
    if (name) out += name;
    return out;
}

namespace {

// The name must stay below the sub-folder itself, not only below hddata.
std::string hd_sub_path(const char* sub, const char* name) {
    if (!game_name_stays_below(name)) return {};
    return folder_join(config_folder(config.hddata).c_str(), (sub + std::string(name ? name : "")).c_str());
}

}  // namespace

std::string save_path(const char* name) { return hd_sub_path("SAVES\\", name); }

std::string last_game_path() { return save_path("LASTGAME") + ".SAV"; }

std::string scratch_path(const char* name) { return hd_sub_path("SCRATCH\\", name); }

std::string data_path(const char* name) {
    return folder_join(config_folder(config.hduse == 6 ? config.hddata : config.cddata).c_str(), name);
}

std::string hd_path(const char* name) { return folder_join(config_folder(config.hddata).c_str(), name); }

void split_path(const char* path, const char** start_out, const char** dot_out) {
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    const char* dot = std::strchr(start, '.');
    if (!dot) dot = *start ? start + std::strlen(start) - 1 : start;
    if (start_out) *start_out = start;
    if (dot_out) *dot_out = dot;
}

std::FILE* data_open(const char* name, const char* mode) {
    std::FILE* f = game_fopen(data_path(name).c_str(), mode);
    if (!f && config.hduse == 6) f = game_fopen(folder_join(config_folder(config.cddata).c_str(), name).c_str(), mode);
    return f;
}

std::FILE* hd_open(const char* name, const char* mode) {
    std::FILE* f = game_fopen(hd_path(name).c_str(), mode);
    return f ? f : data_open(name, mode);
}

std::FILE* plain_open(const char* name, const char* mode) { return game_fopen(name, mode); }

std::FILE* cache_open(const char* name, const char* mode) {
    if (!copies_level_files()) return opened_source(name, mode);
    const std::string source = data_path(name);
    const std::string copy = own_copy_path(name);
    if (source.empty() || copy.empty()) return nullptr;
    if (!own_copy_usable(copy, source)) make_copy(source, copy, nullptr);
    return opened_copy(game_fopen(copy.c_str(), mode), copy, name);
}

namespace {

std::FILE* open_as(const char* name, const char* cache_name, const char* mode) {
    if (!copies_overlays()) return opened_source(name, mode);
    const std::string source = data_path(name);
    const std::string copy = scratch_path(cache_name);
    if (source.empty() || copy.empty()) return nullptr;
    if (std::FILE* f = open_named_copy(copy, source, name, mode)) return opened_copy(f, copy, name);
    make_copy(source, copy, nullptr);
    return opened_copy(game_fopen(copy.c_str(), mode), copy, name);
}

}  // namespace

std::FILE* cache_open_as(const char* name, const char* cache_name, const char* mode, StreamCheck check,
                         StreamCheck later) {
    for (;;) {
        std::FILE* f = open_as(name, cache_name, mode);
        if (!f || (!check && !later)) return f;
        const bool sound = (!check || check(f)) && std::fseek(f, 0, SEEK_SET) == 0;
        if (!sound) {
            std::fclose(f);
            if (!cache_remake(name)) fatal_data_error(name);
            continue;
        }
        if (!later) return f;
        const bool whole = later(f);
        if (std::fseek(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            fatal_data_error(name);
        }
        if (whole || !cache_remake(name)) return f;
        std::fclose(f);
    }
}

std::FILE* cache_open_level(const char* name, const char* cache_name, const char* mode) {
    if (copies_level_files()) return cache_open_as(name, cache_name, mode);
    return opened_source(name, mode);
}

bool cache_remake(const char* name) {
    CopyInUse* e = name ? copy_read_for(name) : nullptr;
    if (!e || fresh(*e)) return false;
    const std::string copy = e->copy;
    game_remove(copy.c_str());
    make_copy(data_path(name), copy, nullptr);
    return true;
}

void cache_state_reset() {
    copies_in_use.clear();
    damaged_copy_named.clear();
    scratch_link_logged = false;
}

bool cache_discard(const char* name, const char* cache_name) {
    if (!copies_level_files()) return false;
    const std::string copy = cache_name ? scratch_path(cache_name) : own_copy_path(name);
    return !copy.empty() && game_remove(copy.c_str());
}

void cache_refresh(const char* name, CopyProgress progress) {
    if (progress) progress(0, 1);
    if (!scratch_usable()) return;
    const std::string source = data_path(name);
    const std::string copy = own_copy_path(name);
    if (source.empty() || copy.empty()) fatal_open_error(name);
    if (!own_copy_usable(copy, source)) make_copy(source, copy, progress);
}

void cache_refresh_as(const char* name, const char* cache_name, CopyProgress progress) {
    if (progress) progress(0, 1);
    if (!scratch_usable()) return;
    const std::string source = data_path(name);
    const std::string copy = scratch_path(cache_name);
    if (source.empty() || copy.empty()) fatal_open_error(name);
    if (std::FILE* f = open_named_copy(copy, source, name, "rb")) {
        std::fclose(f);
        return;
    }
    make_copy(source, copy, progress);
}

void cache_copy_file(const char* source, const char* dest, CopyProgress progress) {
    const DataFileInUse in_use(source);
    // Taken before anything is opened, so running out of memory leaves no temporary file.
    auto* buffer = static_cast<unsigned char*>(MEM_ALLOC_OR_EXIT(COPY_PIECE, "copybuff"));
    std::FILE* in = game_fopen(source, "rb");
    if (!in) {
        MEM_FREE(buffer);
        fatal_open_error(source);
    }
    uint64_t total = 0;
    int64_t mtime = 0;
    if (!game_stream_info(in, &total, &mtime)) {
        MEM_FREE(buffer);
        std::fclose(in);
        fatal_open_error(source);
    }
    RewriteFile out;
    if (!rewrite_open(&out, dest)) {
        MEM_FREE(buffer);
        std::fclose(in);
        fatal_open_error(dest);
    }

    uint64_t done = 0;
    const char* failed = nullptr;
    while (done < total) {
        if (progress) progress(progress_value(done), progress_value(total));
        const size_t piece = total - done < COPY_PIECE ? size_t(total - done) : COPY_PIECE;
        if (std::fread(buffer, 1, piece, in) != piece) {
            failed = source;
            break;
        }
        if (std::fwrite(buffer, 1, piece, out.file) != piece) {
            failed = dest;
            break;
        }
        done += piece;
    }
    MEM_FREE(buffer);
    std::fclose(in);
    if (!failed && !rewrite_stamp(&out, mtime)) failed = dest;
    if (failed) {
        rewrite_abort(&out);
        fatal_data_error(failed);
    }
    if (!rewrite_commit(&out)) fatal_data_error(dest);
}

void scratch_clean() {
    if (config.hduse == 3 || config.hduse == 5)
        game_remove_plain_files(scratch_path("*.*").c_str());
    else
        game_remove_rewrite_leftovers(scratch_path(nullptr).c_str());
}

void reset_level_state() {
    game_srand(LEVEL_RANDOM_SEED);
    game_state.level_timer = 1000.0f;
    game_state.level_timer_total = 1000.0f;
    game_state.level_timer_shown = 1000.0f;
    game_state.draw_frame = 1;
    game_state.perspective_polygon = 0;
    game_state.perspective_allowed = 1;
    game_state.play_position = 0;
    if (level_hooks.reset_camera) level_hooks.reset_camera();
    if (level_hooks.reset_play) level_hooks.reset_play();
}

void begin_level_briefing(int32_t position) {
    reset_level_state();
    copy_level_files(position);
    if (level_hooks.stats_begin) level_hooks.stats_begin(1);
}

void copy_level_files(int32_t position) {
    game_state.play_position = position;
    // A position from outside (a saved game) may be out of range: level 0 has no files,
    // so the copy ends with the open error rather than reading past the table.
    const int32_t level = (position >= 0 && position < 8) ? level_order[position] : 0;
    const int steps = copies_level_files() ? 18 : copies_overlays() ? 2 : 0;
    if (steps == 0) return;

    const LoadProgressHooks& hooks = load_progress_hooks;
    if (hooks.begin) hooks.begin("LOAD_CPY", steps);
    int done = 0;
    if (hooks.bar1) hooks.bar1(done, steps);
    const auto advance = [&] {
        ++done;
        if (hooks.bar1) hooks.bar1(done, steps);
    };
    const char* folder = game_state.data_folder ? game_state.data_folder : "";

    // Level files come as <folder>\LEVEL<n>\LEVEL<n><suffix>, copied under fixed names.
    struct Named {
        const char* suffix;
        const char* cache_name;
    };
    static constexpr Named overlays[] = {
        {"O.MTO", "TLEVEL.MTO"},
        {"O.SNI", "TLEVEL.SNO"},
    };
    static constexpr Named level_files[] = {
        {"S.MTI", "TLEVEL.MTI"},
        {".CMI", "TLEVEL.CMI"},
        {".DTI", "TLEVEL.DTI"},
        {"S.SNI", "TLEVEL.SNI"},
    };
    const auto level_file = [&](const Named& f) {
        cache_refresh_as(string_printf("%s\\LEVEL%d\\LEVEL%d%s", folder, level, level, f.suffix).c_str(),
                         f.cache_name, copy_progress_to_bar2);
        advance();
    };
    for (const Named& f : overlays) level_file(f);
    if (copies_level_files()) {
        for (const Named& f : level_files) level_file(f);
        if (game_state.play_position < 5) {
            const std::string skydive[] = {
                string_printf("FALL3D\\FALL3D_%d.MTI", game_state.play_position + 1),
                "FALL3D\\FALL3D.SNI",
                "FALL3D\\FALL3D.BNI",
            };
            for (const std::string& name : skydive) {
                cache_refresh(name.c_str(), copy_progress_to_bar2);
                advance();
            }
        }
        const std::string shared[] = {
            string_printf("%s\\RUDERUZA.SNI", folder),
            string_printf("%s\\RURIDEZI.BNI", folder),
            "STREAM\\STREAM.BNI",
            "STREAM\\STREAM.MTI",
        };
        for (const std::string& name : shared) {
            cache_refresh(name.c_str(), copy_progress_to_bar2);
            advance();
        }
    }
    if (hooks.end) hooks.end();
}

void level_timer_update() {
    if (game_state.level_timer <= 0.0f || game_state.play_position == 5) return;
    if (level_hooks.breakup_running && level_hooks.breakup_running()) return;
    game_state.level_timer -= frame_timing.frame_step;
    if (game_state.level_timer > 0.0f) return;

    game_state.level_timer = 0.0f;
    if (level_hooks.shake_screen) level_hooks.shake_screen(5.0f);
    uint32_t* flags = level_hooks.global_flags ? level_hooks.global_flags() : nullptr;
    // Scripts tell the two messages apart by bit 29 or 30.
    char name[32];
    if (flags && (*flags & 0x80000000u)) {
        std::snprintf(name, sizeof name, "OOT_L%dA", game_state.play_position + 1);
        *flags |= 1u << 29;
    } else {
        std::snprintf(name, sizeof name, "OOT_L%d", game_state.play_position + 1);
        if (flags) *flags |= 1u << 30;
    }
    if (level_hooks.message_show) level_hooks.message_show(name, 3, 5.0f);
}
