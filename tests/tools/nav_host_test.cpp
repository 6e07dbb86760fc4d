// The navigation host program as it is run by hand, on a copy of the
// sample's yard: what it writes, and what it says of a bad command line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/process_runner.h"
#include "fixtures/whole_file.h"

namespace {

const char *const kUsage = "usage: nav_host BASEPATH MAP [--force] [--write] [--quiet] [--travel X Y Z X Y Z]\n";

// A base path whose game folder holds the yard's map and both its
// navigation files.
struct YardCopy {
    std::string base, maps;
    YardCopy()
    {
        char tmpl[] = "/tmp/kestnavXXXXXX";
        base = mkdtemp(tmpl);
        maps = base + "/main/maps";
        mkdir((base + "/main").c_str(), 0755);
        mkdir(maps.c_str(), 0755);
        std::string sample = std::string(KEST_BINARY_DIR) + "/sample/main/maps/";
        for (const char *name : { "yard.bsp", "yard_b0.aas", "yard_b1.aas" })
            WriteWholeFile(maps + "/" + name, ReadWholeFile(sample + name));
    }
    ~YardCopy() { (void)!system(("rm -rf " + base).c_str()); }
    // Every file of the maps folder with its bytes.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        if (DIR *d = opendir(maps.c_str())) {
            while (struct dirent *e = readdir(d)) {
                if (e->d_name[0] != '.')
                    files[e->d_name] = ReadWholeFile(maps + "/" + e->d_name);
            }
            closedir(d);
        }
        return files;
    }
};

ProcessResult NavHost(std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(KEST_BINARY_DIR) + "/tools/nav_host");
    ChildProcess tool(args, false);
    return tool.Finish(120000);
}

// Without --write the worlds are computed (the sample's files hold no
// links) but nothing is written, nor tried, so nothing fails; with it,
// both worlds and their route caches are written.
TEST(NavHost, WritesNothingAndTriesNoWriteUnlessAsked)
{
    YardCopy yard;
    const std::map<std::string, std::string> before = yard.Files();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_GT(before.at("yard_b0.aas").size(), 124u);
    for (const char *force : { "", "--force" }) {
        SCOPED_TRACE(force);
        std::vector<std::string> args = { yard.base, "yard" };
        if (force[0])
            args.push_back(force);
        ProcessResult r = NavHost(args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("calculating reachability"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("world 0: maps/yard_b0.aas\n  areas 8"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("world 1: maps/yard_b1.aas\n  areas 8"), std::string::npos) << r.out;
        for (const char *said : { "writing ", "error opening", "couldn't write", "Permission denied" })
            EXPECT_EQ(r.out.find(said), std::string::npos) << said << "\n" << r.out;
        EXPECT_TRUE(yard.Files() == before) << "a file was written";
    }

    ProcessResult r = NavHost({ yard.base, "yard", "--write" });
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *said : { "maps/yard_b0.aas written succesfully\n", "route cache written to maps/yard_b0.rcd\n",
                              "maps/yard_b1.aas written succesfully\n", "route cache written to maps/yard_b1.rcd\n" })
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    std::map<std::string, std::string> after = yard.Files();
    EXPECT_EQ(after.size(), 5u);
    EXPECT_EQ(after.count("yard_b0.rcd") + after.count("yard_b1.rcd"), 2u);
}

// Too few numbers after --travel (or a word in their place) is refused
// before anything is loaded, saying what the option takes.
TEST(NavHost, TravelWithTooFewNumbersSaysWhatItExpects)
{
    YardCopy yard;
    const std::vector<std::vector<std::string>> cases = {
        { "--travel" },
        { "--travel", "1", "2", "3" },
        { "--travel", "1", "2", "3", "4", "5", "--quiet" },
        { "--travel", "1", "2", "3", "4", "5", "six" },
        { "--travel", "1", "2", "3", "4", "5", "nan" },
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = { yard.base, "yard" };
        args.insert(args.end(), c.begin(), c.end());
        SCOPED_TRACE(testing::Message() << c.size() - 1 << " words after --travel");
        ProcessResult r = NavHost(args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("nav_host: --travel expects six numbers: X Y Z of the start, X Y Z of the "
                                     "goal\n") +
                             kUsage);
        EXPECT_EQ(r.out, "");
    }
}

// A map with neither its map file nor a navigation file is "no such map"
// with the paths looked at, in the game folder or in the base path itself.
TEST(NavHost, AMissingMapSaysNoSuchMapWithThePathsTried)
{
    YardCopy yard;
    const struct {
        std::string base, map, folder;
    } cases[] = {
        { yard.base, "nosuch", yard.maps },
        { yard.base + "/nowhere", "yard", yard.base + "/nowhere/maps" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base + " " + c.map);
        ProcessResult r = NavHost({ c.base, c.map });
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "nav_host: no such map: none of " + c.folder + "/" + c.map + ".bsp, " + c.map +
                             "_b0.aas, " + c.map + "_b1.aas\n");
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
