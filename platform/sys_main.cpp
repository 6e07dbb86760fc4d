// Process entry. Start-up proper replaces this when the core's start-up lands.
#include <cstdio>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::printf("Kest 1.1 linux-x86\n");
    return 0;
}
