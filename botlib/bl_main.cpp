// The library's single entry, its operation table, set-up and shutdown,
// and the top-level operations the server game module calls.
#include <string.h>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routetable.h"
#include "botlib/aas_sample.h"
#include "botlib/aas_visibility.h"
#include "botlib/aas_world.h"
#include "botlib/bl_action.h"
#include "botlib/bl_character.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_genetic.h"
#include "botlib/bl_goal.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_move.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_weapon.h"
#include "botlib/bl_weight.h"

// Trades the host's services for a table of function pointers and runs the library from set-up to
// shutdown. BotLibGetExports has to come first, because it stores the services the later
// operations print through. BotLibInitialize then brings up the worlds and units, BotLoadMap and
// BotStartFrame drive the worlds, and BotLibShutdown takes it all down again. The set-up mark
// gates the shutdown, frame, map and entity operations, while the variable calls work without it,
// so the host can assign limits before set-up reads them. This one static table is what a
// successful call hands out.
static botLibExports_t be_botlib_export;

// ---------------------------------------------------------------- library operations

int BotLibInitialize(void)
{
    // This lookup does not make the variable, so it reads 0 unless the host assigned a value
    // earlier; a fraction is cut off.
    bot_developer = (int)BotLibVar_Number("bot_developer");
    ByteOrder_Init();
    // The log opens ahead of the worlds and units so that their set-up can already write to it.
    // The host must have assigned "log" before this call.
    BotLog_OpenIfEnabled("botlib.log");
    botimport.Print(BOTPRINT_MESSAGE, "------- BotLib Initialization -------\n");
    // Both limits are read once here, before the worlds are set up, so assigning the variables
    // later has no effect until the next set-up. A count above 1048576 comes back as 0, and a
    // limit of 0 leaves no valid number at all.
    botlibglobals.maxClients = BotLibVar_RequireCount("maxclients", "128");
    botlibglobals.maxEntities = BotLibVar_RequireCount("maxentities", "1024");

    int code = AAS_SetupWorlds();
    // A nonzero code ends the set-up before the mark is set, so after a failed first set-up the
    // gated operations still answer BOTLIB_NOT_SETUP.
    if (code)
        return code;
    code = BotAction_Setup();
    if (code)
        return code;
    // The units' own set-ups: without them bots would know no weapons or
    // items, move with no gravity, step or barrier height, and chat with
    // no tables and no console heap. A missing configuration file is
    // printed and leaves its unit working without it, as each unit's
    // operations already do before set-up.
    BotWeaponSetup();
    BotGoalSetup();
    BotMoveSetup();
    BotChatSetup();
    // The mark is set last, so an operation that tests it is refused until the worlds, the input
    // and the four units above have been through their set-up.
    botlibglobals.setUp = 1;
    return BOTLIB_OK;
}

// Chat, movement, goals and weapons go down in the reverse of their set-up order, and the worlds
// and input follow once those units are finished. The variables, global defines and log, which the
// units may still use while closing, are released at the end.
int BotLibShutdown(void)
{
    if (!BotLib_IsSetUp("BotLibShutdown"))
        return BOTLIB_NOT_SETUP;
    // The set-up mark stays 1 until the end of the shutdown, so a nested call passes the first
    // test and is stopped here. It answers BOTLIB_OK without releasing anything a second time.
    if (botlibglobals.shuttingDown)
        return BOTLIB_OK;
    botlibglobals.shuttingDown = 1;

    BotChatShutdown();
    BotMoveShutdown();
    BotGoalShutdown();
    BotWeaponShutdown();
    BotWeights_Shutdown();
    BotCharacter_Shutdown();
    AAS_ShutdownWorlds();
    BotAction_Shutdown();
    // Records and texts obtained from the variables earlier are dead after this. Values the host
    // assigned are gone too: unless it assigns them again, the next set-up falls back to the
    // defaults, such as 128 clients and 1024 entities.
    BotLibVar_FreeAll();
    Precomp_RemoveAllGlobalDefines();
    // This tests the open stream and not the "log" variable, which has just been freed.
    BotLog_Shutdown();

    botlibglobals.setUp = 0;
    botlibglobals.shuttingDown = 0;
    Precomp_CloseAllWarn();
    return BOTLIB_OK;
}

// This has no set-up test, because limits and switches must be assigned before BotLibInitialize
// reads them. A null name is ignored with the same 0, so the result says nothing about whether a
// value was stored.
int BotLibVariableSet(const char *name, const char *value)
{
    if (!name)
        return 0;
    BotLibVar_Assign(name, value ? value : "");
    return 0;
}

int BotLibVariableGet(const char *name, char *buffer, int size)
{
    // A buffer without room for even the terminator is left untouched; a size of 1 yields just the
    // terminator.
    if (!buffer || size < 1)
        return 0;
    // strncpy adds no terminator when the text fills the count, so the last byte is set by hand:
    // size 4 with the text "1024" gives "102". It also pads a short text with zeros up to the
    // count, so size must not exceed the real buffer even when the text is short.
    strncpy(buffer, name ? BotLibVar_Text(name) : "", size - 1);
    buffer[size - 1] = 0;
    return 0;
}

int BotStartFrame(float time)
{
    if (!BotLib_IsSetUp("BotStartFrame"))
        return BOTLIB_NOT_SETUP;
    // The result is that of the worlds' frame; the time kept in botlibglobals is not written here.
    return AAS_StartWorldsFrame(time);
}

int BotLoadMap(const char *mapName)
{
    if (!BotLib_IsSetUp("BotLoadMap"))
        return BOTLIB_NOT_SETUP;
    botimport.Print(BOTPRINT_MESSAGE, "------------ Map Loading ------------\n");
    // Level items and mover types are set up only after the worlds have loaded. A failed load
    // returns its code at once, skipping both and the closing line of the print.
    int code = AAS_LoadWorlds(mapName);
    if (code)
        return code;
    BotLevelItemsInit();
    BotModelTypesInit();
    botimport.Print(BOTPRINT_MESSAGE, "-------------------------------------\n");
    return BOTLIB_OK;
}

int BotUpdateEntity(int entityNum, const botEntityUpdate_t *update)
{
    // The set-up test has to come before the range test: the entity limit is 0 before the first
    // set-up, so every number would be reported as invalid instead of the missing set-up. With the
    // default limit, 0 to 1023 pass.
    if (!BotLib_IsSetUp("BotUpdateEntity"))
        return BOTLIB_NOT_SETUP;
    if (!BotLib_ValidEntityNumber(entityNum, "BotUpdateEntity"))
        return BOTLIB_INVALID_ENTITY;
    return AAS_UpdateEntity(entityNum, update);
}

// The arguments are ignored and no set-up is needed; the function keeps its slot in the table
// filled.
int BotLibTest(int parm0, char *parm1, vector3_t parm2, vector3_t parm3)
{
    return 0;
}

// ---------------------------------------------------------------- the operation table

static void BotLibFillAasExports(botLibAasExports_t *aas)
{
    // Each slot has its own function type, so a routine whose parameters change without the slot's
    // declaration fails to build at its assignment.
    aas->AAS_EntityInfo = AAS_EntityInfo;
    aas->AAS_WorldReady = AAS_WorldReady;
    aas->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
    aas->AAS_WorldTime = AAS_WorldTime;
    aas->AAS_PointAreaNum = AAS_PointAreaNum;
    aas->AAS_TraceAreas = AAS_TraceAreas;
    aas->AAS_ContentsAtPoint = AAS_ContentsAtPoint;
    aas->AAS_MapEntityNext = AAS_MapEntityNext;
    aas->AAS_MapEntityValue = AAS_MapEntityValue;
    aas->AAS_MapEntityVector = AAS_MapEntityVector;
    aas->AAS_MapEntityFloat = AAS_MapEntityFloat;
    aas->AAS_MapEntityInt = AAS_MapEntityInt;
    aas->AAS_AreaReachability = AAS_AreaReachability;
    aas->AAS_TimeToGoalArea = AAS_TimeToGoalArea;
    aas->AAS_PointInLiquid = AAS_PointInLiquid;
    aas->PredictMovement = PredictMovement;
    aas->AAS_EmptyExport = AAS_EmptyExport;
    aas->AAS_FindHidingSpot = AAS_FindHidingSpot;
    aas->AAS_FindVantageSpot = AAS_FindVantageSpot;
    aas->AAS_BlockAreasInBox = AAS_BlockAreasInBox;
    aas->AAS_SetCurrentWorld = AAS_SetCurrentWorld;
}

// The table is zeroed before it is filled, so a slot that is declared but not assigned here
// reaches the host as null. A new action needs both its declaration and a line here.
static void BotLibFillActionExports(botLibActionExports_t *ea)
{
    ea->BotAction_Say = BotAction_Say;
    ea->BotAction_SayTeam = BotAction_SayTeam;
    ea->BotAction_Use = BotAction_Use;
    ea->BotAction_Drop = BotAction_Drop;
    ea->BotAction_InvUse = BotAction_InvUse;
    ea->BotAction_InvDrop = BotAction_InvDrop;
    ea->BotAction_Flag0800 = BotAction_Flag0800;
    ea->BotAction_Command = BotAction_Command;
    ea->BotAction_SetWeapon = BotAction_SetWeapon;
    ea->BotAction_Flag0400 = BotAction_Flag0400;
    ea->BotAction_Fire = BotAction_Fire;
    ea->BotAction_Flag2000 = BotAction_Flag2000;
    ea->BotAction_Flag0002 = BotAction_Flag0002;
    ea->BotAction_Flag0004 = BotAction_Flag0004;
    ea->BotAction_Jump = BotAction_Jump;
    ea->BotAction_JumpSoon = BotAction_JumpSoon;
    ea->BotAction_Crouch = BotAction_Crouch;
    ea->BotAction_JumpForced = BotAction_JumpForced;
    ea->BotAction_Flag0010 = BotAction_Flag0010;
    ea->BotAction_Ascend = BotAction_Ascend;
    ea->BotAction_Flag0040 = BotAction_Flag0040;
    ea->BotAction_Flag0080 = BotAction_Flag0080;
    ea->BotAction_Flag0100 = BotAction_Flag0100;
    ea->BotAction_SetMove = BotAction_SetMove;
    ea->BotAction_SetView = BotAction_SetView;
    ea->BotAction_NoOp = BotAction_NoOp;
    ea->BotAction_ReadInput = BotAction_ReadInput;
    ea->BotAction_ClearInput = BotAction_ClearInput;
}

// The slots point straight at the units' own functions, with no wrapper in between. No set-up or
// range test is made on the way, so each unit has to check its own handles and state.
static void BotLibFillAiExports(botLibAiExports_t *ai)
{
    ai->BotCharacterLoad = BotCharacterLoad;
    ai->BotCharacterFree = BotCharacterFree;
    ai->BotCharacteristicFloat = BotCharacteristicFloat;
    ai->BotCharacteristicFloatBounded = BotCharacteristicFloatBounded;
    ai->BotCharacteristicInt = BotCharacteristicInt;
    ai->BotCharacteristicIntBounded = BotCharacteristicIntBounded;
    ai->BotCharacteristicString = BotCharacteristicString;

    ai->BotChatStateAlloc = BotChatStateAlloc;
    ai->BotChatStateFree = BotChatStateFree;
    ai->BotConsoleMessageQueue = BotConsoleMessageQueue;
    ai->BotConsoleMessageRemove = BotConsoleMessageRemove;
    ai->BotConsoleMessageNext = BotConsoleMessageNext;
    ai->BotConsoleMessageCount = BotConsoleMessageCount;
    ai->BotChatPickInitial = BotChatPickInitial;
    ai->BotChatCountInitial = BotChatCountInitial;
    ai->BotChatPickReply = BotChatPickReply;
    ai->BotChatMessageLength = BotChatMessageLength;
    ai->BotChatSend = BotChatSend;
    ai->BotChatMessageCopy = BotChatMessageCopy;
    ai->BotTextFindSubstring = BotTextFindSubstring;
    ai->BotMatchMessage = BotMatchMessage;
    ai->BotMatchVariable = BotMatchVariable;
    ai->BotTextCollapseSpaces = BotTextCollapseSpaces;
    ai->BotSynonymReplace = BotSynonymReplace;
    ai->BotChatFileLoad = BotChatFileLoad;
    ai->BotChatGenderSet = BotChatGenderSet;
    ai->BotChatNameSet = BotChatNameSet;

    ai->BotGoalStateReset = BotGoalStateReset;
    ai->BotAvoidGoalsClear = BotAvoidGoalsClear;
    ai->BotAvoidGoalRemove = BotAvoidGoalRemove;
    ai->BotGoalPush = BotGoalPush;
    ai->BotGoalPop = BotGoalPop;
    ai->BotGoalStackClear = BotGoalStackClear;
    ai->BotAvoidGoalsDump = BotAvoidGoalsDump;
    ai->BotGoalStackDump = BotGoalStackDump;
    ai->BotGoalNameOf = BotGoalNameOf;
    ai->BotGoalTop = BotGoalTop;
    ai->BotGoalSecond = BotGoalSecond;
    ai->BotGoalChooseLongTerm = BotGoalChooseLongTerm;
    ai->BotGoalChooseNearby = BotGoalChooseNearby;
    ai->BotGoalTouched = BotGoalTouched;
    ai->BotGoalItemMissing = BotGoalItemMissing;
    ai->BotGoalForLevelItem = BotGoalForLevelItem;
    ai->BotGoalForCampSpot = BotGoalForCampSpot;
    ai->BotGoalForMapLocation = BotGoalForMapLocation;
    ai->BotAvoidGoalTimeLeft = BotAvoidGoalTimeLeft;
    // BotLoadMap also runs this after each successful world load.
    ai->BotLevelItemsInit = BotLevelItemsInit;
    ai->BotLevelItemsUpdate = BotLevelItemsUpdate;
    ai->BotItemWeightsLoad = BotItemWeightsLoad;
    ai->BotItemWeightsFree = BotItemWeightsFree;
    ai->BotItemWeightsInterbreed = BotItemWeightsInterbreed;
    ai->BotItemWeightsCheck = BotItemWeightsCheck;
    ai->BotItemWeightsMutate = BotItemWeightsMutate;
    ai->BotGoalStateAlloc = BotGoalStateAlloc;
    ai->BotGoalStateFree = BotGoalStateFree;

    ai->BotMoveStateReset = BotMoveStateReset;
    ai->BotMoveTowardGoal = BotMoveTowardGoal;
    ai->BotMoveAlongDirection = BotMoveAlongDirection;
    ai->BotMoveStateClearRoute = BotMoveStateClearRoute;
    ai->BotMoveAvoidReachRelease = BotMoveAvoidReachRelease;
    ai->BotMoveStartArea = BotMoveStartArea;
    ai->BotMoveLookTarget = BotMoveLookTarget;
    ai->BotMoveVisiblePosition = BotMoveVisiblePosition;
    ai->BotMoveStateAlloc = BotMoveStateAlloc;
    ai->BotMoveStateFree = BotMoveStateFree;
    ai->BotMoveStateInit = BotMoveStateInit;
    ai->BotMoveAvoidReachClear = BotMoveAvoidReachClear;

    ai->BotWeaponChooseBest = BotWeaponChooseBest;
    ai->BotWeaponInfoCopy = BotWeaponInfoCopy;
    ai->BotWeaponWeightsLoad = BotWeaponWeightsLoad;
    ai->BotWeaponStateAlloc = BotWeaponStateAlloc;
    ai->BotWeaponStateFree = BotWeaponStateFree;
    ai->BotWeaponStateCheck = BotWeaponStateCheck;

    ai->GeneticParentsAndChildSelection = GeneticParentsAndChildSelection;
}

// Stores the host's services, then fills and returns the table if both sides agree on the
// interface version; otherwise it returns null. It sets up no unit, so the host still has to call
// BotLibInitialize through the table.
botLibExports_t *BotLibGetExports(int apiVersion, const botLibImports_t *imports)
{
    // Returning before the copy keeps the services from an earlier call in place.
    if (!imports)
        return nullptr;
    // The structure is copied, so the caller's own may go away afterwards. The copy must precede
    // the version test, because the mismatch message is printed through it.
    botimport = *imports;
    // Clearing comes before the version test, so a refused call also empties the table that an
    // earlier call handed out, as both share this storage.
    memset(&be_botlib_export, 0, sizeof(be_botlib_export));

    if (apiVersion != BOTLIB_API_VERSION) {
        botimport.Print(BOTPRINT_ERROR, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n",
                        BOTLIB_API_VERSION, apiVersion);
        return nullptr;
    }

    BotLibFillAasExports(&be_botlib_export.aas);
    BotLibFillActionExports(&be_botlib_export.ea);
    BotLibFillAiExports(&be_botlib_export.ai);

    be_botlib_export.BotLibInitialize = BotLibInitialize;
    be_botlib_export.BotLibShutdown = BotLibShutdown;
    be_botlib_export.BotLibVariableSet = BotLibVariableSet;
    be_botlib_export.BotLibVariableGet = BotLibVariableGet;
    be_botlib_export.Precomp_DefineGlobal = Precomp_DefineGlobal;
    be_botlib_export.Precomp_OpenSource = Precomp_OpenSource;
    be_botlib_export.Precomp_CloseSource = Precomp_CloseSource;
    be_botlib_export.Precomp_NextToken = Precomp_NextToken;
    be_botlib_export.Precomp_SourcePosition = Precomp_SourcePosition;
    be_botlib_export.BotStartFrame = BotStartFrame;
    be_botlib_export.BotLoadMap = BotLoadMap;
    be_botlib_export.BotUpdateEntity = BotUpdateEntity;
    be_botlib_export.BotLibTest = BotLibTest;
    // The table is static storage owned by the library: the host must not free it, and a later
    // call refills the same one.
    return &be_botlib_export;
}
