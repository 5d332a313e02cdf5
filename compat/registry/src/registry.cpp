/*
 * Answers the Win32 registry calls from a tree in memory that mirrors one text file. An API call
 * takes the lock, loads the file on first use, resolves its handle and checks the right it needs.
 * Opening, creating and changing then look at the file on disk again, while queries and
 * enumerations read the tree as it stands. A change is made on a copy, saved, and only then
 * becomes current. Handles store a root and a path of names rather than pointers, so they outlive
 * the replacement of the tree.
 */
#include "compat/registry.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "tree.h"

using namespace compat::registry::detail;

namespace {

// The predefined HKEY values count up from here, and the offset is the index into the tree's
// roots: 0x80000002 is root 2.
constexpr uintptr_t kRootBase = 0x80000000u;
constexpr uint64_t kHandleBase = uint64_t{1} << 40;  // away from the predefined roots
constexpr REGSAM kDelete = 0x00010000;
// DeleteKey accepts any one of these bits. KEY_WRITE (0x20006) passes through its two low bits;
// KEY_READ (0x20019) shares none of them and is refused.
constexpr REGSAM kAnyWrite = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kDelete;
constexpr size_t kMaxReportedErrors = 20;

// What identifies one version of the file on disk.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    // Compares all the members. A file replaced by rename has another inode, so the change shows
    // even when size and time happen to match.
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st) {
    return Stamp{true, st.st_dev, st.st_ino, st.st_size,
                 int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// An open key, kept as names below a root. The access is what the caller asked for when opening,
// and Call tests later requests against it.
struct Handle {
    int root = 0;
    std::vector<std::string> path;
    REGSAM access = 0;
};

// Fixes a relative path to the current directory of this moment, so that a later chdir does not
// lead to another file. If getcwd fails, the path stays relative.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

std::string DefaultPath() {
    if (const char* env = std::getenv("OMBREL_REGISTRY"); env && *env) return Absolute(env);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return Absolute("ombrel.reg");
    // readlink writes no terminator, so the length comes from its result.
    std::string dir(exe, static_cast<size_t>(n));
    // Keeps the directory with its slash: "/opt/app/tool" gives "/opt/app/ombrel.reg".
    return dir.substr(0, dir.rfind('/') + 1) + "ombrel.reg";
}

// Why the path, which open found missing, is not simply absent: the link it
// is, and where it leads; empty when there is no such link.
std::string DanglingLink(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return "";
    return "a link to \"" + std::string(target, static_cast<size_t>(n)) + "\", which leads to no file";
}

// Appends until end of file. On false, errno still holds the reason, which Load puts into its
// message.
bool ReadWhole(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

bool WriteWhole(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered; the loop goes on from the first byte not yet
        // written.
        done += static_cast<size_t>(n);
    }
    return true;
}

// Atomic, so that ChangeCount can read it without taking the registry's lock.
std::atomic<uint64_t> GChanges{0};

// The state behind all handles: the current tree, the stamp of the file it came from, and the
// handle table. There is one instance, reached through R().
class Registry {
public:
    // Not recursive: the methods below rely on the caller's lock and must not take it themselves.
    std::mutex mu;

    // Everything below requires mu.
    void EnsureLoaded() {
        if (!loaded_) Load(DefaultPath());
    }

    // Replaces path, tree and error texts together. When the file exists but cannot be read, the
    // tree becomes empty and read-only, so that no later save overwrites contents that were never
    // seen.
    void Load(const std::string& path) {
        path_ = path;
        loaded_ = true;
        readOnly_ = false;
        std::vector<std::string> errors;
        Tree tree;
        std::string text, problem;
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO never blocks
        struct stat st;
        if (fd < 0) {
            // Missing: an empty registry. A link that leads nowhere is a file
            // that went, not one that never was: its defaults would serve
            // without the settings it held.
            if (errno != ENOENT) problem = std::strerror(errno);
            else problem = DanglingLink(path_);
            // Failures are stamped too; otherwise each refresh would load and report the same bad
            // file again. The reason is taken first, since the stat inside may overwrite errno.
            stamp_ = CurrentStamp();
        } else if (fstat(fd, &st) != 0) {
            problem = std::strerror(errno);
            stamp_ = CurrentStamp();
        } else if (!S_ISREG(st.st_mode) || !ReadWhole(fd, text)) {
            problem = S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file";
            stamp_ = CurrentStamp();
        } else {
            // Taken from the open descriptor before reading. If the path is given another file
            // meanwhile, its stamp differs from this one and the next refresh loads it.
            stamp_ = StampOf(st);
            tree = Parse(text, path_, errors);
        }
        if (fd >= 0) close(fd);
        unreadable_ = problem;
        if (!problem.empty()) {
            errors.push_back(path_ + ": cannot read the registry file (" + problem +
                             "); changes will not be saved");
            readOnly_ = true;
        }
        tree_ = std::move(tree);
        lastError_.clear();
        // With 25 problems, 20 are listed and the last line says that 5 more exist.
        for (size_t i = 0; i < errors.size() && i < kMaxReportedErrors; ++i)
            lastError_ += errors[i] + "\n";
        if (errors.size() > kMaxReportedErrors)
            lastError_ += path_ + ": " + std::to_string(errors.size() - kMaxReportedErrors) +
                          " more problems\n";
        if (!lastError_.empty()) std::fprintf(stderr, "%s", lastError_.c_str());
        // Counted even when reading failed, because the old tree is gone in that case as well.
        ++GChanges;
    }

    // Loads the file again when another module or process has replaced it.
    void RefreshIfChanged() {
        EnsureLoaded();
        if (!(CurrentStamp() == stamp_)) Load(path_);
    }

    // Copies the handle's record into out. Success does not mean that the key still exists; that
    // takes a Walk.
    LONG Resolve(HKEY key, Handle& out) {
        uintptr_t v = reinterpret_cast<uintptr_t>(key);
        if (v >= kRootBase && v < kRootBase + kRootCount) {
            out = Handle{static_cast<int>(v - kRootBase), {}, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        }
        auto it = handles_.find(v);
        if (it == handles_.end()) return ERROR_INVALID_HANDLE;
        out = it->second;
        return ERROR_SUCCESS;
    }

    // Ids only grow and are not given out again, so a closed handle cannot turn into somebody's
    // newer one.
    HKEY NewHandle(Handle h) {
        uint64_t id = kHandleBase + nextId_++;
        handles_.emplace(id, std::move(h));
        return reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
    }

    bool CloseHandle(HKEY key) { return handles_.erase(reinterpret_cast<uintptr_t>(key)) > 0; }

    // The pointer lasts only until Load or Modify replaces the tree, so it must not be kept beyond
    // the lock.
    Key* Walk(const Handle& h) { return tree_.Walk(h.root, h.path); }

    // Applies change to a copy of the tree, saves the copy and only then makes it current,
    // so that readers never see a half-made change and a failed save changes nothing.
    template <class Change>
    LONG Modify(Change&& change) {
        // The copy has to start from the newest file; otherwise this save would undo what another
        // process wrote since the last load.
        RefreshIfChanged();
        if (readOnly_) return ERROR_CANTWRITE;
        Tree next = tree_;
        // An error from the change drops the copy: nothing is saved and the change count stays.
        // Change functions therefore may return at any point.
        if (LONG rc = change(next); rc != ERROR_SUCCESS) return rc;
        if (!Save(next)) return ERROR_CANTWRITE;
        tree_ = std::move(next);
        ++GChanges;
        return ERROR_SUCCESS;
    }

    const std::string& Path() {
        EnsureLoaded();
        return path_;
    }
    const std::string& LastError() {
        EnsureLoaded();
        return lastError_;
    }
    const std::string& Unreadable() {
        EnsureLoaded();
        return unreadable_;
    }

private:
    // The file as stat sees it now; a file that cannot be examined gets a stamp of its own.
    Stamp CurrentStamp() const {
        struct stat st;
        if (stat(path_.c_str(), &st) == 0) return StampOf(st);
        Stamp none;
        // Sets a file that stat cannot examine apart from a missing one, so that a move between
        // the two states triggers a reload.
        if (errno != ENOENT) none.size = -1;
        return none;
    }

    // Writes a temporary file beside the target and renames it over the target, so that readers
    // find either the old file or the new one in full. The same directory is needed because rename
    // does not cross file systems.
    bool Save(const Tree& tree) {
        std::string target = path_;
        char resolved[PATH_MAX];
        if (realpath(path_.c_str(), resolved)) target = resolved;  // keep a symbolic link in place
        size_t slash = target.rfind('/');
        std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        // For "/srv/ombrel.reg" this is "/srv/.ombrel.reg.XXXXXX"; mkostemp replaces the X letters
        // in place, which gives rename and unlink the real name.
        std::string temp = dir + "." + target.substr(slash + 1) + ".XXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
        if (fd < 0) return false;
        struct stat st;
        // The operator's file keeps the mode they gave it; a new one stays 0600.
        bool ok = stat(target.c_str(), &st) != 0 || fchmod(fd, st.st_mode & 07777) == 0;
        // fsync comes before the rename, so that a crash cannot leave the target's name on data
        // that never reached the disk. The fstat comes after writing, to pick up the final size
        // and time.
        ok = ok && WriteWhole(fd, Serialize(tree)) && fsync(fd) == 0 && fstat(fd, &st) == 0;
        // close stands on the left so that it also runs after an earlier failure.
        ok = close(fd) == 0 && ok;
        if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
            unlink(temp.c_str());
            return false;
        }
        // Syncing the directory makes the rename itself durable. A failure here is ignored, as the
        // new file is already in place.
        if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
        // The rename keeps inode, size and modification time, so this stamp matches the path and
        // our own save causes no reload.
        stamp_ = StampOf(st);
        return true;
    }

    bool loaded_ = false;
    bool readOnly_ = false;  // the file exists but could not be read: saving would lose it
    std::string path_;
    Stamp stamp_;
    std::string lastError_;
    std::string unreadable_;  // why the file that exists could not be read
    Tree tree_;
    std::unordered_map<uint64_t, Handle> handles_;
    uint64_t nextId_ = 1;
};

// Never destroyed, so that threads still running at exit find it intact.
Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

// A sub-key path below a handle: "\"-separated names, one trailing "\" tolerated.
LONG SplitPath(const char* sub, size_t depth, std::vector<std::string>& out) {
    out.clear();
    if (!sub || !*sub) return ERROR_SUCCESS;
    std::string_view rest(sub);
    // "A\B\" gives A and B. Only one separator is dropped, so "A\\" with two of them still has an
    // empty last name for CheckKeyName to judge.
    if (rest.back() == '\\') rest.remove_suffix(1);
    while (true) {
        size_t next = rest.find('\\');
        std::string_view name = rest.substr(0, next);
        if (!CheckKeyName(name).empty()) return ERROR_INVALID_PARAMETER;
        out.emplace_back(name);
        // depth is the length of the handle's own path, so the limit counts from the root and not
        // from the handle.
        if (depth + out.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
        if (next == std::string_view::npos) return ERROR_SUCCESS;
        rest.remove_prefix(next + 1);
    }
}

std::string_view ValueName(const char* name) { return name ? std::string_view(name) : std::string_view(); }

bool ValidValueName(const char* name) { return CheckValueName(ValueName(name)).empty(); }

// Copies a name into a caller's buffer of *len characters (with the NUL).
LONG CopyName(const std::string& name, char* buf, DWORD* len) {
    // A name of 5 characters needs *len of at least 6. When it does not fit, *len keeps the
    // caller's value, unlike the size in CopyData.
    if (*len <= name.size()) return ERROR_MORE_DATA;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    *len = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The data-and-size rule shared by queries and enumeration.
LONG CopyData(const std::string& data, BYTE* buf, DWORD* size) {
    if (!size) return buf ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(data.size());
    if (buf) {
        // Nothing is copied in part: 10 bytes of data and a buffer of 4 give ERROR_MORE_DATA with
        // *size 10. Without a buffer the same size is answered with ERROR_SUCCESS.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(buf, data.data(), data.size());
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// Keys here have no class, so the answer is an empty string of length 0.
void NoClass(char* cls, DWORD* clsLen) {
    if (cls && clsLen && *clsLen > 0) cls[0] = '\0';
    if (clsLen) *clsLen = 0;
}

void ZeroTime(void* fileTime) {
    if (fileTime) std::memset(fileTime, 0, 8);
}

// One API call: holds the lock and the resolved handle, checked for the right it needs.
struct Call {
    Registry& r = R();
    // Members are set up in this order, so the lock is held before the constructor touches the
    // registry. It is released when the API function returns and its Call is destroyed.
    std::lock_guard<std::mutex> lock{r.mu};
    Handle h;
    LONG rc;

    Call(HKEY key, REGSAM right) {
        r.EnsureLoaded();
        rc = r.Resolve(key, h);
        // A right of 0 asks for nothing beyond a valid handle. With several bits in right, one
        // match is enough.
        if (rc == ERROR_SUCCESS && right && !(h.access & right)) rc = ERROR_ACCESS_DENIED;
    }
};

// A call that reads the handle's key; ERROR_KEY_DELETED when the key is gone.
struct KeyCall : Call {
    Key* key = nullptr;

    KeyCall(HKEY handle, REGSAM right) : Call(handle, right) {
        // Finds the key in the tree as loaded, without looking at the file again. The pointer
        // stays good for the whole call, because readers neither load nor modify.
        if (rc == ERROR_SUCCESS && !(key = r.Walk(h))) rc = ERROR_KEY_DELETED;
    }
};

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Call c(key, 0);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    std::vector<std::string> path;
    if (LONG rc = SplitPath(subKey, c.h.path.size(), path); rc != ERROR_SUCCESS) return rc;
    c.r.RefreshIfChanged();
    // The first walk tells a deleted base key from a missing sub-key, which the second walk
    // reports.
    if (!c.r.Walk(c.h)) return ERROR_KEY_DELETED;
    c.h.path.insert(c.h.path.end(), path.begin(), path.end());
    if (!c.r.Walk(c.h)) return ERROR_FILE_NOT_FOUND;
    c.h.access = access;
    *result = c.r.NewHandle(std::move(c.h));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD options, REGSAM access, void*,
                     HKEY* result, DWORD* disposition) {
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
    Call c(key, 0);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    std::vector<std::string> path;
    if (LONG rc = SplitPath(subKey, c.h.path.size(), path); rc != ERROR_SUCCESS) return rc;
    c.r.RefreshIfChanged();
    if (!c.r.Walk(c.h)) return ERROR_KEY_DELETED;
    // Carries the access asked for now, not that of the parent handle.
    Handle made{c.h.root, c.h.path, access};
    made.path.insert(made.path.end(), path.begin(), path.end());
    DWORD how = REG_OPENED_EXISTING_KEY;
    if (!c.r.Walk(made)) {
        // Checked only when the key is missing, so opening an existing key through this function
        // needs no create right.
        if (!(c.h.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        LONG rc = c.r.Modify([&](Tree& t) {
            // Walks again inside the copy: Modify may have loaded a newer file, and pointers into
            // the current tree would not reach the copy.
            Key* k = t.Walk(c.h.root, c.h.path);
            if (!k) return ERROR_KEY_DELETED;
            // Goes down name by name, so missing levels in the middle of the path are made too,
            // all in one save.
            for (const std::string& name : path) k = &k->SubKeyFor(name);
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
        how = REG_CREATED_NEW_KEY;
    }
    if (disposition) *disposition = how;
    *result = c.r.NewHandle(std::move(made));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    KeyCall c(key, KEY_QUERY_VALUE);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    if (!ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    const Value* v = c.key->FindValue(ValueName(valueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the data is copied, so the caller learns the type even when the buffer is too
    // small.
    if (type) *type = v->type;
    return CopyData(v->data, data, size);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // Null data with size 0 is allowed and stores an empty value.
    if (!data && size) return ERROR_INVALID_PARAMETER;
    Call c(key, KEY_SET_VALUE);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    if (!ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    return c.r.Modify([&](Tree& t) {
        Key* k = t.Walk(c.h.root, c.h.path);
        if (!k) return ERROR_KEY_DELETED;
        Value& v = k->ValueFor(ValueName(valueName));
        v.type = type;
        v.data.assign(reinterpret_cast<const char*>(data), size);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameLen, DWORD*, DWORD* type,
                   BYTE* data, DWORD* size) {
    if (!valueName || !valueNameLen) return ERROR_INVALID_PARAMETER;
    KeyCall c(key, KEY_QUERY_VALUE);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    Key* k = c.key;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // If the name does not fit, type and data stay untouched. If only the data does not fit, the
    // name and its length are already written, so the length must be set again before a retry.
    if (LONG rc = CopyName(v.name, valueName, valueNameLen); rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    return CopyData(v.data, data, size);
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameLen, DWORD*, char* keyClass,
                   DWORD* keyClassLen, void* lastWriteTime) {
    if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
    KeyCall c(key, KEY_ENUMERATE_SUB_KEYS);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    Key* k = c.key;
    if (index >= k->subKeys.size()) return ERROR_NO_MORE_ITEMS;
    if (LONG rc = CopyName(k->subKeys[index].name, name, nameLen); rc != ERROR_SUCCESS) return rc;
    NoClass(keyClass, keyClassLen);
    ZeroTime(lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    Call c(key, KEY_SET_VALUE);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    if (!ValidValueName(valueName)) return ERROR_INVALID_PARAMETER;
    return c.r.Modify([&](Tree& t) {
        Key* k = t.Walk(c.h.root, c.h.path);
        if (!k) return ERROR_KEY_DELETED;
        // A missing value ends Modify early, without a save.
        return k->EraseValue(ValueName(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Deletes a sub-key of the handle's key; unless tree is set, only one without sub-keys.
LONG DeleteKey(HKEY key, const char* subKey, bool tree) {
    Call c(key, kAnyWrite);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    std::vector<std::string> path;
    if (LONG rc = SplitPath(subKey, c.h.path.size(), path); rc != ERROR_SUCCESS) return rc;
    // An empty path means the handle's own key. A plain delete refuses it, while a tree delete
    // empties the key.
    if (path.empty() && !tree) return ERROR_INVALID_PARAMETER;
    return c.r.Modify([&](Tree& t) {
        Key* parent = t.Walk(c.h.root, c.h.path);
        if (!parent) return ERROR_KEY_DELETED;
        if (path.empty()) {  // everything below the key, which stays
            parent->subKeys.clear();
            parent->values.clear();
            // Kept lines go as well; left here, they would stay with the emptied key.
            parent->unparsed.clear();
            return ERROR_SUCCESS;
        }
        // Stops one name short, since erasing needs the parent: for "A\B\C" it ends at B, and C is
        // the target.
        for (size_t i = 0; i + 1 < path.size(); ++i)
            if (!(parent = parent->FindSubKey(path[i]))) return ERROR_FILE_NOT_FOUND;
        Key* target = parent->FindSubKey(path.back());
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (!tree && !target->subKeys.empty()) return ERROR_ACCESS_DENIED;
        parent->EraseSubKey(path.back());
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegDeleteKeyA(HKEY key, const char* subKey) { return DeleteKey(key, subKey, false); }

LONG RegDeleteTreeA(HKEY key, const char* subKey) { return DeleteKey(key, subKey, true); }

LONG RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* keyClassLen, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                      DWORD* maxValueLen, DWORD* securityDescriptorLen, void* lastWriteTime) {
    KeyCall c(key, KEY_QUERY_VALUE);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    Key* k = c.key;
    // These maxima stay 0 for an empty key. Name lengths leave out the NUL, so a buffer for
    // RegEnumKeyExA or RegEnumValueA needs one character more.
    size_t maxSub = 0, maxName = 0, maxData = 0;
    for (const Key& s : k->subKeys) maxSub = std::max(maxSub, s.name.size());
    for (const Value& v : k->values) {
        maxName = std::max(maxName, v.name.size());
        maxData = std::max(maxData, v.data.size());
    }
    NoClass(keyClass, keyClassLen);
    if (subKeys) *subKeys = static_cast<DWORD>(k->subKeys.size());
    if (maxSubKeyLen) *maxSubKeyLen = static_cast<DWORD>(maxSub);
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(k->values.size());
    if (maxValueNameLen) *maxValueNameLen = static_cast<DWORD>(maxName);
    if (maxValueLen) *maxValueLen = static_cast<DWORD>(maxData);
    if (securityDescriptorLen) *securityDescriptorLen = 0;
    ZeroTime(lastWriteTime);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Uses Call and not KeyCall, so a handle can be closed after its key was deleted. Closing it
    // twice answers ERROR_INVALID_HANDLE.
    Call c(key, 0);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    c.r.CloseHandle(key);  // a predefined root is not in the table and stays open
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    Call c(key, 0);
    if (c.rc != ERROR_SUCCESS) return c.rc;
    return ERROR_SUCCESS;
}

namespace compat::registry {

std::string FilePath() {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.Path();
}

void UseFile(const std::string& path) {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    // Nothing has to be saved first, because each successful change is already in the old file.
    r.Load(Absolute(path));
}

void ExportPath() {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    setenv("OMBREL_REGISTRY", r.Path().c_str(), 1);
}

// Does not load the file, so it answers 0 until something else has caused the first load.
uint64_t ChangeCount() { return GChanges.load(); }

std::string LastLoadError() {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    // The text is copied into the result while the lock is held; a later load may replace the
    // original.
    return r.LastError();
}

std::string UnreadableReason() {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.Unreadable();
}

}  // namespace compat::registry
