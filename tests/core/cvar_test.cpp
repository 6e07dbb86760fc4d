// Console variables: the setter's flag rules, adoption of user-created
// variables, the variable commands, mirrors, restart and listing.
#include "fixtures/console_fixture.h"

#include <cstring>
#include <string>

class Cvar : public ConsoleTest {};

TEST_F(Cvar, SetterFlagRulesWithAndWithoutForce)
{
    // Each row tries to change "old" to "new". The rows with two flags fix the order of the
    // checks: read-only is reported before write-protected, and a latch before cheat protection.
    // Force passes all four. Creation leaves changeCount at 1; an accepted value and a newly
    // latched one both raise it to 2, a refused one does not.
    struct Case {
        int flags;
        int cheats;
        int force;
        const char *message;
        const char *text;
        const char *latched; // null: none pending
        int changeCount;
    } cases[] = {
        { 0, 0, 0, "", "new", NULL, 2 },
        { CVF_READONLY, 0, 0, "v is read only.\n", "old", NULL, 1 },
        { CVF_READONLY | CVF_ARCHIVE, 0, 0, "v is read only.\n", "old", NULL, 1 },
        { CVF_INIT, 0, 0, "v is write protected.\n", "old", NULL, 1 },
        { CVF_READONLY | CVF_INIT, 0, 0, "v is read only.\n", "old", NULL, 1 },
        { CVF_LATCH, 0, 0, "v will be changed upon restarting.\n", "old", "new", 2 },
        { CVF_LATCH | CVF_CHEAT, 0, 0, "v will be changed upon restarting.\n", "old", "new", 2 },
        { CVF_CHEAT, 0, 0, "v is cheat protected.\n", "old", NULL, 1 },
        { CVF_CHEAT, 1, 0, "", "new", NULL, 2 },
        { CVF_READONLY, 0, 1, "", "new", NULL, 2 },
        { CVF_INIT, 0, 1, "", "new", NULL, 2 },
        { CVF_LATCH, 0, 1, "", "new", NULL, 2 },
        { CVF_CHEAT, 0, 1, "", "new", NULL, 2 },
        { CVF_ARCHIVE | CVF_USERINFO, 0, 0, "", "new", NULL, 2 },
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh name per case; the messages name it as "v" through the
        // case-insensitive lookup of the name typed.
        std::string name = "v" + std::string(n++, 'x');
        // Set anew for every row, since a value left by the row before would decide whether a
        // cheat variable is refused.
        Cvar_Assign("sv_cheats", c.cheats ? "1" : "0");
        consoleVar_t *var = Cvar_Get(name.c_str(), "old", c.flags);
        // Registration raises the changed flags too, so they are cleared after Cvar_Get to leave
        // only what the setter adds.
        cvar_changedFlags = 0;
        Printed();
        Cvar_Set2(name.c_str(), "new", c.force);
        std::string expected = c.message;
        if (!expected.empty()) {
            // Only the leading "v" is replaced: the second row's variable is "vx", so its message
            // becomes "vx is read only."
            expected.replace(0, 1, name);
        }
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " force " + std::to_string(c.force));
        EXPECT_EQ(Printed(), expected);
        EXPECT_STREQ(var->text, c.text);
        if (c.latched) {
            EXPECT_STREQ(var->latchedText, c.latched);
        } else {
            EXPECT_EQ(var->latchedText, nullptr);
        }
        EXPECT_EQ(var->changeCount, c.changeCount);
        // The flags reach the changed-flags word even when refused.
        EXPECT_EQ(cvar_changedFlags, c.flags);
    }
}

TEST_F(Cvar, LatchedValuesWaitForTheNextFetch)
{
    consoleVar_t *var = Cvar_Get("lat", "1", CVF_LATCH);
    // Creation marks the variable as changed, so the mark is cleared to see whether latching sets
    // it.
    var->changed = 0;
    cvar_changedFlags = 0;
    Printed();
    Cvar_AssignChecked("lat", "1"); // the current value: nothing at all
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(var->changeCount, 1);
    EXPECT_EQ(cvar_changedFlags, 0);

    Cvar_AssignChecked("lat", "2");
    Cvar_AssignChecked("lat", "2");
    // Two assignments of "2" give one message, because a value equal to the pending one is
    // ignored. "3" differs, so it replaces "2" and is announced again. That makes two counted
    // changes on top of the creation, hence changeCount 3, while the text stays "1" throughout.
    EXPECT_EQ(Printed(), "lat will be changed upon restarting.\n");
    Cvar_AssignChecked("lat", "3");
    EXPECT_EQ(Printed(), "lat will be changed upon restarting.\n");
    EXPECT_EQ(var->changeCount, 3);
    EXPECT_EQ(var->changed, 1);
    EXPECT_STREQ(var->text, "1");

    Cmd_ExecuteLine("lat");
    EXPECT_EQ(Printed(), "\"lat\" is:\"1^7\" default:\"1^7\"\nlatched: \"3\"\n");

    // The fetch returns the same record and moves the pending "3" into it. The "1" passed here is
    // only a default and does not override the latch, and the numeric value follows the text.
    EXPECT_EQ(Cvar_Get("lat", "1", 0), var);
    EXPECT_STREQ(var->text, "3");
    EXPECT_EQ(var->latchedText, nullptr);
    EXPECT_EQ(var->intValue, 3);
}

// A latched variable's default waits for its latch: the owner's next fetch
// takes it, until then the value it sized things from stays.
TEST_F(Cvar, RestartLatchesTheDefaultOfLatchedVariables)
{
    // The restart compares the current value with the default "d". Where they differ, "d" becomes
    // pending, even in place of another pending value. Where they agree, a pending "y" is simply
    // dropped and nothing is printed.
    struct Case {
        const char *name;
        const char *text;    // assigned with force first
        const char *pending; // then latched; null: nothing pending
        const char *message; // printed by the restart
        const char *latched; // pending after it; null: none
    } cases[] = {
        { "lchanged", "x", NULL, "lchanged will be changed upon restarting.\n", "d" },
        { "lpending", "x", "y", "lpending will be changed upon restarting.\n", "d" },
        { "ldefault", "d", "y", "", NULL },
        { "lquiet", "d", NULL, "", NULL },
    };
    for (const Case &c : cases) {
        Cvar_Get(c.name, "d", CVF_LATCH | CVF_ARCHIVE);
        // Cvar_Assign forces the value past the latch, so it takes effect at once.
        // Cvar_AssignChecked respects the latch and leaves its value pending.
        Cvar_Assign(c.name, c.text);
        if (c.pending) {
            Cvar_AssignChecked(c.name, c.pending);
        }
    }
    Printed();
    // Cleared after the setup, so that an archive bit found later can come only from the restart.
    cvar_changedFlags = 0;
    RunText("cvar_restart");
    std::string printed = Printed();
    EXPECT_NE(cvar_changedFlags & CVF_ARCHIVE, 0) << "the saved values changed";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        consoleVar_t *var = Cvar_Find(c.name);
        ASSERT_NE(var, nullptr);
        EXPECT_STREQ(var->text, c.text);
        if (c.latched) {
            EXPECT_STREQ(var->latchedText, c.latched);
        } else {
            EXPECT_EQ(var->latchedText, nullptr);
        }
        if (c.message[0]) {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        } else {
            // A silent row must not be named anywhere in the output, so the whole text is searched
            // for its name.
            EXPECT_EQ(printed.find(c.name), std::string::npos) << printed;
        }
        // The next fetch takes the default.
        Cvar_Get(c.name, "d", 0);
        // The two silent rows already hold "d"; the others take it from their latch. As a number
        // "d" reads as 0.
        EXPECT_STREQ(var->text, "d");
        EXPECT_EQ(var->intValue, 0);
    }
}

TEST_F(Cvar, RegistrationAdoptsUserCreatedVariables)
{
    // A variable made by "set" carries the user-created mark, and its first value serves as its
    // default until an owner registers it.
    RunText("set ucv hello");
    consoleVar_t *var = Cvar_Find("UCV");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->flags, CVF_USERCREATED);
    EXPECT_STREQ(var->defaultText, "hello");

    cvar_changedFlags = 0;
    // Adoption keeps the record and the user's value but takes the owner's default and flags. The
    // user-created mark goes, and the owner's flags are raised as changed.
    EXPECT_EQ(Cvar_Get("ucv", "def", CVF_ARCHIVE), var);
    EXPECT_STREQ(var->text, "hello");
    EXPECT_STREQ(var->defaultText, "def");
    EXPECT_EQ(var->flags, CVF_ARCHIVE);
    EXPECT_EQ(cvar_changedFlags, CVF_ARCHIVE);

    // A forced assignment creates a variable of the engine's own.
    Cvar_Assign("forced", "1");
    EXPECT_EQ(Cvar_Find("forced")->flags, 0);
    EXPECT_STREQ(Cvar_Find("forced")->defaultText, "1");

    // A second registration with another default keeps the first.
    Cvar_Get("developer", "1", CVF_TEMP);
    Printed();
    Cvar_Get("ucv", "other", 0);
    EXPECT_EQ(Printed(), "Warning: cvar \"ucv\" given initial values: \"def\" and \"other\"\n");
    EXPECT_STREQ(var->defaultText, "def");
    Cvar_Get("empty", "", 0);
    Cvar_Get("empty", "filled", 0);
    // An empty default gives way to a later one, but the current text is left as it was.
    EXPECT_STREQ(Cvar_Find("empty")->defaultText, "filled");
    EXPECT_STREQ(Cvar_Find("empty")->text, "");
}

// An owner with an empty default (a password, a master's address, a
// module's variable) adopts what a user set first all the same: it holds
// the record, so a restart keeps it, and the user's value stays its default.
TEST_F(Cvar, RegistrationWithAnEmptyDefaultAdoptsAndTheRestartKeepsIt)
{
    RunText("set pass pw");
    RunText("set modvar 3");
    RunText("set loose 1");
    consoleVar_t *pass = Cvar_Get("pass", "", CVF_TEMP);
    moduleCvar_t mirror;
    Cvar_RegisterMirror(&mirror, "modvar", "", 0);
    // The flags equal CVF_TEMP exactly, so the user-created mark is gone although the default was
    // empty. The restart removes the variables that still carry that mark, which is why "loose",
    // without an owner, disappears.
    EXPECT_EQ(pass->flags, CVF_TEMP);
    EXPECT_EQ(Cvar_Find("modvar")->flags & CVF_USERCREATED, 0);

    RunText("cvar_restart");
    // The same pointer must come back, because an owner goes on using the record it was given at
    // registration.
    EXPECT_EQ(Cvar_Find("pass"), pass);
    EXPECT_STREQ(pass->text, "pw");
    EXPECT_STREQ(pass->defaultText, "pw");
    EXPECT_STREQ(Cvar_StringValue("modvar"), "3");
    EXPECT_EQ(Cvar_Find("loose"), nullptr);
    // The mirror finds its variable by handle, so picking up a value set after the restart shows
    // that the handle still leads to the live record.
    RunText("set modvar 4");
    Cvar_Update(&mirror);
    EXPECT_STREQ(mirror.text, "4");
}

TEST_F(Cvar, BadNamesAndNullParameters)
{
    Printed();
    // A name with a forbidden character is not refused outright: the variable is registered as
    // BADNAME, and the caller still gets a usable record.
    consoleVar_t *var = Cvar_Get("bad;name", "1", 0);
    EXPECT_EQ(Printed(), "invalid cvar name string: bad;name\n");
    EXPECT_STREQ(var->name, "BADNAME");
    EXPECT_EQ(Cvar_Find("bad;name"), nullptr);
    // Setting null on an unknown name must not create it.
    EXPECT_EQ(Cvar_Set2("unknown", NULL, 0), nullptr);
    EXPECT_EQ(Cvar_Find("unknown"), nullptr);
    // Reading an unknown variable gives 0, 0.0 or an empty string. The copying form empties the
    // caller's buffer instead of leaving "xyz" in it.
    EXPECT_EQ(Cvar_IntValue("unknown"), 0);
    EXPECT_EQ(Cvar_FloatValue("unknown"), 0.0f);
    EXPECT_STREQ(Cvar_StringValue("unknown"), "");
    char copy[4] = "xyz";
    Cvar_CopyStringValue("unknown", copy, sizeof(copy));
    EXPECT_STREQ(copy, "");
    // The error ends the process, so the check runs in a child process and looks at its exit code
    // and message.
    EXPECT_EXIT(Cvar_Get(NULL, "1", 0), ::testing::ExitedWithCode(1), "Cvar_Get: NULL parameter");
}

TEST_F(Cvar, SetCommandsJoinAndFlag)
{
    Printed();
    RunText("set onlyname");
    EXPECT_EQ(Printed(), "usage: set <variable> <value>\n");
    RunText("set joined a  b   c");
    EXPECT_STREQ(Cvar_StringValue("joined"), "a b c");

    // The running total (length + 1 per argument) stops the join at 254.
    std::string a250(250, 'a');
    // The 250 characters count 251. "bb" would add 3 and reach 254, so it is left out, though the
    // space before it has already been written. "b" adds only 2, and 253 still fits.
    RunText(("set edge " + a250 + " bb").c_str());
    EXPECT_EQ(std::string(Cvar_StringValue("edge")), a250 + " ");
    RunText(("set edge2 " + a250 + " b").c_str());
    EXPECT_EQ(std::string(Cvar_StringValue("edge2")), a250 + " b");

    // Unlike "set", these forms take exactly one value and answer a second word with their usage
    // line. The flag is added to the user-created mark and does not replace it.
    struct {
        const char *command;
        int flag;
    } forms[] = { { "setu", CVF_USERINFO }, { "sets", CVF_SERVERINFO }, { "seta", CVF_ARCHIVE } };
    for (auto &f : forms) {
        std::string name = std::string("v_") + f.command;
        RunText((std::string(f.command) + " " + name + " 5").c_str());
        EXPECT_EQ(Cvar_Find(name.c_str())->flags, CVF_USERCREATED | f.flag);
        EXPECT_EQ(Cvar_IntValue(name.c_str()), 5);
        RunText((std::string(f.command) + " " + name + " 5 6").c_str());
        EXPECT_EQ(Printed(), std::string("usage: ") + f.command + " <variable> <value>\n");
    }
    // The flag is added even when the set is refused.
    Cvar_Get("locked", "1", CVF_READONLY);
    RunText("seta locked 2");
    EXPECT_EQ(Printed(), "locked is read only.\n");
    EXPECT_EQ(Cvar_Find("locked")->flags, CVF_READONLY | CVF_ARCHIVE);

    // Typing a name with one further word sets it to that word only.
    RunText("joined one two");
    EXPECT_STREQ(Cvar_StringValue("joined"), "one");
    RunText("joined \"one two\"");
    EXPECT_STREQ(Cvar_StringValue("joined"), "one two");
    RunText("JOINED");
    // The output uses the stored spelling, not the typed one, and the default is still the first
    // value "set" gave it, which is also what "reset" returns to below.
    EXPECT_EQ(Printed(), "\"joined\" is:\"one two^7\" default:\"a b c^7\"\n");

    RunText("reset joined");
    EXPECT_STREQ(Cvar_StringValue("joined"), "a b c");
    RunText("reset");
    EXPECT_EQ(Printed(), "usage: reset <variable>\n");
}

TEST_F(Cvar, ToggleAndNumbers)
{
    // The value is cut to a whole number before the test for zero, so "0.5", "-0.5" and "x" all
    // count as 0 and turn into "1", while "2" and "-1" turn into "0".
    struct {
        const char *before, *after;
    } toggles[] = {
        { "0.5", "1" }, { "2", "0" }, { "0", "1" }, { "-0.5", "1" }, { "-1", "0" }, { "x", "1" }
    };
    for (auto &t : toggles) {
        Cvar_Assign("tog", t.before);
        RunText("toggle tog");
        EXPECT_STREQ(Cvar_StringValue("tog"), t.after) << t.before;
    }
    Printed();
    RunText("toggle");
    EXPECT_EQ(Printed(), "usage: toggle <variable>\n");

    // Whole numbers are written without decimals, others with six. 1e10 is whole but too large for
    // a 32-bit int, so it takes the form with decimals.
    struct {
        float value;
        const char *text;
    } numbers[] = {
        { 3.0f, "3" }, { 2.5f, "2.500000" }, { -7.0f, "-7" }, { 0.0f, "0" }, { 1e10f, "10000000000.000000" }
    };
    for (auto &n : numbers) {
        Cvar_AssignNumber("num", n.value);
        EXPECT_STREQ(Cvar_StringValue("num"), n.text);
    }
    Cvar_Assign("num", "  12.75xyz");
    // Leading blanks are skipped and reading stops at the first character that cannot belong to
    // the number. The integer drops the fraction.
    EXPECT_FLOAT_EQ(Cvar_FloatValue("num"), 12.75f);
    EXPECT_EQ(Cvar_IntValue("num"), 12);
}

TEST_F(Cvar, MirrorsCopyUpTo255Characters)
{
    moduleCvar_t mirror;
    // Filling the mirror with a nonzero pattern makes sure the checked fields were written by the
    // registration and did not merely start out as zero.
    memset(&mirror, 0x55, sizeof(mirror));
    Cvar_RegisterMirror(&mirror, "mv", "12", 0);
    EXPECT_GE(mirror.handle, 0);
    EXPECT_LT(mirror.handle, MAX_CVARS);
    EXPECT_EQ(mirror.changeCount, 1);
    EXPECT_STREQ(mirror.text, "12");
    EXPECT_EQ(mirror.intValue, 12);
    // Without a mirror to fill, the variable is still registered.
    Cvar_RegisterMirror(NULL, "mv2", "1", 0);
    EXPECT_NE(Cvar_Find("mv2"), nullptr);

    // 255 characters are the longest text a mirror takes. One more raises an error instead of
    // being cut, so a module does not work with a shortened value unawares.
    std::string s255(255, 'q');
    Cvar_Assign("mv", s255.c_str());
    Cvar_Update(&mirror);
    EXPECT_EQ(std::string(mirror.text), s255);
    EXPECT_EQ(mirror.changeCount, 2);

    std::string s256(256, 'r');
    Cvar_Assign("mv", s256.c_str());
    EXPECT_TRUE(RaisesDrop([&] { Cvar_Update(&mirror); }));
    EXPECT_NE(strstr(com_errorText, "exceeds MAX_CVAR_VALUE_STRING"), nullptr);
}

// At most three errors per test: a fast run of errors turns fatal.
TEST_F(Cvar, MirrorHandlesOutOfRangeAreDropErrors)
{
    // The newest variable holds the highest handle in use, so handle + 1 is the first that belongs
    // to no variable. Registering anything after it in this test would make that handle valid.
    moduleCvar_t mirror;
    Cvar_RegisterMirror(&mirror, "newest", "1", 0);
    for (int handle : { mirror.handle + 1, -1, -100000 }) {
        // Each try spoils a copy, so the good handle stays available for the next one.
        moduleCvar_t bad = mirror;
        bad.handle = handle;
        EXPECT_TRUE(RaisesDrop([&] { Cvar_Update(&bad); })) << handle;
        EXPECT_STREQ(com_errorText, "Cvar_Update: handle out of range");
    }
}

TEST_F(Cvar, RestartDropsUserCreatedAndRevertsTheRest)
{
    // Forced assignments put "x" even into the read-only and write-protected variables. After the
    // restart only "plain" is back at "d", because the flags on "ro", "in" and "nr" each exempt
    // their variable, and "uc" is gone altogether.
    RunText("set uc 1");
    Cvar_Get("plain", "d", 0);
    Cvar_Assign("plain", "x");
    Cvar_Get("ro", "d", CVF_READONLY);
    Cvar_Assign("ro", "x");
    Cvar_Get("in", "d", CVF_INIT);
    Cvar_Assign("in", "x");
    Cvar_Get("nr", "d", CVF_NORESTART);
    Cvar_Assign("nr", "x");
    Printed();
    RunText("cvarlist");
    std::string before = Printed();

    RunText("cvar_restart");
    EXPECT_EQ(Cvar_Find("uc"), nullptr);
    EXPECT_STREQ(Cvar_StringValue("plain"), "d");
    EXPECT_STREQ(Cvar_StringValue("ro"), "x");
    EXPECT_STREQ(Cvar_StringValue("in"), "x");
    EXPECT_STREQ(Cvar_StringValue("nr"), "x");

    // Walking the names must skip the emptied slot.
    Cvar_ForEachName([](const char *name) { EXPECT_STRNE(name, "uc"); });
    RunText("cvarlist");
    std::string after = Printed();
    EXPECT_EQ(after.find(" uc \""), std::string::npos);
    // One fewer variable listed; the slot stays counted.
    auto tail = [](const std::string &s) { return s.substr(s.rfind("\n\n")); };
    int totalBefore = atoi(tail(before).c_str() + 2);
    int totalAfter = atoi(tail(after).c_str() + 2);
    EXPECT_EQ(totalAfter, totalBefore - 1);
    // Everything from "total cvars" on includes the index count, and it must match before and
    // after: the removed variable's slot is not given back.
    EXPECT_EQ(before.substr(before.rfind("total cvars\n")), after.substr(after.rfind("total cvars\n")));

    // The name can be created again, in a new slot, and is found.
    RunText("set uc 2");
    EXPECT_STREQ(Cvar_StringValue("UC"), "2");
}

TEST_F(Cvar, CvarlistColumnsAndFilter)
{
    // Each listed flag has a fixed column in the order SURIALC, left blank when the flag is
    // missing. CVF_SYSTEMINFO and CVF_TEMP have no column, so lst_none shows none. The newest
    // variable comes first, and the filter ignores case.
    Cvar_Get("lst_all", "v",
             CVF_SERVERINFO | CVF_USERINFO | CVF_READONLY | CVF_INIT | CVF_ARCHIVE | CVF_LATCH | CVF_CHEAT);
    Cvar_Get("lst_sa", "x y", CVF_SERVERINFO | CVF_ARCHIVE);
    Cvar_Get("lst_none", "", CVF_SYSTEMINFO | CVF_TEMP);
    Printed();
    RunText("cvarlist LST_");
    std::string out = Printed();
    std::string lines = "        lst_none \"\"\n"
                        "S   A   lst_sa \"x y\"\n"
                        "SURIALC lst_all \"v\"\n";
    ASSERT_EQ(out.substr(0, lines.size()), lines);
    std::string rest = out.substr(lines.size());
    int total = 0, indexes = 0;
    ASSERT_EQ(sscanf(rest.c_str(), "\n%d total cvars\n%d cvar indexes\n", &total, &indexes), 2) << rest;
    // The total covers the whole table, not only the three lines the filter let through. It equals
    // the index count because nothing has been removed yet.
    EXPECT_GT(total, 3);
    EXPECT_EQ(total, indexes);
}

TEST_F(Cvar, ManyNamesAreFoundIgnoringCaseAndTheTableIsBounded)
{
    // More names than hash buckets: chains are shared.
    for (int i = 0; i < 600; i++) {
        Cvar_Get(("hashVar" + std::to_string(i)).c_str(), std::to_string(i).c_str(), 0);
    }
    for (int i = 0; i < 600; i++) {
        // Each variable holds its own number, so the value shows that the search picked the right
        // record and not another one in the same chain.
        consoleVar_t *var = Cvar_Find(("HASHVAR" + std::to_string(i)).c_str());
        ASSERT_NE(var, nullptr) << i;
        EXPECT_EQ(var->intValue, i);
    }
    // The engine's own registration ends the process when the table is full. The loop asks for
    // MAX_CVARS names on top of the 600 above, so it must overflow, and it does so in a child
    // process that leaves this table alone.
    EXPECT_EXIT(
        {
            for (int i = 0; i < MAX_CVARS; i++) {
                Cvar_Get(("fill" + std::to_string(i)).c_str(), "", 0);
            }
        },
        ::testing::ExitedWithCode(1), "MAX_CVARS");
}

// Fills the table with a script's variables ("set" lines run through the
// command buffer) until one is refused; the count of those taken.
static int FillWithScriptVariables(void)
{
    int taken = 0;
    // The bound of twice MAX_CVARS lines ends the loop even if no variable were refused.
    for (int chunk = 0; chunk * 100 < 2 * MAX_CVARS; chunk++) {
        std::string lines;
        for (int i = chunk * 100; i < (chunk + 1) * 100; i++)
            lines += "set scriptVar" + std::to_string(i) + " " + std::to_string(i) + "\n";
        RunText(lines.c_str());
        for (int i = chunk * 100; i < (chunk + 1) * 100; i++) {
            // Names are created in number order, so the first one missing has the number of those
            // taken, and the test can name it in the expected warning.
            if (!Cvar_Find(("scriptVar" + std::to_string(i)).c_str()))
                return taken;
            taken++;
        }
    }
    return taken;
}

// A table full of what scripts created: every way outside text or a module
// creates a variable is refused with a warning, what exists still takes
// their values, and the engine's own registrations and assignments (more
// than a client makes after its configuration) still fit.
TEST_F(Cvar, ScriptsLeaveTheEngineItsRegistrations)
{
    int taken = FillWithScriptVariables();
    // Scripts must get a fair share of the table but not all of it; the remainder is what the
    // engine's registrations further down rely on.
    EXPECT_GT(taken, MAX_CVARS / 3);
    EXPECT_LT(taken, MAX_CVARS);
    EXPECT_NE(Printed().find("WARNING: cvar scriptVar" + std::to_string(taken) +
                             " not created: the table is full\n"),
              std::string::npos);

    // Each way of creating a variable has its own name, so a failure shows which one got through.
    // The lambdas capture nothing and therefore convert to plain function pointers.
    struct {
        const char *name;
        void (*create)(void);
    } outside[] = {
        { "lateSet", [] { RunText("set lateSet 1\n"); } },
        { "lateSeta", [] { RunText("seta lateSeta 1\n"); } },
        { "lateSets", [] { RunText("sets lateSets 1\n"); } },
        { "lateSetu", [] { RunText("setu lateSetu 1\n"); } },
        { "lateToggle", [] { RunText("toggle lateToggle\n"); } },
        { "lateStartup",
          [] {
              char startLine[] = "+set lateStartup 1";
              Com_SplitCommandLine(startLine);
              Com_ApplyStartupSets(nullptr);
              Com_SplitCommandLine(NULL);
          } },
        { "lateModuleSet", [] { Cvar_AssignFromOutside("lateModuleSet", "1"); } },
        { "lateModuleNumber", [] { Cvar_AssignNumberFromOutside("lateModuleNumber", 2.0f); } },
        { "lateModuleCreate", [] { Cvar_RegisterFromOutside("lateModuleCreate", "1", CVF_ARCHIVE); } },
    };
    for (const auto &c : outside) {
        Printed();
        c.create();
        EXPECT_EQ(Cvar_Find(c.name), nullptr) << c.name;
        // Comparing the whole output also rules out a second warning for the same attempt.
        EXPECT_EQ(Printed(), std::string("WARNING: cvar ") + c.name + " not created: the table is full\n");
    }
    RunText("set scriptVar0 changed\n");
    EXPECT_STREQ(Cvar_StringValue("scriptVar0"), "changed");

    for (int i = 0; i < 400; i++)
        ASSERT_NE(Cvar_Get(("engineVar" + std::to_string(i)).c_str(), "1", 0), nullptr) << i;
    Cvar_Assign("engineAssigned", "2");
    EXPECT_EQ(Cvar_IntValue("engineAssigned"), 2);
    // Nothing was read from the capture since the last refusal, so this covers the change to
    // scriptVar0, the 400 registrations and the assignment: none of them may warn.
    EXPECT_EQ(Printed(), "");
}

TEST_F(Cvar, InfoStringsAndCheatReverts)
{
    Cvar_Get("name", "player", CVF_USERINFO | CVF_ARCHIVE);
    Cvar_Get("rate", "3000", CVF_USERINFO);
    Cvar_Get("hostname", "srv", CVF_SERVERINFO);
    // Variables are picked by flag and written as \name\value pairs, so hostname, which is only
    // server info, must be absent.
    std::string info = Cvar_BuildInfo(CVF_USERINFO);
    EXPECT_NE(info.find("\\name\\player"), std::string::npos) << info;
    EXPECT_NE(info.find("\\rate\\3000"), std::string::npos) << info;
    EXPECT_EQ(info.find("hostname"), std::string::npos) << info;
    // Having one of the two flags is enough to be included. This test does not set sv_cheats, so
    // its value comes from the setup.
    std::string big = Cvar_BuildBigInfo(CVF_SERVERINFO | CVF_SYSTEMINFO);
    EXPECT_NE(big.find("\\hostname\\srv"), std::string::npos) << big;
    EXPECT_NE(big.find("\\sv_cheats\\1"), std::string::npos) << big;
    char small[8];
    Cvar_CopyInfo(CVF_USERINFO, small, sizeof(small));
    // Eight bytes leave room for seven characters and the terminator, so the text is cut to fit.
    EXPECT_EQ(strlen(small), 7u);

    Cvar_Get("cheaty", "1", CVF_CHEAT);
    Cvar_Get("honest", "1", 0);
    // Both values are forced in, and only the variable with the cheat flag goes back to its
    // default.
    Cvar_Assign("cheaty", "5");
    Cvar_Assign("honest", "5");
    Cvar_RevertCheats();
    EXPECT_STREQ(Cvar_StringValue("cheaty"), "1");
    EXPECT_STREQ(Cvar_StringValue("honest"), "5");
}

TEST_F(Cvar, ArchivedValuesThatCannotBeSavedAreRefused)
{
    Cvar_Get("arch", "plain", CVF_ARCHIVE);
    // Saved values are read back as quoted words on console lines. A quote inside would end the
    // word early and a line break would end the command, so the assignment is refused and the old
    // value stays. Unlike a refusal by flag, this one leaves the changed flags alone.
    for (const char *bad : { "a\"b", "line\nbreak", "cr\rhere" }) {
        Printed();
        cvar_changedFlags = 0;
        Cvar_Assign("arch", bad);
        EXPECT_STREQ(Cvar_StringValue("arch"), "plain") << bad;
        EXPECT_NE(Printed().find("arch cannot be saved"), std::string::npos);
        EXPECT_EQ(cvar_changedFlags, 0);
    }
    // The longest value "seta" reads back, and a line that would be cut.
    std::string longest(252, 'z');
    Cvar_Assign("arch", longest.c_str());
    EXPECT_EQ(std::string(Cvar_StringValue("arch")), longest);
    Cvar_Assign("arch", (longest + "z").c_str());
    EXPECT_EQ(std::string(Cvar_StringValue("arch")), longest);
    // The name has 763 characters. With 252 for the value they make 1015, one more than the 1014
    // left after the 8, and the value is refused. Dropping one character from the value brings the
    // sum to 1014, and it is accepted.
    std::string longName(1022 - 8 - 252 + 1, 'n');
    Cvar_Get(longName.c_str(), "", CVF_ARCHIVE);
    Cvar_Assign(longName.c_str(), longest.c_str());
    EXPECT_STREQ(Cvar_StringValue(longName.c_str()), "");
    Cvar_Assign(longName.c_str(), longest.substr(1).c_str());
    EXPECT_EQ(std::string(Cvar_StringValue(longName.c_str())), longest.substr(1));

    // Inside quotes a semicolon and // are plain text to the tokenizer, so such a value survives
    // being saved and read back.
    Cvar_Assign("arch", "semi;colon // and comment");
    EXPECT_STREQ(Cvar_StringValue("arch"), "semi;colon // and comment");
    // Variables that are not saved may hold anything.
    Cvar_Assign("com_errorMessage", "line\n\"quoted\"");
    EXPECT_STREQ(Cvar_StringValue("com_errorMessage"), "line\n\"quoted\"");
}

TEST_F(Cvar, PasswordsNeverReachTheDeveloperPrint)
{
    // Developer output is wanted here because the setter reports assignments through it.
    Cvar_Get("developer", "1", CVF_TEMP);
    Printed();
    Cvar_Assign("rconPassword", "hunter2");
    Cvar_Assign("sv_privatePassword", "swordfish");
    Cvar_Assign("other", "visible");
    std::string out = Printed();
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_EQ(out.find("swordfish"), std::string::npos) << out;
    // The line still names the variable, so the assignment can be seen, but its value is left out.
    // An ordinary variable prints both.
    EXPECT_NE(out.find("Cvar_Set2: rconPassword "), std::string::npos) << out;
    EXPECT_NE(out.find("Cvar_Set2: other visible\n"), std::string::npos) << out;
    // Only the print hides the password; the stored value is complete.
    EXPECT_STREQ(Cvar_StringValue("rconPassword"), "hunter2");
}
