// The OK / Cancel question: which button Enter and Escape press. This
// program's own SDL_WasInit and SDL_ShowMessageBox stand in for the video
// library's (a program's definitions come before a shared library's), so
// the box is "shown" with no display and answered by the flags it carries,
// as the library answers a key.
#include <gtest/gtest.h>

#include <string>

#include <SDL2/SDL.h>

#include "include/platform_api.h"

namespace {

Uint32 keyFlag;       // the key pressed: the button flag it follows
int boxesShown;
std::string lastTitle;
Uint32 lastFlags;

} // namespace

extern "C" Uint32 SDL_WasInit(Uint32 flags)
{
    return flags & SDL_INIT_VIDEO;
}

extern "C" int SDL_ShowMessageBox(const SDL_MessageBoxData *box, int *buttonid)
{
    boxesShown++;
    lastTitle = box->title;
    lastFlags = box->flags;
    *buttonid = -1; // no button has the key: the box closes unanswered
    int keyed = 0;
    for (int i = 0; i < box->numbuttons; i++) {
        if (box->buttons[i].flags & keyFlag) {
            *buttonid = box->buttons[i].buttonid;
            keyed++;
        }
    }
    EXPECT_LE(keyed, 1) << "two buttons answer one key";
    return 0;
}

TEST(QuestionBox, EnterGivesTheUnansweredAnswerAndEscapeCancels)
{
    unsetenv("KEST_NO_DIALOGS");
    const struct {
        int unanswered;
        Uint32 key;
        int answer;
    } cases[] = {
        { 0, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0 },
        { 0, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0 },
        { 1, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1 },
        { 1, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "unanswered " << c.unanswered << ", key " << c.key);
        keyFlag = c.key;
        boxesShown = 0;
        EXPECT_EQ(Sys_AskOkCancel("Question", "text", c.unanswered), c.answer);
        EXPECT_EQ(boxesShown, 1);
        EXPECT_EQ(lastFlags & SDL_MESSAGEBOX_WARNING, (Uint32)SDL_MESSAGEBOX_WARNING);
    }
}

// The question before a native module from the home folder is loaded: a
// security warning whose Enter key answers Cancel.
TEST(QuestionBox, TheSecurityWarningsEnterKeyAnswersCancel)
{
    unsetenv("KEST_NO_DIALOGS");
    keyFlag = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    boxesShown = 0;
    ASSERT_NE(sys_dllPrompt, nullptr);
    EXPECT_EQ(sys_dllPrompt(), 0);
    EXPECT_EQ(boxesShown, 1);
    EXPECT_EQ(lastTitle, "Security Warning");
}
