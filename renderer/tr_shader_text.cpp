// Shader script text: every "scripts/*.shader" file joined into one text
// at shader start-up, later files first so that their definitions win,
// and the search for a shader's definition in it (a linear scan, or a
// name index while shader caching is on).
#include <stdio.h>
#include <string.h>
#include "core/parser.h"
#include "core/strings.h"
#include "renderer/tr_shader_text.h"
#include "renderer/tr_hunk.h"
#include "renderer/tr_local.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_shader_records.h"

#define MAX_SHADER_FILES           4096
#define MAX_SHADER_STRING_POINTERS 100000

static char *shaderText;

// Name index: a bucket's own entry is the name's first occurrence; later
// ones hang after it from the pool.
typedef struct shaderTextEntry_s {
    const char *position; // just before the name token
    struct shaderTextEntry_s *next;
} shaderTextEntry_t;

static shaderTextEntry_t indexBuckets[SHADER_HASH_SIZE];
static shaderTextEntry_t *indexPool;
static int indexPoolUsed;
static int indexBuilt;

// Skips the rest of a block whose "{" was just read.
static void SkipOpenBlock(const char **text)
{
    int depth = 1;
    while (depth && *text) {
        const char *token = Com_ParseToken(text, 1);
        if (!token[0])
            continue;
        if (!strcmp(token, "{")) {
            depth++;
        } else if (!strcmp(token, "}")) {
            depth--;
        }
    }
}

static void BuildIndex(void)
{
    memset(indexBuckets, 0, sizeof(indexBuckets));
    if (!indexPool) {
        indexPool =
            (shaderTextEntry_t *)ri->Hunk_Alloc(MAX_SHADER_STRING_POINTERS * sizeof(shaderTextEntry_t), 1);
    }
    indexPoolUsed = 0;
    indexBuilt = 1;
    const char *p = shaderText;
    for (;;) {
        const char *before = p;
        const char *token = Com_ParseToken(&p, 1);
        if (!p)
            break;
        if (!token[0])
            continue;
        if (token[0] == '{') {
            SkipOpenBlock(&p);
            continue;
        }
        shaderTextEntry_t *bucket = &indexBuckets[R_ShaderNameHash(token)];
        if (!bucket->position) {
            bucket->position = before;
            continue;
        }
        if (indexPoolUsed == MAX_SHADER_STRING_POINTERS) {
            ri->Error(ERRLEVEL_DROP, "MAX_SHADER_STRING_POINTERS exceeded, too many shaders");
            return;
        }
        shaderTextEntry_t *entry = &indexPool[indexPoolUsed++];
        entry->position = before;
        // Directly after the bucket's own entry, so the chain runs first
        // occurrence, then the latest added.
        entry->next = bucket->next;
        bucket->next = entry;
    }
}

// The first read files, last read first, and the lists.
static void FreeScripts(char **names, char **buffers, int *lengths, int read)
{
    for (int k = read - 1; k >= 0; k--)
        if (buffers[k])
            ri->FS_FreeFile(buffers[k]);
    R_ReleaseHeld(lengths);
    R_ReleaseHeld(buffers);
    R_ReleaseHeld(names);
}

void R_LoadShaderText(void)
{
    shaderText = NULL;
    indexPool = NULL;
    indexBuilt = 0;
    int count = 0;
    char **names = ri->FS_ListGameFiles("scripts", ".shader", &count);
    if (!names || count <= 0) {
        ri->Printf(PRINT_WARNING, "WARNING: no shader files found\n");
        if (names)
            ri->FS_FreeNameList(names);
        return;
    }
    if (count > MAX_SHADER_FILES)
        count = MAX_SHADER_FILES;

    // Read every file first. The lists come from the zone: freeing the last
    // file buffer drops all the hunk's temporary memory, which would take
    // the lists with it. They are held with the names: the joined text may
    // not fit the hunk, and that drop error's recovery gives them back.
    R_HoldNameList(names);
    char **buffers = (char **)R_HoldZone(ri->ZoneAlloc(count * (int)sizeof(char *)));
    int *lengths = (int *)R_HoldZone(ri->ZoneAlloc(count * (int)sizeof(int)));
    long long total = 0;
    for (int i = 0; i < count; i++) {
        char path[256];
        snprintf(path, sizeof(path), "scripts/%s", names[i]);
        ri->Printf(PRINT_DEVELOPER, "...loading '%s'\n", path);
        lengths[i] = ri->FS_ReadFile(path, (void **)&buffers[i]);
        if (lengths[i] < 0 || !buffers[i]) {
            // The text is read at every start, inside an error's recovery
            // too, where a drop error ends the program: the file is left out.
            ri->Printf(PRINT_WARNING, "WARNING: Couldn't load %s, left out\n", path);
            buffers[i] = NULL;
            lengths[i] = 0;
            continue;
        }
        total += lengths[i] + 2;
    }
    if (!total) {
        // Every file was left out: there is no text.
        FreeScripts(names, buffers, lengths, count);
        return;
    }
    if (total > 0x7ffffff0) {
        FreeScripts(names, buffers, lengths, count);
        ri->Error(ERRLEVEL_DROP, "R_LoadShaderText: shader scripts too large");
        return;
    }

    shaderText = (char *)ri->Hunk_Alloc((int)total, 1);
    char *end = shaderText;
    for (int i = count - 1; i >= 0; i--) {
        if (!buffers[i])
            continue;
        *end++ = '\n';
        memcpy(end, buffers[i], lengths[i]);
        // A zero byte inside a file would end the text early.
        for (int k = 0; k < lengths[i]; k++) {
            if (!end[k])
                end[k] = ' ';
        }
        end += lengths[i];
    }
    *end = 0;
    FreeScripts(names, buffers, lengths, count);

    if (r_cacheShaders->intValue)
        BuildIndex();
}

const char *R_FindShaderText(const char *name)
{
    if (!shaderText || !name || !name[0])
        return NULL;
    if (indexBuilt) {
        for (const shaderTextEntry_t *e = &indexBuckets[R_ShaderNameHash(name)]; e && e->position;
             e = e->next) {
            const char *p = e->position;
            const char *token = Com_ParseToken(&p, 1);
            if (token[0] && !Ys_stricmp(token, name))
                return p;
        }
        return NULL;
    }
    const char *p = shaderText;
    for (;;) {
        const char *token = Com_ParseToken(&p, 1);
        if (!p)
            return NULL;
        if (!token[0])
            continue;
        if (token[0] == '{') {
            SkipOpenBlock(&p);
        } else if (!Ys_stricmp(token, name)) {
            return p;
        } else {
            Com_SkipLine(&p);
        }
    }
}
