// Weapons: the weapon and projectile records of the weapon configuration
// file, and the per-bot weapon states that choose the best weapon for an
// inventory with fuzzy weights.
#include <stddef.h>
#include <string.h>

#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"
#include "botlib/bl_weapon.h"
#include "botlib/bl_weight.h"

// Loads weapon and projectile records from a configuration file into one hunk block and lets each
// bot pick a weapon by its own fuzzy weights. The configuration is shared by all bots, while a
// weapon state, reached by a handle, owns its weights and an index from weapon number to weight.
// BotWeaponSetup has to come first, then a state is allocated and its weights loaded, and only
// then can BotWeaponChooseBest return anything but 0.
#define BOTWEAPON_NAME_BYTES   64
// Capacities past this would overflow the configuration block's size.
#define BOTWEAPON_MAX_CAPACITY (1 << 20)

#define WOFS(f) ((int)offsetof(botWeaponInfo_t, f))
#define POFS(f) ((int)offsetof(botProjectileInfo_t, f))

// Maps each keyword of a weaponinfo block to the place and type of its field; the 3 in the array
// rows is their element count. The row with a null name ends the table. The fields valid and proj
// are absent, so a file can't set them: the loader fills them in itself.
static const botFieldDef_t weaponinfo_fields[] = {
    { "number", WOFS(number), FIELD_INT, 0, 0, 0, nullptr },
    { "name", WOFS(name), FIELD_STRING, 0, 0, 0, nullptr },
    { "model", WOFS(model), FIELD_STRING, 0, 0, 0, nullptr },
    { "level", WOFS(level), FIELD_INT, 0, 0, 0, nullptr },
    { "weaponindex", WOFS(weaponindex), FIELD_INT, 0, 0, 0, nullptr },
    { "flags", WOFS(flags), FIELD_INT, 0, 0, 0, nullptr },
    { "projectile", WOFS(projectile), FIELD_STRING, 0, 0, 0, nullptr },
    { "numprojectiles", WOFS(numprojectiles), FIELD_INT, 0, 0, 0, nullptr },
    { "hspread", WOFS(hspread), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "vspread", WOFS(vspread), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "speed", WOFS(speed), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "acceleration", WOFS(acceleration), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "recoil", WOFS(recoil), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "offset", WOFS(offset), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "angleoffset", WOFS(angleoffset), FIELD_FLOAT | FIELD_ARRAY, 3, 0, 0, nullptr },
    { "extrazvelocity", WOFS(extrazvelocity), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "ammoamount", WOFS(ammoamount), FIELD_INT, 0, 0, 0, nullptr },
    { "ammoindex", WOFS(ammoindex), FIELD_INT, 0, 0, 0, nullptr },
    { "activate", WOFS(activate), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "reload", WOFS(reload), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "spinup", WOFS(spinup), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "spindown", WOFS(spindown), FIELD_FLOAT, 0, 0, 0, nullptr },
    { nullptr, 0, 0, 0, 0, 0, nullptr },
};

// Projectiles have no number. Weapons refer to them by name, which makes name the field the loader
// depends on.
static const botFieldDef_t projectileinfo_fields[] = {
    { "name", POFS(name), FIELD_STRING, 0, 0, 0, nullptr },
    { "model", POFS(model), FIELD_STRING, 0, 0, 0, nullptr },
    { "flags", POFS(flags), FIELD_INT, 0, 0, 0, nullptr },
    { "gravity", POFS(gravity), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "damage", POFS(damage), FIELD_INT, 0, 0, 0, nullptr },
    { "radius", POFS(radius), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "visdamage", POFS(visdamage), FIELD_INT, 0, 0, 0, nullptr },
    { "damagetype", POFS(damagetype), FIELD_INT, 0, 0, 0, nullptr },
    { "healthinc", POFS(healthinc), FIELD_INT, 0, 0, 0, nullptr },
    { "push", POFS(push), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "detonation", POFS(detonation), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "bounce", POFS(bounce), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "bouncefric", POFS(bouncefric), FIELD_FLOAT, 0, 0, 0, nullptr },
    { "bouncestop", POFS(bouncestop), FIELD_FLOAT, 0, 0, 0, nullptr },
    { nullptr, 0, 0, 0, 0, 0, nullptr },
};

static const botStructDef_t weaponinfo_struct = { sizeof(botWeaponInfo_t), weaponinfo_fields };
static const botStructDef_t projectileinfo_struct = { sizeof(botProjectileInfo_t), projectileinfo_fields };

// Two 4-byte counts and two pointers make 16 only where a pointer has 4 bytes.
static_assert(sizeof(botWeaponConfig_t) == 16, "the weapon configuration header is 16 bytes");

// One bot's weights. The index runs parallel to the weapon table, so entry 5 holds the weight for
// weapon number 5. Both pointers are owned by the state and are null until BotWeaponWeightsLoad
// succeeds.
typedef struct {
    botWeightConfig_t *weightConfig;
    int *weightIndex;   // per weapon, -1 without a weight of its name
    int numWeightIndex; // weapons the index was built for
} botWeaponState_t;

// Null until BotWeaponSetup succeeds. The block lives on the hunk, so it is dropped here and not
// freed.
static botWeaponConfig_t *weaponconfig;
// Indexed directly by handle. Entry 0 stays unused because 0 means no state, hence the one extra
// element.
static botWeaponState_t *botweaponstates[MAX_WEAPON_STATES + 1];

// ---------------------------------------------------------------- configuration

typedef struct {
    botWeaponConfig_t *config;
    // Carried separately because the numProjectiles of the configuration counts the records read
    // so far, while its numWeapons is already the capacity.
    int maxProjectiles;
    const char *path;
} botWeaponLoad_t;

// Called for a definition with its keyword in token. Returns 1 when the record was stored and 0 on
// an error, which makes BotWeaponConfig_Load give up the file.
static int BotWeapon_ReadDefinition(precompSource_t *source, const scriptToken_t *token, void *context)
{
    botWeaponLoad_t *load = (botWeaponLoad_t *)context;
    botWeaponConfig_t *config = load->config;
    if (!strcmp(token->text, "weaponinfo")) {
        // Read into a local record first, since its slot is known only after the number has been
        // parsed.
        botWeaponInfo_t weapon;
        memset(&weapon, 0, sizeof(weapon));
        if (!BotStruct_Read(source, &weaponinfo_struct, (char *)&weapon))
            return 0;
        // With a capacity of 32 the numbers 0 to 31 pass and 32 is refused. The check guards the
        // array write that follows.
        if (weapon.number < 0 || weapon.number >= config->numWeapons) {
            botimport.Print(BOTPRINT_ERROR, "weapon info number %d out of range in %s\n", weapon.number,
                            load->path);
            return 0;
        }
        weapon.valid = 1;
        // A second definition with the same number replaces the first one whole.
        config->weaponInfo[weapon.number] = weapon;
        return 1;
    }
    if (!strcmp(token->text, "projectileinfo")) {
        // Tested before the slot's address is used: with a capacity of 32, the 33rd projectile
        // ends the load.
        if (config->numProjectiles >= load->maxProjectiles) {
            botimport.Print(BOTPRINT_ERROR, "more than %d projectiles defined in %s\n", load->maxProjectiles,
                            load->path);
            return 0;
        }
        botProjectileInfo_t *p = &config->projectileInfo[config->numProjectiles];
        memset(p, 0, sizeof(*p));
        if (!BotStruct_Read(source, &projectileinfo_struct, (char *)p))
            return 0;
        // Counted only after a complete read, so the count never covers a half-filled record.
        config->numProjectiles++;
        return 1;
    }
    botimport.Print(BOTPRINT_ERROR, "unknown definition %s in %s\n", token->text, load->path);
    return 0;
}

// Works in three steps: open the file and allocate for the full capacities, read the definitions,
// then join each weapon with its projectile. A null result means failure at any of them, and the
// current configuration isn't touched here.
botWeaponConfig_t *BotWeaponConfig_Load(const char *fileName)
{
    if (!fileName)
        return nullptr;
    int maxWeapons = BotConfig_Capacity("max_weaponinfo", "32", BOTWEAPON_MAX_CAPACITY, 32);
    int maxProjectiles = BotConfig_Capacity("max_projectileinfo", "32", BOTWEAPON_MAX_CAPACITY, 32);
    char path[BOTWEAPON_NAME_BYTES];
    Ys_strncpyz(path, fileName, sizeof(path));
    // Opened before the allocation, so a missing file takes no hunk memory.
    precompSource_t *source = BotConfig_Open(path);
    if (!source)
        return nullptr;
    // On a failed read the block stays on the hunk until the host clears it.
    botWeaponConfig_t *config = (botWeaponConfig_t *)BotMem_HunkAllocCleared(
        (int)sizeof(botWeaponConfig_t) + maxWeapons * (int)sizeof(botWeaponInfo_t) +
        maxProjectiles * (int)sizeof(botProjectileInfo_t));
    // The block is laid out as header, weapons, projectiles. The weapon table starts 16 bytes in,
    // and the projectiles follow maxWeapons records later, so the sizes here must agree with the
    // sum that was allocated.
    config->weaponInfo = (botWeaponInfo_t *)(config + 1);
    config->projectileInfo = (botProjectileInfo_t *)(config->weaponInfo + maxWeapons);
    config->numWeapons = maxWeapons;
    config->numProjectiles = 0;
    botWeaponLoad_t load = { config, maxProjectiles, path };
    if (!BotConfig_ReadDefinitions(source, BotWeapon_ReadDefinition, &load))
        return nullptr;

    // Projectiles are matched after the whole file, so they may come after their weapons.
    for (int i = 0; i < maxWeapons; i++) {
        botWeaponInfo_t *w = &config->weaponInfo[i];
        if (!w->valid)
            continue;
        // The name is needed later, when the weights are matched to weapons by it.
        if (!w->name[0]) {
            botimport.Print(BOTPRINT_ERROR, "weapon %d has no name in %s\n", i, path);
            return nullptr;
        }
        if (!w->projectile[0]) {
            botimport.Print(BOTPRINT_ERROR, "weapon %s has no projectile in %s\n", w->name, path);
            return nullptr;
        }
        int j;
        for (j = 0; j < config->numProjectiles; j++) {
            if (!strcmp(config->projectileInfo[j].name, w->projectile)) {
                // The projectile is copied into the weapon, so BotWeaponInfoCopy hands out a
                // complete record with one memcpy. If two projectiles share a name, the first in
                // the file is taken.
                w->proj = config->projectileInfo[j];
                break;
            }
        }
        // The loop breaks on a match, so j reaches the count only when no name fitted.
        if (j == config->numProjectiles) {
            botimport.Print(BOTPRINT_ERROR, "weapon %s uses undefined projectile in %s\n", w->name, path);
            return nullptr;
        }
    }
    if (!maxWeapons)
        botimport.Print(BOTPRINT_WARNING, "no weapon info loaded\n");
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", path);
    return config;
}

int BotWeaponSetup(void)
{
    char name[BOTWEAPON_NAME_BYTES];
    // Copied because the variable's text is freed when the host assigns a new value.
    Ys_strncpyz(name, BotLibVar_RequireText("weaponconfig", "weapons.c"), sizeof(name));
    weaponconfig = BotWeaponConfig_Load(name);
    if (!weaponconfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load the weapon config\n");
        return BOTLIB_WEAPON_CONFIG_FAILED;
    }
    return BOTLIB_OK;
}

// ---------------------------------------------------------------- weapon states

static botWeaponState_t *BotWeaponState_FromHandle(int handle)
{
    // Valid handles are 1 to 64. Both failures print a message and give null, so callers only have
    // to return.
    if (handle <= 0 || handle > MAX_WEAPON_STATES) {
        botimport.Print(BOTPRINT_FATAL, "weapon state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!botweaponstates[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid weapon state %d\n", handle);
        return nullptr;
    }
    return botweaponstates[handle];
}

// Also runs on states that never loaded weights, where both pointers are null. Clearing the fields
// afterwards keeps BotWeaponChooseBest from using freed memory and a later call from freeing it
// twice.
static void BotWeaponState_FreeWeights(botWeaponState_t *ws)
{
    BotWeights_Free(ws->weightConfig);
    ws->weightConfig = nullptr;
    BotMem_Free(ws->weightIndex);
    ws->weightIndex = nullptr;
    ws->numWeightIndex = 0;
}

// Doesn't check the handle; callers make sure the slot is in range and occupied. The weights go
// first because they are reached through the state.
static void BotWeaponState_Destroy(int handle)
{
    BotWeaponState_FreeWeights(botweaponstates[handle]);
    BotMem_Free(botweaponstates[handle]);
    botweaponstates[handle] = nullptr;
}

void BotWeaponShutdown(void)
{
    weaponconfig = nullptr;
    for (int h = 1; h <= MAX_WEAPON_STATES; h++) {
        if (botweaponstates[h])
            BotWeaponState_Destroy(h);
    }
}

// Takes the lowest free slot, so a freed handle is soon reused. With 1 and 3 in use the result is
// 2; with all 64 in use it is 0.
int BotWeaponStateAlloc(void)
{
    for (int h = 1; h <= MAX_WEAPON_STATES; h++) {
        if (!botweaponstates[h]) {
            botweaponstates[h] = (botWeaponState_t *)BotMem_AllocCleared(sizeof(botWeaponState_t));
            return h;
        }
    }
    return 0;
}

// Freeing reports a bad handle in the move states' words.
void BotWeaponStateFree(int weaponState)
{
    if (weaponState <= 0 || weaponState > MAX_WEAPON_STATES) {
        botimport.Print(BOTPRINT_FATAL, "move state handle %d out of range\n", weaponState);
        return;
    }
    if (!botweaponstates[weaponState]) {
        botimport.Print(BOTPRINT_FATAL, "invalid move state %d\n", weaponState);
        return;
    }
    BotWeaponState_Destroy(weaponState);
}

void BotWeaponStateCheck(int weaponState)
{
    // The result is dropped on purpose of the call: its effect is the message printed for a bad
    // handle.
    BotWeaponState_FromHandle(weaponState);
}

int BotWeaponWeightsLoad(int weaponState, const char *fileName)
{
    botWeaponState_t *ws = BotWeaponState_FromHandle(weaponState);
    if (!ws)
        return BOTLIB_WEAPON_WEIGHTS_FAILED;
    // The old weights go before the new file is read. If that read fails, the state is left
    // without weights and BotWeaponChooseBest returns 0 for it.
    BotWeaponState_FreeWeights(ws);
    ws->weightConfig = BotWeights_Load(fileName);
    if (!ws->weightConfig) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load weapon config %s\n", fileName ? fileName : "");
        return BOTLIB_WEAPON_WEIGHTS_FAILED;
    }
    // The weights stay loaded but without an index, which BotWeaponChooseBest checks for. A new
    // call after BotWeaponSetup builds it.
    if (!weaponconfig)
        return BOTLIB_WEAPON_CONFIG_FAILED;
    ws->weightIndex = (int *)BotMem_AllocCleared(weaponconfig->numWeapons * (int)sizeof(int));
    ws->numWeightIndex = weaponconfig->numWeapons;
    // Names are looked up once here, so choosing a weapon needs no string compares. Unused slots
    // are looked up as well; they are skipped later by their valid field.
    for (int i = 0; i < weaponconfig->numWeapons; i++)
        ws->weightIndex[i] = BotWeights_Find(ws->weightConfig, weaponconfig->weaponInfo[i].name);
    return BOTLIB_OK;
}

// Evaluates each usable weapon against the inventory and keeps the highest weight. The start value
// 0 with a strict comparison means that a weight of 0 or less never wins and that a tie goes to
// the lower number: weights of 40, 70 and 70 for weapons 3, 5 and 8 give 5.
int BotWeaponChooseBest(int weaponState, int *inventory)
{
    botWeaponState_t *ws = BotWeaponState_FromHandle(weaponState);
    if (!ws || !weaponconfig || !ws->weightConfig || !ws->weightIndex)
        return 0;
    int best = 0;
    float bestWeight = 0;
    // A configuration loaded after the weights were indexed may be larger.
    int count = weaponconfig->numWeapons < ws->numWeightIndex ? weaponconfig->numWeapons : ws->numWeightIndex;
    for (int i = 0; i < count; i++) {
        // Skips gaps in the table and weapons the weight file doesn't name; a negative index must
        // not reach BotWeights_Evaluate.
        if (!weaponconfig->weaponInfo[i].valid || ws->weightIndex[i] < 0)
            continue;
        float weight = BotWeights_Evaluate(inventory, ws->weightConfig, ws->weightIndex[i]);
        if (weight > bestWeight) {
            bestWeight = weight;
            best = i;
        }
    }
    return best;
}

// The handle is only checked; the record itself comes from the shared configuration and is the
// same for every bot.
void BotWeaponInfoCopy(int weaponState, int weapon, botWeaponInfo_t *info)
{
    if (!BotWeaponState_FromHandle(weaponState))
        return;
    // Number 0 is refused because BotWeaponChooseBest uses it for no weapon. A gap in the table is
    // not refused: its zeroed record is copied, and valid tells the caller.
    if (!weaponconfig || weapon <= 0 || weapon >= weaponconfig->numWeapons) {
        botimport.Print(BOTPRINT_ERROR, "weapon number out of range\n");
        return;
    }
    if (info)
        memcpy(info, &weaponconfig->weaponInfo[weapon], sizeof(botWeaponInfo_t));
}
