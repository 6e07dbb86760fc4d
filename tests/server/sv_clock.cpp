// The engine clock of the server tests: 150 ms later at every reading.
extern "C" int __wrap_Sys_ElapsedMsec(void)
{
    static int now;
    now += 150;
    return now;
}
