// Characters (bl_character.cpp): numbered traits read from character files
// per skill, cached by file and skill, completed from the default character
// and interpolated for the in-between skills. Handles are 1..64.
#pragma once

#include "botlib/bl_local.h"

#define MAX_CHARACTERISTICS    80
#define MAX_CHARACTER_HANDLES  64
#define BOTCHAR_NAME_BYTES     64
#define DEFAULT_CHARACTER_FILE "bots/default_c.c"

#define CT_EMPTY   0
#define CT_INTEGER 1
#define CT_FLOAT   2
#define CT_STRING  3

typedef struct {
    char type; // CT_*
    union {
        int integer;
        float _float;
        char *string; // a zone block of its own
    } value;
} botCharacteristic_t;

typedef struct {
    char fileName[BOTCHAR_NAME_BYTES];
    int skill;
    botCharacteristic_t c[MAX_CHARACTERISTICS];
} botCharacter_t;

// ---------------------------------------------------------------- export slots 49..55

// A handle (skill clamped to 1..5; 2 and 3 interpolated); 0 without a file name or when nothing loads.
int BotCharacterLoad(const char *fileName, int skill);
// Frees only while bot_reloadcharacters is set (else characters stay cached); a bad handle prints.
void BotCharacterFree(int character);
// Integers converted; 0 and an error print for a bad handle, index, empty or string entry.
float BotCharacteristicFloat(int character, int index);
// The float clamped to [min, max]; 0 and an error print when min > max or the entry is bad.
float BotCharacteristicFloatBounded(int character, int index, float min, float max);
// Floats truncated; 0 and an error print for a bad handle, index, empty or string entry.
int BotCharacteristicInt(int character, int index);
// The integer clamped to [min, max]; 0 and an error print when min > max or the entry is bad.
int BotCharacteristicIntBounded(int character, int index, int min, int max);
// Copies at most size - 1 bytes, terminated; buffer untouched (after an error print) for a bad or non-string entry.
void BotCharacteristicString(int character, int index, char *buffer, int size);

// ---------------------------------------------------------------- inside the unit and its tests

// The live character; null after a fatal print for a handle outside 1..64 or not loaded.
botCharacter_t *BotCharacter_FromHandle(int handle);
// A new zone record of the block of that skill (skill < 0: the first block); null when unreadable or absent.
botCharacter_t *BotCharacter_ReadFile(const char *fileName, int skill);
// The handle of a cached file and skill (skill < 0: any); 0 when none.
int BotCharacter_FindCached(const char *fileName, int skill);
// The fall-back chain (file, default, any skill of each); 0 and a warning when no handle is free or nothing loads.
int BotCharacter_LoadCached(const char *fileName, int skill, int reload);
// As BotCharacter_LoadCached, with the default's entries filling the empty ones; 0 when nothing loads.
int BotCharacter_LoadSkill(const char *fileName, int skill);
// Copies every entry ch leaves empty from defaults; strings are copied anew.
void BotCharacter_FillDefaults(botCharacter_t *ch, const botCharacter_t *defaults);
// A new handle between the two at skill; 0 for a bad handle or when no handle is free.
int BotCharacter_Interpolate(int handle1, int handle2, int skill);
// Writes the character to the library's log file; nothing without one.
void BotCharacter_Dump(const botCharacter_t *ch);
// Frees the character and its handle; a bad handle only prints.
void BotCharacter_Release(int handle);
// Frees every character; never fails.
void BotCharacter_Shutdown(void);
