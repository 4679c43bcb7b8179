#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// a equal to the n characters of b without ASCII case.
bool equal_nocase_n(const std::string& a, const char* b, size_t n) {
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (b[i] == '\0' || fold_case(a[i]) != fold_case(b[i])) return false;
    return true;
}

bool equal_nocase(const std::string& a, const char* b) { return equal_nocase_n(a, b, std::strlen(b)); }

// A ".." component anywhere in the path, with either separator.
bool climbs_up(const char* p) {
    while (*p) {
        const char* start = p;
        while (*p && !is_separator(*p)) ++p;
        if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
        while (is_separator(*p)) ++p;
    }
    return false;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

bool exists_no_follow(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of the folder equal to name without case; the first in byte order when
// several are, so the choice does not depend on the order the file system lists them.
bool find_nocase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (!equal_nocase(name, e->d_name)) continue;
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) {
            *found = e->d_name;
            any = true;
        }
    }
    closedir(d);
    return any;
}

bool make_one_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
    return false;
}

// mkdir -p of a host path.
void make_folders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (path[i - 1] != '/') make_one_folder(path.substr(0, i));
        }
    }
}

bool is_write_mode(const char* mode) { return std::strchr(mode, 'w') || std::strchr(mode, 'a'); }

// The open(2) flags of an fopen mode: r, r+, w, w+, a, a+, each with or without b.
// "w" truncates only once the file is known to be a regular one.
struct OpenFlags {
    int flags;
    bool truncate;
    bool writes;
};

bool open_flags(const char* mode, OpenFlags* out) {
    if (mode[0] == '\0') return false;
    bool plus = false;
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+')
            plus = true;
        else if (*m != 'b')
            return false;
    }
    const int writing = plus ? O_RDWR : O_WRONLY;
    switch (mode[0]) {
    case 'r':
        *out = {plus ? O_RDWR : O_RDONLY, false, plus};
        return true;
    case 'w':
        *out = {writing | O_CREAT, true, true};
        return true;
    case 'a':
        *out = {writing | O_CREAT | O_APPEND, false, true};
        return true;
    default:
        return false;
    }
}

// A leftover of rewrite_open: <final name>.zul-part-<6 characters of mkstemp>.  With a
// final name, only the leftovers of that name (matched without case, as the resolver does).
constexpr char TEMP_MARK[] = ".zul-part-";
constexpr size_t TEMP_MARK_LEN = sizeof TEMP_MARK - 1;
constexpr size_t TEMP_RANDOM_LEN = 6;

bool is_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

bool is_rewrite_temporary(const char* entry, const std::string* final_name) {
    const size_t len = std::strlen(entry);
    if (len <= TEMP_MARK_LEN + TEMP_RANDOM_LEN) return false;
    const size_t base_len = len - TEMP_MARK_LEN - TEMP_RANDOM_LEN;
    if (std::memcmp(entry + base_len, TEMP_MARK, TEMP_MARK_LEN) != 0) return false;
    for (size_t i = len - TEMP_RANDOM_LEN; i < len; ++i)
        if (!is_alnum(entry[i])) return false;
    return !final_name || equal_nocase_n(*final_name, entry, base_len);
}

// Removes the regular files of a host folder that pick(name) chooses: a link is never
// followed nor removed, a folder never entered.  With own_folder_no_link the folder is
// not entered either when it is itself a link.
template <typename Pick>
void remove_plain_files_in(const std::string& folder, bool own_folder_no_link, Pick pick) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (own_folder_no_link ? O_NOFOLLOW : 0);
    const int fd = open(folder.empty() ? "." : folder.c_str(), flags);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    std::vector<std::string> doomed;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!pick(e->d_name)) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            doomed.emplace_back(e->d_name);
    }
    // Removed after the walk: a folder changed while it is read may list names twice.
    for (const std::string& name : doomed) unlinkat(fd, name.c_str(), 0);
    closedir(d);
}

}  // namespace

std::string user_folder() {
    const char* own = std::getenv("ZUL_USER_DIR");
    if (own && *own) return own;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return join(xdg, "zul");
    const char* home = std::getenv("HOME");
    if (home && *home) return join(home, ".config/zul");
    return {};
}

std::string resolve_path(const char* path, bool for_writing) {
    if (!path) return {};
    std::string current;
    const char* p = path;
    if (is_ascii_letter(p[0]) && p[1] == ':') {
        if (fold_case(p[0]) != 'c') return {};
        // Nothing under "C:" may climb out of the per-user folder.
        if (climbs_up(p + 2)) return {};
        current = user_folder();
        if (current.empty()) return {};
        if (for_writing) make_folders(current);
        p += 2;
    } else if (is_separator(p[0])) {
        current = "/";
    }

    std::vector<std::string> parts;
    while (*p) {
        const char* start = p;
        while (*p && !is_separator(*p)) ++p;
        if (p > start) parts.emplace_back(start, p);
        while (is_separator(*p)) ++p;
    }

    // Once a component is missing nothing below it can exist, so the lookups stop.
    bool present = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string name = part;
        if (present && part != "." && part != ".." && !exists_no_follow(join(current, part))) {
            std::string found;
            if (find_nocase(current, part, &found))
                name = found;
            else
                present = false;
        }
        current = join(current, name);
        if (!present && for_writing && i + 1 < parts.size()) present = make_one_folder(current);
    }
    return current;
}

bool game_name_stays_below(const char* name) {
    if (!name) return true;
    if (is_separator(name[0])) return false;
    if (is_ascii_letter(name[0]) && name[1] == ':') {
        if (fold_case(name[0]) != 'c') return false;
        name += 2;
    }
    return !climbs_up(name);
}

std::FILE* game_fopen(const char* path, const char* mode) {
    OpenFlags how;
    if (!mode || !open_flags(mode, &how)) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string host = resolve_path(path, is_write_mode(mode));
    if (host.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Non-blocking, so a FIFO in a file's place cannot hang the open; a write never goes
    // through a link in the file's own place.
    const int flags = how.flags | O_NONBLOCK | O_CLOEXEC | (how.writes ? O_NOFOLLOW : 0);
    int fd = open(host.c_str(), flags, 0666);
    if (fd < 0 && errno == ELOOP && (how.flags & O_CREAT)) {
        // A link where a file is written: the link goes and a regular file takes its place.
        struct stat st;
        if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && unlink(host.c_str()) == 0)
            fd = open(host.c_str(), flags | O_EXCL, 0666);
    }
    if (fd < 0) {
        // A FIFO without a reader, or a folder opened for writing: no file of the game's.
        if (errno == ENXIO || errno == EISDIR) errno = ENOENT;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = ENOENT;
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    std::FILE* f = nullptr;
    if (status != -1 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0 && (!how.truncate || ftruncate(fd, 0) == 0))
        f = fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

bool game_path_is_link(const char* path) {
    const std::string host = resolve_path(path, false);
    struct stat st;
    return !host.empty() && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool game_remove(const char* path) {
    const std::string host = resolve_path(path, false);
    return !host.empty() && unlink(host.c_str()) == 0;
}

bool game_rename(const char* from, const char* to) {
    const std::string host_from = resolve_path(from, false);
    if (host_from.empty()) return false;
    const std::string host_to = resolve_path(to, true);
    return !host_to.empty() && std::rename(host_from.c_str(), host_to.c_str()) == 0;
}

bool game_make_folder(const char* path) {
    const std::string host = resolve_path(path, true);
    if (host.empty() || !make_one_folder(host)) return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool game_file_info(const char* path, uint64_t* size, int64_t* mtime) {
    const std::string host = resolve_path(path, false);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) return false;
    if (size) *size = uint64_t(st.st_size);
    if (mtime) *mtime = int64_t(st.st_mtim.tv_sec);
    return true;
}

bool game_file_identity(const char* path, FileIdentity* out) {
    const std::string host = resolve_path(path, false);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0) return false;
    *out = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

bool game_set_mtime(const char* path, int64_t mtime) {
    const std::string host = resolve_path(path, false);
    if (host.empty()) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(mtime);
    times[1].tv_nsec = 0;
    // A link gets the time itself; its target is never changed through it.
    return utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool game_stream_info(std::FILE* f, uint64_t* size, int64_t* mtime) {
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) return false;
    if (size) *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    if (mtime) *mtime = int64_t(st.st_mtim.tv_sec);
    return true;
}

int64_t game_stream_bytes_left(std::FILE* f) {
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    if (end < 0 || fseeko(f, here, SEEK_SET) != 0) return -1;
    return int64_t(end) - int64_t(here);
}

namespace {

// Plain glob of "*" and "?" without case, with one backtrack point: the last "*" seen.
bool glob_nocase(const char* p, const char* n) {
    const char* star = nullptr;
    const char* star_name = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            star_name = n;
        } else if (*p && (*p == '?' || fold_case(*p) == fold_case(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

}  // namespace

bool wildcard_match(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (glob_nocase(pattern, name)) return true;
    // DOS takes a name without extension as one with an empty extension.
    const size_t len = std::strlen(pattern);
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        const std::string head(pattern, len - 2);
        return glob_nocase(head.c_str(), name);
    }
    return false;
}

namespace {

// The host folder of a listing pattern and the pattern of names in it; false when the
// folder cannot be named.
bool split_pattern(const char* pattern, std::string* host_folder, const char** name_pattern_out) {
    if (!pattern) return false;
    const char* last = nullptr;
    for (const char* p = pattern; *p; ++p)
        if (is_separator(*p)) last = p;
    std::string folder_text;
    const char* name_pattern = pattern;
    if (last) {
        folder_text.assign(pattern, last + 1);
        name_pattern = last + 1;
    } else if (is_ascii_letter(pattern[0]) && pattern[1] == ':') {
        folder_text.assign(pattern, 2);
        name_pattern = pattern + 2;
    }
    std::string folder = ".";
    if (!folder_text.empty()) {
        folder = resolve_path(folder_text.c_str(), false);
        if (folder.empty()) return false;
    }
    *host_folder = std::move(folder);
    *name_pattern_out = name_pattern;
    return true;
}

}  // namespace

std::vector<std::string> game_list(const char* pattern) {
    std::vector<std::string> names;
    std::string folder;
    const char* name_pattern;
    if (!split_pattern(pattern, &folder, &name_pattern)) return names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (wildcard_match(name_pattern, e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void game_remove_plain_files(const char* pattern) {
    std::string folder;
    const char* name_pattern;
    if (!split_pattern(pattern, &folder, &name_pattern)) return;
    remove_plain_files_in(folder, true, [&](const char* name) { return wildcard_match(name_pattern, name); });
}

void game_remove_rewrite_leftovers(const char* folder) {
    const std::string host = resolve_path(folder, false);
    if (host.empty()) return;
    remove_plain_files_in(host, true, [](const char* name) { return is_rewrite_temporary(name, nullptr); });
}

std::FILE* rewrite_open(RewriteFile* rw, const char* path) {
    rw->file = nullptr;
    rw->path.clear();
    rw->temp_path.clear();
    std::string final_path = resolve_path(path, true);
    if (final_path.empty()) return nullptr;

    // The temporaries of an earlier rewrite of this name that never finished (a killed
    // copy) go first, so they cannot pile up.
    const size_t slash = final_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    const std::string base = final_path.substr(slash == std::string::npos ? 0 : slash + 1);
    remove_plain_files_in(folder, false, [&](const char* name) { return is_rewrite_temporary(name, &base); });

    std::string temp = final_path + TEMP_MARK + std::string(TEMP_RANDOM_LEN, 'X');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file private; give it the mode of the file it replaces, or the
    // mode a plain fopen would have given.  A link in its place lends no mode: the
    // rename replaces the link itself.
    struct stat st;
    mode_t file_mode;
    if (lstat(final_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        file_mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        file_mode = 0666 & ~mask;
    }
    fchmod(fd, file_mode);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp.c_str());
        return nullptr;
    }
    rw->file = f;
    rw->path = std::move(final_path);
    rw->temp_path = std::move(temp);
    return f;
}

bool rewrite_stamp(RewriteFile* rw, int64_t mtime) {
    if (!rw->file || std::fflush(rw->file) != 0) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(mtime);
    times[1].tv_nsec = 0;
    return futimens(fileno(rw->file), times) == 0;
}

namespace {

bool rewrite_close(RewriteFile* rw) {
    if (!rw->file) return false;
    bool ok = std::fflush(rw->file) == 0 && !std::ferror(rw->file);
    // Synced before the rename, so a crash cannot leave an empty file under the final name.
    ok = ok && fsync(fileno(rw->file)) == 0;
    ok = (std::fclose(rw->file) == 0) && ok;
    rw->file = nullptr;
    return ok;
}

}  // namespace

bool rewrite_commit(RewriteFile* rw) {
    if (!rw->file) return false;
    bool ok = rewrite_close(rw);
    ok = ok && std::rename(rw->temp_path.c_str(), rw->path.c_str()) == 0;
    if (!ok) unlink(rw->temp_path.c_str());
    rw->temp_path.clear();
    return ok;
}

bool rewrite_commit_new(RewriteFile* rw) {
    if (!rw->file) return false;
    // A link fails when the final name is taken; the temporary name goes either way.
    const bool ok = rewrite_close(rw) && link(rw->temp_path.c_str(), rw->path.c_str()) == 0;
    unlink(rw->temp_path.c_str());
    rw->temp_path.clear();
    return ok;
}

void rewrite_abort(RewriteFile* rw) {
    if (rw->file) std::fclose(rw->file);
    rw->file = nullptr;
    if (!rw->temp_path.empty()) unlink(rw->temp_path.c_str());
    rw->temp_path.clear();
}
