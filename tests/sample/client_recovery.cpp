// Files of the home's game folder spoiled after the real sample client
// started, so that only a drop error's recovery meets them: it starts the
// renderer again, which reads every shader script, builds its own shaders
// from them and preloads the images "image.cache" names. The spoiled thing
// is warned of and left out, and the client answers its console and quits
// cleanly.
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/whole_file.h"
#include "sample/sample_run.h"

namespace {

const std::string kScript = "scripts/zz_spoiled.shader";

std::string Python(const std::string &code)
{
    return "python3 -c \"" + code + "\"";
}

// A script in a pk3 of the home's game folder, read whole at the start; big
// enough that no reader's buffer still holds it when it is read again.
bool WriteScriptPk3(const std::string &folder)
{
    return system(Python("import zipfile, os; z = zipfile.ZipFile('" + folder +
                         "/zz_scripts.pk3', 'w', zipfile.ZIP_DEFLATED); z.writestr('" + kScript +
                         "', 'sample/extra\\n{\\n}\\n// ' + os.urandom(100000).hex() + '\\n'); z.close()")
                      .c_str()) == 0;
}

// A built-in shader's script, written after the start.
bool WriteBuiltInScript(const std::string &folder, const std::string &stage)
{
    return WriteWholeFile(folder + "/" + kScript, "flareShader\n{\n\t{\n" + stage + "\t}\n}\n");
}

struct Spoiling {
    const char *what;
    bool (*before)(const std::string &folder); // at the start, or null
    bool (*spoil)(const std::string &folder);  // after it
    const char *warning;
};

const Spoiling kSpoilings[] = {
    { "a script that cannot be read", nullptr,
      [](const std::string &folder) {
          return mkdir((folder + "/scripts").c_str(), 0755) == 0 &&
                 symlink("/nonexistent/spoiled", (folder + "/" + kScript).c_str()) == 0;
      },
      "WARNING: Couldn't load scripts/zz_spoiled.shader, left out\n" },
    { "a script in a pk3 overwritten with junk", WriteScriptPk3,
      [](const std::string &folder) {
          std::string path = folder + "/zz_scripts.pk3";
          return WriteWholeFile(path, std::string(ReadWholeFile(path).size(), 'U'));
      },
      "WARNING: Couldn't load scripts/zz_spoiled.shader, left out\n" },
    { "a built-in shader with a damaged picture", nullptr,
      [](const std::string &folder) {
          std::string write = std::string("python3 '") + KEST_SOURCE_DIR + "/tests/sample/bad_media.py' '" +
                              folder + "' spoiled.tga colourmapped loose";
          return mkdir((folder + "/scripts").c_str(), 0755) == 0 && system(write.c_str()) == 0 &&
                 WriteBuiltInScript(folder, "\t\tmap spoiled.tga\n");
      },
      "WARNING: spoiled.tga not loaded: LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images "
      "supported\n" },
    { "a built-in shader past its tcMods", nullptr,
      [](const std::string &folder) {
          std::string stage = "\t\tmap white.tga\n";
          for (int i = 0; i < 5; i++)
              stage += "\t\ttcMod scroll 1 0\n";
          return mkdir((folder + "/scripts").c_str(), 0755) == 0 && WriteBuiltInScript(folder, stage);
      },
      "WARNING: too many tcMod stages in shader 'flareShader'\n" },
    // The gathered list may hold twice the image table: its images fill
    // the table, and the client's own media then find it full.
    { "an image cache naming more images than the table holds", nullptr,
      [](const std::string &folder) {
          // An 8 x 8 32-bit TGA, top row first.
          std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x08\0\x08\0\x20\x28", 18) +
                            std::string(8 * 8 * 4, '\x80');
          std::string list;
          if (mkdir((folder + "/cached").c_str(), 0755) != 0)
              return false;
          for (int i = 0; i < 2100; i++) {
              std::string name = "cached/" + std::to_string(i) + ".tga";
              if (!WriteWholeFile(folder + "/" + name, tga))
                  return false;
              list += name + "\n";
          }
          return WriteWholeFile(folder + "/image.cache", list);
      },
      "WARNING: image.cache: the image table is full, " },
};

} // namespace

TEST(SampleClientRecovery, ARendererFileSpoiledAfterTheStartIsLeftOutByTheRecovery)
{
    ASSERT_TRUE(getenv("DISPLAY")) << "run under xvfb-run";
    for (const Spoiling &s : kSpoilings) {
        SCOPED_TRACE(s.what);
        Home home;
        const std::string folder = home.path + "/main";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (s.before) {
            ASSERT_TRUE(s.before(folder));
        }
        ChildProcess kest(SampleClient(home, { "+set", "net_noudp", "1", "+set", "developer", "1" }));
        ASSERT_TRUE(kest.WaitForOutput("sample ui: ready", 60000)) << kest.Out();
        ASSERT_TRUE(s.spoil(folder));

        kest.Write("error drop\n");
        ASSERT_TRUE(kest.WaitForOutput("ERROR: Testing drop error", 30000)) << kest.Out();
        size_t from = kest.Out().find("ERROR: Testing drop error");
        ASSERT_TRUE(kest.WaitForOutput(s.warning, 30000, from)) << kest.Out();
        ASSERT_TRUE(kest.WaitForOutput("----- finished R_Init -----", 30000, from)) << kest.Out();
        size_t recovered = kest.Out().size();
        kest.Write("echo still here\n");
        ASSERT_TRUE(kest.WaitForOutput("\nstill here", 30000, recovered)) << kest.Out();
        kest.Write("quit\n");
        ProcessResult r = kest.Finish(30000);
        ExpectEnded(r, 0);
        EXPECT_EQ(r.out.find("recursive error"), std::string::npos) << r.out;
    }
}
