// Chat states: the bot's name and gender, its pending message, the queue of
// console messages the game hands in, and the chat unit's set-up and
// shutdown.
#include <stdlib.h>
#include <string.h>

#include "botlib/aas_world.h"
#include "botlib/bl_action.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_local.h"

// Keeps up to 64 chat states, addressed by handle, and moves each bot's text in both directions.
// Incoming console messages are taken from one free list, shared by all states, put into a state's
// own queue, oldest first, and go back to the free list on removal. Outgoing text waits in the
// state's message buffer until it is sent or copied, which empties the buffer. BotChatSetup has to
// build the heap before a message can be queued, and BotChatShutdown gives the states back before
// it wipes the shared record.
botChatGlobals_t botchat;
float (*botChatRandomHook)(void);

// Slot 0 stays empty, since handle 0 means that no state was free.
static botChatState_t *chatStates[CHAT_MAX_STATES + 1];

float BotChat_Random(void)
{
    if (botChatRandomHook)
        return botChatRandomHook();
    // The mask keeps 15 bits even where rand gives more, so the quotient stays within 0 to 1: 0
    // gives 0 and 32767 gives 1.
    return (float)(rand() & 0x7fff) / 32767.0f;
}

botChatState_t *BotChat_State(int handle)
{
    if (handle <= 0 || handle > CHAT_MAX_STATES) {
        botimport.Print(BOTPRINT_FATAL, "chat state handle %d out of range\n", handle);
        return nullptr;
    }
    if (!chatStates[handle]) {
        botimport.Print(BOTPRINT_FATAL, "invalid chat state %d\n", handle);
        return nullptr;
    }
    return chatStates[handle];
}

void BotChat_RemoveTildes(char *text)
{
    // The write pointer never passes the read pointer, so the text can shrink in place: "~hi~"
    // becomes "hi".
    char *out = text;
    for (char *in = text; *in; in++) {
        if (*in != '~')
            *out++ = *in;
    }
    *out = 0;
}

// ---------------------------------------------------------------- states

int BotChatStateAlloc(void)
{
    // The lowest free slot is taken, so a freed handle can be given out again and must not be kept
    // by its old owner.
    for (int i = 1; i <= CHAT_MAX_STATES; i++) {
        if (!chatStates[i]) {
            chatStates[i] = (botChatState_t *)BotMem_AllocCleared(sizeof(botChatState_t));
            return i;
        }
    }
    return 0;
}

void BotChatStateFree(int chatState)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    // A set the cache holds stays for the next bot; any other goes now.
    BotChat_ReleaseSet(cs);
    botConsoleMessage_t m;
    int id;
    // The queue is emptied while the handle is still valid, because both calls look the state up
    // by it. Records left queued would be lost to the other states.
    while ((id = BotConsoleMessageNext(chatState, &m)) != 0)
        BotConsoleMessageRemove(chatState, id);
    BotMem_Free(cs);
    chatStates[chatState] = nullptr;
}

void BotChatGenderSet(int chatState, int gender)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    cs->gender = (gender == 1 || gender == 2) ? gender : 0;
}

void BotChatNameSet(int chatState, const char *name)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    // Clearing first makes a null name leave an empty one.
    memset(cs->name, 0, sizeof(cs->name));
    if (name)
        Ys_strncpyz(cs->name, name, sizeof(cs->name));
}

// ---------------------------------------------------------------- console messages

void BotConsoleMessageQueue(int chatState, int type, const char *text)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    botConsoleMessage_t *m = botchat.freeMessages;
    // The records are shared, so one state whose messages are not removed can use up the supply of
    // all the others.
    if (!m) {
        botimport.Print(BOTPRINT_ERROR, "empty console message heap\n");
        return;
    }
    botchat.freeMessages = m->next;
    if (botchat.freeMessages)
        botchat.freeMessages->prev = nullptr;

    cs->nextMessageId++;
    // Ids wrap from 8192 to 1 and skip 0, which BotConsoleMessageNext returns for an empty queue.
    if (cs->nextMessageId < 1 || cs->nextMessageId > CHAT_MAX_MESSAGE_ID)
        cs->nextMessageId = 1;
    m->id = cs->nextMessageId;
    m->time = AAS_WorldTime();
    m->type = type;
    m->text[0] = 0;
    if (text)
        Ys_strncpyz(m->text, text, CHAT_MESSAGE_MAX + 1);
    m->next = nullptr;
    m->prev = cs->lastMessage;
    if (cs->lastMessage)
        cs->lastMessage->next = m;
    else
        cs->firstMessage = m;
    cs->lastMessage = m;
    cs->numMessages++;
}

void BotConsoleMessageRemove(int chatState, int messageId)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    for (botConsoleMessage_t *m = cs->firstMessage; m; m = m->next) {
        if (m->id != messageId)
            continue;
        if (m->prev)
            m->prev->next = m->next;
        else
            cs->firstMessage = m->next;
        if (m->next)
            m->next->prev = m->prev;
        else
            cs->lastMessage = m->prev;
        m->prev = nullptr;
        m->next = botchat.freeMessages;
        if (botchat.freeMessages)
            botchat.freeMessages->prev = m;
        botchat.freeMessages = m;
        cs->numMessages--;
        // m->next now leads into the free list, so the walk must end here.
        return;
    }
}

int BotConsoleMessageNext(int chatState, botConsoleMessage_t *message)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs || !cs->firstMessage)
        return 0;
    if (message) {
        memcpy(message, cs->firstMessage, sizeof(botConsoleMessage_t));
        // The links are cut so that the caller's copy does not lead into the live queue; the
        // message itself stays queued until it is removed.
        message->prev = message->next = nullptr;
    }
    return cs->firstMessage->id;
}

int BotConsoleMessageCount(int chatState)
{
    botChatState_t *cs = BotChat_State(chatState);
    return cs ? cs->numMessages : 0;
}

// ---------------------------------------------------------------- the pending message

int BotChatMessageLength(int chatState)
{
    botChatState_t *cs = BotChat_State(chatState);
    // Tildes still count here: "~hi~" gives 4, though 2 characters are sent.
    return cs ? (int)strlen(cs->message) : 0;
}

void BotChatSend(int chatState, int client, int sendType)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs || !cs->message[0])
        return;
    BotChat_RemoveTildes(cs->message);
    if (BotLibVar_Number("bot_testichat"))
        botimport.Print(BOTPRINT_MESSAGE, "%s\n", cs->message);
    else if (sendType == 1)
        BotAction_SayTeam(client, cs->message);
    else
        BotAction_Say(client, cs->message);
    cs->message[0] = 0;
}

void BotChatMessageCopy(int chatState, char *buffer, int size)
{
    botChatState_t *cs = BotChat_State(chatState);
    if (!cs)
        return;
    BotChat_RemoveTildes(cs->message);
    if (buffer && size > 0)
        Ys_strncpyz(buffer, cs->message, size);
    // The message is spent even when no buffer could take it.
    cs->message[0] = 0;
}

// ---------------------------------------------------------------- set-up and shutdown

static void BotChat_BuildHeap(void)
{
    int count = BotLibVar_RequireCount("max_messages", "1024");
    botchat.heap = nullptr;
    botchat.freeMessages = nullptr;
    // Without records, BotConsoleMessageQueue ends in its error print for every live state.
    if (count <= 0)
        return;
    botchat.heap = (botConsoleMessage_t *)BotMem_HunkAllocCleared(count * (int)sizeof(botConsoleMessage_t));
    if (!botchat.heap)
        return;
    for (int i = 0; i < count; i++) {
        botchat.heap[i].prev = i > 0 ? &botchat.heap[i - 1] : nullptr;
        botchat.heap[i].next = i + 1 < count ? &botchat.heap[i + 1] : nullptr;
    }
    botchat.freeMessages = &botchat.heap[0];
}

int BotChatSetup(void)
{
    botchat.synonyms = BotSynonymsLoad(BotLibVar_RequireText("synfile", "syn.c"));
    botchat.randomStrings = BotRandomStringsLoad(BotLibVar_RequireText("rndfile", "rnd.c"));
    botchat.matchTemplates = BotMatchTemplatesLoad(BotLibVar_RequireText("matchfile", "match.c"));
    if (!BotLibVar_RequireNumber("nochat", "0"))
        botchat.replyChats = BotReplyChatsLoad(BotLibVar_RequireText("rchatfile", "rchat.c"));
    BotChat_BuildHeap();
    return BOTLIB_OK;
}

void BotChatShutdown(void)
{
    // States go before the cache, because releasing a state's set depends on whether the cache
    // holds it, and before the memset, because their messages are put back through botchat.
    for (int i = 1; i <= CHAT_MAX_STATES; i++) {
        if (chatStates[i])
            BotChatStateFree(i);
    }
    BotChat_FreeCache();
    // The tables and the heap are hunk blocks; the host's hunk clear takes them.
    memset(&botchat, 0, sizeof(botchat));
}
