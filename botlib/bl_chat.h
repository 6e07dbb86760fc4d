// The chat unit's records and routines shared between its files (chat
// states, matching and synonyms, reply and initial chats) and its tests.
#pragma once

#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"

#define CHAT_MESSAGE_MAX        150 // characters of a chat text
#define CHAT_MAX_STATES         64
#define CHAT_MAX_CACHED         64
#define CHAT_MAX_MESSAGE_ID     8192
#define CHAT_ESCAPE             0x01
#define CHAT_MAX_CONTEXT_LEVELS 32
#define CHAT_MAX_EXPANSIONS     10

// ---------------------------------------------------------------- synonyms, random strings, matching

typedef struct botSynonym_s {
    char *text;
    float weight;
    struct botSynonym_s *next;
} botSynonym_t;

typedef struct botSynonymList_s {
    unsigned int context;
    float totalWeight;
    botSynonym_t *first;
    struct botSynonymList_s *next;
} botSynonymList_t;

typedef struct botRandomString_s {
    char *text;
    struct botRandomString_s *next;
} botRandomString_t;

typedef struct botRandomList_s {
    char *name;
    int count;
    botRandomString_t *first;
    struct botRandomList_s *next;
} botRandomList_t;

typedef struct botMatchString_s {
    char *text;
    struct botMatchString_s *next;
} botMatchString_t;

#define MATCHPIECE_VARIABLE 1
#define MATCHPIECE_STRINGS  2

typedef struct botMatchPiece_s {
    int kind;
    botMatchString_t *first;
    int variable;
    struct botMatchPiece_s *next;
} botMatchPiece_t;

typedef struct botMatchTemplate_s {
    unsigned int context;
    int type;
    int subtype;
    botMatchPiece_t *first;
    struct botMatchTemplate_s *next;
} botMatchTemplate_t;

// ---------------------------------------------------------------- reply and initial chats

typedef struct botChatMessage_s {
    char *text;
    float time;
    struct botChatMessage_s *next;
} botChatMessage_t;

typedef struct botChatType_s {
    char name[32];
    int numMessages;
    botChatMessage_t *first;
    struct botChatType_s *next;
} botChatType_t;

// One loaded initial-chat set: the head of its zone block.
typedef struct botChat_s {
    botChatType_t *types;
} botChat_t;

#define RCKEY_AND    0x1
#define RCKEY_NOT    0x2
#define RCKEY_NAME   0x4
#define RCKEY_STRING 0x8
#define RCKEY_PIECES 0x10
#define RCKEY_NAMES  0x20
#define RCKEY_FEMALE 0x40
#define RCKEY_MALE   0x80
#define RCKEY_IT     0x100

typedef struct botReplyChatKey_s {
    int flags;
    char *text;
    botMatchPiece_t *pieces;
    struct botReplyChatKey_s *next;
} botReplyChatKey_t;

typedef struct botReplyChat_s {
    botReplyChatKey_t *keys;
    float priority;
    int numMessages;
    botChatMessage_t *first;
    struct botReplyChat_s *next;
} botReplyChat_t;

// ---------------------------------------------------------------- chat states

typedef struct {
    int gender;
    char name[32];
    char message[BOT_MESSAGE_TEXT_BYTES];
    int nextMessageId;
    botConsoleMessage_t *firstMessage;
    botConsoleMessage_t *lastMessage;
    int numMessages;
    botChat_t *chat;
} botChatState_t;

typedef struct {
    botSynonymList_t *synonyms;
    botRandomList_t *randomStrings;
    botMatchTemplate_t *matchTemplates;
    botReplyChat_t *replyChats;
    botConsoleMessage_t *heap;         // the block, for shutdown
    botConsoleMessage_t *freeMessages; // head of the free list
} botChatGlobals_t;

extern botChatGlobals_t botchat;

// The chat unit's random source: 15 bits of the C generator over 32767, so
// it can reach 1. Tests put a fixed sequence in its place.
extern float (*botChatRandomHook)(void);
// A draw in [0, 1], from the hook when one is set.
float BotChat_Random(void);

// The live chat state; null after "chat state handle %d out of range" or "invalid chat state %d".
botChatState_t *BotChat_State(int handle);
// Drops every "~" from the text in place.
void BotChat_RemoveTildes(char *text);

// Text routines.
// 1 for a letter, digit or one of '()+,-:=?[]_; 0 otherwise.
int BotText_IsWordChar(int c);
// The first place in text where word starts a blank-separated word; null when none or an argument is empty.
char *BotTextFindWord(char *text, const char *word, int caseSensitive);
// Replaces every such word that is not already inside the replacement; a null or empty argument does nothing.
void BotTextReplaceWord(char *text, const char *word, const char *replacement);

// Loaders and tables (each loader gives null after a message on failure).
// 1 with the ";"-ended message (at most 150 characters, escapes coded); 0 after an error print.
int BotChatMessageRead(precompSource_t *source, char *buffer);
// The synonym lists of the file in one hunk block.
botSynonymList_t *BotSynonymsLoad(const char *fileName);
// The random-string lists of the file in one hunk block.
botRandomList_t *BotRandomStringsLoad(const char *fileName);
// The match templates of the file in one hunk block.
botMatchTemplate_t *BotMatchTemplatesLoad(const char *fileName);
// The pieces up to endToken; null after an error print for a variable past 7, adjacent variables or bad text.
botMatchPiece_t *BotMatchPiecesRead(precompSource_t *source, const char *endToken);
// The reply rules of the file.
botReplyChat_t *BotReplyChatsLoad(const char *fileName);
// The named initial-chat set of the file in one zone block; null also when the file lacks it.
botChat_t *BotInitialChatsLoad(const char *fileName, const char *chatName);

// Replaces each context list's other synonyms by one drawn by weight.
void BotSynonymReplaceWeighted(char *text, int context);
// Replaces, word by word, a context synonym by its list's first word.
void BotSynonymReplaceAtWords(char *text, int context);
// A random string of the named list; null when there is none.
const char *BotRandomString(const char *name);
// 1 when the pieces match the whole text, variables filled; 0 otherwise.
int BotMatchPieces(botMatchPiece_t *pieces, botMatch_t *match);

// Message construction.
// The number of escapes expanded into out (at most 150 characters); 0 after an error print for a bad or too long template.
int BotConstructChat(char *out, const char *templ, int mcontext, const char *const *variables, int vcontext,
                     int reply);
// Expands the template into the pending message until nothing is left (a warning past 10 rounds).
void BotChatExpand(botChatState_t *state, const char *templ, int mcontext, const char *const *variables,
                   int vcontext, int reply);

typedef struct botMissingName_s {
    struct botMissingName_s *next;
    char name[1]; // grows with the block
} botMissingName_t;
// missing with the template's random names that have no list added (each logged once).
botMissingName_t *BotCheckChatMessageIntegrety(const char *templ, botMissingName_t *missing);
// Frees the list.
void BotFreeMissingNames(botMissingName_t *list);

// Lets the state's chat set go (a cached set stays); a bad handle only prints.
void BotChatFileFree(int chatState);
// Forgets the state's chat set, freeing it unless the cache holds it.
void BotChat_ReleaseSet(botChatState_t *state);
// Frees every cached chat set; never fails.
void BotChat_FreeCache(void);

// Writes the reply rules to the library's log file; nothing without one.
void BotDumpReplyChat(void);
// Makes every reply message available again.
void BotResetReplyChats(void);
// Prints the rule's key line and an opening brace.
void BotPrintReplyChatKeys(const botReplyChat_t *rule);
// Dumps to the library log when it is open; nothing without one.
// The synonym lists.
void BotDumpSynonymList(const botSynonymList_t *lists);
// The random-string lists.
void BotDumpRandomStringList(const botRandomList_t *lists);
// The match templates.
void BotDumpMatchTemplates(const botMatchTemplate_t *templates);
// The initial-chat set.
void BotDumpInitialChat(const botChat_t *chat);

// ---------------------------------------------------------------- export slots 56..75
// A bad chat-state handle (outside 1..64 or free) prints "chat state handle
// %d out of range" or "invalid chat state %d" and the call does nothing.

// A handle 1..64; 0 when all are in use.
int BotChatStateAlloc(void);
// Frees the state and its queued messages; a cached chat set stays for the next state.
void BotChatStateFree(int chatState);
// Queues text (at most 150 characters) stamped with the world time; an error print when the message heap is spent.
void BotConsoleMessageQueue(int chatState, int type, const char *text);
// Returns the message to the heap; an id not queued does nothing.
void BotConsoleMessageRemove(int chatState, int messageId);
// The oldest message's id (1..8192) and a copy of it; 0 when none is queued or the handle is bad.
int BotConsoleMessageNext(int chatState, botConsoleMessage_t *message);
// Messages queued; 0 for a bad handle.
int BotConsoleMessageCount(int chatState);
// Builds the pending message from a random initial chat of the type; leaves it when the type has none.
void BotChatPickInitial(int chatState, const char *type, int messageContext, const char *var0,
                        const char *var1, const char *var2, const char *var3, const char *var4,
                        const char *var5, const char *var6, const char *var7);
// Lines of the initial-chat type; 0 for a bad handle, no chat set or an unknown type.
int BotChatCountInitial(int chatState, const char *type);
// 1 and the pending message built when a reply rule holds; 0 when none holds or the handle is bad.
int BotChatPickReply(int chatState, const char *message, int messageContext, int variableContext,
                     const char *var0, const char *var1, const char *var2, const char *var3, const char *var4,
                     const char *var5, const char *var6, const char *var7);
// Bytes of the pending message; 0 for a bad handle.
int BotChatMessageLength(int chatState);
// Says the pending message (sendType 1: to the team) and clears it; nothing when it is empty.
void BotChatSend(int chatState, int client, int sendType);
// Copies and clears the pending message without its tildes; buffer emptied for a bad handle.
void BotChatMessageCopy(int chatState, char *buffer, int size);
// Offset of part in text; -1 when absent or either is null.
int BotTextFindSubstring(const char *text, const char *part, int caseSensitive);
// 1 with type, subtype and variables filled from the first template of the context that matches; 0 otherwise.
int BotMatchMessage(const char *text, botMatch_t *match, int context);
// Copies the matched variable (at most size - 1 bytes); empty, with a fatal print, for a variable outside 0..7.
void BotMatchVariable(botMatch_t *match, int variable, char *buffer, int size);
// Leaves the words separated by single blanks; a null text does nothing.
void BotTextCollapseSpaces(char *text);
// Replaces every synonym of the context by its list's first word; a null text does nothing.
void BotSynonymReplace(char *text, int context);
// BOTLIB_OK; BOTLIB_CHAT_FAILED after a fatal print for a bad handle, a full cache or an unreadable chat.
int BotChatFileLoad(int chatState, const char *chatFile, const char *chatName);
// 1 female, 2 male, anything else neuter.
void BotChatGenderSet(int chatState, int gender);
// At most 31 bytes kept; null clears the name.
void BotChatNameSet(int chatState, const char *name);

// ---------------------------------------------------------------- unit life cycle

// Reads the synonym, random-string, match and reply files the variables name; BOTLIB_OK even when one is missing.
int BotChatSetup(void);
// Frees every chat state and the cache; never fails.
void BotChatShutdown(void);
