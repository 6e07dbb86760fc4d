// Weapons: the configuration file read into weapon and projectile records,
// the weapon states, the best-weapon choice and the record copy.
#include "fixtures/botlib/bl_config_fixture.h"
#include "botlib/bl_character.h"
#include "botlib/bl_genetic.h"
#include "botlib/bl_items.h"
#include "botlib/bl_local.h"
#include "botlib/bl_weapon.h"
#include "botlib/bl_weight.h"

using namespace blfix;

namespace {

// Exercises the weapon unit, mostly through the export table, and checks its return codes, the
// records it copies out and the exact text it prints. SetUp drops the states and weights an
// earlier test left and serves one configuration and one weight file, but neither is read until a
// test calls for it: BotWeaponSetup reads the configuration, BotWeaponWeightsLoad gives a state
// its weights. The choice then joins the two by weapon name and evaluates them against the
// inventory. Printed() hands over the text gathered since its last call, so the order of calls and
// checks matters.
class Weapons : public BotLib {
  protected:
    void SetUp() override
    {
        BotLib::SetUp();
        BotWeaponShutdown(); // several tests may share one process
        // Weights are cached by file name, so without this a test could be given a tree that an
        // earlier test had loaded.
        BotWeights_Shutdown();
        ServeFixture("weapons.c", "weapons.c");
        ServeFixture("bots/test_w.c", "weights_w.c");
    }
};

// Shared by the tests in this unit and zero at the start. The choosing test leaves 9 in slot 5, so
// a test that depends on the contents has to clear it first.
int g_inventory[BOTWEIGHT_MAX_INVENTORY];

} // namespace

TEST_F(Weapons, WithoutConfigurationStatesWorkAndChoicesReportIt)
{
    int ws = exports->ai.BotWeaponStateAlloc();
    // Handles count from 1, which leaves 0 free to report a failed allocation.
    ASSERT_EQ(ws, 1);
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 0);
    botWeaponInfo_t info;
    // The pattern makes an untouched record visible: four bytes of 0x5a read back as 0x5a5a5a5a in
    // valid, so the refused copy below must not have cleared or filled it.
    memset(&info, 0x5a, sizeof(info));
    exports->ai.BotWeaponInfoCopy(ws, 1, &info);
    // With no configuration even weapon 1 is out of range. The exact match also shows that the
    // choice above printed nothing.
    EXPECT_EQ(Printed(), "3:weapon number out of range\n");
    EXPECT_EQ(info.valid, 0x5a5a5a5a);
    // The weight file itself can be read, so this code points to the absent configuration.
    EXPECT_EQ(exports->ai.BotWeaponWeightsLoad(ws, "bots/test_w.c"), BOTLIB_WEAPON_CONFIG_FAILED);
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 0);
    // The configuration is still absent, yet the result now names the weights: an unreadable
    // weight file is reported ahead of it.
    EXPECT_EQ(exports->ai.BotWeaponWeightsLoad(ws, "bots/none_w.c"), BOTLIB_WEAPON_WEIGHTS_FAILED);
    EXPECT_TRUE(Contains(Printed(), "4:couldn't load weapon config bots/none_w.c\n"));
    exports->ai.BotWeaponStateFree(ws);

    // Freeing reports a bad handle in the move states' words.
    struct Bad {
        // Two kinds of bad handle are covered: 0 and 65 lie outside the range, while 1 is inside
        // it but was freed just above, so it is called invalid instead.
        int handle;
        const char *message;
        const char *freeMessage;
    } bads[] = {
        { 0, "4:weapon state handle 0 out of range\n", "4:move state handle 0 out of range\n" },
        { 65, "4:weapon state handle 65 out of range\n", "4:move state handle 65 out of range\n" },
        { 1, "4:invalid weapon state 1\n", "4:invalid move state 1\n" },
    };
    for (const Bad &b : bads) {
        SCOPED_TRACE(b.handle);
        EXPECT_EQ(exports->ai.BotWeaponChooseBest(b.handle, g_inventory), 0);
        EXPECT_EQ(Printed(), b.message);
        EXPECT_EQ(exports->ai.BotWeaponWeightsLoad(b.handle, "bots/test_w.c"), BOTLIB_WEAPON_WEIGHTS_FAILED);
        EXPECT_EQ(Printed(), b.message);
        exports->ai.BotWeaponStateCheck(b.handle);
        EXPECT_EQ(Printed(), b.message);
        exports->ai.BotWeaponStateFree(b.handle);
        EXPECT_EQ(Printed(), b.freeMessage);
        exports->ai.BotWeaponInfoCopy(b.handle, 1, &info);
        // Weapon 1 is out of range here as well, but only the handle's message appears, so the
        // handle is checked first and a bad one ends the copy.
        EXPECT_EQ(Printed(), b.message);
    }

    // No state is in use at this point, so the handles must come out in order from 1 up to the
    // limit.
    for (int i = 1; i <= MAX_WEAPON_STATES; i++)
        ASSERT_EQ(exports->ai.BotWeaponStateAlloc(), i);
    EXPECT_EQ(exports->ai.BotWeaponStateAlloc(), 0);
    // A hole in the middle of a full table is found again, so the next allocation gets 7 back.
    exports->ai.BotWeaponStateFree(7);
    EXPECT_EQ(exports->ai.BotWeaponStateAlloc(), 7);
    // Shutdown releases the states that are still allocated, which is why numbering starts over at
    // 1.
    BotWeaponShutdown();
    EXPECT_EQ(exports->ai.BotWeaponStateAlloc(), 1);
    // This covers the failed allocation on the full table too: it reports only through its 0,
    // without a message.
    EXPECT_EQ(Printed(), "");
}

TEST_F(Weapons, ConfigurationFillsWeaponAndProjectileRecords)
{
    ASSERT_EQ(BotWeaponSetup(), BOTLIB_OK);
    EXPECT_EQ(Printed(), "1:loaded weapons.c\n");
    int ws = exports->ai.BotWeaponStateAlloc();
    botWeaponInfo_t blaster, rail;
    exports->ai.BotWeaponInfoCopy(ws, 1, &blaster);
    exports->ai.BotWeaponInfoCopy(ws, 2, &rail);
    EXPECT_EQ(Printed(), "");

    EXPECT_EQ(blaster.valid, 1);
    EXPECT_EQ(blaster.number, 1);
    EXPECT_STREQ(blaster.name, "blaster");
    EXPECT_STREQ(blaster.model, "models/blaster.md3");
    EXPECT_EQ(blaster.level, 1);
    // The copy looks a weapon up by its number, here 1; weaponindex is a separate value from the
    // file and may differ, here 7.
    EXPECT_EQ(blaster.weaponindex, 7);
    EXPECT_STREQ(blaster.projectile, "bolt");
    EXPECT_EQ(blaster.numprojectiles, 1);
    EXPECT_EQ(blaster.speed, 900.0f);
    EXPECT_EQ(blaster.recoil[0], 1.0f);
    EXPECT_EQ(blaster.recoil[2], 3.0f);
    EXPECT_EQ(blaster.offset[1], 5.0f);
    EXPECT_EQ(blaster.ammoindex, 12);
    // 0.4 has no exact binary form, so equality holds only if the reader rounds to the same float
    // as the literal.
    EXPECT_EQ(blaster.reload, 0.4f);
    // The projectile record: flags and gravity given before the model stay.
    EXPECT_STREQ(blaster.proj.name, "bolt");
    EXPECT_STREQ(blaster.proj.model, "models/bolt.md3");
    EXPECT_EQ(blaster.proj.flags, 4);
    EXPECT_EQ(blaster.proj.gravity, 0.5f);
    EXPECT_EQ(blaster.proj.damage, 20);
    EXPECT_EQ(blaster.proj.radius, 1.5f);
    EXPECT_EQ(blaster.proj.bounce, 0.25f);

    // Its projectile comes later in the file.
    EXPECT_STREQ(rail.name, "railgun");
    EXPECT_EQ(rail.hspread, 0.5f);
    EXPECT_EQ(rail.spindown, 2.5f);
    // The copied weapon carries its whole projectile record. Since that record may follow the
    // weapon, names can be resolved only after the projectile blocks have been read.
    EXPECT_STREQ(rail.proj.name, "slug");
    EXPECT_EQ(rail.proj.damage, 100);
    EXPECT_EQ(rail.proj.damagetype, 2);
    EXPECT_EQ(rail.proj.healthinc, 3);
    EXPECT_EQ(rail.proj.bouncestop, 9.5f);

    // Weapon 0 and the capacity are outside the copy's range.
    for (int bad : { 0, -1, 32 }) {
        exports->ai.BotWeaponInfoCopy(ws, bad, &rail);
        EXPECT_EQ(Printed(), "3:weapon number out of range\n");
    }
    // 31 is the last number below the capacity of 32. No weapon is defined there, and the copy
    // still brings a record, with valid at 0, so callers have to look at valid.
    exports->ai.BotWeaponInfoCopy(ws, 31, &rail);
    EXPECT_EQ(rail.valid, 0);
}

// A weapon replaces the best so far only if it weighs more, and the best starts at 0. Ties
// therefore go to the lower number, and a weapon weighing 0 is never chosen.
TEST_F(Weapons, ChoosesTheStrictlyBestWeightedWeapon)
{
    ASSERT_EQ(BotWeaponSetup(), BOTLIB_OK);
    int ws = exports->ai.BotWeaponStateAlloc();
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 0); // no weights yet
    // This works only after BotWeaponSetup; without a configuration the same call returns
    // BOTLIB_WEAPON_CONFIG_FAILED.
    ASSERT_EQ(exports->ai.BotWeaponWeightsLoad(ws, "bots/test_w.c"), BOTLIB_OK);
    struct Case {
        int ammo;
        int best;
    } cases[] = {
        { 0, 1 }, // railgun 0
        { 3, 1 }, // 10 against 10: the lower number
        { 9, 2 }, // railgun 20
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ammo);
        memset(g_inventory, 0, sizeof(g_inventory));
        // The railgun's weight switches on slot 5. Ammo 3 gives it 10, level with the blaster, so
        // weapon 1 stays; ammo 9 gives it 20 and weapon 2 wins.
        g_inventory[5] = c.ammo;
        EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), c.best);
    }

    // Two states share the cached weights; freeing one while reloading leaves the other's.
    int other = exports->ai.BotWeaponStateAlloc();
    ASSERT_EQ(exports->ai.BotWeaponWeightsLoad(other, "bots/test_w.c"), BOTLIB_OK);
    // With reloading on, freeing can release a tree at once. These weights were loaded before the
    // switch, so they must outlive the free because the first state still uses them.
    BotLibVariableSet("bot_reloadcharacters", "1");
    exports->ai.BotWeaponStateFree(other);
    // Slot 5 still holds 9 from the last case, hence weapon 2 again.
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 2);
    BotLibVariableSet("bot_reloadcharacters", "0");

    // Weights without a weapon's name: nothing above 0, weapon 0.
    g_files["bots/other_w.c"] = "weight \"shotgun\" return 50; weight \"blaster\" return 0;";
    ASSERT_EQ(exports->ai.BotWeaponWeightsLoad(ws, "bots/other_w.c"), BOTLIB_OK);
    // The new weights have replaced the old ones, under which ammo 9 would still pick weapon 2.
    // The 50 belongs to a name that no configured weapon has.
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 0);
    exports->ai.BotWeaponStateFree(ws);
    EXPECT_TRUE(Contains(Printed(), "loaded bots/other_w.c"));
}

TEST_F(Weapons, MalformedConfigurationsAreRefusedWithTheirMessages)
{
    // Put before each case so that a valid projectile exists and the failure comes from what
    // follows it. The case asking for "Bolt" shows that names are compared with regard to upper
    // and lower case.
    const char *bolt = "projectileinfo { name \"bolt\" }\n";
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        { std::string(bolt) + "weaponinfo { number 32 name \"w\" projectile \"bolt\" }",
          "3:weapon info number 32 out of range in weapons.c\n" },
        { std::string(bolt) + "weaponinfo { number -1 name \"w\" projectile \"bolt\" }",
          "weapon info number -1 out of range in weapons.c\n" },
        { std::string(bolt) + "weapon { number 1 }", "3:unknown definition weapon in weapons.c\n" },
        { std::string(bolt) + "weaponinfo { number 3 projectile \"bolt\" }",
          "3:weapon 3 has no name in weapons.c\n" },
        { std::string(bolt) + "weaponinfo { number 3 name \"w\" }",
          "3:weapon w has no projectile in weapons.c\n" },
        { std::string(bolt) + "weaponinfo { number 3 name \"w\" projectile \"Bolt\" }",
          "3:weapon w uses undefined projectile in weapons.c\n" },
        { std::string(bolt) + "weaponinfo { number 3 nmae \"w\" }", "unknown structure field nmae" },
        { std::string(bolt) + "weaponinfo { number 3 name \"w\" ", "couldn't read expected token" },
        { std::string(bolt) + "projectileinfo { name 5 }", "expected a string, found 5" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_files["weapons.c"] = c.text;
        // Empties the output so that only this attempt's messages are searched.
        Printed();
        EXPECT_EQ(BotWeaponSetup(), BOTLIB_WEAPON_CONFIG_FAILED);
        std::string out = Printed();
        EXPECT_TRUE(Contains(out, c.message)) << out;
        EXPECT_TRUE(Contains(out, "4:couldn't load the weapon config\n")) << out;
    }

    // Capacities from the library variables.
    g_files["weapons.c"] = "projectileinfo { name \"a\" } projectileinfo { name \"b\" }";
    BotLibVariableSet("max_projectileinfo", "1");
    EXPECT_EQ(BotWeaponSetup(), BOTLIB_WEAPON_CONFIG_FAILED);
    // The first projectile fits the capacity of 1; the second one makes the whole setup fail.
    EXPECT_TRUE(Contains(Printed(), "3:more than 1 projectiles defined in weapons.c\n"));
    // A variable's text never reads as a negative number: "-4" is 0.
    BotLibVariableSet("max_projectileinfo", "-4");
    EXPECT_EQ(BotWeaponSetup(), BOTLIB_WEAPON_CONFIG_FAILED);
    EXPECT_TRUE(Contains(Printed(), "3:more than 0 projectiles defined in weapons.c\n"));
    g_files["weapons.c"] = "// nothing";
    // Neither capacity leaves room for a record now, but the file defines none, so setup warns and
    // still succeeds.
    BotLibVariableSet("max_weaponinfo", "0");
    EXPECT_EQ(BotWeaponSetup(), BOTLIB_OK);
    EXPECT_EQ(Printed(), "2:no weapon info loaded\n1:loaded weapons.c\n");
    int ws = exports->ai.BotWeaponStateAlloc();
    // An empty configuration counts as loaded, so the weights are accepted, unlike in the test
    // without one. The choice then has no weapon to weigh and gives 0.
    EXPECT_EQ(exports->ai.BotWeaponWeightsLoad(ws, "bots/test_w.c"), BOTLIB_OK);
    EXPECT_EQ(exports->ai.BotWeaponChooseBest(ws, g_inventory), 0);
    Printed();

    BotLibVariableSet("weaponconfig", "bots/missing.c");
    EXPECT_EQ(BotWeaponSetup(), BOTLIB_WEAPON_CONFIG_FAILED);
    // The file reader's line comes first, then the one from setup, and nothing else may be
    // printed.
    EXPECT_EQ(Printed(), "3:counldn't load bots/missing.c\n4:couldn't load the weapon config\n");
}

// Compares addresses, because slots with matching signatures could be swapped and still compile.
// It also ties the calls the other tests make through the table to these functions.
TEST_F(Weapons, ExportSlotsReachTheUnit)
{
    EXPECT_EQ(exports->ai.BotWeaponChooseBest, &BotWeaponChooseBest);
    EXPECT_EQ(exports->ai.BotWeaponInfoCopy, &BotWeaponInfoCopy);
    EXPECT_EQ(exports->ai.BotWeaponWeightsLoad, &BotWeaponWeightsLoad);
    EXPECT_EQ(exports->ai.BotWeaponStateAlloc, &BotWeaponStateAlloc);
    EXPECT_EQ(exports->ai.BotWeaponStateFree, &BotWeaponStateFree);
    EXPECT_EQ(exports->ai.BotWeaponStateCheck, &BotWeaponStateCheck);
    EXPECT_EQ(exports->ai.GeneticParentsAndChildSelection, &GeneticParentsAndChildSelection);
    EXPECT_EQ(exports->ai.BotCharacterLoad, &BotCharacterLoad);
    EXPECT_EQ(exports->ai.BotCharacteristicString, &BotCharacteristicString);
    EXPECT_EQ(exports->ai.BotLevelItemsInit, &BotLevelItemsInit);
    EXPECT_EQ(exports->ai.BotGoalForCampSpot, &BotGoalForCampSpot);
}
