// Command-line bytecode assembler: yvmasm <source> <output.yvm>
// writes the module and, beside it, the symbol map (<output>.map with the
// ".yvm" replaced).
#include "tools/yvmasm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// Reads the source into memory, assembles it, then writes the image and the symbol map. Nothing is
// written unless assembling succeeds. The exit code is 2 for wrong usage, 1 for a read, assembly
// or write failure and 0 otherwise.
static bool ReadWhole(const char *path, std::string *out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

static bool WriteWhole(const char *path, const void *data, int length)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, length, f) == (size_t)length;
    // Closing flushes buffered data, so a full disk may show up only here. The file is closed even
    // after a short write.
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: yvmasm <source> <output.yvm>\n");
        return 2;
    }
    std::string source;
    if (!ReadWhole(argv[1], &source)) {
        fprintf(stderr, "yvmasm: cannot read %s\n", argv[1]);
        return 1;
    }
    yvmAsmResult_t r;
    if (!YVM_Assemble(source.c_str(), &r)) {
        fprintf(stderr, "%s:%s\n", argv[1], r.error + 4);
        return 1;
    }
    std::string mapPath = argv[2];
    // Only an ending is replaced: "a.yvm" gives "a.map", but "a.bin" gives "a.bin.map".
    size_t dot = mapPath.rfind(".yvm");
    if (dot != std::string::npos && dot + 4 == mapPath.size())
        mapPath.resize(dot);
    mapPath += ".map";
    int ok = WriteWhole(argv[2], r.file, r.fileLength) && WriteWhole(mapPath.c_str(), r.map, r.mapLength);
    YVM_FreeResult(&r);
    if (!ok) {
        fprintf(stderr, "yvmasm: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
