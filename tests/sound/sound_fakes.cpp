// Fakes of the platform's sound output, the engine clock and the client's
// connection state for the sound tests: the output is a memory ring whose
// play position the test sets.
#include <string.h>

#include "fixtures/sound_fixture.h"

// Puts a test-controlled device behind the sound code's output calls. FakeOutput holds one shared
// set of settings and the ring memory; opening copies the settings into soundDma and points its
// buffer at that ring. A test therefore sets the format before the open, and moves playPosition or
// fakeSoundClock afterwards to make time pass.
FakeSoundOutput &FakeOutput()
{
    static FakeSoundOutput output;
    return output;
}

int fakeSoundClock = 1000;
int fakeConnectionState = CONN_ACTIVE;

// Declares the function under the symbol __wrap_<mangled>, the name the linker's --wrap option
// sends calls to, then repeats the head so that the body can follow the macro.
#define FAKE(ret, name, mangled, params)                                                                     \
    ret name params __asm__("__wrap_" mangled);                                                              \
    ret name params

FAKE(int, FakeSNDDMA_Open, "SNDDMA_Open", (void))
{
    FakeSoundOutput &o = FakeOutput();
    memset(&soundDma, 0, sizeof(soundDma));
    if (!o.openResult)
        return 0;
    // samples counts single samples, so 16384 of 16 bits make 32768 bytes. The assign also
    // silences whatever an earlier open left in the ring.
    o.ring.assign(o.samples * o.samplebits / 8, 0);
    soundDma.channels = o.channels;
    soundDma.samples = o.samples;
    soundDma.samplebits = o.samplebits;
    soundDma.speed = o.speed;
    soundDma.submission_chunk = o.submissionChunk;
    soundDma.buffer = o.ring.data();
    return 1;
}

FAKE(void, FakeSNDDMA_Close, "SNDDMA_Close", (void))
{
    memset(&soundDma, 0, sizeof(soundDma));
}

FAKE(int, FakeSNDDMA_PlayPosition, "SNDDMA_PlayPosition", (void))
{
    if (!soundDma.samples)
        return 0;
    // The mask wraps the position only when samples is a power of two: with 16384 samples,
    // position 16390 reads as 6.
    return FakeOutput().playPosition & (soundDma.samples - 1);
}

FAKE(void, FakeSNDDMA_BeginPainting, "SNDDMA_BeginPainting", (void))
{
    FakeOutput().paintPasses++;
}

FAKE(void, FakeSNDDMA_EndPainting, "SNDDMA_EndPainting", (void)) {}

FAKE(int, FakeSys_ElapsedMsec, "Sys_ElapsedMsec", (void))
{
    return fakeSoundClock;
}

static int FakeConnectionState(void)
{
    return fakeConnectionState;
}
// Its initialiser runs during static initialisation, which puts the hook in place without a call
// from the tests.
static const int hooksSet = [] {
    s_connectionState = FakeConnectionState;
    return 1;
}();
