// Weapons (bl_weapon.cpp): the weapon and projectile records of the weapon
// configuration file, and the per-bot weapon states that choose the best
// weapon for an inventory with fuzzy weights.
#pragma once

#include "botlib/bl_local.h"

#define MAX_WEAPON_STATES 64

typedef struct {
    int numWeapons;     // the table capacity ("max_weaponinfo")
    int numProjectiles; // projectiles read
    botProjectileInfo_t *projectileInfo;
    botWeaponInfo_t *weaponInfo;
} botWeaponConfig_t;

// ---------------------------------------------------------------- export slots 116..121
// A bad weapon-state handle (outside 1..64 or free) prints "weapon state
// handle %d out of range" or "invalid weapon state %d" and the call does
// nothing.

// The weapon number of the highest positive weight for the inventory; 0 when none or without weights.
int BotWeaponChooseBest(int weaponState, int *inventory);
// Copies the weapon's record; "weapon number out of range" for one outside 1..max_weaponinfo - 1.
void BotWeaponInfoCopy(int weaponState, int weapon, botWeaponInfo_t *info);
// BOTLIB_OK; BOTLIB_WEAPON_WEIGHTS_FAILED for a bad handle or unreadable file, BOTLIB_WEAPON_CONFIG_FAILED without config.
int BotWeaponWeightsLoad(int weaponState, const char *fileName);
// A handle 1..64; 0 when all are in use.
int BotWeaponStateAlloc(void);
// Frees the state and its weights.
void BotWeaponStateFree(int weaponState);
// Checks the handle only.
void BotWeaponStateCheck(int weaponState);

// ---------------------------------------------------------------- unit life cycle

// BOTLIB_OK; BOTLIB_WEAPON_CONFIG_FAILED after "couldn't load the weapon config".
int BotWeaponSetup(void);
// Frees every weapon state; never fails.
void BotWeaponShutdown(void);

// ---------------------------------------------------------------- inside the unit and its tests

// A hunk record of max_weaponinfo entries; null after an error print for a weapon without name or known projectile.
botWeaponConfig_t *BotWeaponConfig_Load(const char *fileName);
