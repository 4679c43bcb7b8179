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

bool equal_nocase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || fold_case(a[i]) != fold_case(b[i])) return false;
    }
    return b[i] == '\0';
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

std::FILE* game_fopen(const char* path, const char* mode) {
    if (!mode) return nullptr;
    const std::string host = resolve_path(path, is_write_mode(mode));
    if (host.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(host.c_str(), mode);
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

bool game_set_mtime(const char* path, int64_t mtime) {
    const std::string host = resolve_path(path, false);
    if (host.empty()) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(mtime);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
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

// game_list, with the host path of the folder it listed.
std::vector<std::string> list_folder(const char* pattern, std::string* host_folder) {
    std::vector<std::string> names;
    if (!pattern) return names;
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
        if (folder.empty()) return names;
    }
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (wildcard_match(name_pattern, e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    *host_folder = std::move(folder);
    return names;
}

}  // namespace

std::vector<std::string> game_list(const char* pattern) {
    std::string folder;
    return list_folder(pattern, &folder);
}

void game_remove_plain_files(const char* pattern) {
    std::string folder;
    for (const std::string& name : list_folder(pattern, &folder)) {
        const std::string host = folder + '/' + name;
        struct stat st;
        if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(host.c_str());
    }
}

std::FILE* rewrite_open(RewriteFile* rw, const char* path) {
    rw->file = nullptr;
    rw->path.clear();
    rw->temp_path.clear();
    std::string final_path = resolve_path(path, true);
    if (final_path.empty()) return nullptr;

    std::string temp = final_path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file private; give it the mode of the file it replaces, or the
    // mode a plain fopen would have given.
    struct stat st;
    mode_t file_mode;
    if (stat(final_path.c_str(), &st) == 0) {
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

bool rewrite_commit(RewriteFile* rw) {
    if (!rw->file) return false;
    bool ok = std::fflush(rw->file) == 0 && !std::ferror(rw->file);
    // Synced before the rename, so a crash cannot leave an empty file under the final name.
    ok = ok && fsync(fileno(rw->file)) == 0;
    ok = (std::fclose(rw->file) == 0) && ok;
    rw->file = nullptr;
    ok = ok && std::rename(rw->temp_path.c_str(), rw->path.c_str()) == 0;
    if (!ok) unlink(rw->temp_path.c_str());
    rw->temp_path.clear();
    return ok;
}

void rewrite_abort(RewriteFile* rw) {
    if (rw->file) std::fclose(rw->file);
    rw->file = nullptr;
    if (!rw->temp_path.empty()) unlink(rw->temp_path.c_str());
    rw->temp_path.clear();
}
