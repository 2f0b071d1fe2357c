/* The floor that d88cut is measured against (bench/compare.sh): the least
 * a program can do to give the same output on the benchmark's files of
 * synthetic system disks. It knows where everything is (each image is
 * 0x2B0 header bytes and 80 tracks of 16 records of 16 + 256 bytes, in
 * order), so it reads each image once, in one read, copies each file's
 * sectors out of it, and writes each file the same safe way d88cut does:
 * lstat for the mode to keep, a fresh temporary created exclusively, one
 * write, close, rename over the name. Its lines go to standard output in
 * one write at the end. No signal handling, no checks of what it reads:
 * only for files made by make_bench_image.
 *
 * usage: cut_floor FILE.d88 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#define HEADER_BYTES 0x2B0
#define RECORD_BYTES (16 + 256)
#define IMAGE_BYTES (HEADER_BYTES + 80 * 16 * RECORD_BYTES)

struct place {
    const char* name;
    int track;
    int sector;
    int size;
};

static const struct place kSystemDisk[] = {
    {"PROG", 0, 2, 12800},     {"PROG2", 21, 5, 4096},  {"PSGDRV", 78, 1, 1536},
    {"OPMDRV", 78, 7, 1536},   {"OP", 3, 3, 24576},     {"NORMAL1", 28, 5, 16384},
    {"NORMAL2", 32, 5, 49152}, {"FENU1", 44, 5, 24576}, {"FENU2", 50, 5, 32768},
    {"FENU3", 58, 5, 32768},
};

static const char kRecognised[] =
    "Disk A (\x83\x56\x83\x58\x83\x65\x83\x80)\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD.\n";

static unsigned char image[IMAGE_BYTES];
static unsigned char file[49152];
static char lines[64 * 1024];
static size_t linesLength;

static void say(const char* text) {
    size_t length = strlen(text);
    if (linesLength + length <= sizeof lines) {
        memcpy(lines + linesLength, text, length);
        linesLength += length;
    }
}

static int writeSafely(const char* name, const unsigned char* data, size_t size,
                       unsigned long long draw) {
    struct stat status;
    mode_t mode = 0666;
    char temporary[300];
    int fd;
    if (lstat(name, &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 0777;
    }
    snprintf(temporary, sizeof temporary, "%s.floor-%016llx.tmp", name, draw);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
        return 0;
    }
    if (write(fd, data, size) != (ssize_t)size || close(fd) != 0 ||
        rename(temporary, name) != 0) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    const unsigned char* random = (const unsigned char*)getauxval(AT_RANDOM);
    unsigned long long draw = 0;
    int fd;
    int ok = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: cut_floor FILE.d88\n");
        return 1;
    }
    fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    if (random != NULL) {
        memcpy(&draw, random, sizeof draw);
    }
    while (read(fd, image, sizeof image) == (ssize_t)sizeof image) {
        size_t f;
        if (memcmp(image + HEADER_BYTES + RECORD_BYTES + 16, "IPL:VORNX1 :1.0", 15) != 0) {
            continue;
        }
        say(kRecognised);
        for (f = 0; f < sizeof kSystemDisk / sizeof kSystemDisk[0]; ++f) {
            const struct place* p = &kSystemDisk[f];
            const int first = p->track * 16 + p->sector - 1;
            int k;
            for (k = 0; k < p->size / 256; ++k) {
                memcpy(file + k * 256, image + HEADER_BYTES + (first + k) * RECORD_BYTES + 16, 256);
            }
            say("cutting ... ");
            say(p->name);
            say("\n");
            ok &= writeSafely(p->name, file, (size_t)p->size, draw++);
        }
    }
    close(fd);
    if (write(1, lines, linesLength) != (ssize_t)linesLength) {
        return 2;
    }
    return ok ? 0 : 2;
}
