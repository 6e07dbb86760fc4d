// Initial chats, reply rules, the chat-set cache and message construction.
#include "fixtures/botlib/chat_fixture.h"
#include "botlib/bl_chat.h"
#include "botlib/bl_local.h"

using namespace blfix;

namespace {

// Takes the message waiting in a chat state. The tests count on the copy emptying it, so a later
// pick that fails is seen as an empty string.
std::string Pending(int h)
{
    // 200 bytes leave room for the 150 characters at which ConstructChat below expects a message
    // to stop.
    char buf[200];
    BotChatMessageCopy(h, buf, sizeof(buf));
    return buf;
}

TEST_F(Chat, InitialChatsLoadCountAndPick)
{
    SetUpChat();
    int h = BotChatStateAlloc();
    // The set also loads as "tester" further down, so its name is matched without regard to case;
    // the types "Deep" and "deep" are treated the same way.
    ASSERT_EQ(BotChatFileLoad(h, "ichat.c", "TESTER"), BOTLIB_OK);
    EXPECT_EQ(Printed(), "1:loaded TESTER from ichat.c\n");
    EXPECT_EQ(BotChatCountInitial(h, "greeting"), 2);
    EXPECT_EQ(BotChatCountInitial(h, "Deep"), 1);
    EXPECT_EQ(BotChatCountInitial(h, "empty"), 0);
    EXPECT_EQ(BotChatCountInitial(h, "absent"), 0);
    BotLibVar_Assign("bot_testichat", "1");
    // In this mode counting also prints the type and its number of lines, while the result stays
    // 2.
    EXPECT_EQ(BotChatCountInitial(h, "greeting"), 2);
    EXPECT_EQ(Printed(), "1:greeting has 2 chat lines\n1:-------------------\n");
    BotLibVar_Assign("bot_testichat", "0");

    // Messages are held in reverse file order; a used one waits 20 seconds,
    // and with none free the one free soonest is said again.
    Randoms({ 0.0f });
    // A draw of 0.0 takes the first free message as held, which is the last in the file. It is
    // stored as "hey there~friend"; the tilde is dropped from the finished text.
    BotChatPickInitial(h, "greeting", 0, "Ann", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Pending(h), "hey therefriend");
    Randoms({ 0.0f });
    // The first message is waiting now, so the same draw of 0.0 lands on the other one.
    BotChatPickInitial(h, "greeting", 0, "Ann", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Pending(h), "hello Ann");
    // Both messages are waiting, and the test has not moved the clock between the picks, so
    // neither comes free before the other and the first held is expected again.
    BotChatPickInitial(h, "greeting", 0, nullptr, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Pending(h), "hey therefriend");

    // Random strings expand, also through each other; variables take synonyms.
    Randoms({ 0.0f, 0.0f, 0.9f });
    BotChatPickInitial(h, "random", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Pending(h), "hello pal");
    BotChatPickInitial(h, "deep", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Pending(h), "bottom!");
    // The string's expansion leads back to itself, so only the expansion limit ends the work. The
    // text as it stands then, with its code still in it, is printed.
    BotChatPickInitial(h, "loop", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Printed(), "2:too many expansions in chat message\n2:\x01rloop\x01\n");
    // The result is dropped on purpose: this clears what the loop left behind, so the length of 0
    // below shows that neither a type without messages nor an unknown type leaves a message.
    Pending(h);
    BotChatPickInitial(h, "empty", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    BotChatPickInitial(h, "absent", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(BotChatMessageLength(h), 0);

    // Without a set nothing is picked.
    int other = BotChatStateAlloc();
    BotChatPickInitial(other, "greeting", 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(BotChatMessageLength(other), 0);
    EXPECT_EQ(BotChatCountInitial(other, "greeting"), 0);
}

TEST_F(Chat, InitialChatFileErrors)
{
    int h = BotChatStateAlloc();
    // A failed load prints twice: first the loader gives the cause, then the state's load names
    // the chat and the file. An unreadable file and a missing chat differ in the first line only.
    EXPECT_EQ(BotChatFileLoad(h, "none.c", "x"), BOTLIB_CHAT_FAILED);
    EXPECT_EQ(Printed(), "3:counldn't load none.c\n4:couldn't load chat x from none.c\n");
    EXPECT_EQ(BotChatFileLoad(h, "ichat.c", "nobody"), BOTLIB_CHAT_FAILED);
    EXPECT_EQ(Printed(),
              "3:couldn't find chat nobody in ichat.c\n4:couldn't load chat nobody from ichat.c\n");
    // Texts that break off or go wrong at different depths. In "expected ,, found }" the first
    // comma is the token wanted after a string and the second belongs to the message. The set "b"
    // is not the one asked for, yet its missing brace is still noticed.
    struct {
        const char *text, *message;
    } cases[] = {
        { "talk \"a\" { }", "unknown definition talk\n" },
        { "chat \"a\" { kind \"x\" { } }", "expected type found kind\n" },
        { "chat \"a\" { type \"x\" { \"hi\" } }", "expected ,, found }" },
        { "chat \"b\" { type \"x\" { \"hi\"; }", "couldn't read expected token" },
        { "chat \"a\" { type \"x\" { \"hi\"; }", "couldn't read expected token" },
    };
    for (auto c : cases) {
        g_files["bad.c"] = c.text;
        EXPECT_EQ(BotChatFileLoad(h, "bad.c", "a"), BOTLIB_CHAT_FAILED) << c.text;
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, "file bad.c, line ")) << out;
        EXPECT_TRUE(Contains(out, c.message)) << out;
        EXPECT_TRUE(Contains(out, "4:couldn't load chat a from bad.c\n")) << out;
    }
    // The file and the chat are good here, as the tests above and below load them, so only the
    // handle, which was never allocated, can make this fail.
    EXPECT_EQ(BotChatFileLoad(99, "ichat.c", "tester"), BOTLIB_CHAT_FAILED);
}

TEST_F(Chat, ChatSetsAreSharedUntilTheCacheIsFull)
{
    // 65 sets, c0 to c64: one more than the cache holds.
    std::string file;
    for (int i = 0; i < 65; i++)
        file += "chat \"c" + std::to_string(i) + "\" { type \"t\" { \"line\"; } }\n";
    g_files["many.c"] = file;
    int a = BotChatStateAlloc(), b = BotChatStateAlloc();
    ASSERT_EQ(BotChatFileLoad(a, "many.c", "c0"), BOTLIB_OK);
    ASSERT_EQ(BotChatFileLoad(b, "many.c", "c0"), BOTLIB_OK);
    // Equal pointers show that the second load took the set already in the cache and did not build
    // another.
    EXPECT_EQ(BotChat_State(a)->chat, BotChat_State(b)->chat);
    // Freeing one state keeps the shared set for the other.
    BotChatStateFree(a);
    EXPECT_EQ(BotChatCountInitial(b, "t"), 1);
    // With c0 this makes 64 sets. One state goes through them all, and each set it leaves stays in
    // the cache, which is why c64 finds the table full.
    for (int i = 1; i < 64; i++)
        ASSERT_EQ(BotChatFileLoad(b, "many.c", ("c" + std::to_string(i)).c_str()), BOTLIB_OK);
    Printed();
    EXPECT_EQ(BotChatFileLoad(b, "many.c", "c64"), BOTLIB_CHAT_FAILED);
    EXPECT_EQ(Printed(), "4:ichatdata table full; couldn't load chat c64 from many.c\n");
    // A full table still serves the sets it holds. Nothing is printed, where reading the set from
    // its file would report it as loaded.
    EXPECT_EQ(BotChatFileLoad(b, "many.c", "c5"), BOTLIB_OK);
    EXPECT_EQ(Printed(), "");

    // Reloading characters loads a private set each time and frees it after.
    BotLibVar_Assign("bot_reloadcharacters", "1");
    // The zone's block count tells shared sets from private ones. It is taken while the state
    // still uses the cached c5.
    size_t blocks = g_zone.size();
    // The set refused above loads now, since a private set needs no place in the table. It adds
    // one block.
    ASSERT_EQ(BotChatFileLoad(b, "many.c", "c64"), BOTLIB_OK);
    EXPECT_EQ(g_zone.size(), blocks + 1);
    // The count stays the same because the earlier private set is freed when the new one replaces
    // it.
    ASSERT_EQ(BotChatFileLoad(b, "many.c", "c64"), BOTLIB_OK);
    EXPECT_EQ(g_zone.size(), blocks + 1);
    // Two blocks go, the private set and the state's own, so the count falls from one above the
    // starting number to one below it. The cached sets stay.
    BotChatStateFree(b);
    EXPECT_EQ(g_zone.size(), blocks - 1);
}

TEST_F(Chat, ReplyRulesChoose)
{
    SetUpChat();
    int h = BotChatStateAlloc();
    BotChatNameSet(h, "Bob");
    // A null reply means that no rule answers, except for "hello there", which the loop checks by
    // itself. For "a camper", 5.5 is stored as a best of 5, and since 5.2 is above 5 the later
    // rule wins.
    struct {
        const char *line;
        int gender;
        const char *reply;
    } cases[] = {
        { "HELLO bobby", 0, "hi Ann from Bob" }, // name is a substring, "hello" a word
        { "hello there", 0, nullptr },           // name key fails, the string key holds
        { "zzz", 0, nullptr },                   // only "&" keys never answer
        { "a camper", 0, "second" },             // 5.5 then 5.2: best holds the integer 5
        { "gender test", 1, "female" },
        { "gender test", 2, "not female" },
        { "where is the flag", 0, "look for Ann" }, // variables are the caller's
        { "nothing", 0, nullptr },
    };
    for (auto c : cases) {
        BotChatGenderSet(h, c.gender);
        Randoms({});
        // "Ann" and "Bob" are variables 0 and 1. In "where is the flag" the key's own variable 0
        // would be "the flag", but the caller's "Ann" takes its place in the reply.
        int got = BotChatPickReply(h, c.line, 0, 0, "Ann", "Bob", 0, 0, 0, 0, 0, 0);
        std::string out = Pending(h);
        // Unmarked keys are alternatives: "hello" is in the line, so the rule answers although the
        // name Bob is not. The null in this row of the table is not used.
        if (!strcmp(c.line, "hello there")) {
            EXPECT_EQ(got, 1);
            EXPECT_EQ(out, "hi Ann from Bob");
            continue;
        }
        EXPECT_EQ(got, c.reply ? 1 : 0) << c.line;
        EXPECT_EQ(out, c.reply ? c.reply : "") << c.line;
    }
    // The name list key: the bot's name inside the listed names.
    BotChatNameSet(h, "ALPHA");
    EXPECT_EQ(BotChatPickReply(h, "xyz", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Pending(h), "one of us");
    // A used reply is no longer counted, but may still be taken.
    BotChatNameSet(h, "Bob");
    EXPECT_EQ(BotChatPickReply(h, "hello bob", 0, 0, "A", "B", 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Pending(h), "hi A from B");
    EXPECT_EQ(Printed(), "");
    // The same line was answered just above, so the refusal comes from handle 0, which names no
    // state.
    EXPECT_EQ(BotChatPickReply(0, "hello bob", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST_F(Chat, ReplyTestModeBuildsEveryMessage)
{
    // The file must be replaced before SetUpChat, which loads the reply rules from it.
    g_files["rchat.c"] = "[\"go\"] = 1 { \"one\"; \"t~wo\"; }";
    SetUpChat();
    BotLibVar_Assign("bot_testrchat", "1");
    int h = BotChatStateAlloc();
    EXPECT_EQ(BotChatPickReply(h, "go", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    // Every message of the rule is built and printed, last in the file first, with the tilde taken
    // out. The one built last, "one", is left as the pending message.
    EXPECT_EQ(Printed(), "1:two\n1:one\n");
    EXPECT_EQ(Pending(h), "one");
}

TEST_F(Chat, ReplyFileErrors)
{
    struct {
        const char *text, *message;
    } cases[] = {
        { "(\"a\") = 1 { }", "expected [, found (" },
        { "[\"a\"] 1 { }", "expected =, found 1" },
        { "[\"a\"] = x { }", "expected a number, found x" },
        { "[bogus] = 1 { }", "unknown key bogus" },
        { "[(\"a\", 9)] = 1 { }", "can't have more than 8 match variables\n" },
        { "[<\"a\", x>] = 1 { }", "expected a string, found x" },
        { "[<\"a\" ]] = 1 { }", "expected >, found ]" },
        { "[\"a\"] = 1 { \"x\"", "couldn't find expected ," },
    };
    for (auto c : cases) {
        EXPECT_EQ(LoadText(BotReplyChatsLoad, c.text), nullptr) << c.text;
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, "file t.c, line 1: ")) << out;
        EXPECT_TRUE(Contains(out, c.message)) << out;
    }
    // An empty file is no syntax error: it counts as loaded, but without rules the result is still
    // null.
    EXPECT_EQ(LoadText(BotReplyChatsLoad, ""), nullptr);
    EXPECT_EQ(Printed(), "1:loaded t.c\n1:no rchats\n");
}

TEST_F(Chat, ConstructChat)
{
    SetUpChat();
    // Eight slots, of which the null ones insert nothing. "hi u" comes out as "hello you" because
    // synonyms are replaced in variables, whether or not the message is a reply.
    const char *vars[8] = { "Ann", "hi u", nullptr, nullptr, nullptr, nullptr, nullptr, "seven" };
    char out[BOT_MESSAGE_TEXT_BYTES];
    // A code runs from one \x01 to the next, or to the end of the text. A v without a number means
    // variable 0. A bad number or an unknown random name ends the message and keeps what was built
    // before it, while an unknown letter loses only its \x01 and reading goes on.
    struct {
        std::string templ;
        int reply;
        const char *result;
        int inserted;
        const char *message;
    } cases[] = {
        { "a\x01v0\x01 b\x01v2\x01 c\x01v7\x01", 0, "aAnn b cseven", 0, nullptr },
        { "\x01v\x01!", 0, "Ann!", 0, nullptr },
        { "say \x01v1\x01", 0, "say hello you", 0, nullptr },
        { "say \x01v1\x01", 1, "say hello you", 0, nullptr },
        { "x\x01rfriend\x01", 0, "xbuddy", 1, nullptr },
        { "x\x01v8\x01y", 0, "x", 0, "3:BotConstructChat: message x\x01v8\x01y variable 8 out of range\n" },
        { "x\x01rnone\x01y", 0, "x", 0, "3:BotConstructChat: unknown random string none\n" },
        { "a\x01qb", 0, "aqb", 0, "4:BotConstructChat: message \"a\x01qb\" invalid escape char\n" },
        { "a\x01", 0, "a", 0, "4:BotConstructChat: message \"a\x01\" invalid escape char\n" },
        { "\x01rfriend", 0, "buddy", 1, nullptr },
    };
    for (auto &c : cases) {
        Randoms({});
        // The result is 1 only where a random string went in, as its text may hold further codes
        // to expand.
        EXPECT_EQ(BotConstructChat(out, c.templ.c_str(), 0, vars, 1, c.reply), c.inserted)
            << Escaped(c.templ);
        EXPECT_EQ(Escaped(out), c.result) << Escaped(c.templ);
        EXPECT_EQ(Printed(), c.message ? c.message : "") << Escaped(c.templ);
    }
    // Over-long results stop at 150 characters with a message.
    std::string templ(160, 'x');
    // Plain text is copied up to the limit: of 160 characters, 150 are kept.
    EXPECT_EQ(BotConstructChat(out, templ.c_str(), 0, vars, 0, 0), 0);
    EXPECT_EQ(strlen(out), 150u);
    EXPECT_TRUE(Contains(Printed(), "too long\n"));
    const char *big[8] = { nullptr };
    std::string longVar(100, 'v');
    big[0] = longVar.c_str();
    templ = std::string(60, 'x') + "\x01v0\x01";
    // A variable goes in whole or not at all. 60 characters and 100 more would make 160, so only
    // the 60 before it remain.
    EXPECT_EQ(BotConstructChat(out, templ.c_str(), 0, big, 0, 0), 0);
    EXPECT_EQ(std::string(out), std::string(60, 'x'));
    EXPECT_TRUE(Contains(Printed(), "3:BotConstructChat: message " + templ + " too long\n"));
}

TEST_F(Chat, IntegrityCheckListsMissingRandomNames)
{
    SetUpChat();
    // Of the random names only "friend" is known. "ghost" is missing twice but listed once,
    // variables are not looked at, and the newest find comes first.
    botMissingName_t *list = BotCheckChatMessageIntegrety(
        "\x01rfriend\x01 \x01rghost\x01 \x01v3\x01 \x01rghost\x01 \x01rshade\x01", nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "shade");
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->name, "ghost");
    EXPECT_EQ(list->next->next, nullptr);
    // The list belongs to the caller, who has to free it.
    BotFreeMissingNames(list);
    // A bad escape is reported in print and not in the list, so a null result does not mean that
    // the message is well formed.
    EXPECT_EQ(BotCheckChatMessageIntegrety("bad\x01x", nullptr), nullptr);
    EXPECT_EQ(Printed(), "4:BotCheckChatMessageIntegrety: message \"bad\x01x\" invalid escape char\n");
}

} // namespace

namespace {

// Every cut of every chat file either loads or ends in a message.
TEST_F(Chat, TruncatedFilesNeverCrash)
{
    // The loaders return different pointer types. Lambdas without captures convert to one plain
    // function type and reduce each result to loaded or not.
    struct {
        const char *file;
        int (*load)(void);
    } loaders[] = {
        { "syn.c", []() -> int { return BotSynonymsLoad("cut.c") != nullptr; } },
        { "rnd.c", []() -> int { return BotRandomStringsLoad("cut.c") != nullptr; } },
        { "match.c", []() -> int { return BotMatchTemplatesLoad("cut.c") != nullptr; } },
        { "rchat.c", []() -> int { return BotReplyChatsLoad("cut.c") != nullptr; } },
        { "ichat.c", []() -> int { return BotInitialChatsLoad("cut.c", "tester") != nullptr; } },
    };
    for (auto &l : loaders) {
        std::string full = ReadFixture(l.file);
        // The end is included, so the cuts run from an empty file to the whole one.
        for (size_t n = 0; n <= full.size(); n++) {
            g_files["cut.c"] = full.substr(0, n);
            int ok = l.load();
            // The output is taken in every round; otherwise text from an earlier cut could hide a
            // failure that printed nothing.
            std::string out = Printed();
            if (!ok) {
                EXPECT_FALSE(out.empty()) << l.file << " cut at " << n;
            }
        }
        // The loop lets a load fail as long as it prints something, so the whole file is loaded
        // once more and this time has to succeed.
        g_files["cut.c"] = full;
        EXPECT_TRUE(l.load()) << l.file;
        Printed();
    }
}

} // namespace

TEST_F(Chat, AnInitialChatSetIsDumpedToTheLog)
{
    // Loaded directly and not through a state, so the test owns the set and frees it at the end.
    botChat_t *chat = BotInitialChatsLoad("ichat.c", "tester");
    ASSERT_NE(chat, nullptr);
    // Escaped writes the byte \x01 as <1>, which is how the variable in "hello <1>v0<1>" appears
    // below.
    std::string log = Escaped(Logged([chat] { BotDumpInitialChat(chat); }));
    // Types and messages are held last first.
    EXPECT_EQ(log.find("{\n type \"empty\"\n {\n  numchatmessages = 0\n }\n type \"random\"\n"), 0u) << log;
    std::string last = " type \"greeting\"\n {\n  numchatmessages = 2\n"
                       "  \"hey there~friend\"\n  \"hello <1>v0<1>\"\n }\n}\n";
    // Stops the test if the log is too short, because the unsigned subtraction below would wrap
    // round and substr would throw.
    ASSERT_GT(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
    EXPECT_EQ(log.find("not me"), std::string::npos) << log;
    BotMem_Free(chat);
}

TEST_F(Chat, ResettingTheReplyChatsMakesEveryMessageAvailable)
{
    SetUpChat();
    int h = BotChatStateAlloc();
    BotChatNameSet(h, "Bob");
    // With the clock at 0 a used message is held until 20, so a time above 0 marks exactly the
    // used ones.
    botlibglobals.time = 0;
    // Picking a reply keeps its message from the count for 20 seconds.
    ASSERT_EQ(BotChatPickReply(h, "a camper", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    int used = 0, rules = 0;
    for (botReplyChat_t *rule = botchat.replyChats; rule; rule = rule->next, rules++) {
        for (botChatMessage_t *m = rule->first; m; m = m->next)
            used += m->time > 0;
    }
    // Only the message picked was marked, not the others of its rule or of other rules.
    EXPECT_EQ(used, 1);
    BotResetReplyChats();
    int messages = 0;
    for (botReplyChat_t *rule = botchat.replyChats; rule; rule = rule->next) {
        for (botChatMessage_t *m = rule->first; m; m = m->next, messages++)
            EXPECT_EQ(m->time, 0);
    }
    // At least as many messages as rules. One used message was found before, so there is at least
    // one rule and the check on the times cannot have passed over an empty list.
    EXPECT_GT(messages, rules - 1);
}

TEST_F(Chat, ReplyRulesAreDumpedToTheLogAndTheirKeysPrinted)
{
    SetUpChat();
    std::string log = Logged([] { BotDumpReplyChat(); });
    // A position of 0 means that the log begins with this heading.
    EXPECT_EQ(log.find("BotDumpReplyChat:\n"), 0u) << log;
    // Keys are held last first; the priority is rounded.
    EXPECT_NE(log.find("[\"hello\", name] = 3\n{\n\t\"hi \x01v0\x01 from \x01v1\x01\";\n}\n"), std::string::npos)
        << Escaped(log);
    // This is the rule of priority 5.5, shown as 6.
    EXPECT_NE(log.find("[\"camper\"] = 6\n{\n\t\"first\";\n}\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[&\"zzz\"] = 90\n{\n\t\"never\";\n}\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[(\"where is \", 0)] = 2\n"), std::string::npos) << log;
    // A name-list key shows only its prefix.
    EXPECT_NE(log.find("[] = 1\n{\n\t\"one of us\";\n}\n"), std::string::npos) << log;
    const botReplyChat_t *rule = botchat.replyChats;
    // The rule is found by its priority, and 3 is exact in floating point, so the comparison is
    // reliable. The null check ends the walk if no rule has it.
    while (rule && rule->priority != 3)
        rule = rule->next;
    ASSERT_NE(rule, nullptr);
    // Prints the head of the rule up to the opening brace, without its messages.
    BotPrintReplyChatKeys(rule);
    EXPECT_EQ(Printed(), "1:[\"hello\", name] = 3\n1:{\n");
}
