/* Folder listings in another order, preloaded (LD_PRELOAD) into a test: the first readdir of a
 * folder reads the whole listing, and the entries are then handed out in the order asked for,
 * so that code which walks a folder is tried with every order a file system might list it in.
 *
 *   KS_READDIR_ORDER  forward (as the file system lists them; the default), reverse, or shuffle
 *   KS_READDIR_SEED   seed of the shuffle (default 1); each folder gets its own permutation
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

struct Listing {
    DIR* dir;
    struct dirent64* entries;
    size_t count;
    size_t next;
    struct Listing* link;
};

static struct Listing* g_listings = 0;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long g_calls = 0;

static void Reorder(struct dirent64* e, size_t n) {
    const char* order = getenv("KS_READDIR_ORDER");
    if (order == 0 || strcmp(order, "reverse") == 0) {
        if (order == 0) return;
        for (size_t i = 0; i < n / 2; ++i) {
            struct dirent64 t = e[i];
            e[i] = e[n - 1 - i];
            e[n - 1 - i] = t;
        }
        return;
    }
    if (strcmp(order, "shuffle") != 0) return;
    const char* seedText = getenv("KS_READDIR_SEED");
    unsigned long long state = (seedText != 0 ? strtoull(seedText, 0, 10) : 1) * 6364136223846793005ULL + ++g_calls;
    for (size_t i = n; i > 1; --i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        size_t j = (size_t)((state >> 33) % i);
        struct dirent64 t = e[i - 1];
        e[i - 1] = e[j];
        e[j] = t;
    }
}

static struct dirent64* Next(DIR* dir) {
    static struct dirent64* (*real)(DIR*) = 0;
    if (real == 0) real = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
    pthread_mutex_lock(&g_lock);
    struct Listing* l = g_listings;
    while (l != 0 && l->dir != dir) l = l->link;
    if (l == 0) {
        l = calloc(1, sizeof *l);
        if (l == 0) {
            pthread_mutex_unlock(&g_lock);
            return real(dir);
        }
        l->dir = dir;
        size_t room = 0;
        for (struct dirent64* e; (e = real(dir)) != 0;) {
            if (l->count == room) {
                room = room == 0 ? 16 : room * 2;
                struct dirent64* grown = realloc(l->entries, room * sizeof *grown);
                if (grown == 0) break;
                l->entries = grown;
            }
            memcpy(&l->entries[l->count++], e, sizeof *e);
        }
        Reorder(l->entries, l->count);
        l->link = g_listings;
        g_listings = l;
    }
    struct dirent64* out = l->next < l->count ? &l->entries[l->next++] : 0;
    pthread_mutex_unlock(&g_lock);
    return out;
}

EXPORT struct dirent64* readdir64(DIR* dir) { return Next(dir); }
EXPORT struct dirent* readdir(DIR* dir) { return (struct dirent*)Next(dir); }

EXPORT int closedir(DIR* dir) {
    static int (*real)(DIR*) = 0;
    if (real == 0) real = (int (*)(DIR*))dlsym(RTLD_NEXT, "closedir");
    pthread_mutex_lock(&g_lock);
    for (struct Listing** p = &g_listings; *p != 0; p = &(*p)->link) {
        if ((*p)->dir == dir) {
            struct Listing* gone = *p;
            *p = gone->link;
            free(gone->entries);
            free(gone);
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return real(dir);
}
