#include "cardsim/claims.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "cardsim/config.h"
#include "cardsim/models.h"
#include "cardsim/sync.h"
#include "prlio/prlio.h"

namespace cardsim {

namespace {

// A directory fit to hold the claims: a real directory (not a link to one),
// the user's own, that nobody else may write to.
bool private_directory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens (making it if need be) the directory `path`; -1 when it is not fit.
int open_private_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !private_directory(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

struct Claims {
    Mutex lock;  // taken inside the registry's lock, never the other way round
    bool looked GUARDED_BY(lock) = false;
    int dir_fd GUARDED_BY(lock) = -1;
    std::string dir GUARDED_BY(lock);
    bool warned GUARDED_BY(lock) = false;
    std::map<std::pair<uint16_t, uint16_t>, int> held GUARDED_BY(lock);  // card → its locked file

    // The directory, found on first use.
    int directory() REQUIRES(lock) {
        if (looked) return dir_fd;
        looked = true;
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime && runtime[0] == '/') {
            int parent = open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent >= 0 && private_directory(parent)) {
                std::string path = std::string(runtime) + "/prlio";
                dir_fd = open_private_directory(path);
                if (dir_fd >= 0) dir = path;
            }
            if (parent >= 0) close(parent);
        }
        if (dir_fd < 0) {
            std::string path = "/tmp/prlio-" + std::to_string(geteuid());
            dir_fd = open_private_directory(path);
            if (dir_fd >= 0) dir = path;
            else warn(path, strerror(errno));
        }
        return dir_fd;
    }

    void warn(const std::string& where, const char* reason) REQUIRES(lock) {
        if (warned) return;
        warned = true;
        fprintf(stderr,
                "prlio: cannot keep card claims in \"%s\": %s; cards are claimed for this "
                "process only\n",
                where.c_str(), reason);
    }
};

Claims& claims() {
    static Claims* c = new Claims;  // kept to the end of the process
    return *c;
}

}  // namespace

int16_t claim_card(uint16_t type, uint16_t number) {
    if (config().claims == ClaimScope::Process) return PRL_NO_ERROR;
    Claims& c = claims();
    MutexLock hold(c.lock);
    int dir = c.directory();
    if (dir < 0) return PRL_NO_ERROR;
    const Model* model = find_model(type);
    std::string name = std::string(model ? model->name : "card") + "-" + std::to_string(number);
    int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        c.warn(c.dir + "/" + name, strerror(errno));
        return PRL_NO_ERROR;
    }
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return PRL_ERR_CARD_IN_USE;
        c.warn(c.dir + "/" + name, strerror(err));
        return PRL_NO_ERROR;
    }
    // Who holds it, for a person who looks.
    char pid[32];
    int n = snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) == 0 && pwrite(fd, pid, static_cast<size_t>(n), 0) < 0) {
        // The lock is the claim; the text is only a note.
    }
    auto key = std::make_pair(type, number);
    auto old = c.held.find(key);
    if (old != c.held.end()) close(old->second);
    c.held[key] = fd;
    return PRL_NO_ERROR;
}

void unclaim_card(uint16_t type, uint16_t number) {
    Claims& c = claims();
    MutexLock hold(c.lock);
    auto it = c.held.find(std::make_pair(type, number));
    if (it == c.held.end()) return;
    close(it->second);  // drops the lock; the file stays for the next claim
    c.held.erase(it);
}

const char* claims_directory() {
    Claims& c = claims();
    MutexLock hold(c.lock);
    c.directory();
    return c.dir.c_str();
}

}  // namespace cardsim
