// Console variables.
#pragma once
#include "include/cvar_types.h"

extern int cvar_changedFlags; // every change ORs the variable's flags in

consoleVar_t *Cvar_Get(const char *name, const char *defaultText, int flags);
consoleVar_t *Cvar_Set2(const char *name, const char *value, int force);
void Cvar_Assign(const char *name, const char *value);        // forced
void Cvar_AssignChecked(const char *name, const char *value); // honours protections
void Cvar_AssignNumber(const char *name, float value);
// From outside the engine (the command line, a module): forced as the
// engine's own, but a new variable never takes the entries kept for the
// engine's registrations; refused with a warning when only those are left,
// as is one a script's line creates (Cvar_Set2 without force).
void Cvar_AssignFromOutside(const char *name, const char *value);
void Cvar_AssignNumberFromOutside(const char *name, float value);
void Cvar_RegisterFromOutside(const char *name, const char *defaultText, int flags);
void Cvar_Revert(const char *name);
void Cvar_RevertCheats(void);
// A server's assignment from its system info: only a variable it publishes
// (registered for the system info, not registered by anyone yet, or
// created by a server and then registered by a module only) is taken;
// false when refused. Its values are the server's for the connection:
// never saved, never run as commands, and forgotten by
// Cvar_ForgetServerValues when the connection ends: what it created is
// removed, every variable it changed (and every cheat variable its rules
// reverted, Cvar_RevertCheats) gets back the value it had before.
int Cvar_SetFromServer(const char *name, const char *value);
void Cvar_ForgetServerValues(void);
// Whether the variable's text is a server's, set for the connection.
int Cvar_HoldsServerValue(const char *name);
// A variable's text for running as commands: "" for a server's value.
const char *Cvar_CommandText(const char *name);
consoleVar_t *Cvar_Find(const char *name);
float Cvar_FloatValue(const char *name);
int Cvar_IntValue(const char *name);
const char *Cvar_StringValue(const char *name);
void Cvar_CopyStringValue(const char *name, char *buffer, int size);
void Cvar_ForEachName(void (*callback)(const char *name));
int Cvar_TryCommand(void);
const char *Cvar_BuildInfo(int mask);
const char *Cvar_BuildBigInfo(int mask);
void Cvar_CopyInfo(int mask, char *buffer, int size);
// A module's registration, which keeps a value a server published before
// anyone registered the variable (Cvar_SetFromServer). Refused as an
// outside variable is, the mirror holds its default under a handle that
// Cvar_Update leaves alone.
void Cvar_RegisterMirror(moduleCvar_t *mirror, const char *name, const char *defaultText, int flags);
void Cvar_Update(moduleCvar_t *mirror);
// Hands write each archived variable's "seta" line, with context.
void Cvar_WriteArchived(void (*write)(const char *line, void *context), void *context);
void Cvar_Startup(void);
void Cvar_Shutdown(void);

// Configuration writing and recommended settings.
extern int com_startupComplete; // set as the last act of the start-up
void Com_WriteConfigFile(const char *path);
void Com_SaveConfigIfChanged(void);
void Com_CmdWriteconfig(void);
void Com_ChooseRecommendedConfig(void);
