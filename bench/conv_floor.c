/* The floor that d88conv is measured against (bench/conv_compare.sh): the
 * least a program can do to convert the benchmark's files of synthetic
 * system disks, each to the other format, into a folder. It knows their
 * layout (a dump is 1,280 sectors of 256 bytes; its D88 file a 688-byte
 * header and 1,280 records of a 16-byte header and 256 bytes, in order), so
 * for each file it reads the input in one read, lays out the other format in
 * one buffer (the headers of a D888 file laid out once, only the data copied
 * per file) and writes the output the same safe way d88conv does: lstat for
 * the mode to keep, a fresh temporary created exclusively, one write,
 * close, rename to the name. Its lines go to standard output in one write
 * at the end. No signal handling, no checks of what it reads: only for
 * files made by make_bench_image and converted by d88conv.
 *
 * Three other ways to make a dump's D888 file, each saving one copy, for
 * comparison (docs/performance.md):
 *   --writev  the dump as read, written in one gathered write of the D88
 *             file's 2,561 pieces (the header, each record's header and data);
 *   --readv   the dump read straight into the records of the laid-out file,
 *             in one scattered read of 1,280 pieces;
 *   --mmap    the dump mapped instead of read, its sectors laid out from the
 *             mapping (a file shortened meanwhile would end the program).
 * And --in-place writes each file as the floor does but straight under its
 * name (created exclusively), with no temporary and no rename: what the
 * safe replacement costs.
 *
 * usage: conv_floor [--writev | --readv | --mmap | --in-place] DIR FILE... */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#define HEADER_BYTES 0x2B0
#define SECTOR_BYTES 256
#define SECTORS (80 * 16)
#define RECORD_BYTES (16 + SECTOR_BYTES)
#define IMAGE_BYTES (HEADER_BYTES + SECTORS * RECORD_BYTES)
#define DUMP_BYTES (SECTORS * SECTOR_BYTES)
#define PIECES (1 + 2 * SECTORS)

static unsigned char dump[DUMP_BYTES];
static unsigned char image[IMAGE_BYTES]; /* the D88 file written */
static unsigned char input[IMAGE_BYTES]; /* the D88 file read */
static struct iovec pieces[PIECES];
static char lines[64 * 1024];
static size_t linesLength;
static int inPlace;

static void say(const char* text) {
    size_t length = strlen(text);
    if (linesLength + length <= sizeof lines) {
        memcpy(lines + linesLength, text, length);
        linesLength += length;
    }
}

static void putLe32(unsigned char* at, unsigned value) {
    at[0] = (unsigned char)(value & 0xFFu);
    at[1] = (unsigned char)((value >> 8) & 0xFFu);
    at[2] = (unsigned char)((value >> 16) & 0xFFu);
    at[3] = (unsigned char)((value >> 24) & 0xFFu);
}

/* The D88 file's header and record headers, as d88conv writes them. */
static void layOutHeaders(void) {
    int t, s;
    memset(image, 0, sizeof image);
    putLe32(image + 0x1C, IMAGE_BYTES);
    for (t = 0; t < 80; ++t) {
        putLe32(image + 0x20 + 4 * t, (unsigned)(HEADER_BYTES + t * 16 * RECORD_BYTES));
        for (s = 0; s < 16; ++s) {
            unsigned char* h = image + HEADER_BYTES + (t * 16 + s) * RECORD_BYTES;
            h[0] = (unsigned char)(t / 2);
            h[1] = (unsigned char)(t % 2);
            h[2] = (unsigned char)(s + 1);
            h[3] = 1;
            h[4] = 16;
            h[0xF] = 1; /* data size 256 */
        }
    }
}

/* lstat, temporary, the pieces in one write, close, rename. */
static int writeSafely(const char* name, const struct iovec* parts, int count, size_t size,
                       unsigned long long draw) {
    struct stat status;
    mode_t mode = 0666;
    char temporary[PATH_MAX + 64];
    size_t done = 0;
    int fd, at;
    if (lstat(name, &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 0777;
    }
    if (inPlace) {
        snprintf(temporary, sizeof temporary, "%s", name);
    } else {
        snprintf(temporary, sizeof temporary, "%s.floor-%016llx.tmp", name, draw);
    }
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return 0;
    }
    for (at = 0; at < count; at += IOV_MAX) {
        const int n = count - at < IOV_MAX ? count - at : IOV_MAX;
        const ssize_t written = count == 1 ? write(fd, parts[0].iov_base, parts[0].iov_len)
                                           : writev(fd, parts + at, n);
        if (written < 0) {
            break;
        }
        done += (size_t)written;
    }
    if (done != size || close(fd) != 0 || (!inPlace && rename(temporary, name) != 0)) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    const unsigned char* random = (const unsigned char*)getauxval(AT_RANDOM);
    unsigned long long draw = 0;
    enum { laidOut, gathered, scattered, mapped } way = laidOut;
    int first = 2, i, k, ok = 1;
    if (argc > 1 && strncmp(argv[1], "--", 2) == 0) {
        way = strcmp(argv[1], "--writev") == 0   ? gathered
              : strcmp(argv[1], "--readv") == 0  ? scattered
              : strcmp(argv[1], "--mmap") == 0   ? mapped
                                                 : laidOut;
        inPlace = strcmp(argv[1], "--in-place") == 0;
        first = way == laidOut && !inPlace ? argc : 3;
    }
    if (argc <= first) {
        fprintf(stderr, "usage: conv_floor [--writev | --readv | --mmap | --in-place] DIR FILE...\n");
        return 1;
    }
    if (random != NULL) {
        memcpy(&draw, random, sizeof draw);
    }
    layOutHeaders();
    for (i = first; i < argc; ++i) {
        const char* in = argv[i];
        const char* base = strrchr(in, '/') != NULL ? strrchr(in, '/') + 1 : in;
        const size_t length = strlen(base);
        const int toD88 = length > 3 && strcmp(base + length - 3, ".2d") == 0;
        char out[PATH_MAX];
        struct iovec whole;
        int fd = open(in, O_RDONLY);
        snprintf(out, sizeof out, "%s/%.*s%s", argv[first - 1], (int)(length - (toD88 ? 3 : 4)),
                 base, toD88 ? ".d88" : ".2d");
        if (fd < 0) {
            perror(in);
            ok = 0;
            continue;
        }
        if (toD88 && way == scattered) {
            for (k = 0; k < SECTORS; ++k) {
                pieces[k].iov_base = image + HEADER_BYTES + k * RECORD_BYTES + 16;
                pieces[k].iov_len = SECTOR_BYTES;
            }
            for (k = 0; k < SECTORS; k += IOV_MAX) {
                const int n = SECTORS - k < IOV_MAX ? SECTORS - k : IOV_MAX;
                ok &= readv(fd, pieces + k, n) == (ssize_t)n * SECTOR_BYTES;
            }
            whole.iov_base = image;
            whole.iov_len = IMAGE_BYTES;
            ok &= writeSafely(out, &whole, 1, IMAGE_BYTES, draw++);
        } else if (toD88 && way == mapped) {
            const unsigned char* map = mmap(NULL, DUMP_BYTES, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                ok = 0;
            } else {
                for (k = 0; k < SECTORS; ++k) {
                    memcpy(image + HEADER_BYTES + k * RECORD_BYTES + 16, map + k * SECTOR_BYTES,
                           SECTOR_BYTES);
                }
                munmap((void*)map, DUMP_BYTES);
                whole.iov_base = image;
                whole.iov_len = IMAGE_BYTES;
                ok &= writeSafely(out, &whole, 1, IMAGE_BYTES, draw++);
            }
        } else if (toD88) {
            ok &= read(fd, dump, sizeof dump) == (ssize_t)sizeof dump;
            if (way == gathered) {
                pieces[0].iov_base = image;
                pieces[0].iov_len = HEADER_BYTES;
                for (k = 0; k < SECTORS; ++k) {
                    pieces[1 + 2 * k].iov_base = image + HEADER_BYTES + k * RECORD_BYTES;
                    pieces[1 + 2 * k].iov_len = 16;
                    pieces[2 + 2 * k].iov_base = dump + k * SECTOR_BYTES;
                    pieces[2 + 2 * k].iov_len = SECTOR_BYTES;
                }
                ok &= writeSafely(out, pieces, PIECES, IMAGE_BYTES, draw++);
            } else {
                for (k = 0; k < SECTORS; ++k) {
                    memcpy(image + HEADER_BYTES + k * RECORD_BYTES + 16, dump + k * SECTOR_BYTES,
                           SECTOR_BYTES);
                }
                whole.iov_base = image;
                whole.iov_len = IMAGE_BYTES;
                ok &= writeSafely(out, &whole, 1, IMAGE_BYTES, draw++);
            }
        } else {
            ok &= read(fd, input, sizeof input) == (ssize_t)sizeof input;
            for (k = 0; k < SECTORS; ++k) {
                memcpy(dump + k * SECTOR_BYTES, input + HEADER_BYTES + k * RECORD_BYTES + 16,
                       SECTOR_BYTES);
            }
            whole.iov_base = dump;
            whole.iov_len = DUMP_BYTES;
            ok &= writeSafely(out, &whole, 1, DUMP_BYTES, draw++);
        }
        close(fd);
        say(in);
        say(" -> ");
        say(out);
        say("\n");
    }
    if (write(1, lines, linesLength) != (ssize_t)linesLength) {
        return 2;
    }
    return ok ? 0 : 2;
}
