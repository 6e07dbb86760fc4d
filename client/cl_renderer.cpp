// The renderer's import table, its start and stop, and the client's own
// media registered with it.
#include "client/client.h"

#include <stdarg.h>
#include <stdio.h>

#include "include/collision_api.h"

// The entry the client asks for the renderer's exports; tests install a
// fake of their own here.
rendererEntry_t cl_rendererEntry = R_GetRendererExports;

// ---------------------------------------------------------------- import slots

void CL_RendererPrintf(int level, const char *fmt, ...)
{
    // Longer output is cut to the buffer. The finished text is then passed on through "%s", so a
    // percent sign in it is not taken for a format again.
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    switch (level) {
    case PRINT_ALL:
        Com_ConsolePrint("%s", text);
        break;
    case PRINT_DEVELOPER:
        Com_DeveloperPrint("^1%s", text);
        break;
    case PRINT_WARNING:
        Com_ConsolePrint("^3%s", text);
        break;
    // A level not listed above prints nothing.
    default:
        break;
    }
}

// The block comes zeroed, and its tag is what lets CL_RendererZoneFreeAll release it with the rest
// of the renderer's blocks in one call.
void *CL_RendererZoneAlloc(int size)
{
    void *block = Z_TagMalloc(size, ZTAG_RENDERER);
    memset(block, 0, size);
    return block;
}

void CL_RendererZoneFreeAll(void)
{
    Z_FreeAllTagged(ZTAG_RENDERER);
}

static int CL_RendererReadFile(const char *path, void **buffer)
{
    return FS_ReadFile(path, buffer);
}

void CL_FillRendererImports(rendererImports_t *ri)
{
    // Cleared first, so that a slot not filled below is null and not stack garbage.
    memset(ri, 0, sizeof(*ri));
    ri->Printf = CL_RendererPrintf;
    ri->Error = Com_RaiseError;
    ri->Milliseconds = CL_TimescaledMsec;
    ri->Hunk_RewindToMark = Hunk_RewindToMark;
    ri->Hunk_Alloc = Hunk_Alloc;
    ri->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    ri->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    ri->ZoneAlloc = CL_RendererZoneAlloc;
    ri->Z_Free = Z_Free;
    ri->ZoneFreeAll = CL_RendererZoneFreeAll;
    ri->Cvar_Get = Cvar_Get;
    ri->Cvar_Assign = Cvar_Assign;
    ri->Cmd_AddCommand = Cmd_AddCommand;
    ri->Cmd_DeleteCommand = Cmd_DeleteCommand;
    ri->Cmd_ArgCount = Cmd_ArgCount;
    ri->Cmd_Arg = Cmd_Arg;
    ri->Cbuf_ExecuteText = Cbuf_ExecuteText;
    ri->CM_DebugDrawFacets = CM_DebugDrawFacets;
    ri->FS_FindInPaks = FS_FindInPaks;
    ri->FS_ReadFile = CL_RendererReadFile;
    ri->FS_FreeFile = FS_FreeFile;
    ri->FS_ListGameFiles = FS_ListGameFiles;
    ri->FS_FreeNameList = FS_FreeNameList;
    ri->FS_WriteFile = FS_WriteFile;
    ri->FS_GameFileExists = FS_GameFileExists;
    ri->CIN_UploadFrame = CIN_UploadFrame;
    ri->SCR_PlayCinematic = SCR_PlayCinematic;
    ri->CIN_AdvanceCinematic = CIN_AdvanceCinematic;
}

// ---------------------------------------------------------------- start and stop

void CL_StartRenderer(void)
{
    // With no entry installed the client runs without a renderer: the export table is all null,
    // which is why callers test a pointer before they call through it.
    if (!cl_rendererEntry) {
        memset(&cls.re, 0, sizeof(cls.re));
        cls.rendererLoaded = 0;
        Cvar_Assign("cl_paused", "0");
        return;
    }
    Com_ConsolePrint("----- Initializing Renderer ----\n");
    // The import table lives on this method's stack, so the renderer must copy it during the call
    // and not keep the pointer.
    rendererImports_t ri;
    CL_FillRendererImports(&ri);
    rendererExports_t *exports = cl_rendererEntry(REF_API_VERSION, &ri);
    Com_ConsolePrint("-------------------------------\n");
    if (!exports)
        Com_RaiseError(ERRLEVEL_FATAL, "Couldn't initialize refresh");
    // The exports are copied by value, so calls go through cls.re and not through the renderer's
    // own table.
    cls.re = *exports;
    cls.rendererLoaded = 1;
    Cvar_Assign("cl_paused", "0");
}

void CL_StopRenderer(void)
{
    // Shutdown runs through the table, so it must come before the table is cleared. The test makes
    // a second stop, or one with no renderer started, harmless.
    if (cls.re.RE_Shutdown)
        cls.re.RE_Shutdown(1);
    memset(&cls.re, 0, sizeof(cls.re));
    cls.rendererLoaded = 0;
}

void CL_RegisterClientMedia(void)
{
    // Registration comes first: it is handed the config whose width is used further down.
    if (cls.re.RE_StartRegistration)
        cls.re.RE_StartRegistration(&cls.rendererConfig);
    // Registered again inside every error's recovery: a damaged file takes
    // the default image with a warning, since a drop error there is fatal.
    const char *names[4] = { "gfx/2d/hudchars", "white", "console-16bit", "console2-16bit" };
    int *handles[4] = { &cls.charSetShader, &cls.whiteShader, &cls.consoleShader, &cls.consoleShader2 };
    // Without the export each handle becomes 0, so none is left over from an earlier renderer.
    for (int i = 0; i < 4; i++)
        *handles[i] = cls.re.RE_RegisterShaderOrDefault ? cls.re.RE_RegisterShaderOrDefault(names[i]) : 0;
    // Headless there is no video mode: the edit lines keep their widths.
    if (cls.rendererConfig.vidWidth > 0) {
        // The width is counted in characters, less two: with cells 8 wide, a 640 screen gives 78.
        int width = cls.rendererConfig.vidWidth / SMALLCHAR_WIDTH - 2;
        con_fieldWidth = width;
        con_editLine.widthInChars = width;
        con_chatLine.widthInChars = width;
    }
}
