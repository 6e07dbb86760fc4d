// What a bot says: initial chats loaded per bot from chat files, the shared
// reply rules, and building the final text from a message template.
#include <string.h>

#include "botlib/aas_world.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_lexer.h"
#include "botlib/bl_local.h"
#include "botlib/bl_precomp.h"
#include "botlib/bl_struct.h"

// Loads chat texts for bots and turns a chosen one into the final message of a chat state. Initial
// chats are read into one heap block per chat and shared through a cache table, while reply rules
// form a linked list on the hunk. A pick finds the chat type or the rule that fits, draws one of
// its messages and expands its escapes in repeated passes. The time in a message tells from when
// it counts as free to use. A state needs BotChatFileLoad before an initial pick can find
// anything, and states must let go of their sets before the cache is freed.
typedef struct {
    botChat_t *chat;
    int inUse;
    char fileName[64];
    char chatName[64];
} botChatCacheEntry_t;

// An entry in use owns its set, and states that ask for the same file and chat get the same
// pointer. BotChat_ReleaseSet therefore looks here before it frees anything.
static botChatCacheEntry_t chatCache[CHAT_MAX_CACHED];

// ---------------------------------------------------------------- integrity check

// Copies the random-string name that runs up to the next escape (cut to fit
// `size`) and steps past that escape; returns the name's length.
static int BotReadRandomName(const char **text, char *name, int size)
{
    const char *p = *text;
    int n = 0;
    while (*p && *p != CHAT_ESCAPE) {
        // A name that is too long loses its tail, but the read position still moves on, so the
        // caller resumes after the whole reference and not in the middle of it.
        if (n < size - 1)
            name[n++] = *p;
        p++;
    }
    name[n] = 0;
    // Text that ends without a closing escape leaves the position on the terminator, so the
    // caller's loop stops there.
    if (*p)
        p++;
    *text = p;
    return n;
}

// Walks a template and logs the random-string names that BotRandomString does not know. Newly
// missing names are put in front of the list passed in and the new head is returned, so passing
// the same list through several messages reports a name once. The caller frees the result with
// BotFreeMissingNames.
botMissingName_t *BotCheckChatMessageIntegrety(const char *templ, botMissingName_t *missing)
{
    const char *p = templ;
    while (*p) {
        if (*p != CHAT_ESCAPE) {
            p++;
            continue;
        }
        p++;
        if (*p == 'r') {
            p++;
            char name[BOT_MESSAGE_TEXT_BYTES];
            int n = BotReadRandomName(&p, name, (int)sizeof(name));
            if (!BotRandomString(name)) {
                botMissingName_t *m = missing;
                // After this loop m is null only if the name is not yet in the list.
                while (m && strcmp(m->name, name))
                    m = m->next;
                if (!m) {
                    BotLog_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", name, name);
                    // The name is stored within the node itself, so the allocation grows by the
                    // name's length and one free releases both.
                    m = (botMissingName_t *)BotMem_AllocCleared((int)sizeof(botMissingName_t) + n);
                    strcpy(m->name, name);
                    m->next = missing;
                    missing = m;
                }
            }
        } else if (*p == 'v') {
            p++;
            // Variable references are only stepped over here; their number is checked when the
            // message is built.
            while (*p && *p != CHAT_ESCAPE)
                p++;
            if (*p)
                p++;
        } else {
            botimport.Print(BOTPRINT_FATAL,
                            "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", templ);
            // An escape may be the last character of the text, and stepping on from there would
            // run past the terminator.
            if (*p)
                p++;
        }
    }
    return missing;
}

void BotFreeMissingNames(botMissingName_t *list)
{
    while (list) {
        // Read before the free, because the node may not be touched afterwards.
        botMissingName_t *next = list->next;
        BotMem_Free(list);
        list = next;
    }
}

// ---------------------------------------------------------------- reply chats

static int BotReply_ReadKey(precompSource_t *source, botReplyChatKey_t *key)
{
    scriptToken_t token;
    if (Precomp_CheckString(source, "&"))
        key->flags |= RCKEY_AND;
    else if (Precomp_CheckString(source, "!"))
        key->flags |= RCKEY_NOT;
    if (!Precomp_ExpectAny(source, &token))
        return 0;
    if (token.type == TT_NAME && !strcmp(token.text, "name")) {
        key->flags |= RCKEY_NAME;
    } else if (token.type == TT_NAME && !strcmp(token.text, "female")) {
        key->flags |= RCKEY_FEMALE;
    } else if (token.type == TT_NAME && !strcmp(token.text, "male")) {
        key->flags |= RCKEY_MALE;
    } else if (token.type == TT_NAME && !strcmp(token.text, "it")) {
        key->flags |= RCKEY_IT;
    } else if (token.type == TT_PUNCTUATION && !strcmp(token.text, "(")) {
        key->flags |= RCKEY_PIECES;
        // The pieces are read up to the closing bracket, and a null result is treated as a failed
        // key.
        key->pieces = BotMatchPiecesRead(source, ")");
        if (!key->pieces)
            return 0;
    } else if (token.type == TT_PUNCTUATION && !strcmp(token.text, "<")) {
        key->flags |= RCKEY_NAMES;
        char names[BOT_MESSAGE_TEXT_BYTES * 4];
        names[0] = 0;
        // The quoted names are joined into one string with a backslash between them, so "ann",
        // "bob" is kept as ann\bob. BotReply_KeyHolds later searches that string for the bot's own
        // name.
        do {
            if (!Precomp_ExpectType(source, TT_STRING, 0, &token))
                return 0;
            Lex_StripDoubleQuotes(token.text);
            if (names[0])
                Ys_strcat(names, sizeof(names), "\\");
            Ys_strcat(names, sizeof(names), token.text);
        } while (Precomp_CheckString(source, ","));
        if (!Precomp_ExpectString(source, ">"))
            return 0;
        // Key texts live on the hunk like the keys, so nothing here frees them one by one.
        key->text = (char *)BotMem_HunkAllocCleared((int)strlen(names) + 1);
        strcpy(key->text, names);
    } else if (token.type == TT_STRING) {
        key->flags |= RCKEY_STRING;
        Lex_StripDoubleQuotes(token.text);
        key->text = (char *)BotMem_HunkAllocCleared((int)strlen(token.text) + 1);
        strcpy(key->text, token.text);
    } else {
        Precomp_Error(source, "unknown key %s", token.text);
        return 0;
    }
    return 1;
}

// Uses one list for all messages passed in, so a missing name is logged once per call, though it
// may appear again for another type or rule.
static void BotChat_CheckMessages(botChatMessage_t *messages)
{
    botMissingName_t *missing = nullptr;
    for (botChatMessage_t *m = messages; m; m = m->next)
        missing = BotCheckChatMessageIntegrety(m->text, missing);
    BotFreeMissingNames(missing);
}

// Reads rules of the form [keys] = priority { messages } until the source ends. Returns the head
// of the list, or null if the file can't be opened, has an error, or holds no rules. One bad rule
// drops the whole file, since the rules read before it are not returned.
botReplyChat_t *BotReplyChatsLoad(const char *fileName)
{
    precompSource_t *source = BotConfig_Open(fileName);
    if (!source)
        return nullptr;
    botReplyChat_t *rules = nullptr;
    scriptToken_t token;
    char message[BOT_MESSAGE_TEXT_BYTES];
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.text, "[")) {
            Precomp_Error(source, "expected [, found %s", token.text);
            goto fail;
        }
        {
            botReplyChat_t *rule = (botReplyChat_t *)BotMem_HunkAllocCleared(sizeof(botReplyChat_t));
            while (!Precomp_CheckString(source, "]")) {
                botReplyChatKey_t *key =
                    (botReplyChatKey_t *)BotMem_HunkAllocCleared(sizeof(botReplyChatKey_t));
                if (!BotReply_ReadKey(source, key))
                    goto fail;
                // Keys, messages and rules are all put in front of their lists, so each list runs
                // in the reverse of the file's order.
                key->next = rule->keys;
                rule->keys = key;
                // The result is ignored on purpose: a comma between keys is accepted but not
                // required.
                Precomp_CheckString(source, ",");
            }
            scriptToken_t priority;
            if (!Precomp_ExpectString(source, "=") || !Precomp_ExpectType(source, TT_NUMBER, 0, &priority) ||
                !Precomp_ExpectString(source, "{"))
                goto fail;
            rule->priority = (float)priority.floatValue;
            while (!Precomp_CheckString(source, "}")) {
                if (!BotChatMessageRead(source, message))
                    goto fail;
                int len = (int)strlen(message);
                // Struct and text share one allocation, with the text placed right behind the
                // struct. The extra byte is for the terminator, which the copy below includes.
                botChatMessage_t *m =
                    (botChatMessage_t *)BotMem_HunkAllocCleared((int)sizeof(botChatMessage_t) + len + 1);
                m->text = (char *)(m + 1);
                memcpy(m->text, message, len + 1);
                // A message is free once its time is not later than the world time, so a negative
                // start value makes it usable from time 0 on.
                m->time = -40;
                m->next = rule->first;
                rule->first = m;
                rule->numMessages++;
            }
            rule->next = rules;
            rules = rule;
        }
    }
    Precomp_Free(source);
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", fileName);
    // Only done for developers, and only after the whole file has been read, because it looks up
    // every random name in every message.
    if (bot_developer) {
        for (botReplyChat_t *rule = rules; rule; rule = rule->next)
            BotChat_CheckMessages(rule->first);
    }
    if (!rules)
        botimport.Print(BOTPRINT_MESSAGE, "no rchats\n");
    return rules;
// Reached from any error after the source was opened, so the source is released on this path as
// well.
fail:
    Precomp_Free(source);
    return nullptr;
}

// Builds a rule's key line in the syntax of the chat file, for both the log and the console. The
// first append relies on the empty string set at the start.
static void BotReply_KeyLine(const botReplyChat_t *rule, char *line, int size)
{
    line[0] = 0;
    Ys_strcat(line, size, "[");
    for (const botReplyChatKey_t *key = rule->keys; key; key = key->next) {
        if (key->flags & RCKEY_AND)
            Ys_strcat(line, size, "&");
        else if (key->flags & RCKEY_NOT)
            Ys_strcat(line, size, "!");
        if (key->flags & RCKEY_NAME)
            Ys_strcat(line, size, "name");
        else if (key->flags & RCKEY_FEMALE)
            Ys_strcat(line, size, "female");
        else if (key->flags & RCKEY_MALE)
            Ys_strcat(line, size, "male");
        else if (key->flags & RCKEY_IT)
            Ys_strcat(line, size, "it");
        else if (key->flags & RCKEY_PIECES) {
            Ys_strcat(line, size, "(");
            for (const botMatchPiece_t *p = key->pieces; p; p = p->next) {
                // A strings piece is shown by its first string only; other pieces are shown by
                // their variable number.
                if (p->kind == MATCHPIECE_STRINGS)
                    Ys_strcat(line, size, va("\"%s\"", p->first->text));
                else
                    Ys_strcat(line, size, va("%d", p->variable));
                if (p->next)
                    Ys_strcat(line, size, ", ");
            }
            Ys_strcat(line, size, ")");
        } else if (key->flags & RCKEY_STRING)
            Ys_strcat(line, size, va("\"%s\"", key->text));
        if (key->next)
            Ys_strcat(line, size, ", ");
    }
    // The priority is written without decimals, so 5.0 appears as 5.
    Ys_strcat(line, size, va("] = %1.0f\n", rule->priority));
}

void BotDumpReplyChat(void)
{
    if (!BotLog_File())
        return;
    BotLog_Write("BotDumpReplyChat:\n");
    for (botReplyChat_t *rule = botchat.replyChats; rule; rule = rule->next) {
        char line[2048];
        BotReply_KeyLine(rule, line, sizeof(line));
        // Passed as an argument and not as the format, because a percent sign in a key text would
        // otherwise be read as a format code.
        BotLog_Write("%s", line);
        BotLog_Write("{\n");
        for (botChatMessage_t *m = rule->first; m; m = m->next)
            BotLog_Write("\t\"%s\";\n", m->text);
        BotLog_Write("}\n");
    }
}

// A rule's key line on the console, as the dump writes it.
void BotPrintReplyChatKeys(const botReplyChat_t *rule)
{
    char line[2048];
    BotReply_KeyLine(rule, line, sizeof(line));
    botimport.Print(BOTPRINT_MESSAGE, "%s", line);
    botimport.Print(BOTPRINT_MESSAGE, "{\n");
}

// Every reply message may be chosen again at once.
void BotResetReplyChats(void)
{
    for (botReplyChat_t *rule = botchat.replyChats; rule; rule = rule->next) {
        for (botChatMessage_t *m = rule->first; m; m = m->next)
            m->time = 0;
    }
}

// ---------------------------------------------------------------- initial chats

void BotDumpInitialChat(const botChat_t *chat)
{
    // Without an open log, or without a chat, there is nothing to do, so callers may pass null.
    if (!BotLog_File() || !chat)
        return;
    BotLog_Write("{\n");
    for (const botChatType_t *t = chat->types; t; t = t->next) {
        BotLog_Write(" type \"%s\"\n", t->name);
        BotLog_Write(" {\n");
        BotLog_Write("  numchatmessages = %d\n", t->numMessages);
        for (const botChatMessage_t *m = t->first; m; m = m->next)
            BotLog_Write("  \"%s\"\n", m->text);
        BotLog_Write(" }\n");
    }
    BotLog_Write("}\n");
}

// Hands out pieces of a single block from front to back. The same parsing code can thus first
// measure a chat and then fill it.
typedef struct {
    // Null during the measuring pass, which is how the parser knows not to store anything.
    char *block;
    // Bytes handed out so far; after the measuring pass this is the size to allocate.
    int used;
} chatSetBuilder_t;

// Returns the next piece, or null while measuring, and advances the count either way. Sizes are
// rounded up to a multiple of 4: taking 5 and then 8 bytes gives offsets 0 and 8 and leaves 16
// used. There is no bounds check, so the filling pass must take the same sizes as the measuring
// pass.
static void *SetBuilder_Take(chatSetBuilder_t *b, int size)
{
    size = (size + 3) & ~3;
    void *p = b->block ? b->block + b->used : nullptr;
    b->used += size;
    return p;
}

// One pass over a chat file: 1 read, 0 a source error; *found tells whether
// the requested chat was there.
static int BotInitialChats_Parse(precompSource_t *source, const char *chatName, chatSetBuilder_t *b,
                                 botChat_t *chat, int *found)
{
    scriptToken_t token;
    char message[BOT_MESSAGE_TEXT_BYTES];
    *found = 0;
    // Reading goes on after the wanted chat was found, so an error in a later chat also fails the
    // load, and a second chat of the same name adds its types to the same set.
    while (Precomp_ReadToken(source, &token)) {
        if (strcmp(token.text, "chat")) {
            Precomp_Error(source, "unknown definition %s\n", token.text);
            return 0;
        }
        if (!Precomp_ExpectType(source, TT_STRING, 0, &token))
            return 0;
        Lex_StripDoubleQuotes(token.text);
        if (!Precomp_ExpectString(source, "{"))
            return 0;
        // The token still holds the chat's name, since the check for the brace does not write to
        // it. Case is ignored in the comparison.
        if (Ys_stricmp(token.text, chatName)) {
            // Skips an unwanted chat by counting braces, starting at 1 for the one already read.
            // Only punctuation tokens count, so a brace inside a quoted string does not upset the
            // depth.
            int depth = 1;
            while (depth > 0) {
                if (!Precomp_ExpectAny(source, &token))
                    return 0;
                if (token.type != TT_PUNCTUATION)
                    continue;
                if (!strcmp(token.text, "{"))
                    depth++;
                else if (!strcmp(token.text, "}"))
                    depth--;
            }
            continue;
        }
        *found = 1;
        for (;;) {
            if (!Precomp_ExpectAny(source, &token))
                return 0;
            if (!strcmp(token.text, "}"))
                break;
            if (strcmp(token.text, "type")) {
                Precomp_Error(source, "expected type found %s\n", token.text);
                return 0;
            }
            if (!Precomp_ExpectType(source, TT_STRING, 0, &token) || !Precomp_ExpectString(source, "{"))
                return 0;
            Lex_StripDoubleQuotes(token.text);
            botChatType_t *type = (botChatType_t *)SetBuilder_Take(b, sizeof(botChatType_t));
            // Null in the measuring pass, when chat is null too and must not be written through.
            if (type) {
                Ys_strncpyz(type->name, token.text, sizeof(type->name));
                type->next = chat->types;
                chat->types = type;
            }
            while (!Precomp_CheckString(source, "}")) {
                if (!BotChatMessageRead(source, message))
                    return 0;
                int len = (int)strlen(message);
                // Struct and text are taken in both passes, whether or not anything is stored,
                // because the first pass has to count them.
                botChatMessage_t *m = (botChatMessage_t *)SetBuilder_Take(b, sizeof(botChatMessage_t));
                char *text = (char *)SetBuilder_Take(b, len + 1);
                // A non-null message means the block exists, so type and text are valid here as
                // well.
                if (m) {
                    memcpy(text, message, len + 1);
                    m->text = text;
                    m->time = -40;
                    m->next = type->first;
                    type->first = m;
                    type->numMessages++;
                }
            }
        }
    }
    return 1;
}

// Loads one chat in two passes over the file: the first adds up the bytes needed, the second fills
// a block of that size. Returns null if the file can't be opened, has an error or lacks the chat.
// The whole set is one allocation, so a single BotMem_Free on the result releases it.
botChat_t *BotInitialChatsLoad(const char *fileName, const char *chatName)
{
    chatSetBuilder_t b = { nullptr, 0 };
    for (int pass = 0; pass < 2; pass++) {
        // Opened anew for each pass, because parsing uses up the source.
        precompSource_t *source = BotConfig_Open(fileName);
        if (!source) {
            if (b.block)
                BotMem_Free(b.block);
            return nullptr;
        }
        if (pass == 1) {
            // Cleared memory matters: the list heads start as null and the message counts as 0
            // without being set anywhere.
            b.block = (char *)BotMem_AllocCleared(b.used);
            // Back to the start, so the second pass hands out the same offsets that the first one
            // counted.
            b.used = 0;
        }
        // Must be the first piece taken, so that the chat's header lies at the start of the block
        // and the block pointer can serve as the chat pointer.
        SetBuilder_Take(&b, sizeof(botChat_t));
        int found = 0;
        int ok = BotInitialChats_Parse(source, chatName, &b, (botChat_t *)b.block, &found);
        Precomp_Free(source);
        if (!ok) {
            if (b.block)
                BotMem_Free(b.block);
            return nullptr;
        }
        if (!found) {
            botimport.Print(BOTPRINT_ERROR, "couldn't find chat %s in %s\n", chatName, fileName);
            if (b.block)
                BotMem_Free(b.block);
            return nullptr;
        }
    }
    botChat_t *chat = (botChat_t *)b.block;
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s from %s\n", chatName, fileName);
    if (bot_developer) {
        for (botChatType_t *type = chat->types; type; type = type->next)
            BotChat_CheckMessages(type->first);
    }
    return chat;
}

// ---------------------------------------------------------------- chat files of a state

static int BotChat_Cached(const botChat_t *chat)
{
    for (int i = 0; i < CHAT_MAX_CACHED; i++) {
        if (chatCache[i].inUse && chatCache[i].chat == chat)
            return 1;
    }
    return 0;
}

// Detaches the state from its set and frees the set only if the cache does not own it, as other
// states may be using a cached one. Calling it on a state without a set does no harm.
void BotChat_ReleaseSet(botChatState_t *state)
{
    if (state->chat && !BotChat_Cached(state->chat))
        BotMem_Free(state->chat);
    state->chat = nullptr;
}

// Frees the cached sets whatever states still point to them. States should be released first,
// while the table still lists their sets; afterwards BotChat_ReleaseSet would take such a pointer
// for one the state owns.
void BotChat_FreeCache(void)
{
    for (int i = 0; i < CHAT_MAX_CACHED; i++) {
        if (chatCache[i].inUse)
            BotMem_Free(chatCache[i].chat);
        memset(&chatCache[i], 0, sizeof(chatCache[i]));
    }
}

// Gives a state its chat, from the cache if the same file and chat name were loaded before. The
// old set is let go first, so after a failure the state has no chat at all. Null names are treated
// as empty strings.
int BotChatFileLoad(int chatState, const char *chatFile, const char *chatName)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return BOTLIB_CHAT_FAILED;
    if (!chatFile)
        chatFile = "";
    if (!chatName)
        chatName = "";
    BotChat_ReleaseSet(cs);

    // With this set the cache is neither searched nor filled: the file is read each time, and the
    // state owns the result until it is released.
    int reload = BotLibVar_Number("bot_reloadcharacters") != 0;
    int slot = -1;
    if (!reload) {
        for (int i = 0; i < CHAT_MAX_CACHED; i++) {
            if (chatCache[i].inUse && !strcmp(chatCache[i].fileName, chatFile) &&
                !strcmp(chatCache[i].chatName, chatName)) {
                cs->chat = chatCache[i].chat;
                return BOTLIB_OK;
            }
        }
        // A free slot is looked for before the file is read, so a full table fails early and no
        // set is loaded that could not be recorded.
        for (int i = 0; i < CHAT_MAX_CACHED && slot < 0; i++) {
            if (!chatCache[i].inUse)
                slot = i;
        }
        if (slot < 0) {
            botimport.Print(BOTPRINT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatName,
                            chatFile);
            return BOTLIB_CHAT_FAILED;
        }
    }
    cs->chat = BotInitialChatsLoad(chatFile, chatName);
    if (!cs->chat) {
        botimport.Print(BOTPRINT_FATAL, "couldn't load chat %s from %s\n", chatName, chatFile);
        return BOTLIB_CHAT_FAILED;
    }
    // Recorded only after a successful load, so failed loads take up no slot and are tried again
    // next time.
    if (!reload) {
        chatCache[slot].chat = cs->chat;
        Ys_strncpyz(chatCache[slot].fileName, chatFile, sizeof(chatCache[slot].fileName));
        Ys_strncpyz(chatCache[slot].chatName, chatName, sizeof(chatCache[slot].chatName));
        chatCache[slot].inUse = 1;
    }
    return BOTLIB_OK;
}

void BotChatFileFree(int chatState)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (cs)
        BotChat_ReleaseSet(cs);
}

// ---------------------------------------------------------------- message construction

int BotConstructChat(char *out, const char *templ, int mcontext, const char *const *variables, int vcontext,
                     int reply)
{
    int len = 0, inserted = 0;
    const char *p = templ;
    out[0] = 0;
    while (*p) {
        if (*p == CHAT_ESCAPE && p[1] == 'r') {
            p += 2;
            char name[BOT_MESSAGE_TEXT_BYTES];
            BotReadRandomName(&p, name, (int)sizeof(name));
            const char *s = BotRandomString(name);
            if (!s) {
                botimport.Print(BOTPRINT_ERROR, "BotConstructChat: unknown random string %s\n", name);
                out[len] = 0;
                return 0;
            }
            int slen = (int)strlen(s);
            // Checked before the copy, so a string that does not fit is left out whole and never
            // cut.
            if (len + slen > CHAT_MESSAGE_MAX - 1) {
                botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", templ);
                out[len] = 0;
                return 0;
            }
            memcpy(out + len, s, slen);
            len += slen;
            inserted = 1;
        } else if (*p == CHAT_ESCAPE && p[1] == 'v') {
            p += 2;
            int n = 0;
            while (*p && *p != CHAT_ESCAPE) {
                // Digits build the number step by step, so 12 goes from 1 to 12, and other
                // characters are skipped. The limit stops the growth long before an int could
                // overflow, while a huge number still ends up out of range below.
                if (*p >= '0' && *p <= '9' && n < 100000)
                    n = n * 10 + (*p - '0');
                p++;
            }
            if (*p)
                p++;
            if (n > MAX_MATCH_VARIABLES - 1) {
                botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s variable %d out of range\n",
                                templ, n);
                out[len] = 0;
                return 0;
            }
            // A variable that was not supplied simply adds nothing to the message.
            if (variables && variables[n]) {
                char text[BOT_MESSAGE_TEXT_BYTES];
                // Synonyms are replaced in a local copy, so the caller's string stays as it was.
                Ys_strncpyz(text, variables[n], CHAT_MESSAGE_MAX + 1);
                if (reply)
                    BotSynonymReplaceAtWords(text, vcontext);
                else
                    BotSynonymReplace(text, vcontext);
                int vlen = (int)strlen(text);
                if (len + vlen > CHAT_MESSAGE_MAX - 1) {
                    botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s too long\n", templ);
                    out[len] = 0;
                    return 0;
                }
                memcpy(out + len, text, vlen);
                len += vlen;
            }
        } else {
            if (*p == CHAT_ESCAPE) {
                botimport.Print(BOTPRINT_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n",
                                templ);
                // An unknown escape is dropped and the character after it is copied as plain text.
                // If nothing follows, the loop ends before the terminator could be copied and
                // passed.
                p++;
                if (!*p)
                    break;
            }
            out[len++] = *p++;
            if (len > CHAT_MESSAGE_MAX - 1) {
                botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", templ);
                break;
            }
        }
    }
    out[len] = 0;
    // Runs over the finished text, and so once in each pass of BotChatExpand that gets this far.
    BotSynonymReplaceWeighted(out, mcontext);
    return inserted;
}

// Expands a template into state->message. Random strings may themselves hold references, so the
// result is fed back as the next template until a pass inserts no random string. The number of
// passes is limited because a random string that refers to itself would otherwise never finish.
void BotChatExpand(botChatState_t *state, const char *templ, int mcontext, const char *const *variables,
                   int vcontext, int reply)
{
    // A separate buffer is needed because BotConstructChat reads the template while it writes to
    // state->message.
    char work[BOT_MESSAGE_TEXT_BYTES];
    Ys_strncpyz(work, templ, sizeof(work));
    int i;
    for (i = 0; i < CHAT_MAX_EXPANSIONS; i++) {
        if (!BotConstructChat(state->message, work, mcontext, variables, vcontext, reply))
            break;
        Ys_strncpyz(work, state->message, sizeof(work));
    }
    if (i == CHAT_MAX_EXPANSIONS) {
        botimport.Print(BOTPRINT_WARNING, "too many expansions in chat message\n");
        botimport.Print(BOTPRINT_WARNING, "%s\n", state->message);
    }
}

// ---------------------------------------------------------------- picking what to say

static botChatMessage_t *BotChat_ChooseInitial(botChatState_t *cs, const char *typeName)
{
    if (!cs->chat || !typeName)
        return nullptr;
    float now = AAS_WorldTime();
    for (botChatType_t *type = cs->chat->types; type; type = type->next) {
        if (Ys_stricmp(type->name, typeName))
            continue;
        if (!type->numMessages || !type->first)
            return nullptr;
        int available = 0;
        for (botChatMessage_t *m = type->first; m; m = m->next) {
            if (m->time <= now)
                available++;
        }
        if (available) {
            // The draw counts free messages only. With 3 free and a random value of 0.5, n is 1;
            // the first free message brings it to 0, the second to -1, and so the second is taken.
            int n = (int)(BotChat_Random() * available);
            for (botChatMessage_t *m = type->first; m; m = m->next) {
                if (m->time > now)
                    continue;
                if (--n < 0) {
                    // Holds the message back until the world time has moved on by 20: one used at
                    // 100 is free again at 120.
                    m->time = now + 20;
                    return m;
                }
            }
        }
        // All used lately, or the draw reached the end: the one free soonest.
        botChatMessage_t *best = type->first;
        // On equal times the one nearer the head of the list is kept.
        for (botChatMessage_t *m = type->first; m; m = m->next) {
            if (m->time < best->time)
                best = m;
        }
        return best;
    }
    return nullptr;
}

// Returns the number of messages in the first type that matches, free or not, and 0 if the state,
// its chat or the type is missing.
int BotChatCountInitial(int chatState, const char *type)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs || !cs->chat || !type)
        return 0;
    for (botChatType_t *t = cs->chat->types; t; t = t->next) {
        if (Ys_stricmp(t->name, type))
            continue;
        if (BotLibVar_Number("bot_testichat")) {
            botimport.Print(BOTPRINT_MESSAGE, "%s has %d chat lines\n", type, t->numMessages);
            botimport.Print(BOTPRINT_MESSAGE, "-------------------\n");
        }
        return t->numMessages;
    }
    return 0;
}

// Leaves the result in the state's message; if nothing can be chosen, that message stays as it
// was. Variables are processed with context 0 and the non-reply synonym routine.
void BotChatPickInitial(int chatState, const char *type, int messageContext, const char *var0,
                        const char *var1, const char *var2, const char *var3, const char *var4,
                        const char *var5, const char *var6, const char *var7)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    botChatMessage_t *m = BotChat_ChooseInitial(cs, type);
    if (!m)
        return;
    const char *vars[MAX_MATCH_VARIABLES] = { var0, var1, var2, var3, var4, var5, var6, var7 };
    BotChatExpand(cs, m->text, messageContext, vars, 0, 0);
}

// Tests a key by its kind alone. The & and ! prefixes are left to the caller, which decides what a
// hit or a miss means for the rule.
static int BotReply_KeyHolds(const botReplyChatKey_t *key, botChatState_t *cs, botMatch_t *match)
{
    if (key->flags & RCKEY_NAME)
        return BotTextFindSubstring(match->text, cs->name, 0) != -1;
    if (key->flags & RCKEY_STRING)
        return BotTextFindWord(match->text, key->text, 0) != nullptr;
    if (key->flags & RCKEY_PIECES)
        return BotMatchPieces(key->pieces, match);
    // The search runs the other way round from the name key: here the bot's name is sought in the
    // key's list, and the incoming message plays no part.
    if (key->flags & RCKEY_NAMES)
        return BotTextFindSubstring(key->text, cs->name, 0) != -1;
    if (key->flags & RCKEY_FEMALE)
        return cs->gender == 1;
    if (key->flags & RCKEY_MALE)
        return cs->gender == 2;
    if (key->flags & RCKEY_IT)
        return cs->gender == 0;
    return 0;
}

// Finds the fitting rule with the highest priority, draws one of its messages and expands it into
// the state's message. Returns 1 if there was something to say, else 0 with the state's message
// unchanged.
int BotChatPickReply(int chatState, const char *message, int messageContext, int variableContext,
                     const char *var0, const char *var1, const char *var2, const char *var3, const char *var4,
                     const char *var5, const char *var6, const char *var7)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return 0;
    botMatch_t match;
    memset(&match, 0, sizeof(match));
    // A null message is treated as empty text, and a long one is cut to CHAT_MESSAGE_MAX
    // characters before matching.
    Ys_strncpyz(match.text, message ? message : "", CHAT_MESSAGE_MAX + 1);

    float now = AAS_WorldTime();
    int best = -1;
    botReplyChat_t *bestRule = nullptr;
    botChatMessage_t *chosen = nullptr;
    for (botReplyChat_t *rule = botchat.replyChats; rule; rule = rule->next) {
        int rejected = 0, holds = 0;
        for (botReplyChatKey_t *key = rule->keys; key && !rejected; key = key->next) {
            int h = BotReply_KeyHolds(key, cs, &match);
            // Every & key must hold, no ! key may hold, and at least one key without a prefix must
            // hold. With the keys &"a", "b", "c", a text with a and c fits, while a alone does
            // not, because holds stays 0.
            if (key->flags & RCKEY_AND)
                rejected = !h;
            else if (key->flags & RCKEY_NOT)
                rejected = h;
            else if (h)
                holds = 1;
        }
        if (rejected || !holds || !(rule->priority > best))
            continue;
        int available = 0;
        for (botChatMessage_t *m = rule->first; m; m = m->next) {
            if (m->time <= now)
                available++;
        }
        int n = (int)(BotChat_Random() * available);
        botChatMessage_t *m = rule->first;
        for (int i = 0; m && i < n; i++)
            m = m->next;
        // A rule without messages changes nothing, so a rule of lower priority can still win.
        if (m) {
            chosen = m;
            bestRule = rule;
            best = (int)rule->priority;
        }
    }
    if (!chosen)
        return 0;
    // The variables come from the caller's arguments and not from what the key pieces matched
    // above.
    const char *vars[MAX_MATCH_VARIABLES] = { var0, var1, var2, var3, var4, var5, var6, var7 };
    if (!BotLibVar_Number("bot_testrchat")) {
        chosen->time = now + 20;
        BotChatExpand(cs, chosen->text, messageContext, vars, variableContext, 1);
    } else {
        // In test mode each message of the winning rule is expanded and printed, and none is
        // marked as used. The state is left with the text of the last one in the list.
        for (botChatMessage_t *m = bestRule->first; m; m = m->next) {
            BotChatExpand(cs, m->text, messageContext, vars, variableContext, 1);
            BotChat_RemoveTildes(cs->message);
            botimport.Print(BOTPRINT_MESSAGE, "%s\n", cs->message);
        }
    }
    return 1;
}
