// Chat states: handles, the console message queue and heap, the pending
// message, set-up and shutdown, and the export slots.
#include "fixtures/botlib/chat_fixture.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_local.h"

using namespace blfix;

namespace {

// Handles run from 1 to 64, the lowest free one is given out, and 0 means none is left. Reading
// Printed() also empties it, so each comparison sees just what was printed since the read before.
TEST_F(Chat, HandlesAreCheckedAndGenderAndNameStored)
{
    int h = BotChatStateAlloc();
    ASSERT_EQ(h, 1);
    EXPECT_EQ(BotChatStateAlloc(), 2);
    BotChatStateFree(2);
    EXPECT_EQ(Printed(), "");

    EXPECT_EQ(BotConsoleMessageCount(0), 0);
    EXPECT_EQ(Printed(), "4:chat state handle 0 out of range\n");
    EXPECT_EQ(BotChatMessageLength(65), 0);
    EXPECT_EQ(Printed(), "4:chat state handle 65 out of range\n");
    // Handle 2 is in range but was freed above, so it gets the "invalid" message instead of the
    // range message.
    BotChatStateFree(2);
    EXPECT_EQ(Printed(), "4:invalid chat state 2\n");
    // A bad handle leaves the caller's buffer as it was.
    for (int bad : { 0, 2, 65 }) {
        char kept[8] = "kept";
        BotChatMessageCopy(bad, kept, sizeof(kept));
        EXPECT_STREQ(kept, "kept") << bad;
        EXPECT_NE(Printed().find("4:"), std::string::npos) << bad;
    }

    // Only 1 and 2 are stored as given; other values, negative ones included, become 0.
    struct {
        int given, stored;
    } genders[] = { { 1, 1 }, { 2, 2 }, { 0, 0 }, { 7, 0 }, { -1, 0 } };
    for (auto g : genders) {
        BotChatGenderSet(h, g.given);
        EXPECT_EQ(BotChat_State(h)->gender, g.stored) << g.given;
    }
    // The name has 36 characters and the state keeps the first 31, so it is cut rather than
    // refused.
    BotChatNameSet(h, "abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_STREQ(BotChat_State(h)->name, "abcdefghijklmnopqrstuvwxyz01234");

    // Handle 1 is still held, so 63 more allocations fill the table and the next one has to answer
    // 0.
    for (int i = 2; i <= 64; i++)
        EXPECT_EQ(BotChatStateAlloc(), i);
    EXPECT_EQ(BotChatStateAlloc(), 0);
}

TEST_F(Chat, QueueWithoutHeapIsRefused)
{
    int h = BotChatStateAlloc();
    // No BotChatSetup has run in this test, so there is no record to take: the message is dropped
    // with a warning and the count stays 0.
    BotConsoleMessageQueue(h, 1, "hello");
    EXPECT_EQ(Printed(), "3:empty console message heap\n");
    EXPECT_EQ(BotConsoleMessageCount(h), 0);
    botConsoleMessage_t m;
    EXPECT_EQ(BotConsoleMessageNext(h, &m), 0);
}

TEST_F(Chat, QueueReadRemoveAndHeapLimit)
{
    // The variable has to be assigned before BotChatSetup, which sizes the heap from it.
    BotLibVar_Assign("max_messages", "2");
    BotChatSetup();
    // Drops the set-up output so that the exact comparison below sees the queue's own message
    // alone.
    Printed();
    int a = BotChatStateAlloc(), b = BotChatStateAlloc();
    BotConsoleMessageQueue(a, 5, "first");
    BotConsoleMessageQueue(b, 6, std::string(200, 'x').c_str());
    // Both states draw on one heap. Its two records are in use, so this message is refused and
    // state a keeps only "first".
    BotConsoleMessageQueue(a, 7, "third");
    EXPECT_EQ(Printed(), "3:empty console message heap\n");
    EXPECT_EQ(BotConsoleMessageCount(a), 1);
    EXPECT_EQ(BotConsoleMessageCount(b), 1);

    botConsoleMessage_t m;
    // The fill pattern makes sure that the null links checked below were written by the call and
    // were not there before.
    memset(&m, 0x55, sizeof(m));
    EXPECT_EQ(BotConsoleMessageNext(b, &m), 1);
    EXPECT_EQ(m.type, 6);
    EXPECT_EQ(strlen(m.text), 150u);
    EXPECT_EQ(m.prev, nullptr);
    EXPECT_EQ(m.next, nullptr);

    // An absent id changes nothing; removing returns the record to the heap.
    BotConsoleMessageRemove(a, 99);
    EXPECT_EQ(BotConsoleMessageCount(a), 1);
    BotConsoleMessageRemove(a, 1);
    EXPECT_EQ(BotConsoleMessageCount(a), 0);
    // This takes the record just freed and gets id 2: ids count per state from 1, a removed id is
    // not reused at once, and the refused "third" used none up.
    BotConsoleMessageQueue(a, 8, "again");
    BotConsoleMessageQueue(b, 9, "second of b");
    EXPECT_EQ(Printed(), "3:empty console message heap\n");
    EXPECT_EQ(BotConsoleMessageNext(a, &m), 2);
    EXPECT_STREQ(m.text, "again");

    // Oldest first; a removal keeps the links of what stays.
    BotConsoleMessageRemove(b, 1);
    BotConsoleMessageRemove(a, 2);
    // Both queues are empty now, so b can hold both records. Its ids go on with 2 and 3, since the
    // refused "second of b" took none.
    BotConsoleMessageQueue(b, 1, "b2");
    BotConsoleMessageQueue(b, 1, "b3");
    EXPECT_EQ(BotConsoleMessageCount(b), 2);
    EXPECT_EQ(BotConsoleMessageNext(b, &m), 2);
    EXPECT_STREQ(m.text, "b2");
    BotConsoleMessageRemove(b, 2);
    EXPECT_EQ(BotConsoleMessageNext(b, &m), 3);
    EXPECT_STREQ(m.text, "b3");

    // Freeing a state gives its messages back.
    BotChatStateFree(b);
    // State b still held "b3" when it was freed, so two messages fit into a only if that record
    // went back to the heap.
    BotConsoleMessageQueue(a, 1, "x");
    BotConsoleMessageQueue(a, 1, "y");
    EXPECT_EQ(BotConsoleMessageCount(a), 2);
    EXPECT_EQ(Printed(), "");
}

TEST_F(Chat, MessageIdsWrapAfter8192)
{
    BotLibVar_Assign("max_messages", "1");
    BotChatSetup();
    int h = BotChatStateAlloc();
    botConsoleMessage_t m;
    // A heap of one record is enough because each message is removed before the next is queued.
    // Ids run from 1 to 8192, and message 8193 gets id 1 again, so 0 stays free to mean an empty
    // queue.
    for (int i = 1; i <= 8193; i++) {
        BotConsoleMessageQueue(h, 0, "m");
        int id = BotConsoleMessageNext(h, &m);
        ASSERT_EQ(id, i <= 8192 ? i : 1);
        BotConsoleMessageRemove(h, id);
    }
}

TEST_F(Chat, AHeapWhoseSizeWouldOverflowIsNotMade)
{
    // 24970741 records of 172 bytes wrap a 32-bit size to 156 bytes.
    for (const char *count : { "24970741", "1048577", "99999999999" }) {
        // For 1048577 records the size, about 180 million bytes, still fits in 32 bits, so a count
        // can be refused without any wrap.
        BotLibVar_Assign("max_messages", count);
        BotChatSetup();
        Printed();
        int h = BotChatStateAlloc();
        BotConsoleMessageQueue(h, 1, "hello");
        EXPECT_EQ(Printed(), "3:empty console message heap\n") << count;
        EXPECT_EQ(BotConsoleMessageCount(h), 0) << count;
        // The state is freed and the unit shut down in each pass, so that the next count starts
        // from a fresh set-up.
        BotChatStateFree(h);
        BotChatShutdown();
    }
}

TEST_F(Chat, PendingMessageLeavesWithoutTildes)
{
    int h = BotChatStateAlloc();
    strcpy(BotChat_State(h)->message, "good~bye ~you");
    // The length still counts the tildes: 11 characters of text and 2 tildes.
    EXPECT_EQ(BotChatMessageLength(h), 13);
    char out[8];
    // Tildes go before the text is cut to the buffer. Cutting "good~bye ~you" to 7 characters
    // first would leave "goodby", not "goodbye". The copy also uses the message up, so the length
    // is 0 afterwards.
    BotChatMessageCopy(h, out, sizeof(out));
    EXPECT_STREQ(out, "goodbye");
    EXPECT_EQ(BotChatMessageLength(h), 0);

    // With bot_testichat set, the text is printed without its tildes; with 0 nothing is printed.
    // Either way sending empties the pending message.
    BotLibVar_Assign("bot_testichat", "1");
    strcpy(BotChat_State(h)->message, "see~you");
    BotChatSend(h, 0, 1);
    EXPECT_EQ(Printed(), "1:seeyou\n");
    EXPECT_EQ(BotChatMessageLength(h), 0);
    BotChatSend(h, 0, 1); // nothing pending: nothing said
    EXPECT_EQ(Printed(), "");

    BotLibVar_Assign("bot_testichat", "0");
    strcpy(BotChat_State(h)->message, "public");
    BotChatSend(h, 3, 0);
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(BotChatMessageLength(h), 0);
}

TEST_F(Chat, SetupLoadsTablesAndShutdownFreesEverything)
{
    SetUpChat();
    // The baseline is taken after set-up but before the two chat files are loaded, so the count
    // after shutdown shows whether their blocks were released.
    size_t zoneBlocks = g_zone.size();
    EXPECT_NE(botchat.synonyms, nullptr);
    EXPECT_NE(botchat.randomStrings, nullptr);
    EXPECT_NE(botchat.matchTemplates, nullptr);
    EXPECT_NE(botchat.replyChats, nullptr);
    int a = BotChatStateAlloc(), b = BotChatStateAlloc();
    EXPECT_EQ(BotChatFileLoad(a, "ichat.c", "tester"), BOTLIB_OK);
    EXPECT_EQ(BotChatFileLoad(b, "ichat.c", "other"), BOTLIB_OK);
    BotConsoleMessageQueue(a, 0, "hi");
    BotChatShutdown();
    EXPECT_EQ(g_zone.size(), zoneBlocks);
    EXPECT_EQ(botchat.synonyms, nullptr);
    // Neither state was freed by hand; getting handle 1 again shows that shutdown released them.
    EXPECT_EQ(BotChatStateAlloc(), 1);

    // nochat skips the reply rules.
    BotLibVar_Assign("nochat", "1");
    // Set-up reads nochat, so the variable has to be in place before this call.
    BotChatSetup();
    EXPECT_EQ(botchat.replyChats, nullptr);
    EXPECT_FALSE(Contains(Printed(), "rchat.c"));
}

TEST_F(Chat, MissingFilesLeaveEmptyTables)
{
    g_files.clear();
    EXPECT_EQ(BotChatSetup(), BOTLIB_OK);
    std::string out = Printed();
    EXPECT_TRUE(Contains(out, "3:counldn't load syn.c\n")) << out;
    EXPECT_EQ(botchat.synonyms, nullptr);
    botMatch_t m;
    EXPECT_EQ(BotMatchMessage("hi there", &m, -1), 0);
}

TEST_F(Chat, ExportSlotsReachTheChatUnit)
{
    SetUpChat();
    // From here on the calls go through the export table instead of straight to the functions, so
    // a slot wired to the wrong function shows up as a wrong result.
    int h = exports->ai.BotChatStateAlloc();
    ASSERT_EQ(h, 1);
    exports->ai.BotChatNameSet(h, "Bob");
    exports->ai.BotChatGenderSet(h, 2);
    exports->ai.BotConsoleMessageQueue(h, 3, "hello there");
    EXPECT_EQ(exports->ai.BotConsoleMessageCount(h), 1);
    botConsoleMessage_t m;
    EXPECT_EQ(exports->ai.BotConsoleMessageNext(h, &m), 1);
    exports->ai.BotConsoleMessageRemove(h, 1);
    EXPECT_EQ(exports->ai.BotChatFileLoad(h, "ichat.c", "tester"), BOTLIB_OK);
    EXPECT_EQ(exports->ai.BotChatCountInitial(h, "greeting"), 2);
    // There are two greetings to choose from, so the draw is fixed to make the picked text
    // predictable.
    Randoms({ 0.5f });
    exports->ai.BotChatPickInitial(h, "greeting", 0, "Ann", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_GT(exports->ai.BotChatMessageLength(h), 0);
    char buf[160];
    exports->ai.BotChatMessageCopy(h, buf, sizeof(buf));
    EXPECT_STREQ(buf, "hello Ann");
    EXPECT_EQ(exports->ai.BotChatPickReply(h, "hello bob", 0, 0, "Ann", "Bob", 0, 0, 0, 0, 0, 0), 1);
    exports->ai.BotChatSend(h, 0, 0);
    botMatch_t match;
    EXPECT_EQ(exports->ai.BotMatchMessage("hi Bob", &match, 1), 1);
    exports->ai.BotMatchVariable(&match, 0, buf, sizeof(buf));
    EXPECT_STREQ(buf, "Bob");
    EXPECT_EQ(exports->ai.BotTextFindSubstring("abc", "c", 1), 2);
    strcpy(buf, "  a  b ");
    exports->ai.BotTextCollapseSpaces(buf);
    EXPECT_STREQ(buf, "a b");
    strcpy(buf, "hi u");
    exports->ai.BotSynonymReplace(buf, 1);
    EXPECT_STREQ(buf, "hello you");
    exports->ai.BotChatStateFree(h);
    // The output of the whole sequence is searched at once, since a handle refused by any slot
    // would have left a "4:" line.
    EXPECT_EQ(Printed().find("4:"), std::string::npos);
}

} // namespace
